// Connection threads as the main window starts and stops them: the thread
// table, the handler of WM_START_CONNECTION (the only place a connection
// thread comes to exist), the stop of every connection of a task
// (WM_STOP_TASK) and the end of one connection's socket wait
// (WM_QUIT_CONNECTION).  The handlers run on the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>

#include "core/task_records.h"
#include "engine/vusk_thread.h"

namespace kv {

// The table of connection threads; slot n (1-based) is entry n - 1.  It grows
// by one slot for every thread started and a slot is never reused within a
// run.  An entry keeps its thread object after the thread ended, so no
// reader reaches a freed thread; whether it still runs is IsRunning().  An
// ended thread has given back its retry event and whatever else it held,
// so open descriptors follow the running connections.
int32_t ThreadQuan();
// nullptr for a slot outside 1..ThreadQuan().
std::shared_ptr<TVuskThread> ThreadOfSlot(int32_t slot);
// The running thread of connection `conn` (1-based) of task `task`; nullptr
// when the connection has none.
std::shared_ptr<TVuskThread> RunningThreadOf(int32_t task, int32_t conn);
// Empties the table (tests; no connection thread may run).
void ResetThreadTable();

// The handler of WM_START_CONNECTION.  The new connection is counted in the
// task's RunningZibs here, so a task cannot be closed under a connection
// that is about to start.  Returns the new slot, 0 when nothing was started
// (origin not 0, a task or connection number outside the table).
int32_t WMStartConnection(const ConnStartInfo& info);
// The handler of WM_STOP_TASK; never waits for a thread.
void WMStopTask(int32_t task);
// The handler of WM_QUIT_CONNECTION.
void WMQuitConnection(int32_t task, int32_t conn);

// Installs the three handlers in the main window's message queue.
void InstallConnectionThreadHandlers();

// Posts WM_STOP_TASK for a task number above 0 (the other values are not
// used).
void PostStopTask(int32_t task, uint8_t subTaskId, int32_t number, const std::string& zipEntryName);

} // namespace kv
