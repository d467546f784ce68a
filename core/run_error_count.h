// The error counts (g_ErrorTaskQuan for downloads, g_LBErrorQuan for
// recordings) hold every task in TASK_STATUS_ERROR outside the recycle bin.
// Commands keep them as they change a task's status; a run's sessions and
// closings set statuses without counting, so the count follows a run at its
// two ends instead.
#pragma once

#include "core/task_records.h"

namespace kv {

// Whether the error count of its kind holds the task as it stands.
bool CountedAsError(const DownTaskInfo& task);

// Under g_TaskLock, when a task's run begins (its first connection starts):
// notes whether the error count holds the task now.
void NoteRunErrorCount(DownTaskInfo& task);

// Under g_TaskLock, where a closing has settled the status its run leaves
// the task in: a task that leaves the run in error joins its kind's count,
// one the count held that leaves it otherwise goes out of it.  Calling it
// again for the same run changes nothing.  Returns whether a count changed.
bool SettleRunErrorCount(DownTaskInfo& task);

// The same for a closing that holds no lock: takes g_TaskLock for it, and
// a changed count shows in the status bar and the category tree.
void SettleAndShowRunErrorCount(DownTaskInfo& task);

} // namespace kv
