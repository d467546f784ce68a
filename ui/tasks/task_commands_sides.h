// The two sides of the task counters: a key beginning with "!" is a
// recording (g_LBTaskQueue and the LB counters), every other key a download.
// The counters of a task are always chosen by the key it has before a
// command changes it.  Used by the task commands and the recycle bin.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/task_table.h"

namespace kv::ui {

struct TaskSide {
    NumberList& Queue;
    NumberList& Running;
    std::atomic<int32_t>& Queued;
    std::atomic<int32_t>& Errors;
    std::atomic<int32_t>& Scheduled;
    std::atomic<int32_t>& Recycled;
};

TaskSide SideOf(const std::string& key);

// The recycle bin is the key "DELETED" in any letter case.
bool InRecycleBin(const std::string& key);

// A download queued or taken off its queue and the rows and counters that
// show it; called after g_TaskLock is released.
void ShowTaskChanged(int32_t task);
void RepaintCategories();

// Under g_TaskLock: a queued task (status 5 or 6) back to stopped, out of
// its queue.  False when the task was not queued.
bool DequeueLocked(DownTaskInfo& task, int32_t number);

} // namespace kv::ui
