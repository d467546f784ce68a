#include "core/run_error_count.h"

#include <gtest/gtest.h>

#include "core/task_creation.h"
#include "core/task_table.h"

namespace kv {
namespace {

class RunErrorCountTest : public ::testing::Test {
protected:
    void SetUp() override { ResetTaskTable(); }
    void TearDown() override { ResetTaskTable(); }

    static DownTaskInfo& Task(const std::string& key, int32_t status) {
        DownTaskInfo& t = g_DownTaskInfo.At(g_DownTaskInfo.AppendNew());
        t.Category = key;
        t.TaskStatus = status;
        return t;
    }
    // The counts as a command keeps them: every task in error outside the bin.
    static void CountAsCommandsDo() {
        for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n)
            if (CountedAsError(g_DownTaskInfo.At(n)))
                ++(IsRecordingCategory(g_DownTaskInfo.At(n).Category) ? g_LBErrorQuan
                                                                      : g_ErrorTaskQuan);
    }
};

// A run that ends in error counts its task once, however often its closing
// settles it; a task counted when its run began (a connection started by
// hand on a failed task) is not counted again, and leaves the count when
// the run ends otherwise.
TEST_F(RunErrorCountTest, ARunEndSettlesTheCountOfItsKindOnce) {
    struct Case {
        const char* name;
        const char* key;
        int32_t statusAtStart, statusAtEnd;
        int32_t errors, recordingErrors;
    };
    const Case cases[] = {
        {"download fails", "DOWNLOADED", TASK_STATUS_DOWNLOADING, TASK_STATUS_ERROR, 1, 0},
        {"recording fails", "!30", TASK_STATUS_DOWNLOADING, TASK_STATUS_ERROR, 0, 1},
        {"download stops", "DOWNLOADED", TASK_STATUS_DOWNLOADING, TASK_STATUS_STOPPED, 0, 0},
        {"failed task fails again", "DOWNLOADED", TASK_STATUS_ERROR, TASK_STATUS_ERROR, 1, 0},
        {"failed recording finishes", "!30", TASK_STATUS_ERROR, TASK_STATUS_FINISHED, 0, 0},
        {"in the bin", kDeletedCategory, TASK_STATUS_DOWNLOADING, TASK_STATUS_ERROR, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetTaskTable();
        DownTaskInfo& t = Task(c.key, c.statusAtStart);
        CountAsCommandsDo();
        {
            CoreLockGuard guard(g_TaskLock);
            NoteRunErrorCount(t);
            t.TaskStatus = c.statusAtEnd;
            SettleRunErrorCount(t);
            EXPECT_FALSE(SettleRunErrorCount(t)); // a second closing of the run
        }
        EXPECT_EQ(g_ErrorTaskQuan, c.errors);
        EXPECT_EQ(g_LBErrorQuan, c.recordingErrors);
    }
}

// A parent whose own run failed is counted by that run's end and leaves the
// count again when its last child finishes it.
TEST_F(RunErrorCountTest, AFailedParentFinishedByItsChildrenNetsToZero) {
    DownTaskInfo& parent = Task("DOWNLOADED", TASK_STATUS_DOWNLOADING);
    parent.SubTaskType = SUBTASK_CHILDREN;
    DownTaskInfo& child = Task("DOWNLOADED", TASK_STATUS_STOPPED);
    child.ParentTaskID = 1;
    {
        CoreLockGuard guard(g_TaskLock);
        NoteRunErrorCount(parent);
        parent.TaskStatus = TASK_STATUS_ERROR;
        SettleRunErrorCount(parent);
    }
    ASSERT_EQ(g_ErrorTaskQuan, 1);
    child.FinishRate = 100;
    UpdateParentTaskProgress(2);
    EXPECT_EQ(parent.TaskStatus, TASK_STATUS_FINISHED);
    EXPECT_EQ(g_ErrorTaskQuan, 0);
}

} // namespace
} // namespace kv
