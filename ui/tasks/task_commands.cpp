/*
 * Turns requests to start, stop, restart or unschedule tasks into changes of status, queue lists
 * and counters. A start filters the given numbers, clears the schedule, puts the task on a queue
 * through Enqueue and finally posts one message to have the queue worked off. A stop takes a
 * queued task back at once, but only posts a request for a running one. A task's status, its place
 * in a queue and the matching counter change together under g_TaskLock, and the counter is picked
 * from the status and key held before the change. Loops therefore collect numbers or flags inside
 * the lock and update the window from them outside it.
 */
#include "ui/tasks/task_commands.h"

#include <QItemSelectionModel>
#include <QTreeView>
#include <optional>
#include <unordered_set>

#include "core/connection_log.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "engine/connection_threads.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/openers/dialog_openers.h"
#include "ui/tasks/child_tasks.h"
#include "ui/tasks/command_progress.h"
#include "ui/tasks/recycle_bin.h"
#include "ui/tasks/task_commands_sides.h"
#include "ui/tasks/task_list.h"
#include "ui/tasks/task_list_globals.h"

namespace kv::ui {

namespace {

bool StartsWithBang(const std::string& key) {
    return IsRecordingCategory(key);
}

// The old key counts too, so a recording that lies in the recycle bin under "DELETED" is still
// recognised.
bool IsRecordingTask(const DownTaskInfo& t) {
    return StartsWithBang(t.Category) || StartsWithBang(t.OldCategory);
}

// The tasks that are not recordings, in their order.
std::vector<int32_t> DownloadsAmong(const std::vector<int32_t>& tasks) {
    std::vector<int32_t> downloads;
    // Numbers without a table entry are dropped here, which is why StartTasks and RestartTasks can
    // use At on the result without a null test.
    for (int32_t n : tasks)
        if (const DownTaskInfo* t = g_DownTaskInfo.Find(n); t != nullptr && !IsRecordingTask(*t))
            downloads.push_back(n);
    return downloads;
}

// Statuses a start passes over.
bool NotStartable(int32_t status) {
    return status == TASK_STATUS_DOWNLOADING || status == TASK_STATUS_FINISHED ||
           status == TASK_STATUS_DELETED || status == TASK_STATUS_QUEUED ||
           status == TASK_STATUS_QUEUED_NEW || IsRunningStatus(status);
}

// The fresh log: every connection's ring starts again, and the log view
// showing one of them is emptied.
void ApplyFreshLog(int32_t number, DownTaskInfo& t) {
    if (ClearOldDownLog != 1)
        return;
    for (size_t c = 0; c < t.ZibDownLogs.size(); ++c) {
        SaveZibDownLog& log = t.ZibDownLogs[c];
        {
            // Each ring has its own lock, separate from g_TaskLock. Setting the count to 0 is
            // enough to empty it.
            std::lock_guard<std::mutex> guard(log.LogLock.Mutex());
            log.LineCount = 0;
        }
        // Connections count from 1 on the selection side and from 0 in the view call: for task 7,
        // ring index 2 is compared as connection 3 and cleared as (6, 2).
        const int32_t connection = static_cast<int32_t>(c) + 1;
        if (g_DetailInfoKind == 2 && g_SelectedTask == number && g_SelectedConnection == connection)
            GetWindowServices().ClearConnectionLogView(number - 1, connection - 1);
    }
}

// Empties a task's schedule; the scheduled count counts tasks outside the
// recycle bin only.
void ClearScheduleLocked(DownTaskInfo& t) {
    // An empty schedule was never counted, so returning here keeps a second call from lowering the
    // counter twice.
    if (t.PlanDownTime.empty())
        return;
    t.PlanDownTime.clear();
    if (!InRecycleBin(t.Category))
        --SideOf(t.Category).Scheduled;
}

// For callers that do not hold g_TaskLock; StopAllTasks already holds it and calls the Locked
// form.
void ClearSchedule(DownTaskInfo& t) {
    CoreLockGuard lock(g_TaskLock);
    ClearScheduleLocked(t);
}

// The floating window shows its chart when the first task is queued.
void FloatWindowSwitch() {
    // Must run before Enqueue, which raises the queued count: afterwards the four counters are no
    // longer all zero and the chart would not be requested. In a loop over many tasks only the
    // first one normally passes this test.
    if (g_RunningTaskQuan == 0 && g_QueuedTaskQuan == 0 && g_LBRunningQuan == 0 &&
        g_LBQueuedQuan == 0)
        GetWindowServices().ShowFloatWinRunning();
}

void PostStartQueued() {
    GetWindowServices().PostMainMessage(WM_START_QUEUED_TASKS, 0, 0);
}

// Puts a task on the queue of its kind and shows its row and the counters;
// true when it left the error count, which the category tree shows.
bool Enqueue(int32_t task, int32_t status) {
    // Does not check whether the task is queued or running already; the start commands filter such
    // tasks out first, or the number would be added and counted again.
    DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (t == nullptr)
        return false;
    bool wasError = false;
    {
        CoreLockGuard lock(g_TaskLock);
        TaskSide side = SideOf(t->Category);
        // The error count has to be settled before the status is overwritten, since the old status
        // is the only sign that the task was counted there.
        if (t->TaskStatus == TASK_STATUS_ERROR) {
            --side.Errors;
            wasError = true;
        }
        t->TaskStatus = status;
        side.Queue.Add(task);
        ++side.Queued;
    }
    ShowTaskChanged(task);
    return wasError;
}

// The idle children of a parent, depth first in table order.
void QueueTaskTree(const ChildTasks& children, int32_t parent) {
    for (int32_t n : children.Of(parent)) {
        // The parent is looked up again for each child, so the walk ends as soon as the parent has
        // gone or is downloading itself.
        const DownTaskInfo* p = g_DownTaskInfo.Find(parent);
        if (p == nullptr || p->TaskStatus == TASK_STATUS_DOWNLOADING)
            return;
        DownTaskInfo& child = g_DownTaskInfo.At(n);
        // A child in the recycle bin stays there: queued, it would run and
        // count as a failure outside the bin.
        if (NotStartable(child.TaskStatus) || child.FinishRate >= 100 ||
            InRecycleBin(child.Category))
            continue;
        // A parent of size 0 is queued itself, like a task without children; one with a size is
        // not queued but searched for idle children. Other kinds of subtask are passed over.
        if (child.SubTaskType == SUBTASK_NONE ||
            (child.SubTaskType == SUBTASK_CHILDREN && child.Size == 0))
            Enqueue(n, TASK_STATUS_QUEUED);
        else if (child.SubTaskType == SUBTASK_CHILDREN)
            QueueTaskTree(children, n);
    }
}

// Needs g_TaskLock and a recording key: "!12" gives id 12. An empty key would make substr throw,
// so callers test IsRecordingCategory first. An id without a table entry changes nothing.
void SetBroadcastStateLocked(const DownTaskInfo& t) {
    const int32_t id = plat::StrToIntDef(t.Category.substr(1), 0);
    const int32_t index = FindBroadcastByID(id);
    if (TLiveBroadcaseInfo* entry = g_LiveBroadcastInfo.Find(index))
        entry->State = GetBroadcastRecordState(id);
}

} // namespace

// The result holds references, so changing side.Queued or side.Errors changes the global counter
// itself. Take it before altering the task's key, or the other side may be counted.
TaskSide SideOf(const std::string& key) {
    if (IsRecordingCategory(key))
        return {g_LBTaskQueue, g_LBRunningTasks,  g_LBQueuedQuan,
                g_LBErrorQuan, g_LBScheduledQuan, g_LBRecycledQuan};
    return {g_TaskQueue,     g_RunningTasks,      g_QueuedTaskQuan,
            g_ErrorTaskQuan, g_ScheduledTaskQuan, g_RecycledTaskQuan};
}

bool InRecycleBin(const std::string& key) {
    return plat::UpperCase(key) == kDeletedCategory;
}

// The counters are refreshed even when the task is no longer in the table; only the row update
// needs the task.
void ShowTaskChanged(int32_t task) {
    WindowServices& window = GetWindowServices();
    window.UpdateStatusCounters();
    if (const DownTaskInfo* t = g_DownTaskInfo.Find(task))
        window.RefreshTaskRow(task, t->SubTaskID);
}

void RepaintCategories() {
    GetWindowServices().RepaintCategoryTree();
}

bool DequeueLocked(DownTaskInfo& t, int32_t number) {
    if (t.TaskStatus != TASK_STATUS_QUEUED && t.TaskStatus != TASK_STATUS_QUEUED_NEW)
        return false;
    t.TaskStatus = TASK_STATUS_STOPPED;
    TaskSide side = SideOf(t.Category);
    // The count drops only if the number really was in the list, which keeps the two in step. The
    // task becomes stopped and true is returned either way.
    if (side.Queue.Remove(number))
        --side.Queued;
    return true;
}

std::vector<int32_t> SelectedTaskNumbers() {
    std::vector<int32_t> tasks;
    TaskList* list = TaskListOf(TaskListKind::Downloads);
    if (list == nullptr)
        return tasks;
    // The selection is gathered as a set and the model then walked, because the order of
    // SelectedRows is not relied on for list order. Rows without a positive task number are left
    // out.
    std::unordered_set<const TaskList::Row*> selected;
    for (const TaskList::Row* row : list->SelectedRows())
        selected.insert(row);
    list->Model().ForEachRow([&](TaskList::Row* row) {
        if (row->Task > 0 && selected.count(row) != 0)
            tasks.push_back(row->Task);
    });
    return tasks;
}

void EnqueueTask(int32_t task, int32_t status) {
    if (Enqueue(task, status))
        RepaintCategories();
}

void StartTasks(const std::vector<int32_t>& tasks) {
    if (g_LBGroupSelected == 1)
        return;
    const std::vector<int32_t> collected = DownloadsAmong(tasks);
    if (collected.empty())
        return;
    // Restoring comes first because NotStartable passes over tasks with the deleted status.
    if (InRecycleBin(g_CurrentCategoryKey))
        RestoreTasks(collected);
    CommandProgress progress(collected.size());
    // Built at the first parent that needs it and then shared, so a selection without parents
    // never pays for the pass over the table.
    std::optional<ChildTasks> children;
    bool started = false;
    for (int32_t n : collected) {
        progress.Step();
        DownTaskInfo& t = g_DownTaskInfo.At(n);
        if (NotStartable(t.TaskStatus) || t.FinishRate >= 100)
            continue;
        started = true;
        ApplyFreshLog(n, t);
        ClearSchedule(t);
        FloatWindowSwitch();
        if (t.SubTaskType == SUBTASK_NONE || (t.SubTaskType == SUBTASK_CHILDREN && t.Size == 0)) {
            Enqueue(n, TASK_STATUS_QUEUED);
        } else if (t.SubTaskType == SUBTASK_CHILDREN) {
            if (!children)
                children.emplace();
            QueueTaskTree(*children, n);
        }
    }
    if (started)
        RepaintCategories();
    // Posted once after the loop, and even when nothing was queued here, so that tasks already
    // waiting get a chance to start.
    PostStartQueued();
}

// Unlike the start commands this also accepts recordings, because the numbers are not filtered
// through DownloadsAmong.
void StopTasks(const std::vector<int32_t>& tasks) {
    if (g_LBGroupSelected == 1 || tasks.empty())
        return;
    CommandProgress progress(tasks.size());
    bool anyDequeued = false;
    for (int32_t n : tasks) {
        progress.Step();
        DownTaskInfo* t = g_DownTaskInfo.Find(n);
        if (t == nullptr)
            continue;
        bool dequeued = false;
        bool running = false;
        {
            CoreLockGuard lock(g_TaskLock);
            // A queued task that is already at 100 percent gets list order 0 once it has been
            // taken off the queue.
            const bool atEnd = t->FinishRate >= 100;
            if (DequeueLocked(*t, n)) {
                dequeued = true;
                if (atEnd)
                    g_DownTaskInfo.SetListOrder(n, 0);
                if (IsRecordingCategory(t->Category))
                    SetBroadcastStateLocked(*t);
            } else {
                running = IsRunningStatus(t->TaskStatus);
            }
        }
        if (dequeued) {
            ShowTaskChanged(n);
            anyDequeued = true;
        } else if (running) {
            // Only a request: the status of a running task is not changed here, and no counter is
            // touched.
            PostStopTask(n, 0, 0, {});
        }
    }
    if (anyDequeued)
        GetWindowServices().UpdateTaskButtons();
    RepaintCategories();
}

// Starts the tasks from zero after a confirmation. Finished tasks are accepted too, as neither the
// finished status nor FinishRate is tested, whereas StartTasks refuses both.
void RestartTasks(const std::vector<int32_t>& tasks) {
    if (g_LBGroupSelected == 1)
        return;
    const std::vector<int32_t> collected = DownloadsAmong(tasks);
    if (collected.empty())
        return;
    if (qtp::Dialogs().boxes.Show(Text(TextId::KV117String14), "", qtp::MsgButtons::YesNo,
                                  qtp::MsgIcon::Question) != qtp::MsgResult::Yes)
        return;
    if (InRecycleBin(g_CurrentCategoryKey))
        RestoreTasks(collected);
    CommandProgress progress(collected.size());
    bool queued = false;
    for (int32_t n : collected) {
        progress.Step();
        DownTaskInfo& t = g_DownTaskInfo.At(n);
        if (t.TaskStatus == TASK_STATUS_DELETED)
            continue;
        ApplyFreshLog(n, t);
        if (t.TaskStatus == TASK_STATUS_DOWNLOADING || t.TaskStatus == TASK_STATUS_QUEUED ||
            t.TaskStatus == TASK_STATUS_QUEUED_NEW || IsRunningStatus(t.TaskStatus))
            continue;
        ClearSchedule(t);
        // A task that cannot be reset is not queued, since QUEUED_NEW stands for a start from
        // zero.
        if (!ResetTaskForRestart(n))
            continue;
        FloatWindowSwitch();
        Enqueue(n, TASK_STATUS_QUEUED_NEW);
        queued = true;
    }
    if (queued)
        RepaintCategories();
    PostStartQueued();
}

void StartAllTasks() {
    CommandProgress progress(static_cast<size_t>(g_DownTaskInfo.Count()));
    bool queued = false;
    for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n) {
        progress.Step();
        DownTaskInfo& t = g_DownTaskInfo.At(n);
        // Only stopped and failed tasks go on, so queued and running ones cannot be queued twice.
        if (t.TaskStatus != TASK_STATUS_STOPPED && t.TaskStatus != TASK_STATUS_ERROR)
            continue;
        const std::string key = plat::UpperCase(t.Category);
        const std::string oldKey = plat::UpperCase(t.OldCategory);
        if (key == kDeletedCategory || StartsWithBang(key) || key == "LIVESTREAM" ||
            StartsWithBang(oldKey) || oldKey == "LIVESTREAM")
            continue;
        ApplyFreshLog(n, t);
        // Worked out before CanResume is set to 1 below, as that would hide the reason for
        // starting over. With 5000 bytes received and CanResume 0 the task starts from zero; with
        // CanResume 1 it resumes.
        bool fromZero = t.RecvTotalBytes == 0 || t.CanResume == 0;
        if (t.CanResume == 0)
            t.CanResume = 1;
        // Resuming needs the partial file: for LocalFile "a.zip" that is "a.zip.@@@". Without it
        // the task fails here and is not queued.
        if (!fromZero && !plat::FileExists(t.LocalFile + ".@@@")) {
            AddConnectionLog(n, 1, LOG_LEVEL_ERROR, Text(TextId::g_String1_32));
            {
                CoreLockGuard lock(g_TaskLock);
                // A task that had failed before is already in the error count, so only a stopped
                // one raises it.
                if (t.TaskStatus == TASK_STATUS_STOPPED)
                    ++SideOf(t.Category).Errors;
                t.TaskStatus = TASK_STATUS_ERROR;
            }
            ShowTaskChanged(n);
            continue;
        }
        ClearSchedule(t);
        if (fromZero && !ResetTaskForRestart(n))
            continue;
        Enqueue(n, fromZero ? TASK_STATUS_QUEUED_NEW : TASK_STATUS_QUEUED);
        queued = true;
    }
    if (queued)
        GetWindowServices().UpdateTaskButtons();
    RepaintCategories();
    PostStartQueued();
}

