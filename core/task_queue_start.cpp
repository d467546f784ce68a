/*
 * Moves queued downloads and recordings into the running state and asks for their first
 * connection. HandleStartQueuedTasks scans the download queue while there is room, calling
 * StartQueuedTask for one position at a time, and learns through g_QueueEntryTaken whether the
 * queue got shorter; HandleStartQueuedRecording makes a single try at the front recording. A
 * started task leaves its queue, is counted as running, has its files checked or reset, and only
 * then gets its connection. Each step that fails after the count was raised must go through
 * FailQueuedTask, which takes it back.
 */
#include "core/task_queue_start.h"

#include <string>

#include "core/connection_log.h"
#include "core/connection_request.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kv {

// Set to 1 by StartQueuedTask when it removes a download entry, started or dropped;
// HandleStartQueuedTasks clears it and goes back to the front.
uint8_t g_QueueEntryTaken = 0;

namespace {

// Every protocol other than HTTP and FTP shares the Stream group and so its connection limit.
SiteGroup GroupOfProtocol(int32_t protocolType) {
    if (protocolType == URL_PROTO_HTTP)
        return SiteGroup::Http;
    if (protocolType == URL_PROTO_FTP)
        return SiteGroup::Ftp;
    return SiteGroup::Stream;
}

// The site-manager group of a task, nullptr when none applies.
TSiteGroupInfo* SiteGroupOfTask(int32_t task) {
    // The result points into the site table, so callers hold g_TaskLock for as long as they use
    // it.
    if (task < 1)
        return nullptr;
    DownTaskInfo* record = g_DownTaskInfo.Find(task);
    if (record == nullptr)
        return nullptr;
    const int32_t site = FindSiteOfTask(task);
    if (site < 1 || site > g_SiteManagerInfo.Count())
        return nullptr;
    return &g_SiteManagerInfo.At(site).Group(GroupOfProtocol(record->ProtocolType));
}

// False for text that is no number and for a number without a record; task is meaningful only when
// the result is true.
bool TaskNumberOf(const std::string& entry, int32_t& task) {
    return plat::TryStrToInt(entry, task) && g_DownTaskInfo.Find(task) != nullptr;
}

// Whether the local files a resumed task continues are still there.
bool LocalFilesPresent(const DownTaskInfo& t) {
    if (t.ProtocolType == URL_PROTO_RTSP || t.ProtocolType == URL_PROTO_PNM) {
        // A live stream is written straight to LocalFile. Other streams have one file per segment,
        // so a segment with FileID 2 of a.rm is a.rm.@@@2, and a single missing one that is not
        // marked Deleted makes the answer false.
        if (t.LiveStream != 0)
            return plat::FileExists(t.LocalFile);
        for (const RtspLocalFile& segment : t.Stream().RtspLocalFiles) {
            if (segment.Deleted == 0 &&
                !plat::FileExists(t.LocalFile + ".@@@" + std::to_string(segment.FileID)))
                return false;
        }
        return true;
    }
    return plat::FileExists(t.LocalFile + ".@@@");
}

// Resuming needs the status TASK_STATUS_QUEUED and something already received; a task in
// TASK_STATUS_QUEUED_NEW starts fresh whatever its record holds. The later tests override that
// first choice, so their order matters.
int32_t ChooseStartMode(DownTaskInfo& t) {
    int32_t mode = START_MODE_FRESH;
    if (t.TaskStatus == TASK_STATUS_QUEUED) {
        if (t.ProtocolType == URL_PROTO_RTSP || t.ProtocolType == URL_PROTO_PNM) {
            if (t.RecvDuration != 0 && (t.LiveStream != 0 || t.Stream().ActiveLocalFilesCount != 0))
                mode = START_MODE_RESUME;
        } else if (t.LiveStream != 1 && t.RecvTotalBytes > 0) {
            mode = START_MODE_RESUME;
        }
    }
    // The mark is used up by this start: the task begins afresh once, and CanResume is 1 again for
    // later starts.
    if (t.CanResume == 0) {
        t.CanResume = 1;
        mode = START_MODE_FRESH;
    }
    if (t.ProtocolType == URL_PROTO_HTTP && t.MmsHttpStream == 1)
        mode = START_MODE_FRESH;
    return mode;
}

// Ends a start that already left the queue: the task goes from the running count to the error
// count in one hold of the lock, and the windows are told after its release. If nothing else is
// queued or running, this failure is also the end of all work, so the idle display and the
// automatic shutdown are triggered from here.
void FailQueuedTask(int32_t task, bool live, bool fromDownloadQueue, const std::string& message) {
    AddConnectionLog(task, 1, LOG_LEVEL_ERROR, message);
    WindowServices& ui = GetWindowServices();
    {
        CoreLockGuard guard(g_TaskLock);
        g_DownTaskInfo.At(task).TaskStatus = TASK_STATUS_ERROR;
        (live ? g_LBErrorQuan : g_ErrorTaskQuan) += 1;
        // The task counted as running from the moment it left its queue.
        (live ? g_LBRunningQuan : g_RunningTaskQuan) -= 1;
    }
    // Gives back the site connection StartQueuedTask counted; recordings were never counted there.
    if (fromDownloadQueue)
        CountSiteConnection(0, task);
    ui.RepaintCategoryTree();
    ui.RefreshTaskRow(task, 0);
    if (g_QueuedTaskQuan + g_RunningTaskQuan + g_LBQueuedQuan + g_LBRunningQuan <= 0) {
        ui.ShowFloatWinIdle();
        if (g_ShutdownWhenDone == 1)
            ui.PostMainMessage(WM_AUTO_SHUTDOWN, 0, 0);
    }
}

} // namespace

