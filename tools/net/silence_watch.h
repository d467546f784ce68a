// The watch over a request that has gone silent, shared by the search and
// the link-verification threads: each notes its request's last sign of life
// and a watchdog thread ends a request silent for ConnectTimeout seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/settings.h"

namespace kv {

// A steady clock's count, as the threads note the last sign of life.
inline int64_t SteadyNow() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Runs under `lock` (which guards `stopping` and what `armed` reads) until
// `stopping`: every 100 ms, while `armed()` and ConnectTimeout is above 0, a
// request silent since `lastActivity` for that many seconds is marked
// `timedOut`, its silence starts anew and `abort()` is called.
template <class Armed, class Abort>
void WatchForSilence(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                     const bool& stopping, std::atomic<int64_t>& lastActivity,
                     std::atomic<bool>& timedOut, Armed armed, Abort abort) {
    while (!stopping) {
        wake.wait_for(lock, std::chrono::milliseconds(100));
        const int32_t limit = ConnectTimeout.load();
        if (!armed() || limit <= 0)
            continue;
        const auto silent = std::chrono::steady_clock::duration(SteadyNow() - lastActivity);
        if (silent < std::chrono::seconds(limit))
            continue;
        timedOut = true;
        lastActivity = SteadyNow();
        abort();
    }
}

} // namespace kv
