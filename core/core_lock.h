// The re-entrant lock type of the core tables (g_TaskLock, a task's
// RangeLock).
#pragma once

#include <mutex>

namespace kv {

using CoreCriticalSection = std::recursive_mutex;
using CoreLockGuard = std::lock_guard<CoreCriticalSection>;

} // namespace kv
