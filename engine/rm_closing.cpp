/*
 * Settles a RealMedia recording once its last connection has ended. CloseRealRecording judges the
 * blocks, lets CloseRecordingFiles turn the segment files into one file when the recording is
 * complete, and sets the status; RunTail then takes the task out of the running list and brings
 * notice, resume blocks and windows up to date. FinishRate carries the result between the two:
 * RunTail tests it for 100 and does not look at the status, so it has to be right before the tail
 * runs. Status and running lists change under g_TaskLock.
 */
#include "engine/rm_closing.h"

#include <algorithm>

#include "core/connection_log.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/run_error_count.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_data_saves.h"
#include "core/task_run_lock.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "engine/block_planner.h"
#include "engine/completion_notice.h"
#include "engine/rm_recording_files.h"
#include "engine/rm_segment_merge.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kv {
namespace {

// Corrects the header of the only segment and gives it the final name.
bool CloseSingleSegment(int32_t taskNo, int32_t head, std::string* error) {
    DownTaskInfo& task = g_DownTaskInfo.At(taskNo);
    const std::string path = SegmentFilePath(task, head);
    {
        // The stream lives only in this inner block, so the file is closed again before it is
        // renamed.
        auto file = plat::TFileStream::TryOpen(path, plat::FileMode::OpenReadWrite);
        if (path.empty() || !file) {
            *error = "the segment file is missing";
            return false;
        }
        if (!WalkRmHeader(task, head, RmHeaderWalkForm::SingleSegment, 0, *file, error))
            return false;
    }
    // The packet lengths serve a merge into the head segment; a file under
    // its final name has none to come.
    if (GiveRecordingFinalName(taskNo, path) == task.LocalFile)
        plat::DeleteFile(PacketLengthFilePath(task));
    return true;
}

// Makes the final file of a complete recording; false when it cannot.
bool CloseRecordingFiles(int32_t taskNo, std::string* error) {
    DownTaskInfo& task = g_DownTaskInfo.At(taskNo);
    const std::vector<SegmentOrderLine> order = BuildSegmentOrderList(task);
    if (order.empty()) {
        *error = "no segment file is left";
        return false;
    }
    if (order.size() == 1)
        return CloseSingleSegment(taskNo, order.front().Index, error);
    {
        CoreLockGuard lock(g_TaskLock);
        // Holds only while the merge runs: CloseRealRecording replaces it with finished or error
        // as soon as the call returns.
        task.TaskStatus = TASK_STATUS_MERGING;
    }
    return MergeRealSegments(taskNo, order, error);
}

void SetStatus(DownTaskInfo& task, int32_t status) {
    CoreLockGuard lock(g_TaskLock);
    task.TaskStatus = status;
}

void LeaveRunningList(int32_t taskNo, DownTaskInfo& task) {
    const bool recording = IsRecordingCategory(task.Category);
    {
        CoreLockGuard lock(g_TaskLock);
        if (recording) {
            g_LBRunningTasks.Remove(taskNo);
            g_LBRunningQuan -= 1;
        } else {
            g_RunningTasks.Remove(taskNo);
            g_RunningTaskQuan -= 1;
        }
    }
    if (!recording)
        return;
    // The category text after its first character is the entry's number; text that is no number
    // gives 0.
    const int32_t id = plat::StrToIntDef(task.Category.substr(1), 0);
    if (const int32_t entry = FindBroadcastByID(id); entry > 0) {
        CoreLockGuard lock(g_TaskLock);
        g_LiveBroadcastInfo.At(entry).State = GetBroadcastRecordState(id);
        task.ScheduleEntryNo = 0;
    }
    GetWindowServices().RepaintCategoryTree();
}

void CloseOwnSegmentStream(DownTaskInfo& task, int32_t zibNo) {
    // Connection and block numbers count from 1 and the vectors from 0, hence both range checks
    // and the minus one.
    if (zibNo < 1 || static_cast<size_t>(zibNo) > task.ZibDownLogs.size())
        return;
    const int32_t range = task.ZibDownLogs[static_cast<size_t>(zibNo - 1)].RangeIndex;
    if (range >= 1 && static_cast<size_t>(range) <= task.ZibDownRanges.size())
        task.ZibDownRanges[static_cast<size_t>(range - 1)].SegmentStream.reset();
}

void RunTail(const RealClosingInput& input, DownTaskInfo& task) {
    LeaveRunningList(input.TaskNo, task);
    CloseOwnSegmentStream(task, input.ZibNo);
    if (task.FinishRate == 100) {
        task.ListOrder = 0;
        task.EditStream().PacketLengths.clear();
        task.EditStream().PacketLengthCount = 0;
        g_TaskDataChanged = 1;
        if (task.SubTaskType == SUBTASK_NONE) {
            AddCompletionNotice(input.TaskUrl, input.ZipEntryName, task.Category);
            if (task.ParentTaskID > 0)
                UpdateParentTaskProgress(input.TaskNo);
        }
    } else {
        g_TaskDataChanged = 1;
        // A background save reads the blocks under the run's lock.
        UnderTaskRunLock(task, [&] { RebuildBlockRanges(task); });
    }
    WindowServices& windows = GetWindowServices();
    const TaskListKind list =
        IsRecordingCategory(task.Category) ? TaskListKind::Recordings : TaskListKind::Downloads;
    if (const TaskRow row = windows.FindTaskRow(list, input.TaskNo); row != 0)
        windows.RepaintTaskRow(list, row);
    // LeaveRunningList has already taken an ended download off this count, so its slot can go to a
    // queued task.
    if (g_RunningTaskQuan < EffectiveMaxDownTaskQuan())
        windows.PostMainMessage(WM_START_QUEUED_TASKS, 0, 0);
    windows.UpdateTaskButtons();
    windows.RefreshTaskRow(input.TaskNo, task.SubTaskID);
    windows.UpdateStatusCounters();
}

} // namespace

