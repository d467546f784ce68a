// A proxy typed into the proxy dialog as the user does, made the HTTP
// default, then a download through it from the add-task dialog with "Use
// proxy server": squid as an HTTP proxy, dante as a SOCKS 5 proxy with a
// login.  The file arrives byte for byte, the proxy saw it, and no log line
// holds the password.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "core/connection_log.h"
#include "core/proxy_records.h"
#include "core/proxy_table.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "testsupport/debian_peers.h"
#include "tools/net/proxy_verifier.h"
#include "ui/dialogs/add_task_win.h"
#include "ui/dialogs/proxy_win.h"
#include "ui/main/tests/window_downloads_test_env.h"
#include "ui/pages/proxy/proxy_page.h"

namespace kv::ui {
namespace {

// Starts nginx on the fixture's www folder and a local proxy peer, adds that peer through the
// proxy dialog, starts a task through the add-task dialog and compares the SHA-256 of the source
// and the download. Both dialogs run modal loops, so WhenShown arms a timer with the user's steps
// before the click or call that opens the dialog. The proxy table is shared by the whole process,
// so the fixture resets it before and after a test. Task and verifier state is read under its lock
// while the event loop is served.
constexpr int64_t kFileSize = 20 * 1024 * 1024;

class ProxyEndToEndTest : public WindowDownloadsTest {
protected:
    ProxyEndToEndTest() {
        // Entries count from 1, and the tests expect their proxy at At(1), so a leftover entry
        // would shift it.
        ResetProxyTable();
        std::string bytes(static_cast<size_t>(kFileSize), '\0');
        // A fixed seed gives the same bytes on every run. The unsigned multiplication wraps modulo
        // 2^32, and the top byte is taken because the low bits of such a generator repeat quickly:
        // the first x is 3554416254, which gives byte 211. Unlike a file of equal bytes, a block
        // written at the wrong offset changes the hash.
        uint32_t x = 12345;
        for (char& c : bytes) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        www.Write("big.bin", bytes);
    }
    ~ProxyEndToEndTest() override {
        // The verifiers stop while the table still holds the entries they work on; only then is it
        // emptied.
        StopProxyVerifierPool();
        ResetProxyTable();
    }

