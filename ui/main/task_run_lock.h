// The task's lock of its current run, as the windows take it to read or
// change what connection threads change under it (blocks, counters).
#pragma once

#include <memory>

#include "core/task_table.h"

namespace kv::ui {

// Runs `fn` under the run's lock of `task` (the field itself is read under
// g_TaskLock), or alone when no run holds one.
template <class Fn> void UnderTaskRunLock(const DownTaskInfo& task, Fn&& fn) {
    std::shared_ptr<CoreCriticalSection> lock;
    {
        CoreLockGuard guard(g_TaskLock);
        lock = task.RangeLock;
    }
    if (!lock) {
        fn();
        return;
    }
    CoreLockGuard guard(*lock);
    fn();
}

} // namespace kv::ui
