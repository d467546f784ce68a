// The main window's way to the data-file wizard, the progress box and the
// notification and floating windows.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/data_file.h"
#include "core/task_creation.h"
#include "core/window_messages.h"
#include "i18n/qt/form_registry.h"
#include "platform/ui_queue.h"
#include "ui/dialogs/float_win.h"
#include "ui/dialogs/notify_win.h"
#include "ui/dialogs/please_wait_win.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/openers/long_lived_windows.h"

namespace kv::ui {
namespace {

// Checks how messages, menu items and the openers bring up the small windows around the main
// window. The fixture builds and shows a main window, while the openers and dialogs it inherits
// record calls and give scripted answers. Tests queue an answer first, then trigger an action,
// then look at the window's visibility, the check marks and the recorded texts. The notification
// and floating windows are shared by the tests, so each test has to leave them hidden.
class SmallWindowOpenersTest : public test::MainWindowTest {
protected:
    SmallWindowOpenersTest() {
        window = std::make_unique<TSurnakelmain>(MainWindowOptions{false, install.path(), {}});
        window->show();
        QApplication::processEvents();
    }
    ~SmallWindowOpenersTest() override {
        // These windows are reached through global accessors and are not owned by the fixture, so
        // what one test shows would still be visible in the next.
        NotifyWin().hide();
        FloatWin().hide();
        window.reset();
    }
    QAction* Item(const char* name) { return window->Control<QAction>(name); }
    // The condition is never true, so events are served until the limit runs out. That gives a
    // posted message time to arrive even where the expected result is that nothing shows.
    void Serve() {
        qtp::ServeEventLoopUntil([] { return false; }, 20);
    }

    std::unique_ptr<TSurnakelmain> window;
};

// Counts the showings and hidings of a window.
class ShowCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            ++Shows;
        if (event->type() == QEvent::Hide)
            ++Hides;
        // False passes the event on, so the window still shows and hides as usual while being
        // counted.
        return false;
    }
    int Shows = 0;
    int Hides = 0;
};

TEST_F(SmallWindowOpenersTest, ALongSaveShowsAndClosesTheProgressBox) {
    DialogOpeners real;
    // Replaces the fixture's recording openers so that the save reaches the real progress box. The
    // object is local, so the previous openers go back before the test ends.
    DialogOpeners* previous = SetOpeners(&real);
    for (int n = 0; n < 51; ++n)
        ASSERT_TRUE(AddDownTask("http://127.0.0.1:9/" + std::to_string(n), "", "", 0, 0, 0, 0, 0, 0,
                                0, 0, 0));
    ShowCounter counter;
    PleaseWaitWin().installEventFilter(&counter);
    ASSERT_TRUE(SaveDataFile(g_DataFileName, true));
    PleaseWaitWin().removeEventFilter(&counter);
    SetOpeners(previous);
    // One showing and one hiding mean the box stayed up through the whole save and did not flicker
    // for each task.
    EXPECT_EQ(counter.Shows, 1);
    EXPECT_EQ(counter.Hides, 1);
    EXPECT_EQ(PleaseWaitWin().Progress(), 100);
    EXPECT_EQ(PleaseWaitWin().Mode, 0);
}

TEST_F(SmallWindowOpenersTest, ADroppedUrlOpensTheAddTaskDialogOrOnlyChangesItsPresets) {
    Openers().ShowAddTaskForUrl("https://h/a", "title a");
    EXPECT_EQ(openers.Count("ShowPendingUrls"), 1);
    // An empty dialog registered under the add-task form's name plays the open dialog. The second
    // URL then finds it visible and does not ask for another opening, so the count stays at 1.
    QDialog addTask;
    const i18nqt::FormRegistration registered("AddDownTaskWin", &addTask);
    addTask.show();
    Openers().ShowAddTaskForUrl("https://h/b", "title b");
    EXPECT_EQ(openers.Count("ShowPendingUrls"), 1);
    // The second URL replaced the first instead of joining it.
    ASSERT_EQ(g_PendingUrls.size(), 1u);
    EXPECT_EQ(g_PendingUrls[0].Url, "https://h/b");
    EXPECT_EQ(g_PendingUrls[0].Memo, "title b");
}

