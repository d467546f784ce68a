// The start of queued tasks and the per-site connection counters.
//
// Tasks wait in g_TaskQueue (downloads) or g_LBTaskQueue (recordings) and
// are started one at a time by StartQueuedTask on the user-interface thread,
// called by the handlers of WM_START_QUEUED_TASKS and
// WM_START_QUEUED_RECORDING below; everyone else queues a task and posts
// one of these messages.  The site counters are changed under g_TaskLock.
#pragma once

#include <cstdint>

namespace kv {

// 1 whenever StartQueuedTask takes an entry off a queue; the download-queue
// scan clears it and starts again at the front.  User-interface thread.
extern uint8_t g_QueueEntryTaken;

// Raises (up != 0) or lowers (up == 0) the connection counter of the task's
// protocol group (HTTP, FTP, streaming) in the site-manager entry of the
// task's host; nothing for a task below 1 or a host without an entry.
void CountSiteConnection(uint8_t up, int32_t task);

// True unless the task's host has a site-manager entry whose group is
// limited and whose counter has reached its maximum.
bool SiteLimitAllows(int32_t task);

// live == 0: examines entry `index` (0-based) of g_TaskQueue; otherwise
// takes the first entry of g_LBTaskQueue.  Starts the task (status 1, its
// running list, its first connection requested with WM_START_CONNECTION),
// fails it (status 3 with the reason in its first connection's log), or,
// for a download whose site is at its limit, leaves the entry where it is.
void StartQueuedTask(uint8_t live, int32_t index);

// The handler of WM_START_QUEUED_TASKS: while downloads are queued and fewer
// than MaxDownTaskQuan run, tries the entries in order, beginning again at
// the front after every entry taken.
void HandleStartQueuedTasks();

// The handler of WM_START_QUEUED_RECORDING: the first queued recording.
void HandleStartQueuedRecording();

} // namespace kv
