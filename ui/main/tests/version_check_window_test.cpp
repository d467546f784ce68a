// The newest-version check through the whole window: the dialog's Check
// against nginx, Stop on a slow server, the automatic check's notice and the
// Update command.
#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include "core/scheduler.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "engine/version_check.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "platform/ui_queue.h"
#include "testsupport/debian_peers.h"
#include "testsupport/http_file_peer.h"
#include "ui/dialogs/check_newest_ver_win.h"
#include "ui/dialogs/tests/dialog_test_env.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/main/thread_starters.h"

namespace kv::ui {
namespace {

class VersionCheckWindowTest : public test::MainWindowTest {
protected:
    VersionCheckWindowTest() {
        g_NewVersionInfo.store(nullptr);
        g_VersionCheckState = 0;
    }
    ~VersionCheckWindowTest() override {
        g_NewVersionInfo.store(nullptr);
        g_VersionCheckState = 0;
        g_RunningTaskQuan = 0;
    }
    std::unique_ptr<TSurnakelmain> Show() {
        MainWindowOptions options;
        options.ProgramFolder = install.path();
        options.OnClosed = [this] { ++closed; };
        auto window = std::make_unique<TSurnakelmain>(std::move(options));
        window->show();
        QApplication::processEvents();
        return window;
    }
    // Opens the dialog from the menu and runs `act` while it shows.
    static void WithDialog(TSurnakelmain& window, std::function<void(TCheckNewestVerWin&)> act) {
        bool ran = false;
        test::WhenModalShows("CheckNewestVerWin", [&](QWidget* modal) {
            auto& dialog = *static_cast<TCheckNewestVerWin*>(modal);
            act(dialog);
            ran = true;
            if (dialog.isVisible())
                Button(dialog, "ButtExit")->click();
        });
        window.Control<QAction>("MM_CheckNewVersion")->trigger();
        EXPECT_TRUE(ran);
    }
    static QToolButton* Button(QWidget& dialog, const char* name) {
        return dialog.findChild<QToolButton*>(QString::fromLatin1(name));
    }
    static std::string Memo(QWidget& dialog) {
        return dialog.findChild<QPlainTextEdit*>("NewFeaturesMemo")->toPlainText().toStdString();
    }
    static std::string Status(QWidget& dialog) {
        return dialog.findChild<QStatusBar*>("CheckStatus")->currentMessage().toStdString();
    }
    // Check, Stop, Exit and Update enabled, as one text ("1001").
    static std::string Buttons(QWidget& dialog) {
        std::string on;
        for (const char* name : {"ButtCheck", "ButtStop", "ButtExit", "ButtUpdate"})
            on += Button(dialog, name)->isEnabled() ? '1' : '0';
        return on;
    }
    static void CheckAndWait(TCheckNewestVerWin& dialog) {
        Button(dialog, "ButtCheck")->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Checking(); }, 20000));
    }
    std::string ListFile() const { return install.File("update.ini"); }

    int closed = 0;
};

