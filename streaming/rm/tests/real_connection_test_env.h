// What the tests of RealMedia connections on loopback share: the engine's
// state reset around each test with the given sessions installed, short
// retry waits, local ports of their own per process, and tasks started as
// the queue starts them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "core/settings.h"
#include "core/task_queue_start.h"
#include "engine/connection_threads.h"
#include "engine/tests/engine_test_env.h"
#include "testsupport/temp_dir.h"

namespace kv::test {

// Installs the given sessions for one test and puts the former ones back afterwards. The sessions
// are held by reference and must outlive the test's connections.
class RealConnectionTest : public ::testing::Test {
protected:
    static constexpr int kPumpLimitMs = 60000;

    explicit RealConnectionTest(ConnectionSessions& sessions) : sessions_(sessions) {}

    void SetUp() override {
        ResetEngineState();
        previous_ = SetConnectionSessions(&sessions_);
        g_InstallDir = dir_.path();
        g_DataFileName = dir_.File("tasks.kvt");
        g_RetryWaitUnitMs = 10;
        RetryWaitTime = 1;
        MmsLocalPortStart = 5000;
        g_NextLocalPort = LocalPortBase();
    }

    // Connections are run to their end first, because they may still be using the sessions and the
    // temporary directory.
    void TearDown() override {
        EXPECT_TRUE(RunToEnd());
        EndConnectionTest(previous_);
    }

    // Processes the UI queue on the calling thread until done() holds or the limit passes.
    static bool Pump(const std::function<bool()>& done, int limitMs = kPumpLimitMs) {
        return plat::UiQueue::Instance().ProcessUntil(done, limitMs);
    }
    static bool RunToEnd() {
        return Pump([] { return AllThreadsEnded(); });
    }

    // Gives the task one log record per connection and returns what Append returns, the value
    // Start takes.
    int32_t AddTask(const std::string& url, int32_t connections = 1,
                    const std::string& folder = "/") {
        DownTaskInfo t;
        t.Url = url;
        t.ProtocolType = URL_PROTO_RTSP;
        t.ZibsQuan = connections;
        t.ZibDownLogs.resize(static_cast<size_t>(connections));
        t.Category = "DOWNLOAD";
        t.DownToPath = dir_.path() + folder;
        return g_DownTaskInfo.Append(std::move(t));
    }

    // A failed assertion here leaves only this helper; the calling test goes on.
    void Start(int32_t task, int32_t mode = START_MODE_FRESH) {
        g_DownTaskInfo.At(task).TaskStatus = TASK_STATUS_DOWNLOADING;
        ASSERT_TRUE(StartFirstConnection(task, mode));
    }

    TempDir dir_{"kvreal"};
    PostingWindowServices windows_;

private:
    // The process id picks the first base, and each later call in the process moves on by 40
    // ports: id 1000 gives 61000 % 12000 = 1000, so 6000, then 6040.
    static int32_t LocalPortBase() {
        static std::atomic<int32_t> next{5000 + static_cast<int32_t>((::getpid() * 61) % 12000)};
        return next.fetch_add(40);
    }

    ConnectionSessions& sessions_;
    ConnectionSessions* previous_ = nullptr;
};

} // namespace kv::test
