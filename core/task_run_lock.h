// The task's lock of its current run, as connection threads and the windows
// take it to read or change what the run's threads change under it (blocks,
// counters, the open file).
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "core/task_table.h"

namespace kv {

// Runs `fn` under `lock`, or alone when there is none; returns what `fn` returns.
template <class Fn> decltype(auto) UnderRunLock(CoreCriticalSection* lock, Fn&& fn) {
    std::unique_lock<CoreCriticalSection> guard;
    if (lock != nullptr)
        guard = std::unique_lock<CoreCriticalSection>(*lock);
    return std::forward<Fn>(fn)();
}

// Runs `fn` under the run's lock of `task` (the field itself is read under
// g_TaskLock), or alone when no run holds one.
template <class Fn> decltype(auto) UnderTaskRunLock(const DownTaskInfo& task, Fn&& fn) {
    std::shared_ptr<CoreCriticalSection> lock;
    {
        CoreLockGuard guard(g_TaskLock);
        lock = task.RangeLock;
    }
    return UnderRunLock(lock.get(), std::forward<Fn>(fn));
}

} // namespace kv