    // Runs `steps` once `dialog` shows (in its modal loop).
    void WhenShown(QWidget& dialog, std::function<void()> steps) {
        auto* poll = new QTimer(&dialog);
        // The steps are copied into the lambda because WhenShown returns before the timer fires.
        // The dialog is held by reference, and the timer is its child, so the timer cannot outlive
        // it.
        QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, poll, steps] {
            if (!dialog.isVisible())
                return;
            // Stopped before the steps run, since they may serve events themselves and a second
            // tick would start them again. The timer is deleted later because its own signal is
            // still being delivered.
            poll->stop();
            poll->deleteLater();
            QApplication::setActiveWindow(&dialog);
            steps();
            // If OK was refused the dialog is still open; rejecting it ends the modal loop, so the
            // test fails on its checks and does not hang. The widget passed in must therefore be a
            // QDialog.
            if (dialog.isVisible())
                static_cast<QDialog&>(dialog).reject();
        });
        poll->start(10);
    }
    template <class T> static T* C(QWidget& form, const char* name) {
        return form.findChild<T*>(QString::fromLatin1(name));
    }
    // A click on a box's or radio's indicator, where the user aims.
    static void Tick(QAbstractButton* button) {
        // A box can be wider than its label, and a click at its centre may miss the part that
        // toggles. At a height of 20 the click lands at (8, 10).
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    static void Type(QWidget& form, const char* field, const std::string& text) {
        QTest::keyClicks(C<QLineEdit>(form, field), QString::fromStdString(text));
    }

    // The proxy dialog opened from the page's Add button, typed in.
    void AddProxyByHand(const char* typeRadio, const std::string& name, uint16_t port,
                        const test::PeerLogin& login = {}) {
        QTest::mouseClick(window->Control<QToolButton>("KVFunctionProxy"), Qt::LeftButton);
        dialogs::TProxyWin& dialog = ProxyDialog();
        WhenShown(dialog, [&dialog, typeRadio, name, port, login] {
            Tick(C<QRadioButton>(dialog, typeRadio));
            Type(dialog, "ProxyName", name);
            Type(dialog, "ProxyServer", "127.0.0.1");
            Type(dialog, "ProxyPort", std::to_string(port));
            // The box is ticked before the typing because the two login fields are disabled
            // without it. An empty user leaves the proxy without a login.
            if (!login.user.empty()) {
                Tick(C<QCheckBox>(dialog, "Authorization"));
                Type(dialog, "AuthUserName", login.user);
                Type(dialog, "AuthPassword", login.password);
            }
            Tick(C<QCheckBox>(dialog, "HttpProxy"));
            QTest::mouseClick(C<QPushButton>(dialog, "ButtOK"), Qt::LeftButton);
        });
        // Opens the modal loop in which the steps above run. The click returns after the dialog
        // has closed, so callers can check the table at once.
        QTest::mouseClick(window->Control<QToolButton>("ProxyButtAdd"), Qt::LeftButton);
    }

    // The add-task dialog with the URL typed and "Use proxy server" ticked.
    int32_t DownloadByHand(const std::string& url) {
        dialogs::TAddDownTaskWin& win = dialogs::AddDownTaskWin();
        WhenShown(win, [&win, url] {
            auto* field = C<QLineEdit>(win, "DownURL");
            field->clear();
            QTest::keyClicks(field, QString::fromStdString(url));
            C<QCheckBox>(win, "CheckAtOnceDownload")->setChecked(true);
            auto* proxy = C<QCheckBox>(win, "CheckUseProxyServer");
            // A click toggles, so a box that is already ticked is left alone.
            if (!proxy->isChecked())
                Tick(proxy);
            QTest::mouseClick(C<QPushButton>(win, "ButtOK"), Qt::LeftButton);
        });
        // Exactly one task must be added; tasks count from 1, so the new total is also its number.
        const int32_t before = g_TaskQuan;
        dialogs::OpenNewTaskDialog();
        EXPECT_EQ(g_TaskQuan, before + 1);
        return g_TaskQuan;
    }

    bool Finished(int32_t task) {
        // The lock is held just for the one read in each probe, so the download can go on between
        // probes. A timeout gives false.
        return qtp::ServeEventLoopUntil(
            [task] {
                CoreLockGuard lock(g_TaskLock);
                return g_DownTaskInfo.At(task).TaskStatus == TASK_STATUS_FINISHED;
            },
            kRunLimitMs * 2);
    }

    std::string LocalFileOf(int32_t task) {
        CoreLockGuard lock(g_TaskLock);
        return plat::ToPosixPath(g_DownTaskInfo.At(task).LocalFile);
    }

    // Every connection-log line of the task and the Proxy page's memo.
    std::string AllLogText(int32_t task) {
        std::string text;
        // The search for the password reaches as far as these 17 logs, 0 to 16, and the memo.
        for (int32_t c = 0; c <= 16; ++c)
            for (const std::string& line : CurrentLogLines(task, c))
                text += line + "\n";
        text += window->Control<QPlainTextEdit>("ProxyMemo")->toPlainText().toStdString();
        return text;
    }
};

TEST_F(ProxyEndToEndTest, ADownloadThroughSquidAsTheHttpDefault) {
    if (!test::SquidPeer::Available() || !test::NginxPeer::Available())
        GTEST_SKIP() << "squid or nginx missing";
    test::NginxPeer::Options options;
    options.root = www.path();
    test::NginxPeer nginx(options);
    test::SquidPeer squid;
    AddProxyByHand("ProxyType3", "squid", squid.port());
    ASSERT_EQ(g_ProxyInfo.Count(), 1);
    EXPECT_EQ(g_ProxyInfo.At(1).HttpDefault, 1);
    EXPECT_EQ(g_DefaultHttpProxy, "squid");

    const int32_t task = DownloadByHand(nginx.Url("/big.bin"));
    ASSERT_TRUE(Finished(task));
    EXPECT_EQ(test::FileSha256(LocalFileOf(task)), test::FileSha256(www.File("big.bin")));
    // Equal hashes would also come from a direct connection; the access log shows that the request
    // went through squid.
    EXPECT_NE(squid.AccessLog().find("/big.bin"), std::string::npos) << squid.AccessLog();
}

TEST_F(ProxyEndToEndTest, ADownloadAndAVerificationThroughDanteWithALogin) {
    if (!test::DantePeer::Available() || !test::DantePeer::LoginAvailable() ||
        !test::NginxPeer::Available())
        GTEST_SKIP() << "dante with a login or nginx missing";
    test::NginxPeer::Options options;
    options.root = www.path();
    test::NginxPeer nginx(options);
    test::DantePeer dante(true);
    const test::PeerLogin& login = test::DantePeer::Login();
    AddProxyByHand("ProxyType2", "dante", dante.port(), login);
    ASSERT_EQ(g_ProxyInfo.Count(), 1);
    EXPECT_EQ(g_ProxyInfo.At(1).Password, login.password);

    const int32_t task = DownloadByHand(nginx.Url("/big.bin"));
    ASSERT_TRUE(Finished(task));
    EXPECT_EQ(test::FileSha256(LocalFileOf(task)), test::FileSha256(www.File("big.bin")));

    // Set before the verification starts, so the check asks the local nginx through dante and
    // needs no outside network.
    SOCKSProxyVerifyURL = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/";
    window->Control<QAction>("PMVerifyAllProxy")->trigger();
    ASSERT_TRUE(qtp::ServeEventLoopUntil(
        [] {
            std::lock_guard lock(g_ProxyVerifyLock);
            // The queue is already empty while the last entry is being checked, so the count of
            // running verifiers has to be zero too.
            return g_ProxyVerifierQuan == 0 && g_ProxyVerifyQueue.empty();
        },
        kRunLimitMs));
    QApplication::processEvents();
    EXPECT_EQ(g_ProxyInfo.At(1).State, PROXY_STATE_VERIFIED);
    // The two lines that must be present show that the logs were really gathered; without them the
    // missing password would prove nothing.
    const std::string logs = AllLogText(task);
    EXPECT_NE(logs.find("Connecting proxy server(127.0.0.1:" + std::to_string(dante.port()) + ")"),
              std::string::npos);
    EXPECT_NE(logs.find("Start Verify Proxy: dante"), std::string::npos);
    EXPECT_EQ(logs.find(login.password), std::string::npos);
}

} // namespace
} // namespace kv::ui
