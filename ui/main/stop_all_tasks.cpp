/*
 * Empties the download queue and marks its tasks stopped, then asks the running downloads to stop.
 * The running numbers are copied under g_TaskLock and the requests posted after its release, so
 * that no request is posted while holding the lock.
 */
#include "ui/main/stop_all_tasks.h"

#include <vector>

#include "core/task_records.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "platform/text.h"

namespace kv::ui {

void StopAllDownloads() {
    std::vector<int32_t> running;
    {
        CoreLockGuard guard(g_TaskLock);
        for (const std::string& entry : g_TaskQueue.Items()) {
            if (DownTaskInfo* task = g_DownTaskInfo.Find(plat::StrToIntDef(entry, 0)))
                task->TaskStatus = TASK_STATUS_STOPPED;
        }
        g_TaskQueue.Clear();
        g_QueuedTaskQuan = 0;
        for (const std::string& entry : g_RunningTasks.Items())
            running.push_back(plat::StrToIntDef(entry, 0));
    }
    for (int32_t task : running)
        PostStopTask(task, 0, 0, {});
}

} // namespace kv::ui
