// The progress box, the shut-down countdown, the About box and the
// recent-downloads dialog.
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "core/system_helpers.h"
#include "i18n/qt/form_language.h"
#include "platform/qt/screenshot.h"
#include "ui/dialogs/about_win.h"
#include "ui/dialogs/please_wait_win.h"
#include "ui/dialogs/recent_downlog_win.h"
#include "ui/dialogs/shutdown_win.h"
#include "ui/dialogs/tests/dialog_test_env.h"

namespace kv::ui {
namespace {

using SmallWindowsTest = test::DialogTest;

TEST_F(SmallWindowsTest, TheProgressBoxShowsCancelInModeOneOnly) {
    TPleaseWaitWin box;
    auto* cancel = Find<QPushButton>(&box, "ButtCancel");
    EXPECT_EQ(cancel->text(), QString::fromUtf8("取消"));
    EXPECT_FALSE(box.isModal());
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    struct Case {
        int32_t Mode;
        bool CancelShown;
    };
    // Any other mode leaves the button as it was.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{7, true}, Case{0, false}}) {
        SCOPED_TRACE(c.Mode);
        // The order of the cases matters: mode 7 follows mode 1 and so finds the button visible.
        // After mode 0 it would stay hidden.
        box.Mode = c.Mode;
        box.show();
        EXPECT_EQ(cancel->isVisible(), c.CancelShown);
        box.hide();
    }
    box.Mode = 1;
    box.show();
    cancel->click();
    // Cancel only raises a flag for the running work to notice; the box itself stays open.
    EXPECT_EQ(box.Cancelled, 1);
    EXPECT_TRUE(box.isVisible());
    for (const auto& [given, held] : {std::pair{-5, 0}, {42, 42}, {250, 100}}) {
        // Progress is held between 0 and 100, so -5 becomes 0 and 250 becomes 100.
        box.SetProgress(given);
        EXPECT_EQ(box.Progress(), held);
    }
}

// Records the power-off instead of doing it.
class FakeSystem : public SystemServices {
public:
    // Installs itself and remembers the services it displaced; the destructor puts those back.
    // Objects of this kind must therefore end in the reverse order of their creation.
    FakeSystem() : previous_(SetSystemServices(this)) {}
    ~FakeSystem() override { SetSystemServices(previous_); }
    void PowerOff() override { ++PowerOffs; }
    int PowerOffs = 0;

private:
    SystemServices* previous_;
};

TEST_F(SmallWindowsTest, TheCountdownShutsDownAfterThirtySecondsUnlessCancelled) {
    // Declared before the window, so it is still installed when the window is destroyed.
    FakeSystem system;
    TShutdownWin countdown;
    countdown.show();
    auto* info = Find<QLabel>(&countdown, "WaitInfo");
    EXPECT_TRUE(info->text().isEmpty());
    EXPECT_TRUE(countdown.Timer()->isActive());
    EXPECT_EQ(countdown.Timer()->interval(), 1000);
    // Ticks are made by calling the slot, so thirty seconds pass at once. The first one takes 30
    // down to 29.
    countdown.Timer1Timer();
    EXPECT_EQ(info->text().toStdString(),
              Text(TextId::g_String11_1) + "29 " + Text(TextId::g_String11_2));
    // Runs ticks 2 to 29. With the one above that makes 29, one short of the power-off.
    for (int tick = 2; tick < 30; ++tick)
        countdown.Timer1Timer();
    EXPECT_EQ(system.PowerOffs, 0);
    countdown.Timer1Timer();
    EXPECT_EQ(system.PowerOffs, 1);
    // The timer must stop at the end, or the next tick would ask for a second power-off.
    EXPECT_FALSE(countdown.Timer()->isActive());

    countdown.hide();
    countdown.show(); // a new showing counts from 30 again
    EXPECT_EQ(countdown.SecondsLeft, 30);
    Click(&countdown, "ButtCancel");
    EXPECT_FALSE(countdown.Timer()->isActive());
    EXPECT_FALSE(countdown.isVisible());
    EXPECT_EQ(system.PowerOffs, 1);

    countdown.show();
    Click(&countdown, "ButtClose");
    // The Close button does not wait for the countdown: it powers off at once, raising the count
    // from 1 to 2.
    EXPECT_EQ(system.PowerOffs, 2);
}

TEST_F(SmallWindowsTest, TheCountdownIsLocalised) {
    TShutdownWin countdown;
    countdown.show();
    const i18nqt::FormAudit audit = i18nqt::AuditForm("ShutdownWin");
    EXPECT_TRUE(audit.applied);
    EXPECT_FALSE(audit.failed) << audit.failure;
    std::vector<std::string> fixed = audit.not_assigned;
    // Sorted so that the comparison does not depend on the order in which the audit lists the
    // controls.
    std::sort(fixed.begin(), fixed.end());
    // These two get nothing from the language: a picture, and the label that the ticks fill in.
    EXPECT_EQ(fixed, (std::vector<std::string>{"Image1", "WaitInfo"}));
    EXPECT_EQ(countdown.windowTitle().toStdString(), Text(TextId::PTitle));
}

TEST_F(SmallWindowsTest, TheAboutBoxNamesTheDataFileAndTheLanguageFont) {
    g_LanguageFont = "Noto Sans";
    g_LanguageFontSize = 11;
    TKVAboutWin about;
    about.show();
    EXPECT_EQ(about.windowTitle(), "Kestrovane 5.5");
    EXPECT_EQ(Find<QLineEdit>(&about, "VersionLabel")->text(), "Version 5.5");
    const QStringList lines =
        Find<QPlainTextEdit>(&about, "KVInfoMemo")->toPlainText().split(QLatin1Char('\n'));
    // The rule is 96 dashes wide and appears twice, under the heading and at the end.
    const QString rule(96, QLatin1Char('-'));
    EXPECT_EQ(lines, (QStringList{"", "Kestrovane system infomation", rule,
                                  "Data file: " + QString::fromStdString(g_DataFileName),
                                  "Data file version: 11", "Use font name: Noto Sans",
                                  "Use font size: 11", rule}));
    EXPECT_TRUE(Find<QWidget>(&about, "ENImage")->isVisible());
    EXPECT_FALSE(Find<QWidget>(&about, "CHSImage")->isVisible());

    // Written after the window is shown, so the address must be read at the click and not at the
    // showing.
    install.Write("kv.ini", "[General]\nDevelopTermAddress=http://127.0.0.1/team\n");
    about.DevelopTermLableClick();
    ASSERT_EQ(dialogs.CallsOf(qtp::DialogKind::OpenWebAddress).size(), 1u);
    EXPECT_EQ(dialogs.CallsOf(qtp::DialogKind::OpenWebAddress)[0].text, "http://127.0.0.1/team");
}

TEST_F(SmallWindowsTest, TheRecentDownloadsDialogOffersGoForOneRowOnly) {
    TDispRecentDownlog dialog;
    dialog.show();
    auto* list = Find<QTreeWidget>(&dialog, "RecentDownList");
    auto* go = Find<QPushButton>(&dialog, "ButtGo");
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_FALSE(go->isEnabled());
    // Allows several rows to be selected, as the last check needs two at once.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    new QTreeWidgetItem(list, {"a"});
    new QTreeWidgetItem(list, {"b"});
    list->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(go->isEnabled());
    list->topLevelItem(1)->setSelected(true);
    EXPECT_FALSE(go->isEnabled());
    // Cleared first, so that the 1 found after Cancel can only come from closing the dialog.
    g_WatchClipboard = 0;
    Click(&dialog, "ButtCancel");
    EXPECT_EQ(g_WatchClipboard, 1);
}

TEST_F(SmallWindowsTest, Screenshot) {
    // A picture is worth saving only from a real display, so the test is skipped elsewhere.
    if (!qtp::OnRealDisplay())
        GTEST_SKIP();
    TPleaseWaitWin box;
    box.Mode = 1;
    box.show();
    box.SetProgress(40);
    qtp::SaveScreenshot(&box, "please_wait_win");
}

} // namespace
} // namespace kv::ui
