// URLs from outside the program: messages sent with kv-send over the local
// socket to the running window, the clipboard watch and the toggle of a
// second start.
#include "ui/main/outside_urls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QWidget>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/outside_messages.h"
#include "core/pending_urls.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "platform/local_ipc.h"
#include "platform/qt/dialog_services.h"
#include "platform/qt/screenshot.h"
#include "platform/qt/ui_queue_pump.h"
#include "testsupport/child_process.h"
#include "ui/main/clipboard_watch.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"

namespace kv::ui {
namespace {

// The add-task dialog's openings, with the pending list each one found.
class AddTaskOpeners : public test::RecordingOpeners {
public:
    void ShowPendingUrls() override {
        test::RecordingOpeners::ShowPendingUrls();
        Opened.push_back({"multi", PendingUrls()});
    }
    void ShowAddTaskForOutsideUrl(const std::string& url, const std::string& memo) override {
        Opened.push_back({"outside", {url + "|" + memo}});
    }
    void ShowAddTaskForCopiedUrl(const std::string& url) override {
        Opened.push_back({"copied", {url}});
    }

    struct Opening {
        std::string how;
        std::vector<std::string> urls;
    };
    std::vector<Opening> Opened;

private:
    static std::vector<std::string> PendingUrls() {
        std::vector<std::string> urls;
        for (const NotifyWinInfo& e : g_PendingUrls)
            urls.push_back(e.Url + "|" + e.Memo);
        return urls;
    }
};

class OutsideUrlsTest : public test::MainWindowTest {
protected:
    void SetUp() override {
        DefaultDownToPath = downloads.path() + "/";
        // Without the floating window, which the offscreen platform makes
        // the active window when it shows, whatever its attributes say.
        DispFloatWinWhenStartUp = 0;
        ASSERT_EQ(::chmod(socketDir.path().c_str(), 0700), 0);
        ASSERT_EQ(server.Listen(socketDir.path()), plat::IpcServer::ListenResult::Serving);
        server.Start(OutsideMessageRules(), DeliverOutsideMessage);
        window = std::make_unique<TSurnakelmain>();
        window->resize(1000, 700);
        window->show();
        window->activateWindow();
        QApplication::processEvents();
    }
    void TearDown() override {
        server.Stop();
        window.reset();
    }

    // kv-send hands the message over; the window's loop then serves it.
    void Send(const std::vector<std::string>& args) {
        std::vector<std::string> argv{KV_SEND, "--socket", server.SocketPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(test::RunProgram(argv), 0);
        qtp::ServeEventLoopUntil([] { return false; }, 30);
    }

    void CheckToggle();

    std::vector<std::string> TaskUrls() const {
        std::vector<std::string> urls;
        for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n)
            urls.push_back(g_DownTaskInfo.At(n).Url + "|" + g_DownTaskInfo.At(n).Memo);
        return urls;
    }

