/*
 * Keeps the two error counts in step with a run through a flag in the task, which remembers
 * whether a count holds it. The run's start notes the flag and its closing compares it with the
 * new state.
 */
#include "core/run_error_count.h"

#include "core/task_table.h"
#include "core/window_services.h"
#include "platform/text.h"

namespace kv {

bool CountedAsError(const DownTaskInfo& task) {
    return task.TaskStatus == TASK_STATUS_ERROR &&
           plat::UpperCase(task.Category) != kDeletedCategory;
}

// Changes no count: a retried task that was already counted is noted as such.
void NoteRunErrorCount(DownTaskInfo& task) {
    task.RunErrorCounted = CountedAsError(task);
}

bool SettleRunErrorCount(DownTaskInfo& task) {
    const bool counted = CountedAsError(task);
    if (counted == task.RunErrorCounted)
        return false;
    // Set before returning, so a second call finds both equal and counts nothing.
    task.RunErrorCounted = counted;
    (IsRecordingCategory(task.Category) ? g_LBErrorQuan : g_ErrorTaskQuan) += counted ? 1 : -1;
    return true;
}

void SettleAndShowRunErrorCount(DownTaskInfo& task) {
    bool changed = false;
    {
        CoreLockGuard guard(g_TaskLock);
        changed = SettleRunErrorCount(task);
    }
    if (!changed)
        return;
    // Reached with g_TaskLock released.
    WindowServices& windows = GetWindowServices();
    windows.UpdateStatusCounters();
    windows.RepaintCategoryTree();
}

} // namespace kv
