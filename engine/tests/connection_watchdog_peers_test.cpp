// The watchdog against real peers that stop talking: an HTTP server that
// accepts and never answers, and an FTP server that stops sending in the
// middle of a download.  The real sessions run; each stalled connection is
// timed out and tries again.
#include "engine/connection_watchdog.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>

#include "core/connection_log.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "engine/engine_sessions.h"
#include "engine/tests/engine_test_env.h"
#include "platform/files.h"
#include "platform/ui_queue.h"
#include "testsupport/debian_peers.h"
#include "testsupport/tcp_peer.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

constexpr int kLimitMs = 15000;

class WatchdogPeersTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetEngineState();
        previous_ = SetConnectionSessions(&sessions_);
        g_InstallDir = dir_.path();
        g_DataFileName = dir_.File("tasks.kvt");
        g_RetryWaitUnitMs = 10;
        RetryWaitTime = 1;
        PassiveMode = 1;
        // Below what the settings allow, so that the test waits a second.
        GetDataTimeOut = 1;
    }
    void TearDown() override {
        for (int32_t task = 1; task <= g_DownTaskInfo.Count(); ++task)
            WMStopTask(task);
        EXPECT_TRUE(plat::UiQueue::Instance().ProcessUntil([] { return test::AllThreadsEnded(); },
                                                           kLimitMs));
        test::EndConnectionTest(previous_);
    }

    int32_t StartTask(const std::string& url, int32_t kind) {
        DownTaskInfo t;
        t.Url = url;
        t.ProtocolType = kind;
        t.ZibsQuan = 1;
        t.ZibDownLogs.resize(1);
        t.Category = "DOWNLOAD";
        t.DownToPath = dir_.path() + "/";
        t.TaskStatus = TASK_STATUS_DOWNLOADING;
        const int32_t task = g_DownTaskInfo.Append(std::move(t));
        EXPECT_TRUE(test::StartFirstConnection(task));
        return task;
    }

    static int Timeouts(int32_t task) {
        const auto lines = CurrentLogLines(task, 1);
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.find("Receiving data timeout") != std::string::npos;
        }));
    }

    static bool Logged(int32_t task, const std::string& text) {
        for (const std::string& line : CurrentLogLines(task, 1))
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Serves the connection threads and runs a watchdog pass every 200 ms
    // until `done`.
    static bool WatchUntil(const std::function<bool()>& done) {
        for (int waited = 0; waited < kLimitMs; waited += 200) {
            plat::UiQueue::Instance().ProcessUntil(done, 200);
            if (done())
                return true;
            CheckTimeoutThreadIDTimer();
        }
        return false;
    }

    test::TempDir dir_{"kvwatchpeers"};
    test::PostingWindowServices windows_;
    EngineSessions sessions_;
    ConnectionSessions* previous_ = nullptr;
};

TEST_F(WatchdogPeersTest, AnHttpServerThatNeverAnswersIsRetried) {
    test::TcpPeer silent([](int fd) {
        char buffer[4096];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    });
    const int32_t task =
        StartTask("http://127.0.0.1:" + std::to_string(silent.port()) + "/a.bin", URL_PROTO_HTTP);
    // Timed out, then connected again.
    EXPECT_TRUE(WatchUntil([&] { return Timeouts(task) >= 1 && silent.accepted() >= 2; }));
}

TEST_F(WatchdogPeersTest, AnFtpServerThatStopsSendingIsRetried) {
    if (!test::PyftpdlibPeer::Available())
        GTEST_SKIP() << "pyftpdlib not installed";
    plat::CreateDir(dir_.File("srv"));
    dir_.Write("srv/big.bin", std::string(1 << 20, 'x'));
    test::PyftpdlibPeer server(dir_.File("srv"), test::PyftpdlibPeer::Stall{65536});
    const int32_t task =
        StartTask("ftp://127.0.0.1:" + std::to_string(server.port()) + "/big.bin", URL_PROTO_FTP);
    // The retry resumes after the bytes that arrived, stalls and is timed
    // out again.
    EXPECT_TRUE(WatchUntil([&] { return Timeouts(task) >= 2 && Logged(task, "|REST "); }));
}

} // namespace
} // namespace kv
