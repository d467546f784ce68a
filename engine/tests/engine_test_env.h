// The state every connection-thread test starts from: default settings,
// empty tables, the UI queue bound to the test's thread with the
// connection-thread handlers installed.
#pragma once

#include "core/data_file.h"
#include "core/proxy_records.h"
#include "core/proxy_table.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_queue_start.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "engine/connection_threads.h"
#include "engine/vusk_thread.h"
#include "platform/ui_queue.h"
#include "testsupport/recording_window_services.h"

namespace kv::test {

enum class QueueRouting { None, StartQueuedTasks };

// Window services whose posts reach the main window's queue, as the real
// main window's do.
class PostingWindowServices : public RecordingWindowServices {
public:
    void PostMainMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        RecordingWindowServices::PostMainMessage(msg, wParam, lParam);
        plat::PostMessage(msg, wParam, lParam);
    }
};

// Lengthens the task's memo until its record just fits the data file: one
// character more and TaskRecordFits would say no.
inline void FillRecordToTheLimit(DownTaskInfo& task) {
    while (TaskRecordFits(task))
        task.Memo += 'm';
    task.Memo.pop_back();
}

// Default settings and empty tables.
inline void ResetEngineTables() {
    ResetSettings();
    ResetTaskTable();
    ResetThreadTable();
    ResetSiteTables();
    ResetProxyTable();
}

inline void ResetEngineState(QueueRouting routing = QueueRouting::None) {
    ResetEngineTables();
    plat::UiQueue& ui = plat::UiQueue::Instance();
    ui.Reopen();
    ui.BindToCurrentThread();
    InstallConnectionThreadHandlers();
    if (routing == QueueRouting::StartQueuedTasks)
        ui.SetHandler(WM_START_QUEUED_TASKS, [](uint64_t, int64_t) -> int64_t {
            HandleStartQueuedTasks();
            return 0;
        });
}

// Puts back the sessions a test replaced and leaves the queue, the tables and
// the settings as the next test expects them.
inline void EndConnectionTest(ConnectionSessions* previous) {
    SetConnectionSessions(previous);
    plat::UiQueue::Instance().Reopen();
    ResetThreadTable();
    ResetTaskTable();
    ResetSettings();
    g_RetryWaitUnitMs = 1000;
}

// Starts connection 1 of `task` in `mode` as the queue start does: the task
// joins the running list first.  False when no connection thread started.
inline bool StartFirstConnection(int32_t task, int32_t mode = START_MODE_FRESH) {
    {
        CoreLockGuard guard(g_TaskLock);
        g_RunningTasks.Add(task);
        ++g_RunningTaskQuan;
    }
    ConnStartInfo info;
    info.TaskNo = task;
    info.ZibNo = 1;
    info.StartMode = mode;
    return WMStartConnection(info) > 0;
}

// True once every connection thread started so far has ended.
inline bool AllThreadsEnded() {
    for (int32_t s = 1; s <= ThreadQuan(); ++s)
        if (ThreadOfSlot(s)->IsRunning())
            return false;
    return true;
}

} // namespace kv::test
