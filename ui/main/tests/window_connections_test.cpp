// Downloads served by the real window: the queue and the connection
// threads' requests handled by Qt's loop alone, a stop posted through the
// window's queue, and connection threads asking for connections while the
// window sits in a modal dialog.
#include <QDialog>
#include <QTimer>
#include <atomic>
#include <thread>

#include "core/connection_log.h"
#include "core/connection_request.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "engine/engine_sessions.h"
#include "engine/vusk_thread.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/qt/ui_queue_pump.h"
#include "testsupport/debian_peers.h"
#include "testsupport/net_util.h"
#include "ui/detail/connection_log_model.h"
#include "ui/detail/connection_log_view.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/main/tests/window_downloads_test_env.h"

namespace kv::ui {
namespace {

class WindowConnectionsTest : public WindowDownloadsTest {
protected:
    static std::string LogText(int32_t task) {
        std::string text;
        for (int32_t c = 1; c <= static_cast<int32_t>(g_DownTaskInfo.At(task).ZibDownLogs.size());
             ++c) {
            for (const std::string& line : CurrentLogLines(task, c))
                text += std::to_string(c) + ": " + line + "\n";
        }
        return text;
    }
};

TEST_F(WindowConnectionsTest, ADownloadOverFourConnectionsIsServedByQtsLoop) {
    if (!test::NginxPeer::Available())
        GTEST_SKIP() << "nginx is not installed";
    test::WriteRandomFile(www.File("big.bin"), 20 * 1024 * 1024, 21);
    test::NginxPeer nginx({www.path()});
    const int32_t task = Queue(nginx.Url("/big.bin"));
    g_SelectedTask = task;
    g_SelectedConnection = 1;
    g_DetailInfoKind = 2;
    ConnectionLogModel* log = LogModel(LogList::Downloads);

    // Rows appear while the task still runs.
    int rowsWhileRunning = 0;
    int32_t most = 0;
    ASSERT_TRUE(qtp::ServeEventLoopUntil(
        [&] {
            if (TaskRuns(task))
                rowsWhileRunning = std::max(rowsWhileRunning, log->rowCount());
            for (int32_t s = 1; s <= ThreadQuan(); ++s)
                most = std::max(most, ThreadOfSlot(s)->IsRunning() ? s : 0);
            return !TaskRuns(task) && NoThreadRuns();
        },
        kRunLimitMs));
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    ASSERT_EQ(t.TaskStatus, TASK_STATUS_FINISHED) << LogText(task);
    EXPECT_EQ(test::FileSha256(t.LocalFile), test::FileSha256(www.File("big.bin")));
    EXPECT_EQ(t.ZibDownLogs.size(), 4u);
    for (const SaveZibDownLog& conn : t.ZibDownLogs)
        EXPECT_GT(conn.t_RunThrdID, 0);
    EXPECT_GT(rowsWhileRunning, 0);
    // The view holds every line of connection 1, as a fill would list them.
    std::vector<int32_t> shown;
    for (const LogRow& row : log->Rows())
        shown.push_back(row.Line);
    FillConnectionLogTree(task, 1, LogList::Downloads);
    std::vector<int32_t> filled;
    for (const LogRow& row : log->Rows())
        filled.push_back(row.Line);
    EXPECT_EQ(shown, filled);
    EXPECT_GT(filled.size(), 1u);
}

TEST_F(WindowConnectionsTest, AStopPostedToTheWindowEndsEveryConnectionAndKeepsThePartialFile) {
    if (!test::NginxPeer::Available())
        GTEST_SKIP() << "nginx is not installed";
    test::WriteRandomFile(www.File("slow.bin"), 8 * 1024 * 1024, 22);
    test::NginxPeer nginx({www.path(), 128 * 1024});
    const int32_t task = Queue(nginx.Url("/slow.bin"));
    // Connections that run and receive data: the server's answer has passed
    // its checks, so the stop meets each of them in the data.
    const std::string receiving = Text(TextId::g_String1_1);
    const auto runningConnections = [task, &receiving] {
        int n = 0;
        for (int32_t c = 1; c <= 4; ++c) {
            bool answered = false;
            for (const std::string& line : CurrentLogLines(task, c))
                answered = answered || line.find(receiving) != std::string::npos;
            n += RunningThreadOf(task, c) != nullptr && answered ? 1 : 0;
        }
        return n;
    };
    ASSERT_TRUE(qtp::ServeEventLoopUntil(
        [&] {
            return runningConnections() == 4 && g_DownTaskInfo.At(task).RecvTotalBytes > 256 * 1024;
        },
        kRunLimitMs))
        << LogText(task);

    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    PostStopTask(task, t.SubTaskID, 0, t.ZipEntryName);
    ASSERT_TRUE(
        qtp::ServeEventLoopUntil([&] { return !TaskRuns(task) && NoThreadRuns(); }, kRunLimitMs));
    const std::string cancelled = Text(TextId::g_String1_37);
    for (int32_t c = 1; c <= 4; ++c) {
        const std::vector<std::string> lines = CurrentLogLines(task, c);
        ASSERT_FALSE(lines.empty()) << c;
        EXPECT_NE(lines.back().find(cancelled), std::string::npos) << c << "\n" << LogText(task);
    }
    EXPECT_NE(t.TaskStatus, TASK_STATUS_FINISHED);
    EXPECT_EQ(t.CanResume, 1);
    EXPECT_LT(t.RecvTotalBytes, static_cast<int64_t>(t.Size));
    EXPECT_TRUE(plat::FileExists(t.LocalFile + ".@@@"));
    EXPECT_FALSE(plat::FileExists(t.LocalFile));
}

// Connections that end at once.
class EmptySessions : public ConnectionSessions {
public:
    void RunHttpSession(TVuskThread&) override {}
    void CompleteHttpTask(TVuskThread&) override {}
};

TEST_F(WindowConnectionsTest, ConnectionRequestsAreServedInsideAModalDialog) {
    EmptySessions empty;
    SetConnectionSessions(&empty);
    DefaultZibsQuan = 8;
    EXPECT_TRUE(AddDownTask("http://127.0.0.1:9/a.bin", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const int32_t task = g_TaskQuan;
    ASSERT_EQ(g_DownTaskInfo.At(task).ZibDownLogs.size(), 8u);

    std::atomic<int> returned{0};
    std::vector<std::thread> requesters;
    QDialog modal(window.get());
    QTimer::singleShot(0, &modal, [&] {
        for (int32_t c = 1; c <= 8; ++c) {
            requesters.emplace_back([&returned, task, c] {
                SendStartConnection(task, 0, c, c == 1 ? START_MODE_FRESH : START_MODE_BLOCK, 0, 0);
                ++returned;
            });
        }
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &modal, [&] {
        if (returned == 8)
            modal.accept();
    });
    watch.start(5);
    QTimer::singleShot(kRunLimitMs, &modal, &QDialog::reject);
    EXPECT_EQ(modal.exec(), QDialog::Accepted);
    for (std::thread& r : requesters)
        r.join();
    EXPECT_EQ(returned, 8);
    EXPECT_EQ(ThreadQuan(), 8);
    for (const SaveZibDownLog& conn : g_DownTaskInfo.At(task).ZibDownLogs)
        EXPECT_GT(conn.t_RunThrdID, 0);
    EXPECT_TRUE(qtp::ServeEventLoopUntil(NoThreadRuns, kRunLimitMs));
}

} // namespace
} // namespace kv::ui