// Every count up needs one count down for the same task, or the site's limit fills up for good. A
// task without a site entry changes nothing.
void CountSiteConnection(uint8_t up, int32_t task) {
    CoreLockGuard guard(g_TaskLock);
    TSiteGroupInfo* group = SiteGroupOfTask(task);
    if (group == nullptr)
        return;
    group->ConnectionCount += up != 0 ? 1 : -1;
}

bool SiteLimitAllows(int32_t task) {
    // StartQueuedTask calls this with g_TaskLock already held, so that lock must allow the same
    // thread to take it again.
    CoreLockGuard guard(g_TaskLock);
    const TSiteGroupInfo* group = SiteGroupOfTask(task);
    if (group == nullptr || group->LimitFlag != 1)
        return true;
    // With MaxConnections 2, a count of 1 lets one more task start and a count of 2 makes it wait.
    return group->ConnectionCount < group->MaxConnections;
}

// For downloads index is a 0-based queue position; for recordings it is ignored and the front
// entry is taken, without asking for the site's limit. Runs without g_TaskLock held by the caller,
// since it calls the window services.
void StartQueuedTask(uint8_t live, int32_t index) {
    if (g_QueueActionBusy == 1)
        return;
    WindowServices& ui = GetWindowServices();

    // Take the entry.
    int32_t task = 0;
    {
        CoreLockGuard guard(g_TaskLock);
        if (live == 0) {
            if (index >= 0 && index < g_TaskQueue.Count()) {
                int32_t candidate = 0;
                if (!TaskNumberOf(g_TaskQueue[index], candidate)) {
                    // An entry naming no task cannot start; drop it.  The
                    // scan starts again at the front so that the entry that
                    // moves into its place is not passed over.
                    g_TaskQueue.Delete(index);
                    g_QueuedTaskQuan -= 1;
                    g_QueueEntryTaken = 1;
                } else {
                    // Returning with g_QueueEntryTaken still 0 leaves the entry in place and lets
                    // the scan try the next one, which may belong to another site.
                    if (!SiteLimitAllows(candidate))
                        return;
                    CountSiteConnection(1, candidate);
                    // Counted as running in the same step as it leaves the
                    // queue: a connection thread ending meanwhile must not
                    // see an idle system while this task starts.
                    g_TaskQueue.Delete(index);
                    g_QueuedTaskQuan -= 1;
                    g_RunningTaskQuan += 1;
                    g_QueueEntryTaken = 1;
                    task = candidate;
                }
            }
        } else if (g_LBTaskQueue.Count() > 0) {
            int32_t candidate = 0;
            const bool named = TaskNumberOf(g_LBTaskQueue[0], candidate);
            // The entry goes even when it names no task; the running count rises only when it
            // does.
            g_LBTaskQueue.Delete(0);
            g_LBQueuedQuan -= 1;
            if (named) {
                g_LBRunningQuan += 1;
                task = candidate;
            }
        }
    }
    if (live == 0 && task != 0)
        ui.RepaintCategoryTree();
    ui.UpdateStatusCounters();
    if (task == 0)
        return;

    DownTaskInfo& t = g_DownTaskInfo.At(task);
    const bool fromDownloadQueue = live == 0;
    if (GetUrlProtocol(t.Url) == URL_PROTO_UNKNOWN) {
        FailQueuedTask(task, live != 0, fromDownloadQueue, Text(TextId::g_String2_2));
        return;
    }

    // Cleared before the file check below, so that an error it logs on connection 1 remains to be
    // read.
    for (int32_t zib = 1; zib <= static_cast<int32_t>(t.ZibDownLogs.size()); ++zib)
        ClearConnectionLog(task, zib);
    if (g_SelectedTask == task && g_SelectedConnection > 0)
        ui.ClearConnectionLogView(task - 1, g_SelectedConnection - 1);

    const int32_t mode = ChooseStartMode(t);
    // A resumed task that has received data needs its local files; without them it fails instead
    // of continuing into nothing. One that has received nothing has no files to miss.
    if (mode == START_MODE_FRESH) {
        ResetTaskForRestart(task);
    } else if ((t.RecvTotalBytes > 0 || t.RecvDuration > 0) && !LocalFilesPresent(t)) {
        FailQueuedTask(task, live != 0, fromDownloadQueue, Text(TextId::g_String1_32));
        return;
    }

    {
        CoreLockGuard guard(g_TaskLock);
        t.TaskStatus = TASK_STATUS_DOWNLOADING;
    }
    ui.UpdateTaskButtons();
    if (live == 0) {
        {
            CoreLockGuard guard(g_TaskLock);
            g_RunningTasks.Add(task);
        }
        ui.RepaintCategoryTree();
    } else {
        {
            CoreLockGuard guard(g_TaskLock);
            g_LBRunningTasks.Add(task);
        }
        int32_t id = 0;
        // A recording's category is "!" and the broadcast's ID: "!12" marks broadcast 12 as
        // recording.
        if (t.Category.size() > 1 && plat::TryStrToInt(t.Category.substr(1), id)) {
            const int32_t entry = FindBroadcastByID(id);
            if (entry > 0) {
                CoreLockGuard guard(g_TaskLock);
                g_LiveBroadcastInfo.At(entry).State = 1;
            }
        }
        ui.RepaintLiveBroadcastTree();
    }
    ui.RefreshTaskRow(task, 0);
    ui.UpdateStatusCounters();

    // Sent last, when the status and the running list already show the task as running.
    SendStartConnection(task, 0, 1, mode, 0, 0);
}

void HandleStartQueuedTasks() {
    g_QueueEntryTaken = 0;
    int32_t index = 0;
    // Each round takes an entry or moves past one, so the scan ends; the
    // bound only guards against a queue that refills itself.
    for (int32_t round = 0; round < 1'000'000; ++round) {
        {
            CoreLockGuard guard(g_TaskLock);
            // Checked anew each round, since every start raises the running count.
            if (g_TaskQueue.Count() == 0 || g_RunningTaskQuan >= EffectiveMaxDownTaskQuan())
                return;
        }
        // Removing an entry shifts those behind it. With A, B, C queued and A at its site's limit,
        // the scan passes A, takes B at 1, returns to 0, passes A again and finds C at 1.
        if (g_QueueEntryTaken == 1) {
            g_QueueEntryTaken = 0;
            index = 0;
        }
        StartQueuedTask(0, index);
        index += 1;
        CoreLockGuard guard(g_TaskLock);
        // Past the end with nothing taken means every entry left was tried. After a take the scan
        // goes on, even if index is already beyond the shortened queue.
        if (index >= g_TaskQueue.Count() && g_QueueEntryTaken == 0)
            return;
    }
}

void HandleStartQueuedRecording() {
    StartQueuedTask(1, 0);
}

} // namespace kv