    test::TempDir downloads{"kvdownloads"};
    test::TempDir socketDir{"kvipc"};
    plat::IpcServer server;
    AddTaskOpeners adds;
    std::unique_ptr<TSurnakelmain> window;
};

using Urls = std::vector<std::string>;

TEST_F(OutsideUrlsTest, OneUrlIsAddedSilentlyOrShownByTheConfirmationSetting) {
    ConfirmWhenDropURL = 0;
    Send({"copydata", "@1http://127.0.0.1/a.zip ", " memo "});
    EXPECT_EQ(TaskUrls(), Urls{"http://127.0.0.1/a.zip|memo"});
    EXPECT_TRUE(adds.Opened.empty());

    ConfirmWhenDropURL = 1;
    Send({"copydata", "@1 ftp://127.0.0.1/b.zip", "memo "});
    ASSERT_EQ(adds.Opened.size(), 1u);
    EXPECT_EQ(adds.Opened[0].how, "multi");
    EXPECT_EQ(adds.Opened[0].urls, Urls{" ftp://127.0.0.1/b.zip|memo "});
    EXPECT_EQ(g_DownTaskInfo.Count(), 1);
}

TEST_F(OutsideUrlsTest, TextsWithoutAUrlAreIgnored) {
    ConfirmWhenDropURL = 1;
    for (const char* text : {"@1", "@1    ", "@1 www.example.test/a.zip", "@2", "@2   ",
                             "@3http://127.0.0.1/a", "http://127.0.0.1/a", ""}) {
        SCOPED_TRACE(text);
        Send({"copydata", text, "memo"});
    }
    EXPECT_TRUE(adds.Opened.empty());
    EXPECT_EQ(g_PendingUrlQuan, 0);
    EXPECT_EQ(g_DownTaskInfo.Count(), 0);
}

TEST_F(OutsideUrlsTest, ABatchOpensOneDialogWithAllItsUrls) {
    AddPendingUrl({"http://127.0.0.1/left-over.zip", "", "", ""});
    Send({"copydata", "@2Start"});
    Send({"copydata", "@2 http://127.0.0.1/a.zip ", " first "});
    Send({"copydata", "@2ftp://127.0.0.1/b.zip", "second"});
    Send({"copydata", "@2End"});
    ASSERT_EQ(adds.Opened.size(), 1u);
    EXPECT_EQ(adds.Opened[0].urls,
              (Urls{"http://127.0.0.1/a.zip|first", "ftp://127.0.0.1/b.zip|second"}));

    // Without a start the URL joins what is pending; an empty end shows nothing.
    Send({"copydata", "@2http://127.0.0.1/c.zip", ""});
    EXPECT_EQ(g_PendingUrlQuan, 3);
    ClearPendingUrls();
    Send({"copydata", "@2End"});
    EXPECT_EQ(adds.Opened.size(), 1u);
}

TEST_F(OutsideUrlsTest, AddUrlAddsAKnownSchemeOrOpensTheDialog) {
    ConfirmWhenDropURL = 0;
    Send({"add-url", "https://127.0.0.1/a.zip", "memo"});
    ASSERT_EQ(adds.Opened.size(), 1u);
    EXPECT_EQ(adds.Opened[0].how, "outside");
    EXPECT_EQ(adds.Opened[0].urls, Urls{"https://127.0.0.1/a.zip|memo"});
    Send({"add-url", "HTTP://127.0.0.1/b.zip ", "memo"});
    EXPECT_EQ(adds.Opened.size(), 1u);
    EXPECT_EQ(TaskUrls(), Urls{"HTTP://127.0.0.1/b.zip|memo"});

    Send({"set-add-task-texts", "@1http://127.0.0.1/c.zip", "kept"});
    EXPECT_EQ(g_ExternalAddUrl, "@1http://127.0.0.1/c.zip");
    EXPECT_EQ(g_ExternalAddMemo, "kept");
    EXPECT_EQ(adds.Opened.size(), 1u);
}

// A URL longer than its field is never taken cut: kv-send refuses to send it, and a block whose
// field holds no zero (a sender that cut the text) is refused with a message.
TEST_F(OutsideUrlsTest, AUrlLongerThanItsFieldIsRefusedNotCut) {
    const std::string url = "http://127.0.0.1/" + std::string(566, 'u');
    ASSERT_EQ(url.size(), 583u);
    const std::string refusal =
        "A text sent by another program is longer than 499 bytes, nothing taken: ";
    for (const int confirm : {0, 1}) {
        ConfirmWhenDropURL = confirm;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"add-url", url}, {"copydata", "@1" + url, "memo"}}) {
            SCOPED_TRACE(args[0]);
            std::vector<std::string> argv{KV_SEND, "--socket", server.SocketPath()};
            argv.insert(argv.end(), args.begin(), args.end());
            EXPECT_NE(test::RunProgram(argv), 0);
            qtp::ServeEventLoopUntil([] { return false; }, 30);

            dialogs.AnswerBox(qtp::MsgResult::Ok);
            const std::string cut = PackTwoTexts(args[1], args.size() > 2 ? args[2] : "");
            ASSERT_TRUE(plat::SendIpcMessage(
                server.SocketPath(), {args[0] == "add-url" ? WM_ADD_URL : WM_COPYDATA, cut}));
            ASSERT_TRUE(
                qtp::ServeEventLoopUntil([&] { return !dialogs.BoxTexts().empty(); }, 5000));
            EXPECT_TRUE(dialogs.BoxTexts().back().starts_with(refusal + args[1].substr(0, 80)))
                << dialogs.BoxTexts().back();
            dialogs.ClearCalls();
        }
    }
    EXPECT_TRUE(adds.Opened.empty());
    EXPECT_EQ(g_PendingUrlQuan, 0);
    EXPECT_EQ(g_DownTaskInfo.Count(), 0);
}

TEST_F(OutsideUrlsTest, CopiedUrlsOpenTheDialog) {
    MonitorClip = 1;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const auto copy = [&](const QString& text) {
        clipboard->setText(text);
        QApplication::processEvents();
    };
    copy(QStringLiteral(" http://a"));
    copy(QStringLiteral("http://b"));
    copy(QStringLiteral("http:/"));
    copy(QStringLiteral("mailto:someone"));
    ASSERT_EQ(adds.Opened.size(), 1u);
    EXPECT_EQ(adds.Opened[0].how, "copied");
    EXPECT_EQ(adds.Opened[0].urls, Urls{"http://b"});

    // Switched off, while a dialog is open, and the program's own copies.
    MonitorClip = 0;
    copy(QStringLiteral("http://127.0.0.1/off"));
    MonitorClip = 1;
    g_WatchClipboard = 0;
    copy(QStringLiteral("http://127.0.0.1/dialog-open"));
    g_WatchClipboard = 1;
    g_WatchClipboard = 0;
    qtp::Dialogs().clipboard.SetText("http://127.0.0.1/own-copy");
    g_WatchClipboard = 1;
    QApplication::processEvents();
    EXPECT_EQ(adds.Opened.size(), 1u);
}

// A second start sends the active window away and brings it back, also
// from behind another window.
void OutsideUrlsTest::CheckToggle() {
    ASSERT_TRUE(qtp::ServeEventLoopUntil([&] { return window->isActiveWindow(); }, 5000));
    Send({"activate"});
    EXPECT_TRUE(qtp::ServeEventLoopUntil(
        [&] { return window->isMinimized() || window->isHidden(); }, 5000));

    // Back from the tray, maximised.
    Send({"activate"});
    EXPECT_TRUE(qtp::ServeEventLoopUntil([&] { return window->isActiveWindow(); }, 5000));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isMaximized());

    // Another window in front: the toggle brings ours forward.
    QWidget other;
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(qtp::ServeEventLoopUntil([&] { return other.isActiveWindow(); }, 5000));
    Send({"activate"});
    EXPECT_TRUE(qtp::ServeEventLoopUntil([&] { return window->isActiveWindow(); }, 5000));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(OutsideUrlsTest, ASecondStartTogglesTheWindow) {
    CheckToggle();
}

// The same on the private X server, where no tray exists; the picture
// shows the window brought back.
TEST_F(OutsideUrlsTest, ASecondStartTogglesTheWindowOnTheDisplayScreenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP();
    CheckToggle();
    EXPECT_FALSE(qtp::SaveScreenshot(window.get(), "main_window_toggled_back").empty());
}

} // namespace
} // namespace kv::ui