// For the block that ends the stream, with Duration 60000 and End 59999, a StreamMediaFinishRate
// of 95 asks for 0.95 * 59999, so 57000 passes and 56999 does not; a block ending at 29999 in the
// middle has to reach 29999.
bool FinishedBlockReachesItsEnd(const DownTaskInfo& task, const ZibDownRange& block) {
    if (block.EndReceived)
        return true;
    // Widened to 64 bits before the 1 is added, so an End at the top of its range does not wrap to
    // 0.
    const bool last = task.Duration != 0 && int64_t{block.End} + 1 >= int64_t{task.Duration};
    const double share = last ? StreamMediaFinishRate / 100.0 : 1.0;
    const int64_t reached = std::max<int64_t>(block.DoneAmount, block.Start);
    return static_cast<double>(reached) >= share * block.End;
}

bool IsRealRecordingComplete(const DownTaskInfo& task, bool dataStage) {
    if (task.Size == 0 || task.Size == 0xFFFFFFFFu || !dataStage)
        return false;
    // The smaller of table size and RangeCount bounds the loop, and a negative count becomes 0
    // before the cast, where it would turn into a huge number.
    const size_t blocks =
        std::min(task.ZibDownRanges.size(), static_cast<size_t>(std::max(task.RangeCount, 0)));
    for (size_t i = 0; i < blocks; ++i) {
        const ZibDownRange& range = task.ZibDownRanges[i];
        if (range.Start > range.End)
            continue;
        if (range.State != RANGE_STATE_FINISHED || !FinishedBlockReachesItsEnd(task, range))
            return false;
    }
    return true;
}

bool HoldsNoBlock(const DownTaskInfo& task, int32_t zibNo) {
    if (task.RangeCount < 1 || zibNo < 1 || static_cast<size_t>(zibNo) > task.ZibDownLogs.size())
        return false;
    const int32_t range = task.ZibDownLogs[static_cast<size_t>(zibNo - 1)].RangeIndex;
    // A RangeIndex outside the table means that no block is assigned. An index inside it with
    // Start 5000 and End 4999 counts as none too, unless the block is finished.
    if (range < 1 || range > task.RangeCount ||
        static_cast<size_t>(range) > task.ZibDownRanges.size())
        return true;
    const ZibDownRange& own = task.ZibDownRanges[static_cast<size_t>(range - 1)];
    return own.State != RANGE_STATE_FINISHED && own.Start > own.End;
}

void CloseRealRecording(const RealClosingInput& input) {
    if (!input.LastConnection)
        return;
    DownTaskInfo* found = g_DownTaskInfo.Find(input.TaskNo);
    if (found == nullptr)
        return;
    DownTaskInfo& task = *found;
    // A connection whose block another one took over ends wherever it was
    // stopped; what it left undone is none, and the blocks alone decide.
    const bool complete =
        IsRealRecordingComplete(task, input.DataStage || HoldsNoBlock(task, input.ZibNo));
    if (complete && input.RealFileKind != REAL_FILE_KIND_SMIL && task.LiveStream == 0) {
        // Kept for the failure branch, which goes back to it but not above 99: 40 stays 40, 100
        // becomes 99, and RunTail then rebuilds the blocks.
        const int32_t rateBefore = task.FinishRate;
        task.FinishRate = 100;
        // Replaced only now because the test above compares the blocks with the old Duration, and
        // before the files are made because the header walk writes this value into PROP.
        task.Duration = task.RecvDuration;
        std::string error;
        if (CloseRecordingFiles(input.TaskNo, &error)) {
            SetStatus(task, TASK_STATUS_FINISHED);
        } else {
            // No final file: the task must not load as finished.
            task.FinishRate = std::min(rateBefore, 99);
            AddLog(input.TaskNo - 1, 0, LOG_LEVEL_ERROR, error);
            SetStatus(task, TASK_STATUS_ERROR);
        }
    } else if (task.LiveStream == 1 && task.RecvPackets > 0) {
        // A live recording is not passed to CloseRecordingFiles; with packets received it counts
        // as done, and the 100 sends RunTail down its finished branch.
        task.FinishRate = 100;
        SetStatus(task, TASK_STATUS_FINISHED);
    } else {
        SetStatus(task, TASK_STATUS_STOPPED);
    }
    RunTail(input, task);
    SettleAndShowRunErrorCount(task);
    if (task.TaskStatus == TASK_STATUS_FINISHED || task.TaskStatus == TASK_STATUS_ERROR)
        SaveTaskChange();
}

} // namespace kv
