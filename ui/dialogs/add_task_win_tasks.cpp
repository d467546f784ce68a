/*
 * Turns the dialog's values into task records and keeps the shared table, queues and counters in
 * step. Adding builds a complete record, tests that it fits, stores it and queues it or counts its
 * schedule; editing rewrites an existing record, which StartEditedTask can then queue or start.
 * These changes are made under g_TaskLock, and the windows are told after its release, from
 * results kept in locals. EditChangesTask and TaskEditFits take no lock themselves and rely on the
 * caller for a stable record. The fit tests build their trial records with the same helpers as the
 * real writes.
 */
#include "ui/dialogs/add_task_win_tasks.h"

#include <exception>
#include <string>
#include <utility>

#include "core/connection_log.h"
#include "core/connection_request.h"
#include "core/data_file.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "platform/date_time.h"
#include "platform/text.h"
#include "ui/dialogs/add_task_win_rules.h"

namespace kv::dialogs {

namespace {

std::string NowText() {
    return plat::FormatDateTime("yyyy-mm-dd hh:mm:ss", plat::Now());
}

bool InRecycleBin(const DownTaskInfo& t) {
    return plat::UpperCase(t.Category) == kDeletedCategory;
}

// Only an FTP URL with a final slash counts as a folder; NewTaskRecord marks such a task as one
// with children.
bool IsFtpFolder(const std::string& url) {
    return plat::StartsText("ftp://", url) && !url.empty() && url.back() == '/';
}

std::string LocalFileOf(const DownTaskInfo& t) {
    return t.DownToPath + (t.CreateUrlFolder == 1 ? UrlToLocalFolder(t.Url) : "") + t.FileName;
}

// The record of a new task; `url`, `fileName`, `memo`, `referer` and
// `zipEntry` are the row's or the single page's.
DownTaskInfo NewTaskRecord(const TaskDialogValues& v, const std::string& url,
                           const std::string& fileName, const std::string& memo,
                           const std::string& referer, const std::string& zipEntry,
                           int32_t listOrder) {
    DownTaskInfo t;
    t.Url = url;
    t.ProtocolType = GetUrlProtocol(url);
    t.RedirectProtocol = URL_PROTO_UNKNOWN;
    t.DownToPath = v.Folder;
    t.FileName = fileName;
    // The setting is copied into the task, so a later edit builds the path by the task's own flag
    // even if the setting has changed since.
    t.CreateUrlFolder = CreatelocalfolderrefertoURL == 1 ? 1 : 0;
    // Built from the URL, folder, name and folder flag, so all four must be set before this line.
    t.LocalFile = LocalFileOf(t);
    t.ZibsQuan = ClampConnections(v.Connections);
    // One log per connection, sized by the clamped count: 25 asked for gives 10 connections and 10
    // logs.
    t.ZibDownLogs.resize(static_cast<size_t>(t.ZibsQuan));
    t.Memo = memo;
    t.TaskDate = NowText();
    t.ListOrder = listOrder;
    t.Category = v.CategoryKey;
    t.Authentication = v.Authentication;
    t.AuthName = v.AuthName;
    t.AuthPassword = v.AuthPassword;
    t.PlanDownTime = v.PlanText;
    t.Referer = referer;
    t.CanResume = 1;
    t.SaveDataToMultiFiles = v.SplitFlag;
    t.EveryFileSize = v.SplitSize;
    t.DownloadPart = v.RangeFlag;
    t.DownloadFrom = v.RangeFrom;
    t.DownloadTo = v.RangeTo;
    t.UseProxyServer = v.UseProxyServer;
    t.UseMultiProxyServer = v.UseMultiProxyServer;
    t.SubTaskType = IsFtpFolder(url) ? SUBTASK_CHILDREN : SUBTASK_NONE;
    t.ZipEntryName = zipEntry;
    t.ZipPassword = v.ZipPassword;
    t.AutoDownloadUrls = v.AutoDownloadUrls;
    t.OnlyDownloadRtspLinks = v.OnlyDownloadRtspLinks;
    t.MmsHttpStream = v.MmsHttpStream;
    t.RtspHttpStream = v.RtspHttpStream;
    t.MmsRTSPStream = v.MmsRTSPStream;
    // QueueNewTask raises this to queued when the task is to start now; a scheduled task stays
    // stopped.
    t.TaskStatus = TASK_STATUS_STOPPED;
    return t;
}

// Queues the new task n or counts its schedule; under g_TaskLock.  True when
// the floating window should show its running look.
bool QueueNewTask(int32_t n, DownTaskInfo& t, bool downloadNow) {
    const bool recording = IsRecordingCategory(t.Category);
    // Starting now goes before a plan: a task with both is queued and not counted as scheduled.
    if (downloadNow) {
        // Only noted here and returned, so that the caller can change the floating window after it
        // has released the lock.
        const bool firstRun = g_RunningTaskQuan == 0;
        t.TaskStatus = TASK_STATUS_QUEUED_NEW;
        (recording ? g_LBTaskQueue : g_TaskQueue).Add(n);
        ++(recording ? g_LBQueuedQuan : g_QueuedTaskQuan);
        return firstRun;
    }
    if (!t.PlanDownTime.empty())
        ++(recording ? g_LBScheduledQuan : g_ScheduledTaskQuan);
    return false;
}

// The range an edit writes: a zip member keeps its own while the range box
// is off, since its range is where the member lies in the archive.
void EditedRange(const DownTaskInfo& t, const TaskDialogValues& v, int64_t& from, int64_t& to) {
    // Shared by the comparison in EditChangesTask and the write in WriteEditedFields, so a
    // member's kept range is not mistaken for a change.
    if (v.RangeFlag == 0 && !t.ZipEntryName.empty()) {
        from = t.DownloadFrom;
        to = t.DownloadTo;
    } else {
        from = v.RangeFrom;
        to = v.RangeTo;
    }
}

// The dialog's values written into a task's record: everything an edit
// changes but the URL and the local file, which the table indexes, and the
// counters.  The URL is the edited one already.
void WriteEditedFields(DownTaskInfo& t, const TaskDialogValues& v) {
    t.DownToPath = v.Folder;
    // An empty name falls back to the one in t.Url, which is why callers put the new URL in place
    // first.
    t.FileName = TaskFileName(v.FileName, t.Url);
    t.ZibsQuan = ClampConnections(v.Connections);
    t.Memo = v.Memo;
    t.TaskDate = NowText();
    t.Authentication = v.Authentication;
    t.AuthName = v.AuthName;
    t.AuthPassword = v.AuthPassword;
    // A task in the recycle bin stays there; the chosen category goes into OldCategory instead.
    if (InRecycleBin(t))
        t.OldCategory = v.CategoryKey;
    else
        t.Category = v.CategoryKey;
    t.PlanDownTime = v.PlanText;
    t.Referer = v.Referer;
    t.ZipPassword = v.ZipPassword;
    t.SaveDataToMultiFiles = v.SplitFlag;
    t.EveryFileSize = v.SplitSize;
    int64_t from = 0;
    int64_t to = 0;
    EditedRange(t, v, from, to);
    t.DownloadPart = v.RangeFlag;
    t.DownloadFrom = from;
    t.DownloadTo = to;
    t.AutoDownloadUrls = v.AutoDownloadUrls;
    t.OnlyDownloadRtspLinks = v.OnlyDownloadRtspLinks;
    t.UseProxyServer = v.UseProxyServer;
    t.UseMultiProxyServer = v.UseMultiProxyServer;
    t.MmsHttpStream = v.MmsHttpStream;
    t.RtspHttpStream = v.RtspHttpStream;
    t.MmsRTSPStream = v.MmsRTSPStream;
    // Keeps one log for each connection after the count may have changed.
    t.ZibDownLogs.resize(static_cast<size_t>(t.ZibsQuan));
}

} // namespace

// Returns the new task's number, or 0 when the record is too long or the table cannot take it;
// only the first of these is reported here.
int32_t AppendTaskRecord(const TaskDialogValues& values) {
    int32_t n = 0;
    bool showRunning = false;
    bool fits = false;
    {
        // The highest order number is read under the same lock as the append, so another add under
        // this lock cannot take the same place in between.
        CoreLockGuard lock(g_TaskLock);
        DownTaskInfo record =
            NewTaskRecord(values, values.Url, TaskFileName(values.FileName, values.Url),
                          values.Memo, values.Referer, "", GetMaxTaskOrder() + 1);
        // Tested before the append, so a record that does not fit never gets a slot or a count.
        fits = TaskRecordFits(record);
        if (fits) {
            n = g_DownTaskInfo.Append(std::move(record));
            if (n == 0)
                return 0;
            ++g_TaskTotalQuan;
            showRunning = QueueNewTask(n, g_DownTaskInfo.At(n), values.DownloadNow);
        }
    }
    // The report waits until the lock is released.
    if (!fits) {
        ReportTaskTooLong(values.Url);
        return 0;
    }
    WindowServices& win = GetWindowServices();
    if (showRunning)
        win.ShowFloatWinRunning();
    win.PostMainMessage(WM_START_QUEUED_TASKS, 0, 0);
    win.UpdateStatusCounters();
    win.RefreshTaskRow(n, 0);
    win.UpdateTaskButtons();
    g_TaskDataChanged = 1;
    win.RepaintCategoryTree();
    return n;
}

// Compares the values in the form an edit would store them, not as typed: 25 connections for a
// task that has 10 is no change, as both come to 10.
bool EditChangesTask(const DownTaskInfo& t, const TaskDialogValues& v) {
    int64_t from = 0;
    int64_t to = 0;
    EditedRange(t, v, from, to);
    // Must pick the same field WriteEditedFields would write, or a task in the recycle bin would
    // seem changed by its category alone.
    const std::string& category = InRecycleBin(t) ? t.OldCategory : t.Category;
    return v.Url != plat::Trim(t.Url) || v.Folder != t.DownToPath ||
           TaskFileName(v.FileName, v.Url) != t.FileName || v.Referer != plat::Trim(t.Referer) ||
           v.Memo != t.Memo || !plat::SameText(v.CategoryKey, category) ||
           ClampConnections(v.Connections) != t.ZibsQuan ||
           v.Authentication != (t.Authentication != 0 ? 1 : 0) ||
           (v.Authentication != 0 &&
            (v.AuthName != t.AuthName || v.AuthPassword != t.AuthPassword)) ||
           v.PlanText != t.PlanDownTime || v.RangeFlag != t.DownloadPart ||
           from != t.DownloadFrom || to != t.DownloadTo || v.SplitFlag != t.SaveDataToMultiFiles ||
           v.SplitSize != t.EveryFileSize || v.ZipPassword != t.ZipPassword ||
           v.AutoDownloadUrls != t.AutoDownloadUrls ||
           v.OnlyDownloadRtspLinks != t.OnlyDownloadRtspLinks ||
           v.MmsHttpStream != t.MmsHttpStream || v.RtspHttpStream != t.RtspHttpStream ||
           v.MmsRTSPStream != t.MmsRTSPStream || v.UseProxyServer != t.UseProxyServer ||
           v.UseMultiProxyServer != t.UseMultiProxyServer;
}

bool TaskEditFits(const DownTaskInfo& t, const TaskDialogValues& v) {
    // Works on a copy and follows the steps of ApplyTaskEdit: the URL, the other fields, then the
    // local path made from them. A change to one of the two functions belongs in the other as
    // well.
    DownTaskInfo edited = t;
    if (v.Url != plat::Trim(t.Url))
        edited.Url = v.Url;
    WriteEditedFields(edited, v);
    edited.LocalFile = LocalFileOf(edited);
    return TaskRecordFits(edited);
}

void ApplyTaskEdit(int32_t task, const TaskDialogValues& v, bool protocolChanged) {
    CoreLockGuard lock(g_TaskLock);
    DownTaskInfo* found = g_DownTaskInfo.Find(task);
    if (found == nullptr)
        return;
    DownTaskInfo& t = *found;
    // Read before WriteEditedFields overwrites the plan; the counters below need the state before
    // and after.
    const bool hadPlan = !t.PlanDownTime.empty();
    // Goes through the table because the URL is indexed there. The stored URL is trimmed for the
    // test, so a difference in outer blanks alone does not replace it.
    if (v.Url != plat::Trim(t.Url))
        g_DownTaskInfo.SetUrl(task, v.Url);
    WriteEditedFields(t, v);
    // Comes after WriteEditedFields, since the path is built from the new folder and file name.
    g_DownTaskInfo.SetLocalFile(task, LocalFileOf(t));

    const bool recording = IsRecordingCategory(t.Category);
    auto& scheduled = recording ? g_LBScheduledQuan : g_ScheduledTaskQuan;
    const bool hasPlan = !v.PlanText.empty();
    // Outside the error state the counter moves only when a plan appears or goes; replacing one
    // time by another leaves it alone.
    if (t.TaskStatus != TASK_STATUS_ERROR) {
        if (hadPlan && !hasPlan)
            --scheduled;
        else if (!hadPlan && hasPlan)
            ++scheduled;
    } else if (hasPlan) {
        // A task in error is counted as an error, not as scheduled, so a plan adds one here
        // whether or not it had a plan before. Without a plan it stays in error.
        ++scheduled;
        --(recording ? g_LBErrorQuan : g_ErrorTaskQuan);
        t.TaskStatus = TASK_STATUS_STOPPED;
    }

    // What was received by another protocol cannot be continued, so the progress goes back to zero
    // and StartEditedTask then sees no bytes and starts fresh. A finished task keeps its figures.
    if (protocolChanged && t.FinishRate != 100) {
        t.Size = 0;
        t.CreatedFileSize = 0;
        t.RecvTotalBytes = 0;
        t.FinishRate = 0;
        if (StreamTaskInfo* stream = t.ExistingStream()) {
            stream->MmsHeaderLength = 0;
            stream->MmsPacketCount = 0;
            stream->MmsPacketSize = 0;
        }
        t.RangeCount = 0;
    }
    t.ProtocolType = GetUrlProtocol(t.Url);
}

// Decides under the lock whether the task is queued or started and acts on the windows and the
// connection afterwards. A task already in its queue only has its display refreshed.
void StartEditedTask(int32_t task, uint8_t part) {
    WindowServices& win = GetWindowServices();
    bool startNow = false;
    bool showRunning = false;
    bool errorCleared = false;
    int32_t startMode = START_MODE_FRESH;
    int32_t connections = 0;
    {
        CoreLockGuard lock(g_TaskLock);
        DownTaskInfo* t = g_DownTaskInfo.Find(task);
        if (t == nullptr)
            return;
        const bool recording = IsRecordingCategory(t->Category);
        NumberList& queue = recording ? g_LBTaskQueue : g_TaskQueue;
        // A task already waiting in its queue keeps its one entry.
        if (queue.IndexOf(task) < 0) {
            // The task leaves the error state whether it is queued or started, so the error
            // counter is lowered before that choice.
            if (t->TaskStatus == TASK_STATUS_ERROR) {
                --(recording ? g_LBErrorQuan : g_ErrorTaskQuan);
                errorCleared = true;
            }
            // With a limit of 5, a fifth running task still starts and a sixth is queued.
            if (g_RunningTaskQuan >= EffectiveMaxDownTaskQuan()) {
                t->TaskStatus = TASK_STATUS_QUEUED;
                queue.Add(task);
                ++(recording ? g_LBQueuedQuan : g_QueuedTaskQuan);
            } else {
                startNow = true;
                connections = t->ZibsQuan;
                t->TimeElapsed = 0;
                // Read before the counter goes up below; afterwards it could not be 0 for an
                // ordinary task.
                showRunning = g_RunningTaskQuan == 0;
                // Recordings are counted where their closings count them down.
                if (recording) {
                    ++g_LBRunningQuan;
                    g_LBRunningTasks.Add(task);
                } else {
                    ++g_RunningTaskQuan;
                    g_RunningTasks.Add(task);
                }
                t->TaskStatus = TASK_STATUS_DOWNLOADING;
                // Any bytes already received mean resuming; ApplyTaskEdit zeroes them after a
                // protocol change to force a fresh start.
                startMode = t->RecvTotalBytes != 0 ? START_MODE_RESUME : START_MODE_FRESH;
            }
        }
    }
    if (errorCleared)
        win.RepaintCategoryTree();
    if (startNow) {
        // The old logs go before the connection is started below, so entries of the new run are
        // not wiped.
        if (ClearOldDownLog == 1) {
            for (int32_t c = 1; c <= connections; ++c)
                ClearConnectionLog(task, c);
            // The selected task and connection count from 1, the view's arguments from 0.
            if (g_DetailInfoKind == 2 && g_SelectedTask == task)
                win.ClearConnectionLogView(task - 1, g_SelectedConnection - 1);
        }
        if (showRunning)
            win.ShowFloatWinRunning();
    }
    win.UpdateStatusCounters();
    win.RefreshTaskRow(task, part);
    win.UpdateTaskButtons();
    if (startNow)
        SendStartConnection(task, 0, 1, startMode, 0, 0);
}

// Builds the shared part of the record once, so that testing a long list replaces only a few
// fields for each row.
ListRowFit::ListRowFit(const TaskDialogValues& values)
    : draft_(NewTaskRecord(values, "", "", "", "", "", 0)) {}

bool ListRowFit::operator()(const ListRow& row) {
    // The fields of a list task's record that differ from row to row.
    draft_.Url = row.Url;
    draft_.FileName = TaskFileName(row.Name, row.Url);
    // Built after the URL and name are replaced, as both can be part of the path. Each call sets
    // all four row fields, so nothing of the previous row remains in them.
    draft_.LocalFile = LocalFileOf(draft_);
    draft_.ZipEntryName = plat::Trim(row.ZipEntryName);
    return TaskRecordFits(draft_);
}

// Makes room for all rows at once, fills the slots from the front and cuts off the unused ones.
// With 20 tasks and 5 rows of which 3 fit, slots 21 to 25 are made, 21 to 23 filled, and the
// length goes back to 23. Accepted is the number of rows handed in, Added the number stored.
ListAddResult AddListTasks(const std::vector<ListRow>& rows, const TaskDialogValues& values,
                           const std::function<void(int32_t)>& rowDone) {
    ListAddResult result;
    result.Accepted = static_cast<int32_t>(rows.size());
    if (rows.empty())
        return result;
    bool showRunning = false;
    int32_t first = 0;
    {
        CoreLockGuard lock(g_TaskLock);
        const int32_t old = g_DownTaskInfo.Count();
        // Nothing has been counted yet when the table cannot grow, so there is nothing to undo.
        if (!g_DownTaskInfo.SetLength(old + result.Accepted)) {
            result.RolledBack = true;
            return result;
        }
        first = old + 1;
        g_TaskTotalQuan += result.Accepted;
        const int32_t listOrder = GetMaxTaskOrder() + 1;
        try {
            for (const ListRow& row : rows) {
                // A fresh copy for each row, so one zip member's range does not carry over to the
                // next row.
                TaskDialogValues own = values;
                const std::string entry = plat::Trim(row.ZipEntryName);
                if (!entry.empty()) {
                    // Looks for the archive's own task, under the row's URL with an empty entry
                    // name, because its preview entries tell where the member lies.
                    const int32_t archive = FindTaskByUrl(
                        row.Url, 0, "", values.RangeFlag, static_cast<int32_t>(values.RangeFrom),
                        static_cast<int32_t>(values.RangeTo), values.CategoryKey, NowText());
                    const DownTaskInfo* archiveTask = g_DownTaskInfo.Find(archive);
                    const auto range =
                        archiveTask == nullptr
                            ? std::nullopt
                            : ZipMemberRange(*archiveTask, FindZipPreviewEntry(archive, entry));
                    // Without an archive task or a matching entry the range from the dialog stays
                    // in force.
                    if (range) {
                        own.RangeFrom = range->From;
                        own.RangeTo = range->To;
                    }
                }
                DownTaskInfo record = NewTaskRecord(own, row.Url, TaskFileName(row.Name, row.Url),
                                                    "", "", entry, listOrder + result.Added);
                if (!TaskRecordFits(record))
                    continue;
                // Counted by the rows stored, not by the row's place in the list, so a skipped row
                // leaves no gap in the numbers or the list order.
                const int32_t n = first + result.Added;
                g_DownTaskInfo.Replace(n, std::move(record));
                // The call stands left of the || on purpose: the other way round, once showRunning
                // is true the later tasks would not be queued.
                showRunning =
                    QueueNewTask(n, g_DownTaskInfo.At(n), values.DownloadNow) || showRunning;
                ++result.Added;
            }
        } catch (const std::exception&) {
            // An exception ends the loop, but the rows stored before it are kept.
            result.RolledBack = true;
        }
        // The rows added stay; the slots of the others go.
        if (result.Added < result.Accepted) {
            g_DownTaskInfo.SetLength(old + result.Added);
            // The total was raised for all rows at the start, so the share of the missing ones is
            // taken back.
            g_TaskTotalQuan -= result.Accepted - result.Added;
        }
    }
    WindowServices& win = GetWindowServices();
    if (showRunning)
        win.ShowFloatWinRunning();
    // Runs after the lock is released; rowDone may be empty and gets the 0-based place among the
    // added tasks, not among the rows.
    for (int32_t i = 0; i < result.Added; ++i) {
        win.RefreshTaskRow(first + i, 0);
        win.UpdateStatusCounters();
        if (rowDone)
            rowDone(i);
    }
    win.UpdateTaskButtons();
    win.PostMainMessage(WM_START_QUEUED_TASKS, 0, 0);
    if (result.Added > 0)
        g_TaskDataChanged = 1; // until the save that follows succeeds
    return result;
}

} // namespace kv::dialogs
