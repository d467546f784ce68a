// The status pictures of a recording and of a plain task without children.
#include <gtest/gtest.h>

#include "ui/tasks/recording_cells.h"
#include "ui/tasks/task_list_cells.h"

namespace kv::ui {
namespace {

// One record's fields and the picture each of the two functions must give for it.
struct Case {
    int32_t status;
    int32_t canResume;
    uint8_t continueState;
    const char* plannedAt;
    int recording; // RecordingStatusImage
    int plain;     // StatusImage of a task outside the recordings
};

TEST(RecordingCells, TheStatusPictureTellsResumingAndTheWayARecordingFinished) {
    // The first two rows differ only in canResume, which changes the recording's picture but
    // leaves the plain one at 9. In the last row a planned time outweighs the finished status and
    // continue state 1: both functions give 6, not kRecFinishedContinued and 8.
    const Case cases[] = {
        {TASK_STATUS_STOPPED, 1, 0, "", kRecStoppedResumable, 9},
        {TASK_STATUS_STOPPED, 0, 0, "", kRecStopped, 9},
        {TASK_STATUS_FINISHED, 0, 0, "", kRecFinished, 8},
        {TASK_STATUS_FINISHED, 0, 1, "", kRecFinishedContinued, 8},
        {TASK_STATUS_FINISHED, 0, 2, "", kRecFinishedAtScheduleEnd, 8},
        {TASK_STATUS_DOWNLOADING, 0, 0, "", 5, 5},
        {9, 0, 0, "", 5, 5},
        {TASK_STATUS_ERROR, 0, 0, "", 4, 4},
        {TASK_STATUS_QUEUED_NEW, 0, 0, "", 30, 30},
        {TASK_STATUS_MERGING, 0, 0, "", 14, 14},
        {TASK_STATUS_DELETED, 0, 0, "", -1, -1},
        {TASK_STATUS_FINISHED, 0, 1, "20260101100000", 6, 6},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so no field carries over from the one before.
        DownTaskInfo t;
        t.SubTaskType = SUBTASK_NONE;
        t.TaskStatus = c.status;
        t.CanResume = c.canResume;
        t.ContinueState = c.continueState;
        t.PlanDownTime = c.plannedAt;
        t.Category = "DOWNLOADED";
        // The braces turn the uint8_t into an int, which would otherwise be printed as a
        // character.
        EXPECT_EQ(RecordingStatusImage(t), c.recording) << c.status << " " << int{c.continueState};
        EXPECT_EQ(StatusImage(t, false), c.plain) << c.status;
    }
}

} // namespace
} // namespace kv::ui
