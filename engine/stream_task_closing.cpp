/*
 * Settles a Windows-Media task whose connection has ended: sets its status, has the ASF file
 * closed, and updates the schedule entry that started it. The two closing routines share the entry
 * lookup and refresh but treat errors differently: the HTTP one swallows them, the other lets them
 * through. Task and entry fields are changed mostly under g_TaskLock, while the output stream has
 * the run's own lock. In the MMS path the order matters: leave the running list, set the status,
 * patch the file, free the stream, and only then rename.
 */
#include "engine/stream_task_closing.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "core/connection_log.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/run_error_count.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "engine/block_planner.h"
#include "engine/task_completion.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kv {
namespace {

constexpr int32_t kUnfinishedRate = 99;

DownTaskInfo& TaskOf(int32_t task) {
    DownTaskInfo* info = g_DownTaskInfo.Find(task);
    if (info == nullptr)
        throw std::out_of_range("no task " + std::to_string(task));
    return *info;
}

// A null lock means the caller has no run lock to share, so the stream is freed directly.
void FreeStream(DownTaskInfo& task, CoreCriticalSection* lock) {
    if (lock != nullptr) {
        CoreLockGuard guard(*lock);
        task.FileStream.reset();
    } else {
        task.FileStream.reset();
    }
}

// The live-broadcast entry of a recording ("!" + id), 0 when there is none.
int32_t EntryOfRecording(const DownTaskInfo& task, int32_t& id) {
    id = 0;
    // The category test comes first, so substr(1) drops only the "!" mark: "!12" gives id 12.
    if (!IsRecordingCategory(task.Category) || !plat::TryStrToInt(task.Category.substr(1), id))
        return 0;
    return FindBroadcastByID(id);
}

// Does nothing for a task without an entry, so both closing routines may call it for any task. The
// repaint waits until g_TaskLock is released.
void RefreshEntryState(DownTaskInfo& task) {
    int32_t id = 0;
    const int32_t entry = EntryOfRecording(task, id);
    if (entry == 0)
        return;
    {
        CoreLockGuard guard(g_TaskLock);
        g_LiveBroadcastInfo.At(entry).State = GetBroadcastRecordState(id);
    }
    task.ScheduleEntryNo = 0;
    GetWindowServices().RepaintCategoryTree();
}

// The sums are made in 64 bits and capped on storing: 2,000,000,000 + 500,000,000 is kept as
// 2,147,483,647 instead of wrapping to a negative number.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

} // namespace

bool ContinueLimitedRecording(int32_t task, int32_t entry) {
    DownTaskInfo& t = TaskOf(task);
    std::string note;
    std::string url;
    std::string key;
    int32_t recordSize = 0;
    int32_t recordLength = 0;
    {
        // The window changes the table too: the entry is read and written
        // under g_TaskLock, and no window is called while it is held.
        CoreLockGuard guard(g_TaskLock);
        TLiveBroadcaseInfo& lb = g_LiveBroadcastInfo.At(entry);
        if (lb.EnableScheStop == 0)
            return false;
        // The limit times 1000 is on the scale of the recorded times. With a limit of 3600,
        // 1,500,000 recorded before and 600,000 now, 2,100,000 is below 3,600,000, so recording
        // continues. Reaching the limit exactly ends it. The size rule is looked at only when the
        // time rule is off.
        if (lb.StopAfterLength != 0) {
            const int64_t sofar = int64_t{lb.RecordedTime} + int64_t{t.RecvDuration};
            if (int64_t{lb.StopRecordLength} * 1000 > sofar) {
                lb.RecordedTime = ClampToInt32(sofar);
                note = "Have not finished the defined <Record time length>, continue...";
            }
        } else if (lb.StopAfterSize != 0) {
            const int64_t sofar = int64_t{lb.RecordedBytes} + int64_t{t.RecvTotalBytes};
            if (int64_t{lb.StopRecordSize} > sofar) {
                lb.RecordedBytes = ClampToInt32(sofar);
                note = "Have not finished the defined <Record Data Size>, continue...";
            }
        }
        // Copied while the lock is held, because the new task is added after it is released.
        url = plat::Trim(lb.Location);
        key = "!" + std::to_string(lb.ID);
        recordSize = lb.StopRecordSize;
        recordLength = lb.StopRecordLength;
    }
    // An empty note means that no rule is set or the chosen one is met.
    if (note.empty())
        return false;
    t.Memo = plat::Trim(t.Memo + "\r\n" + note);
    const std::string comment = "Continue \"" + t.FileName + "\"";
    if (!AddDownTask(url, key, comment, 0, 0, 0, recordSize, recordLength, 0, 0, 1, 0))
        return false;
    // The entry is fetched anew because the lock was free during AddDownTask; the earlier
    // reference must not be used here.
    CoreLockGuard guard(g_TaskLock);
    TLiveBroadcaseInfo& after = g_LiveBroadcastInfo.At(entry);
    ++after.RecordQuan;
    ++after.RecordQuan2;
    return true;
}

