// Deleting tasks for good (status 4), as the delete dialog does for the
// selected recycle-bin tasks (mode 0) or for the whole recycle bin (mode 1).
// Running and merging tasks are passed over in both modes (a merge writes
// the task's file); mode 1 also leaves error tasks in the bin.  A queued
// task leaves its queue first.  User-interface thread; the table, queues
// and counters change under g_TaskLock.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/task_file_removal.h"

namespace kv {

enum class DeleteMode : int32_t { Selected = 0, RecycleBin = 1 };

// Whether the pass would delete the task (the dialog counts these).
bool TaskDeletable(int32_t task, DeleteMode mode);

// Every task of the table mode 1 works on, in table order.
std::vector<int32_t> RecycleBinTasks();

// Deletes the task when TaskDeletable says so: status 4, the recycled
// counter and the recording count of its broadcast lowered (never below 0),
// its children handed to DeleteChildTasks, its parents' progress
// recomputed.  With `deleteFile` its file goes as RemoveTaskFile decides.
// False when the task was passed over.
bool DeleteTaskForGood(int32_t task, DeleteMode mode, bool deleteFile,
                       std::optional<TaskFileRemovalResult>& file);

// g_TaskTotalQuan := the number of tasks not deleted for good.
void RecountTotalTasks();

} // namespace kv
