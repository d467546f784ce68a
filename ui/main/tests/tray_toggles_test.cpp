// The tray icon and the switches of the tray and View menus: the hint, the
// clicks, the menu's items, and what each switch changes and writes.
#include "ui/main/tray_toggles.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "core/settings.h"
#include "core/startup_values.h"
#include "i18n/text_table.h"
#include "platform/ini_file.h"
#include "platform/qt/screenshot.h"
#include "ui/main/main_window_tray.h"
#include "ui/main/tests/task_list_test_env.h"

namespace kv::ui {
namespace {

// Drives the tray icon, its menu and the View menu's switches through the window's own actions,
// then compares the global setting, the check mark and the key stored in kv.ini. Calls for the
// floating window go to a recorder, so the tests see which were asked for. The switches save only
// into a kv.ini that already exists, so a test that expects stored values has to create the file
// first.
class FloatOpeners : public test::RecordingOpeners {
public:
    void ShowFloatWin() override { Calls.push_back("show float"); }
    void CloseFloatWin() override { Calls.push_back("close float"); }
    // No floating window shows here, so each toggle shows it.
    bool FloatWinShowing() override { return false; }
    void ShowFloatWinPicture(int32_t purpose) override {
        Calls.push_back("picture " + std::to_string(purpose));
    }
};

class TrayTogglesTest : public test::TaskListTest {
protected:
    std::string Ini() const { return install.File("kv.ini"); }
    // Opens the file anew on each call, so it sees the latest write; "none" means the key is
    // absent.
    std::string Stored(const char* section, const char* key) {
        return plat::TIniFile(Ini()).ReadString(section, key, "none");
    }
    QAction* Item(const char* name) { return window->Control<QAction>(name); }

    // Built after the base constructor has shown the window, so calls made during that first show
    // are not in its list.
    FloatOpeners floats;
};

TEST_F(TrayTogglesTest, TheHintShowsTheLoad) {
    EXPECT_EQ(TrayHint(), "Kestrovane");
    g_LBRunningQuan = 1;
    g_QueuedTaskQuan = 3;
    EXPECT_EQ(TrayHint(), "1 " + Text(TextId::g_String1_93) + ", 3 " + Text(TextId::g_String1_94));
    QTimer* tick = window->Control<QTimer>("StatTimer");
    // A 1 ms interval brings the statistics tick at once. The wait runs the event loop until the
    // tick has copied the computed hint to the icon, for at most 2 seconds.
    tick->start(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Tray().Hint() == TrayHint(); }, 2000));
    tick->stop();
}