TEST_F(VersionCheckWindowTest, CheckShowsTheListsLinesOnlyForANewerVersionWithStatus200) {
    if (!test::NginxPeer::Available())
        GTEST_SKIP() << "nginx is not installed";
    test::TempDir www{"kvwww"};
    www.Write("same.ini", "5.5\r\n");
    www.Write("newer.ini", "5.51\r\nfix A\r\nfix B\r\n");
    www.Write("empty.ini", "");
    www.Write("abc.ini", "abc\r\n");
    www.Write("large.ini", "9.9\r\n" + std::string(1024 * 1024, 'x'));
    test::NginxPeer nginx({www.path()});
    test::HttpFilePeer partial({"", 0, false, [](int, const std::string&) {
                                    return std::string("HTTP/1.0 203 Not the list\r\n\r\n9.9\r\n");
                                }});
    const std::string newest = Text(TextId::g_String20_7);
    const std::string failed = Text(TextId::g_String20_5);
    struct Case {
        std::string url;
        std::string memo;
        std::string status;
        std::string buttons;
    } cases[] = {
        {nginx.Url("/same.ini"), Text(TextId::g_String20_8), newest, "1010"},
        {nginx.Url("/newer.ini"), Text(TextId::g_String20_6) + " : 5.51\nfix A\nfix B", newest,
         "1011"},
        {nginx.Url("/empty.ini"), "", newest, "1010"},
        {nginx.Url("/abc.ini"), "", newest, "1010"},
        {nginx.Url("/missing.ini"), "", failed, "1010"},
        {nginx.Url("/large.ini"), "", failed, "1010"},
        {partial.Url("/update/eng/update.ini"), "", failed, "1010"},
    };
    auto window = Show();
    WithDialog(*window, [&](TCheckNewestVerWin& dialog) {
        EXPECT_EQ(Status(dialog), Text(TextId::g_String20_2));
        EXPECT_EQ(Buttons(dialog), "1010");
        EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.url);
            NewVersionListUrl = c.url;
            CheckAndWait(dialog);
            EXPECT_EQ(Memo(dialog), c.memo);
            EXPECT_EQ(Status(dialog), c.status);
            EXPECT_EQ(Buttons(dialog), c.buttons);
            EXPECT_FALSE(plat::FileExists(ListFile()));
        }
        EXPECT_EQ(qtp::LayoutFaults(&dialog), std::vector<std::string>{});
        const i18nqt::FormAudit audit = i18nqt::AuditForm("CheckNewestVerWin");
        EXPECT_TRUE(audit.applied);
        EXPECT_FALSE(audit.failed) << audit.failure;
        EXPECT_EQ(audit.not_assigned, std::vector<std::string>{});
        EXPECT_EQ(dialog.windowTitle().toStdString(), Text(TextId::TTitle));
    });
    EXPECT_FALSE(plat::FileExists(install.File("AutoCheck")));
}

TEST_F(VersionCheckWindowTest, StopEndsASlowCheckWhileTheWindowStaysResponsive) {
    test::HttpFilePeer slow({"9.9\r\n" + std::string(4000, 'z'), 200, false, {}});
    NewVersionListUrl = slow.Url("/update/eng/update.ini");
    auto window = Show();
    WithDialog(*window, [&](TCheckNewestVerWin& dialog) {
        Button(dialog, "ButtCheck")->click();
        EXPECT_EQ(Status(dialog), Text(TextId::g_String20_4));
        EXPECT_EQ(Buttons(dialog), "0100");
        // The loop keeps running while the list arrives: timers fire.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(10);
        QTest::qWait(300);
        EXPECT_GE(ticks, 10);
        EXPECT_TRUE(dialog.Checking());
        EXPECT_TRUE(plat::FileExists(ListFile()));
        Button(dialog, "ButtStop")->click();
        EXPECT_EQ(Status(dialog), Text(TextId::g_String20_1));
        EXPECT_EQ(Buttons(dialog), "1010");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Checking(); }, 5000));
        EXPECT_EQ(Status(dialog), Text(TextId::g_String20_5));
        EXPECT_EQ(Memo(dialog), "");
        EXPECT_FALSE(plat::FileExists(ListFile()));
    });
}