void StopAllTasks(uint8_t mode) {
    const bool holdsQueue = mode != STOP_MODE_SCHEDULES;
    // Set for the whole command in every mode but the schedule one, and reset near the end. A new
    // early return in between would leave it at 1.
    if (holdsQueue)
        g_QueueActionBusy = 1;
    // The number of steps is not known yet; each part below adds its own once it has counted its
    // tasks.
    CommandProgress progress(0);
    if (mode == STOP_MODE_ALL || mode == STOP_MODE_QUEUE || mode == STOP_MODE_SCHEDULER_END) {
        std::vector<int32_t> changed;
        {
            CoreLockGuard lock(g_TaskLock);
            for (const std::string& entry : g_TaskQueue.Items()) {
                const int32_t n = plat::StrToIntDef(entry, 0);
                DownTaskInfo* t = g_DownTaskInfo.Find(n);
                if (t == nullptr)
                    continue;
                const bool recording = IsRecordingCategory(t->Category);
                if (recording && mode == STOP_MODE_SCHEDULER_END)
                    continue;
                // The status and count are changed entry by entry while the list stays whole; it
                // is cleared once after the loop, so the iteration is not disturbed.
                t->TaskStatus = TASK_STATUS_STOPPED;
                --SideOf(t->Category).Queued;
                if (recording) {
                    SetBroadcastStateLocked(*t);
                    t->ScheduleEntryNo = 0;
                }
                changed.push_back(n);
            }
            g_TaskQueue.Clear();
        }
        progress.AddSteps(changed.size());
        for (int32_t n : changed) {
            progress.Step();
            ShowTaskChanged(n);
        }
    }
    if (mode == STOP_MODE_ALL || mode == STOP_MODE_RUNNING || mode == STOP_MODE_SCHEDULER_END) {
        std::vector<int32_t> running;
        {
            CoreLockGuard lock(g_TaskLock);
            // The numbers are copied under the lock, so the stop requests go out after its release
            // and the list may change meanwhile.
            for (const std::string& entry : g_RunningTasks.Items())
                running.push_back(plat::StrToIntDef(entry, 0));
        }
        progress.AddSteps(running.size());
        for (int32_t n : running) {
            progress.Step();
            PostStopTask(n, 0, 0, {});
        }
    }
    // Stopping everything closes the progress box, whoever showed it.
    if ((mode == STOP_MODE_ALL || mode == STOP_MODE_SCHEDULER_END) && !progress.Close())
        GetWindowServices().CloseProgressBox();
    if (mode == STOP_MODE_SCHEDULES) {
        progress.AddSteps(static_cast<size_t>(g_DownTaskInfo.Count()));
        for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n) {
            progress.Step();
            DownTaskInfo& t = g_DownTaskInfo.At(n);
            bool changed = false;
            {
                CoreLockGuard lock(g_TaskLock);
                if (t.TaskStatus == TASK_STATUS_DELETED || InRecycleBin(t.Category) ||
                    t.PlanDownTime.empty())
                    continue;
                // The order matters: the schedule and error counts are settled while the old
                // status still stands. A failed task with a schedule lowers Scheduled and Errors
                // by one each and ends as stopped.
                ClearScheduleLocked(t);
                // A queued task leaves its queue with its status; a running
                // one goes on (the engine owns its status).
                if (t.TaskStatus == TASK_STATUS_ERROR)
                    --SideOf(t.Category).Errors;
                if (!DequeueLocked(t, n) && !IsRunningStatus(t.TaskStatus))
                    t.TaskStatus = TASK_STATUS_STOPPED;
                changed = true;
            }
            if (changed)
                ShowTaskChanged(n);
        }
    }
    if (holdsQueue)
        g_QueueActionBusy = 0;
    GetWindowServices().UpdateStatusCounters();
    RepaintCategories();
}

// Only the first task is edited, however many are selected; if that one is a recording, nothing
// opens, even when downloads follow it.
void ChangeTask(const std::vector<int32_t>& tasks) {
    if (g_LBGroupSelected == 1 || tasks.empty())
        return;
    const DownTaskInfo* t = g_DownTaskInfo.Find(tasks.front());
    if (t != nullptr && !IsRecordingTask(*t))
        OpenEditTaskDialog(tasks.front());
}

void OpenAddTaskDialog() {
    Openers().ShowNewTaskDialog();
}

void OpenEditTaskDialog(int32_t task) {
    if (task >= 1)
        Openers().ShowEditTaskDialog(task);
}

} // namespace kv::ui
