// The re-entrant lock type of the core tables (g_TaskLock, a task's
// RangeLock).
#pragma once

#include <mutex>

#include "platform/sync.h"

namespace kv {

using CoreCriticalSection = plat::CriticalSection;
using CoreLockGuard = std::lock_guard<CoreCriticalSection>;

} // namespace kv