TEST_F(VersionCheckWindowTest, ThePostedCheckShowsTheDialogWithTheNewerVersionsLines) {
    if (!test::NginxPeer::Available())
        GTEST_SKIP() << "nginx is not installed";
    test::TempDir www{"kvwww"};
    www.Write("update.ini", "5.51\r\nfix A\r\nfix B\r\n");
    test::NginxPeer nginx({www.path()});
    auto window = Show();
    // Switched off, or no address: no request at all.
    for (const auto& [autoCheck, url] :
         {std::pair{0, nginx.Url("/update.ini")}, std::pair{1, std::string()}}) {
        AutoCheckNewVer = autoCheck;
        NewVersionListUrl = url;
        plat::UiQueue::Instance().PostMessage(WM_CHECK_NEW_VERSION);
        QTest::qWait(200);
    }
    EXPECT_TRUE(nginx.AccessLog().empty());
    EXPECT_FALSE(g_NewVersionInfo.load());

    AutoCheckNewVer = 1;
    NewVersionListUrl = nginx.Url("/update.ini");
    std::string memo;
    std::string buttons;
    test::WhenModalShows("CheckNewestVerWin", [&](QWidget* modal) {
        memo = Memo(*modal);
        buttons = Buttons(*modal);
        Button(*modal, "ButtExit")->click();
    });
    plat::UiQueue::Instance().PostMessage(WM_CHECK_NEW_VERSION);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !memo.empty(); }, 20000));
    EXPECT_EQ(memo, Text(TextId::g_String20_6) + " : 5.51\nfix A\nfix B");
    EXPECT_EQ(buttons, "1011");
    EXPECT_EQ(g_VersionCheckState, 2);
    EXPECT_EQ(nginx.AccessLog().size(), 1u);
    EXPECT_FALSE(plat::FileExists(install.File("AutoCheck")));
}

TEST_F(VersionCheckWindowTest, UpdateOpensTheDownloadPageAndExitsOnlyWhenNothingDownloads) {
    // The page is the setting's, never an address of the list.
    g_NewVersionInfo.store(std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{"Newest version : 9.9", "http://127.0.0.1:9/KVUpdate.exe"}));
    install.Write("kv.ini", "[WebPages]\nDownloadPage=http://127.0.0.1:9/download.htm\n");
    auto window = Show();
    g_RunningTaskQuan = 1;
    WithDialog(*window, [&](TCheckNewestVerWin& dialog) {
        dialogs.AnswerBox(qtp::MsgResult::Ok);
        Button(dialog, "ButtUpdate")->click();
        EXPECT_TRUE(dialog.isVisible());
    });
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{"1 " + Text(TextId::KV117String33)});
    EXPECT_EQ(closed, 0);

    g_RunningTaskQuan = 0;
    dialogs.ClearCalls();
    WithDialog(*window, [&](TCheckNewestVerWin& dialog) {
        dialogs.AnswerBox(qtp::MsgResult::No);
        Button(dialog, "ButtUpdate")->click();
        EXPECT_TRUE(dialog.isVisible());
    });
    EXPECT_TRUE(dialogs.CallsOf(qtp::DialogKind::OpenWebAddress).empty());

    dialogs.ClearCalls();
    WithDialog(*window, [&](TCheckNewestVerWin& dialog) {
        dialogs.AnswerBox(qtp::MsgResult::Yes);
        Button(dialog, "ButtUpdate")->click();
    });
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{Text(TextId::g_String20_9)});
    const auto opened = dialogs.CallsOf(qtp::DialogKind::OpenWebAddress);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].text, "http://127.0.0.1:9/download.htm");
    EXPECT_TRUE(dialogs.CallsOf(qtp::DialogKind::OpenShellFile).empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 5000));
    EXPECT_EQ(g_ExitRequested, 1);
    EXPECT_EQ(g_AppClosing, 1);
    EXPECT_TRUE(window->isHidden());
}

TEST_F(VersionCheckWindowTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display";
    g_NewVersionInfo.store(std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{Text(TextId::g_String20_6) + " : 5.51", "fix A", "fix B"}));
    auto window = Show();
    WithDialog(*window, [&](TCheckNewestVerWin& dialog) {
        EXPECT_EQ(qtp::LayoutFaults(&dialog), std::vector<std::string>{});
        EXPECT_FALSE(qtp::SaveScreenshot(&dialog, "check_newest_ver_win").empty());
    });
}

} // namespace
} // namespace kv::ui