void CloseMmshRecording(const StreamClosingInput& in) {
    DownTaskInfo& task = TaskOf(in.TaskNo);
    try {
        if (task.LiveStream == 1) {
            // A parent's progress and the data file save read these under the lock.
            CoreLockGuard guard(g_TaskLock);
            if (task.RecvPackets >= 1) {
                task.FinishRate = 100;
                task.TaskStatus = TASK_STATUS_FINISHED;
            } else {
                task.TaskStatus = TASK_STATUS_STOPPED;
            }
        }
        CloseMmshAsfRecording(task, in.Positions, task.FileStream.get());
    } catch (const std::exception&) {
        // The closing work goes on without the patch.
    }
    // A separate try block, so a failed file patch does not keep the entry from being refreshed
    // and continued.
    try {
        int32_t id = 0;
        const int32_t entry = EntryOfRecording(task, id);
        if (entry != 0) {
            RefreshEntryState(task);
            ContinueLimitedRecording(in.TaskNo, entry);
        }
    } catch (const std::exception&) {
        // Neither the entry's state nor its continuation stops the closing.
    }
}

bool MmsRecordingComplete(const DownTaskInfo& task) {
    if (task.LiveStream == 1)
        return task.RecvPackets >= 1;
    // Both ends of the packet range count: 100 to 199 needs 199 - 100 + 1 = 100 packets.
    if (task.DownloadPart != 0)
        return task.Stream().MmsPacketCount > 0 &&
               int64_t{task.RecvPackets} >= task.DownloadTo - task.DownloadFrom + 1;
    return task.Stream().MmsPacketCount > 0 && task.RecvPackets >= task.Stream().MmsPacketCount;
}

void CloseMmsRecordingTask(const StreamClosingInput& in) {
    DownTaskInfo& task = TaskOf(in.TaskNo);
    WindowServices& windows = GetWindowServices();
    const bool recording = IsRecordingCategory(task.Category);
    {
        CoreLockGuard guard(g_TaskLock);
        if (recording) {
            // The counter drops only when the task was really in the list, so a repeated removal
            // cannot count it down twice.
            if (g_LBRunningTasks.Remove(in.TaskNo))
                --g_LBRunningQuan;
        } else if (g_RunningTasks.Remove(in.TaskNo)) {
            --g_RunningTaskQuan;
        }
    }
    RefreshEntryState(task);
    windows.RepaintCategoryTree();

    {
        // A parent's progress and the data file save read these under the lock.
        CoreLockGuard guard(g_TaskLock);
        if (MmsRecordingComplete(task)) {
            task.FinishRate = 100;
            task.TaskStatus = TASK_STATUS_FINISHED;
        } else {
            task.TaskStatus = TASK_STATUS_STOPPED;
        }
    }
    // This may throw; the task has then already left its running list and has its new status, but
    // the stream is not yet freed here.
    CloseMmsAsfRecording(task, in.Positions, task.FileStream.get());

    if (task.FinishRate == 100) {
        // The stream must be closed before the rename, since Windows can refuse to rename an open
        // file.
        FreeStream(task, in.TaskLock);
        std::string partialFileName, partialLocalFile;
        {
            // New tasks take their order after the highest, under g_TaskLock.
            CoreLockGuard guard(g_TaskLock);
            task.ListOrder = 0;
            partialFileName = task.FileName;
            partialLocalFile = task.LocalFile;
        }
        g_TaskDataChanged = 1;
        AfterTaskFinishedHook();
        // Built from the name saved above, because UniqueTaskFileName may change LocalFile while
        // the data still lies under the old name plus ".@@@".
        const std::string partial = partialLocalFile + ".@@@";
        if (plat::FileExists(partialLocalFile))
            UniqueTaskFileName(in.TaskNo);
        if (GiveTaskFinalName(in.TaskNo, partial)) {
            {
                CoreLockGuard guard(g_TaskLock);
                task.RangeCount = 0;
            }
            AnnounceFinishedTask(in.TaskNo, in.TaskUrl, "");
        } else {
            // The recording stays in its partial file, under the name that
            // finds it, for another try.
            CoreLockGuard guard(g_TaskLock);
            task.FileName = partialFileName;
            g_DownTaskInfo.SetLocalFile(in.TaskNo, partialLocalFile);
            // 99 instead of 100 keeps the task from counting as finished although all its packets
            // arrived.
            task.FinishRate = kUnfinishedRate;
            task.TaskStatus = TASK_STATUS_ERROR;
        }
        // Runs after either outcome of the rename, so the parent counts the settled rate and
        // status.
        if (task.ParentTaskID > 0)
            UpdateParentTaskProgress(in.TaskNo);
    } else {
        FreeStream(task, in.TaskLock);
        g_TaskDataChanged = 1;
        // FreeStream has released the run lock by now, so it is taken a second time for the block
        // ranges.
        if (in.TaskLock != nullptr) {
            CoreLockGuard guard(*in.TaskLock);
            RebuildBlockRanges(task);
        } else {
            RebuildBlockRanges(task);
        }
    }

    SettleAndShowRunErrorCount(task);
    windows.UpdateStatusCounters();
    windows.RefreshTaskRow(in.TaskNo, task.SubTaskID);
    // With a limit of 5 and 4 tasks still running, a slot is free and the queue is started. A
    // parts subtask posts the message even when the limit is reached.
    if (task.SubTaskType == SUBTASK_PARTS || g_RunningTaskQuan < EffectiveMaxDownTaskQuan())
        windows.PostMainMessage(WM_START_QUEUED_TASKS, 0, 0);
    windows.UpdateTaskButtons();
    windows.RefreshTaskRow(in.TaskNo, task.SubTaskID);
}

} // namespace kv