TEST_F(SmallWindowOpenersTest, TheNoticeMessageAndTheMenuItemShowTheNotificationWindow) {
    // Off comes first, while the window is still hidden, so staying hidden proves the setting is
    // obeyed. The pass with 1 leaves the window open for the menu checks below.
    for (const int32_t wanted : {0, 1}) {
        NeedDispNotify = wanted;
        plat::PostMessage(WM_SHOW_NOTIFY);
        Serve();
        EXPECT_EQ(NotifyWin().isVisible(), wanted == 1);
    }
    EXPECT_TRUE(Item("MM_NotifyWin")->isChecked());
    Item("MM_NotifyWin")->trigger();
    EXPECT_FALSE(NotifyWin().isVisible());
    EXPECT_FALSE(Item("MM_NotifyWin")->isChecked());
    AddNotify(TRkNotify{"10:00:00", "complete download", "http://h/x", "", "NORMAL", 1});
    Item("MM_NotifyWin")->trigger();
    EXPECT_TRUE(Openers().NotifyWinShowing());
}

// A notice that arrives while a modal dialog is open (Options, the add-task
// dialog, a message box) shows a window the user can close at once: a click
// on its Exit button, delivered as the desktop delivers it, closes it while
// the dialog is still open.
TEST_F(SmallWindowOpenersTest, TheNotificationWindowShownOverAModalDialogTakesClicks) {
    NeedDispNotify = 1;
    AddNotify(TRkNotify{"10:00:00", "complete download", "http://h/x", "", "NORMAL", 1});
    // Whether a click on Exit closes the window that shows.
    const auto exitCloses = [] {
        if (!qtp::ServeEventLoopUntil([] { return NotifyWin().isVisible(); }, 5000))
            return false;
        auto* exit = NotifyWin().findChild<QPushButton*>(QStringLiteral("ButtClose"));
        // The click goes to the native window and not straight to the button, so Qt applies its
        // modal blocking as it would for a real mouse. The button's centre is therefore mapped to
        // window coordinates.
        QTest::mouseClick(NotifyWin().windowHandle(), Qt::LeftButton, {},
                          exit->mapTo(&NotifyWin(), exit->rect().center()));
        return qtp::ServeEventLoopUntil([] { return !NotifyWin().isVisible(); }, 5000);
    };
    QDialog modal(window.get());
    bool closedOverIt = false;
    // exec() below blocks, so the work is queued to run inside its event loop. The reject at the
    // end is what lets exec() return.
    QTimer::singleShot(0, &modal, [&] {
        plat::PostMessage(WM_SHOW_NOTIFY);
        closedOverIt = exitCloses();
        modal.reject();
    });
    modal.exec();
    EXPECT_TRUE(closedOverIt);
    // Shown with no modal dialog open, it stands on its own.
    Openers().ShowNotifyWin();
    EXPECT_TRUE(exitCloses());
}

TEST_F(SmallWindowOpenersTest, NewDataFileIsRefusedWhileDownloadsRun) {
    // Only the counters say that a download runs; no task or thread is started.
    g_RunningTaskQuan = 1;
    g_LBRunningQuan = 1;
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Item("MenuNewDatabase")->trigger();
    EXPECT_EQ(dialogs.BoxTexts().back(), "2 " + Text(TextId::KV117String33));
}

TEST_F(SmallWindowOpenersTest, TheFloatWindowToggleFlipsTheSettingAndTheWindow) {
    // File and variable both start at 0, so the 1 found later can only come from the toggle.
    install.Write("kv.ini", "[Display]\nDispFloatWinWhenStartUp=0\n");
    DispFloatWinWhenStartUp = 0;
    Openers().CloseFloatWin();
    Item("MM_TriggerFloatWin")->trigger();
    EXPECT_TRUE(FloatWin().isVisible());
    EXPECT_TRUE(Item("PMFloatWin")->isChecked());
    EXPECT_EQ(test::ReadFileText(install.File("kv.ini")).find("DispFloatWinWhenStartUp=1") !=
                  std::string::npos,
              true);
    // The second toggle uses the other menu item, which shows that both items follow one state.
    Item("PMFloatWin")->trigger();
    EXPECT_FALSE(FloatWin().isVisible());
    EXPECT_FALSE(Item("MM_TriggerFloatWin")->isChecked());
    int32_t left = 0, top = 0;
    EXPECT_TRUE(Openers().FloatWinPosition(left, top));
}

} // namespace
} // namespace kv::ui
