#include "core/task_data_saves.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "core/data_file.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "platform/files.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

class TaskDataSavesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTaskTable();
        ResetSettings();
        g_DataFileName = dir_.File("tasks.kvt");
        DefaultDownToPath = dir_.path() + "/";
    }
    void TearDown() override {
        ResetTaskTable();
        ResetSettings();
    }
    bool Saved() const { return plat::FileExists(g_DataFileName); }

    test::TempDir dir_{"kvsaves"};
    test::RecordingWindowServices windows_;
};

// The tick saves changed tables while a download or a recording is queued
// or running; an idle queue was saved by its last connection.
TEST_F(TaskDataSavesTest, TickSavesChangedTablesOnlyWhileTasksRun) {
    struct Case {
        const char* name;
        std::atomic<int32_t>* count;
        int32_t changed;
        bool saved;
    };
    const Case cases[] = {
        {"idle", nullptr, 1, false},
        {"running, unchanged", &g_RunningTaskQuan, 0, false},
        {"running", &g_RunningTaskQuan, 1, true},
        {"queued", &g_QueuedTaskQuan, 1, true},
        {"recording", &g_LBRunningQuan, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::DeleteFile(g_DataFileName);
        if (c.count != nullptr)
            *c.count = 1;
        g_TaskDataChanged = c.changed;
        SaveDataFileTimerTick();
        EXPECT_EQ(Saved(), c.saved);
        EXPECT_EQ(g_TaskDataChanged.load(), c.saved ? 0 : c.changed);
        if (c.count != nullptr)
            *c.count = 0;
    }
}

// Before the tick's save, the running downloads write what their connections
// hold: while an HTTP block counts bytes its partial file lacks, the save
// waits for them on the saver's thread, so it records them; a connection
// that writes nothing holds it up no longer than kWritesBeforeSaveWaitMs.
TEST_F(TaskDataSavesTest, TickSavesOnceTheConnectionsHaveWrittenTheirBuffers) {
    ASSERT_TRUE(AddDownTask("http://127.0.0.1:1/a.bin", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0));
    struct Case {
        const char* name;
        bool writes;
        uint32_t savedStart;
    };
    const Case cases[] = {{"the connection writes", true, 300}, {"it does not", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownTaskInfo& t = g_DownTaskInfo.At(1);
        t.ProtocolType = URL_PROTO_HTTP;
        t.CanResume = 1;
        t.Size = 1000;
        t.CreatedFileSize = 1000;
        t.RangeCount = 1;
        t.ZibDownRanges.assign(1, ZibDownRange{});
        t.ZibDownRanges[0].End = 999;
        t.ZibDownRanges[0].Length = 1000;
        t.ZibDownRanges[0].DoneAmount = 300;
        t.RangeLock = std::make_shared<CoreCriticalSection>();
        g_RunningTasks.Clear();
        g_RunningTasks.Add(1);
        g_RunningTaskQuan = 1;
        g_TaskDataChanged = 1;
        // The connection writes only once the tick is over: a tick that
        // waited for it would save without its bytes.
        std::atomic<bool> tickOver{false};
        std::thread connection([&] {
            if (!c.writes)
                return;
            while (!WritesBeforeSaveWanted() || !tickOver)
                std::this_thread::yield();
            std::lock_guard lock(*t.RangeLock);
            t.ZibDownRanges[0].Start += 300;
            t.ZibDownRanges[0].DoneAmount = 0;
        });
        const auto begun = std::chrono::steady_clock::now();
        SaveDataFileTimerTick();
        tickOver = true;
        connection.join();
        WaitForTaskChangeSaves();
        const auto waited = std::chrono::steady_clock::now() - begun;
        EXPECT_FALSE(WritesBeforeSaveWanted());
        if (!c.writes) {
            EXPECT_GE(waited, std::chrono::milliseconds(kWritesBeforeSaveWaitMs));
        }
        g_RunningTasks.Clear();
        g_RunningTaskQuan = 0;
        const std::string saved = g_DataFileName;
        ResetTaskTable();
        g_DataFileName = saved;
        ASSERT_TRUE(LoadDataFile(saved));
        ASSERT_EQ(g_DownTaskInfo.Count(), 1);
        ASSERT_EQ(g_DownTaskInfo.At(1).RangeCount, 1);
        EXPECT_EQ(g_DownTaskInfo.At(1).ZibDownRanges[0].Start, c.savedStart);
    }
}

// Adding a task saves it at once, unless the task is one not to save.
TEST_F(TaskDataSavesTest, AnAddedTaskIsSavedAtOnce) {
    ASSERT_TRUE(AddDownTask("http://127.0.0.1:1/hidden.bin", "", "", 0, 1, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(Saved());
    ASSERT_TRUE(AddDownTask("http://127.0.0.1:1/a.bin", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0));
    ASSERT_TRUE(Saved());
    const std::string saved = g_DataFileName;
    ResetTaskTable();
    ASSERT_TRUE(LoadDataFile(saved));
    ASSERT_EQ(g_DownTaskInfo.Count(), 1);
    EXPECT_EQ(g_DownTaskInfo.At(1).Url, "http://127.0.0.1:1/a.bin");
}

// A burst of additions is saved together once the gap after the first
// save is over: every task reaches the file, without a save for each.
TEST_F(TaskDataSavesTest, ABurstOfAdditionsIsSavedTogetherAfterTheGap) {
    constexpr int kTasks = 20;
    ASSERT_TRUE(AddDownTask("http://127.0.0.1:1/0.bin", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const std::string saved = g_DataFileName;
    const auto fileSize = [&saved] { return plat::FileSizeOf(saved); };
    const int64_t afterFirst = fileSize();
    for (int i = 1; i < kTasks; ++i)
        ASSERT_TRUE(AddDownTask("http://127.0.0.1:1/" + std::to_string(i) + ".bin", "", "", 0, 0, 0,
                                0, 0, 0, 0, 0, 0));
    // The others wait for the gap; the file still holds the first task only.
    EXPECT_EQ(fileSize(), afterFirst);
    WaitForTaskChangeSaves();
    ResetTaskTable();
    ASSERT_TRUE(LoadDataFile(saved));
    EXPECT_EQ(g_DownTaskInfo.Count(), kTasks);
}

// A failed save leaves the tables marked changed, for the next try.
TEST_F(TaskDataSavesTest, AFailedSaveKeepsTheChangeForTheNextTry) {
    g_DataFileName = dir_.File("missing/folder/tasks.kvt");
    g_TaskDataChanged = 1;
    EXPECT_FALSE(SaveChangedDataFile());
    EXPECT_EQ(g_TaskDataChanged.load(), 1);
}

} // namespace
} // namespace kv