TEST_F(TrayTogglesTest, ARightClickOpensTheMenuAndALeftClickTogglesAfterTheFirstShow) {
    QMenu* tray = window->Control<QMenu>("PMTray");
    std::vector<std::string> items;
    // Submenu entries have no object name of their own, so they are listed under the name of their
    // menu.
    for (QAction* action : tray->actions())
        if (!action->isSeparator())
            items.push_back(action->objectName().isEmpty()
                                ? action->menu()->objectName().toStdString()
                                : action->objectName().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{
                         "PMOpenHideMainwin", "PMAckCheck", "PMMonitorClipBoard",
                         "PMDisablebrowsermonitoring", "PMStartAll", "PMStopAll", "PMAddNewTask",
                         "PMOption", "PMMirrorDownload", "PMFloatWin", "PMDropzonedragdrop",
                         "PMHelp", "PMAbout", "PMExit"}));
    // Hidden actions are still part of actions(), which is why this one appears in the list above.
    EXPECT_FALSE(Item("PMAckCheck")->isVisible());

    window->Tray().Clicked(Qt::RightButton);
    EXPECT_TRUE(tray->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    tray->hide();
    // The floating window, shown at the first show, took the activation.
    window->activateWindow();
    QApplication::processEvents();

    // With the flag at 0 a left click must leave the window as it is.
    g_TrayClickEnabled = 0;
    window->Tray().Clicked(Qt::LeftButton);
    EXPECT_FALSE(window->isMinimized());
    g_TrayClickEnabled = 1;
    window->Tray().Clicked(Qt::LeftButton);
    QApplication::processEvents();
    // Either minimising or hiding counts as put away; the next click has to bring the window back
    // from both.
    EXPECT_TRUE(window->isMinimized() || !window->isVisible());
    window->Tray().Clicked(Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(TrayTogglesTest, EachSwitchChangesItsValueAndWritesOnlyItsOwnKey) {
    ASSERT_TRUE(plat::WriteFileBytes(Ini(), "[General]\r\n"));
    MonitorClip = 1;
    // setChecked does not emit triggered, so this lines the mark up with the value without running
    // the switch.
    Item("PMMonitorClipBoard")->setChecked(true);
    Item("MM_ClipMonitor")->trigger();
    EXPECT_EQ(MonitorClip, 0);
    EXPECT_FALSE(Item("MM_ClipMonitor")->isChecked());
    // The View menu's switch changes the value and its own mark, but neither the tray item's mark
    // nor the stored key.
    EXPECT_TRUE(Item("PMMonitorClipBoard")->isChecked());
    EXPECT_EQ(Stored("Monitor", "MonitorClip"), "none");
    // trigger() first flips the mark, here from checked to unchecked. It must end up checked, so
    // the handler sets it from the new MonitorClip.
    Item("PMMonitorClipBoard")->trigger();
    EXPECT_EQ(MonitorClip, 1);
    EXPECT_TRUE(Item("PMMonitorClipBoard")->isChecked());
    EXPECT_EQ(Stored("Monitor", "MonitorClip"), "1");

    MonitorIE = 1;
    Item("PMDisablebrowsermonitoring")->trigger();
    EXPECT_EQ(MonitorIE, 0);
    // The mark follows MonitorIE itself: 0 means unchecked.
    EXPECT_FALSE(Item("PMDisablebrowsermonitoring")->isChecked());
    EXPECT_EQ(Stored("Monitor", "MonitorIE"), "0");

    DispFloatWinWhenStartUp = 1;
    Item("PMFloatWin")->trigger();
    EXPECT_EQ(DispFloatWinWhenStartUp, 0);
    EXPECT_EQ(Stored("Display", "DispFloatWinWhenStartUp"), "0");
    Item("MM_TriggerFloatWin")->trigger();
    EXPECT_EQ(DispFloatWinWhenStartUp, 1);
    EXPECT_EQ(Stored("Display", "DispFloatWinWhenStartUp"), "1");

    Item("DragdropPurpose2")->trigger();
    // Stored purposes count from 0, so the second item gives 1.
    EXPECT_EQ(DragdropPurpose, 1);
    EXPECT_TRUE(Item("DragdropPurpose2")->isChecked());
    EXPECT_FALSE(Item("DragdropPurpose1")->isChecked());
    EXPECT_EQ(Stored("General", "DragdropPurpose"), "1");
    // Both float toggles ask for the window, although the first set the value to 0: the recorder
    // reports it as not showing, and that decides the call.
    EXPECT_EQ(floats.Calls, (std::vector<std::string>{"show float", "show float", "picture 1"}));

    g_ShutdownWhenDone = 0;
    QTest::mouseClick(window->Control<QToolButton>("DownButAutoShutDown"), Qt::LeftButton);
    EXPECT_EQ(g_ShutdownWhenDone, 1);
    EXPECT_TRUE(window->Control<QToolButton>("DownButAutoShutDown")->isChecked());
}

TEST_F(TrayTogglesTest, WithoutKvIniNothingIsWritten) {
    // The starting value is not fixed here, so it is noted and expected to flip once, because
    // PMFloatWin is triggered once.
    const int32_t before = DispFloatWinWhenStartUp;
    for (const char* item : {"PMMonitorClipBoard", "PMDisablebrowsermonitoring", "PMFloatWin",
                             "DragdropPurpose1", "MM_ClipMonitor"})
        Item(item)->trigger();
    EXPECT_EQ(DispFloatWinWhenStartUp, before == 1 ? 0 : 1);
    EXPECT_FALSE(plat::FileExists(Ini()));
}

TEST_F(TrayTogglesTest, DownloadsToolbarScreenshotAndAMinimisedWindowWithoutATray) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP();
    window->showNormal();
    window->resize(1100, 600);
    QApplication::processEvents();
    QTest::qWait(200);
    const std::string path = qtp::SaveScreenshot(window.get(), "downloads_toolbar");
    EXPECT_TRUE(plat::FileExists(path));
    window->showMinimized();
    // The window manager handles the request asynchronously, so the state is read only after a
    // pause.
    QTest::qWait(200);
    EXPECT_TRUE(window->isMinimized());
    // Qt still counts a minimised window as visible, so this would fail if the window had been
    // hidden instead.
    EXPECT_TRUE(window->isVisible());
}

} // namespace
} // namespace kv::ui
