// The main window's clock-driven timers and their handlers: the connection
// watchdog (CheckTimeoutThreadID, 5 s), the scheduler (SchedulerTimer,
// 1 s), the once-per-run version check (AutoCheckTimer, 8 s) and the
// periodic save of the task data (SaveDataFileTimer, 30 s, running from
// the window's creation).  The scheduler's start and stop go to the task
// commands' start all and stop all.
#pragma once

namespace kv::ui {

class TSurnakelmain;

void ConnectSchedulerTimers(TSurnakelmain& window);

} // namespace kv::ui
