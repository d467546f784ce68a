// The clock-driven work of the main window: the weekly start of all
// downloads, the daily stop, the scheduled recordings of live broadcasts
// (SchedulerTimer, every second) and the once-per-run request for the
// newest-version check (AutoCheckTimer, every 8 seconds).  Times come from
// the platform's replaceable clock.  User-interface thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/date_time.h"

namespace kv {

// What the scheduler asks of the task commands and of the live-broadcast
// room; an empty hook does nothing (the date-rule URL is then empty, which
// no scheme accepts).
struct SchedulerHooks {
    // Start all stopped or failed downloads (the start-all command).
    std::function<void()> StartAllDownloads;
    // Stop all downloads for the scheduler's end time, then repaint the
    // category tree.
    std::function<void()> StopAllForSchedulerEnd;
    // The URL of live-broadcast entry n by its date rule.
    std::function<std::string(int32_t entry)> BuildDateRuleUrl;
};
void SetSchedulerHooks(SchedulerHooks hooks);

// The newest-version check of this run: 0 not asked, 1 asked, 2 list
// received, 3 failed (2 and 3 written by the version thread).
extern std::atomic<uint8_t> g_VersionCheckState;

// A late tick still fires each start and stop time passed since the
// previous tick, reaching this far back at most.
inline constexpr int32_t kSchedulerCatchUpSeconds = 60;

// The tick of SchedulerTimer.  Each second of the day between the previous
// tick and now (at most kSchedulerCatchUpSeconds back, the current second
// on the first tick) is served once.
void SchedulerTimerTimer();
// The tick of AutoCheckTimer: posts WM_CHECK_NEW_VERSION once per run.
void AutoCheckTimerTimer();

// Forgets the previous tick and the version-check state (tests, start-up).
void ResetScheduler();

} // namespace kv
