// The end of an FTP connection's work: leaving the task, the task's closing
// by the connection that brings its running count to 0, and the switch of a
// logged-in control connection to the next queued task of the same host.
#include <chrono>
#include <thread>

#include "core/run_error_count.h"
#include "core/settings.h"
#include "core/task_data_saves.h"
#include "core/task_creation.h"
#include "core/task_queue_start.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_services.h"
#include "engine/block_planner.h"
#include "engine/completion_notice.h"
#include "engine/ftp_client.h"
#include "engine/ftp_session.h"
#include "engine/task_completion.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kv {

namespace {

// Polls once per millisecond and gives up after 10000 rounds, roughly ten seconds, so a busy flag
// that stays set delays the caller but cannot hang it. A return therefore does not prove that both
// flags are 0.
void WaitForTimers() {
    for (int i = 0; (g_WatchdogBusy != 0 || g_StatTimerBusy != 0) && i < 10000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

void FtpSession::LeaveTask() {
    // Both AfterFinishedBlock and FinalSteps come here, and left_ lets the task be left once. A
    // second count-down would take another connection's share of the running count.
    if (left_)
        return;
    left_ = true;
    thread_.CountDown();
    // Pairs with the CountSiteConnection(1, next) of SwitchToNextTask, so it runs just for a
    // session that has switched.
    if (switched_)
        CountSiteConnection(0, thread_.TaskIndex);
    RepaintRow();
}

// Settles the task's final state after its last connection has left. blockForm is true when a
// normally finished block led here through AfterFinishedBlock and false when FinalSteps did; it
// decides the row, detail pane and block count handling. The finish rate computed first picks
// between finishing and stopping.
void FtpSession::CloseTask(bool blockForm) {
    DownTaskInfo& task = Task();
    const int32_t n = thread_.TaskIndex;
    WindowServices& win = GetWindowServices();
    {
        // The task's stream is dropped before the partial file is given its final name further
        // down.
        CoreLockGuard guard(*thread_.TaskLock);
        task.FileStream.reset();
    }
    {
        // A folder task's progress reads its children's rates under g_TaskLock.
        CoreLockGuard guard(g_TaskLock);
        // The cast truncates, so one missing byte keeps the rate below 100: 999 of 1000 bytes
        // gives 99.9 and is stored as 99. A Size of 0 gives 0 and so takes the stopped branch.
        task.FinishRate =
            task.Size != 0
                ? static_cast<int32_t>(static_cast<double>(task.RecvTotalBytes) / task.Size * 100.0)
                : 0;
    }
    if (g_DetailInfoKind == 1 && g_SelectedTask == n)
        win.SetTaskBaseInfoText(11, std::to_string(task.RunningZibs));
    const bool recording = IsRecordingCategory(task.Category);
    {
        CoreLockGuard guard(g_TaskLock);
        if (recording) {
            // The counter drops only when the number was really on the list, which keeps list and
            // counter equal if the task has been taken off elsewhere.
            if (g_LBRunningTasks.Remove(n))
                --g_LBRunningQuan;
        } else if (g_RunningTasks.Remove(n)) {
            --g_RunningTaskQuan;
        }
    }
    if (recording)
        thread_.BroadcastRefresh(false);
    win.RepaintCategoryTree();

    if (task.FinishRate == 100) {
        {
            CoreLockGuard guard(g_TaskLock);
            task.TaskStatus = TASK_STATUS_FINISHED;
            task.ListOrder = 0;
        }
        g_TaskDataChanged = 1;
        AfterTaskFinishedHook();
        if (!blockForm) {
            const TaskRow row = FindTaskNode(n);
            if (row != 0)
                win.DeleteTaskRow(recording ? TaskListKind::Recordings : TaskListKind::Downloads,
                                  row);
        } else if (task.ParentTaskID > 0 && g_SelectedTask == n) {
            win.ResetDetailPaneForFinishedTask();
        }
        std::string partialFileName, partialLocalFile;
        {
            // Both names are copied before GiveUniqueName and GiveTaskFinalName can change them,
            // because the failure branch puts them back.
            CoreLockGuard guard(g_TaskLock);
            partialFileName = task.FileName;
            partialLocalFile = task.LocalFile;
        }
        // Built from the old name on purpose: for a.zip the data lies in a.zip.@@@, and it still
        // lies there after GiveUniqueName has chosen another name because a.zip exists.
        const std::string partial = partialLocalFile + ".@@@";
        if (plat::FileExists(partialLocalFile))
            GiveUniqueName(n);
        if (GiveTaskFinalName(n, partial)) {
            if (blockForm) {
                CoreLockGuard guard(*thread_.TaskLock);
                task.RangeCount = 0;
            }
            win.UpdateTaskButtons();
            if (blockForm && task.ParentTaskID > 0)
                UpdateParentTaskProgress(n);
            AddCompletionNotice(thread_.TaskUrl, thread_.ZipEntryName, task.Category);
            StartVirusScan(n);
        } else {
            // The data stays in the partial file: a failure, never a finished
            // task, and the blocks and the name that finds the file are kept
            // for a resume to complete it.
            {
                CoreLockGuard guard(g_TaskLock);
                task.FileName = partialFileName;
                g_DownTaskInfo.SetLocalFile(n, partialLocalFile);
                task.TaskStatus = TASK_STATUS_ERROR;
                // 99 rather than 100, since 100 is the value that this function takes for a
                // finished task.
                task.FinishRate = 99;
            }
            win.UpdateTaskButtons();
        }
    } else {
        {
            // A task its session failed for good stays failed.
            CoreLockGuard guard(g_TaskLock);
            if (task.TaskStatus != TASK_STATUS_ERROR)
                task.TaskStatus = TASK_STATUS_STOPPED;
        }
        g_TaskDataChanged = 1;
        // An exception from the rebuild is dropped here so that the error count, counters and row
        // updates below still run.
        try {
            CoreLockGuard guard(*thread_.TaskLock);
            RebuildBlockRanges(task);
        } catch (...) {
        }
    }
    SettleAndShowRunErrorCount(task);
    // Finished and failed tasks are saved at once; a stopped one just has g_TaskDataChanged set
    // above.
    if (task.TaskStatus == TASK_STATUS_FINISHED || task.TaskStatus == TASK_STATUS_ERROR)
        SaveTaskChange();
    win.UpdateStatusCounters();
    // The row refresh is left out in one case: block form, a task with a parent, and UNFINISH as
    // the current category.
    if (!blockForm || !(task.ParentTaskID > 0 && g_CurrentCategoryKey == "UNFINISH"))
        win.RefreshTaskRow(n, thread_.TaskSubTaskID);
    RepaintRow();
    win.UpdateTaskButtons();
}

// Ends a normally finished block. The connection first leaves its old task and closes it if it was
// the last, and only then tries to carry its login over to a queued task of the same host.
FtpSession::Flow FtpSession::AfterFinishedBlock() {
    ReuseForNextTask = 0;
    int32_t next = 0;
    if (BlockEndsTheFile()) {
        next = NextQueuedTaskForHost(thread_.UrlHost);
        if (next > 0) {
            ReuseForNextTask = 1;
            FtpLogDialogue = 0;
        }
    }
    LeaveTask();
    if (thread_.LastConnection == 1)
        CloseTask(true);
    // Tested after CloseTask because closing frees a running place. With a limit of 3 and 3 tasks
    // running, the last connection's close brings the count to 2 and the switch may go ahead; if
    // other connections remain, the count stays 3 and the connection ends.
    if (ReuseForNextTask == 1 && g_RunningTaskQuan < EffectiveMaxDownTaskQuan()) {
        if (SwitchToNextTask(next))
            return Flow::BlockDone;
        // Covers both ways the switch can fail. If the claim was lost, left_ is still true and
        // just the stream is released; if the reset of a claimed task failed, left_ is false and
        // the new task is left and, by its last connection, closed.
        FinalSteps();
    }
    return Flow::Left;
}

// Moves this thread from its old task to the queued task next, in a fixed order: claim, release of
// the old key and lock, new identity and lock, start mode, address and login, counts. False means
// either that nothing was claimed or that the claimed task could not be reset.
bool FtpSession::SwitchToNextTask(int32_t next) {
    DownTaskInfo& t = g_DownTaskInfo.At(next);
    // The next task is claimed in one step: off its queue and onto its
    // running list.  Another connection of the host or the queue scan that
    // took it first leaves this connection to end as usual.
    int32_t status = 0;
    {
        CoreLockGuard guard(g_TaskLock);
        if (IsRecordingCategory(t.Category)) {
            if (!g_LBTaskQueue.Remove(next))
                return false;
            --g_LBQueuedQuan;
            ++g_LBRunningQuan;
            g_LBRunningTasks.Add(next);
        } else {
            if (!g_TaskQueue.Remove(next))
                return false;
            --g_QueuedTaskQuan;
            ++g_RunningTaskQuan;
            g_RunningTasks.Add(next);
        }
        status = t.TaskStatus;
    }
    // The slot and the proxy entry are read before TaskIndex and ConnIndex change, and are written
    // back into Conn() at the end.
    const int32_t slot = Conn().t_RunThrdID;
    // The control connection goes on through the proxy it was opened by;
    // the connection gives that proxy back once, when it ends.
    const int32_t proxyIndex = Conn().ProxyIndex;
    WaitForTimers();
    // From the second switch on, the key is one this session registered itself, so it must also
    // unregister it. This has to come before TaskIndex changes, because the key is found by the
    // old numbers.
    if (switched_)
        UnregisterConnectionKey(thread_.TaskIndex, thread_.ConnIndex, thread_.ThreadSlot);
    else
        thread_.RemoveKey();
    // The old task's lock goes with its last connection.
    thread_.RemoveLock();

    thread_.TaskIndex = next;
    thread_.TaskSubTaskID = t.SubTaskID;
    thread_.ConnIndex = 1;
    thread_.BlocksPlanned = 0;
    // Cleared because a 1 kept from the old task would make the next check close the new task.
    thread_.LastConnection = 0;
    // One new lock object is shared by the task and the thread, so code locking through either of
    // them excludes the other.
    auto lock = std::make_shared<CoreCriticalSection>();
    {
        CoreLockGuard guard(g_TaskLock);
        t.RangeLock = lock;
        NoteRunErrorCount(t);
    }
    thread_.TaskLock = lock;
    WaitForTimers();
    RegisterConnectionKey(next, 1, thread_.ThreadSlot);
    switched_ = true;

    // Only a task queued as new is reset and started fresh; other queued states resume. A failed
    // reset clears the reuse flag but does not return yet: the remaining steps count the
    // connection in, so that FinalSteps can count it out again.
    if (status == TASK_STATUS_QUEUED_NEW) {
        thread_.StartMode = START_MODE_FRESH;
        if (!ResetTaskForRestart(next))
            ReuseForNextTask = 0;
    } else {
        thread_.StartMode = START_MODE_RESUME;
    }
    {
        CoreLockGuard guard(g_TaskLock);
        // Guarantees a log entry for connection 1, which this thread now is. The list grows but
        // never shrinks here, so existing entries stay.
        if (t.ZibsQuan < 1)
            t.ZibsQuan = 1;
        if (static_cast<int32_t>(t.ZibDownLogs.size()) < t.ZibsQuan)
            t.ZibDownLogs.resize(static_cast<size_t>(t.ZibsQuan));
    }
    FtpRemoteSize = t.Size;
    thread_.TaskUrl = t.Url;
    thread_.SetTaskRedirectUrl("");

    std::string protocol, user, password, host, port, path;
    // Host, port and path come from the redirect address when there is one, while TaskUrl keeps
    // the task's own address.
    SplitUrl(t.RedirectUrl.empty() ? thread_.TaskUrl : t.RedirectUrl, protocol, user, password,
             host, port, path);
    thread_.UrlProtocol = protocol;
    thread_.UrlHost = host;
    thread_.UrlPath = path;
    thread_.UrlPort = port.empty() ? "21" : port;
    thread_.ProtocolKind = URL_PROTO_FTP;
    // Without a user in the address the login is anonymous with FtpLoginEmail, and a password
    // found there is ignored. The task's own login, when switched on, replaces both.
    thread_.UrlUser = user.empty() ? "anonymous" : user;
    thread_.UrlPassword = user.empty() ? FtpLoginEmail : password;
    if (t.Authentication == 1) {
        thread_.UrlUser = t.AuthName;
        thread_.UrlPassword = t.AuthPassword;
    }
    char name[64];
    // For task 7 this gives tmp1000720001: the task number and connection number 1, each padded to
    // four digits.
    std::snprintf(name, sizeof name, "tmp1%04d2%04d", next, 1);
    thread_.FtpListFile = name;

    CountSiteConnection(1, next);
    {
        CoreLockGuard guard(*lock);
        ++t.RunningZibs;
    }
    thread_.AdoptStartCount();
    // Rearms LeaveTask for the new task. Set earlier, a failed claim would make FinalSteps leave a
    // task that was never joined.
    left_ = false;
    WindowServices& win = GetWindowServices();
    if (g_DetailInfoKind == 1 && g_SelectedTask == next)
        win.SetTaskBaseInfoText(11, std::to_string(t.RunningZibs));
    RepaintRow();

    thread_.NewRangeAssigned = 0;
    SetConnState(Conn(), CONN_STATE_STARTING);
    // The logged-in client is kept and just gets the new path.
    if (FtpClient)
        FtpClient->HostFileName = thread_.UrlPath;
    {
        CoreLockGuard guard(g_TaskLock);
        t.TaskStatus = TASK_STATUS_DOWNLOADING;
    }
    Conn().t_RunThrdID = slot;
    Conn().ProxyIndex = proxyIndex;
    win.UpdateStatusCounters();
    win.RefreshTaskRow(next, thread_.TaskSubTaskID);
    win.UpdateTaskButtons();
    return ReuseForNextTask == 1;
}

// Safe to reach after the task has been left: the stream is released in either case, while leaving
// and closing happen only if left_ is not yet set.
void FtpSession::FinalSteps() {
    ReleaseStream();
    if (left_)
        return;
    LeaveTask();
    if (thread_.LastConnection == 1)
        CloseTask(false);
}

} // namespace kv
