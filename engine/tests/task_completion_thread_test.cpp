// The completion reached through a connection thread: the last connection
// of a finished download completes it, and the task closing keeps the
// outcome (finished, or in error when the finished file could not be made).
#include <gtest/gtest.h>

#include "core/connection_log.h"
#include "core/connection_request.h"
#include "core/proxy_records.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "engine/task_completion.h"
#include "engine/tests/engine_test_env.h"
#include "engine/vusk_thread.h"
#include "platform/files.h"
#include "platform/ui_queue.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// An HTTP session that has "received" the whole file, and the completion
// the program installs.
class CompletingSessions : public ConnectionSessions {
public:
    void RunHttpSession(TVuskThread& t) override {
        // Size is 4, so 4 of 4 bytes count as received and the connection ends DONE. The closing
        // of the thread then finds a finish rate of 100 and calls CompleteHttpTask; with fewer
        // bytes the completion would not be reached.
        t.Task().RecvTotalBytes = t.Task().Size;
        SetConnState(t.Conn(), CONN_STATE_DONE);
    }
    void CompleteHttpTask(TVuskThread& t) override {
        HttpCompletionInput in;
        in.TaskNo = t.TaskIndex;
        in.ZibNo = t.ConnIndex;
        in.TaskUrl = t.TaskUrl;
        in.ZipEntryName = t.ZipEntryName;
        // The thread shares ownership of the lock and the completion only borrows the raw pointer,
        // so the thread has to hold its TaskLock until the call returns.
        in.TaskLock = t.TaskLock.get();
        CompleteHttpDownload(in);
    }
};

class CompletionThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetEngineState();
        previous_ = SetConnectionSessions(&sessions_);
        g_DataFileName = dir_.File("tasks.kvt");
    }
    void TearDown() override {
        // The threads call into sessions_, a member of this fixture, so they must have ended
        // before the previous sessions are put back and the fixture is destroyed.
        EXPECT_TRUE(
            plat::UiQueue::Instance().ProcessUntil([] { return test::AllThreadsEnded(); }, 60000));
        test::EndConnectionTest(previous_);
    }

    // Runs connection 1 of a one-connection download of "a.bin" to its end.
    int32_t RunDownload(bool partialThere) {
        DownTaskInfo t;
        t.Url = "http://127.0.0.1/a.bin";
        t.Category = "UNFINISH";
        t.Size = 4;
        t.ZibsQuan = 1;
        t.ZibDownLogs.resize(1);
        t.DownToPath = dir_.path() + "/";
        t.FileName = "a.bin";
        t.LocalFile = dir_.File("a.bin");
        const int32_t task = g_DownTaskInfo.Append(std::move(t));
        // The bytes of the unfinished download lie in "a.bin.@@@", and the completion makes
        // "a.bin" out of them. Without that file it has nothing to work on, which is how the
        // second test gets its failure.
        if (partialThere) {
            EXPECT_TRUE(plat::WriteFileBytes(dir_.File("a.bin.@@@"), "data"));
        }
        EXPECT_TRUE(test::StartFirstConnection(task));
        EXPECT_TRUE(plat::UiQueue::Instance().ProcessUntil(
            [&] {
                // The counter is shared with the connection thread and read under g_TaskLock.
                // ThreadQuan() gives the newest slot, here that of the one connection started.
                // Waiting for the thread too lets the tests read the task's fields without the
                // lock afterwards.
                CoreLockGuard guard(g_TaskLock);
                return g_RunningTaskQuan == 0 && !ThreadOfSlot(ThreadQuan())->IsRunning();
            },
            60000));
        return task;
    }

    test::TempDir dir_{"kvdonethread"};
    test::RecordingWindowServices windows_;
    CompletingSessions sessions_;
    ConnectionSessions* previous_ = nullptr;
};

TEST_F(CompletionThreadTest, FinishedDownloadEndsFinishedUnderItsName) {
    const int32_t task = RunDownload(true);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
    EXPECT_EQ(t.FinishRate, 100);
    EXPECT_EQ(test::ReadFileText(dir_.File("a.bin")), "data");
    EXPECT_EQ(g_NotifyQuan, 1);
}

TEST_F(CompletionThreadTest, AFinishedFileThatCannotBeMadeEndsInError) {
    const int32_t task = RunDownload(false);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_ERROR);
    EXPECT_EQ(g_ErrorTaskQuan, 1);
    // All 4 bytes had arrived, yet the rate must not stay at 100, or the failed task would look
    // complete.
    EXPECT_LT(t.FinishRate, 100);
    EXPECT_EQ(g_NotifyQuan, 0);
    bool logged = false;
    for (const std::string& line : CurrentLogLines(task, 1))
        logged = logged || line.find("|changing filename fail") != std::string::npos;
    EXPECT_TRUE(logged);
}

} // namespace
} // namespace kv
