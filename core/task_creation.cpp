#include "core/task_creation.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include "core/connection_log.h"
#include "core/data_file.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/numbered_name.h"
#include "core/run_error_count.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_data_saves.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_messages.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace kv {

namespace {

constexpr const char* kClosedRecordLine =
    "Your have closed this URL's record. How to open it, please read the help file.";
constexpr const char* kPartialFileSuffix = ".@@@";

std::string NowText() {
    return plat::FormatDateTime("yyyy-mm-dd hh:mm:ss", plat::Now());
}

bool IsRemoved(const DownTaskInfo& t) {
    return t.TaskStatus == TASK_STATUS_DELETED;
}

TaskListKind ListOf(const DownTaskInfo& t) {
    return IsRecordingCategory(t.Category) ? TaskListKind::Recordings : TaskListKind::Downloads;
}

// The URL with its control characters shown as %XX, for messages.
std::string Printable(const std::string& url) {
    std::string out;
    for (char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// The refusal of a task whose record the data file could not hold.
std::string TooLongText(const std::string& what, const std::string& urlOrName) {
    constexpr size_t kShown = 80;
    return what + Printable(urlOrName.substr(0, kShown)) + (urlOrName.size() > kShown ? "..." : "");
}

constexpr const char* kTooLongRefusal =
    "The URL or the local file name is too long, no task added: ";

// Calls fn for every task (number) whose parent is `parent`, in table order.
void ForEachChild(int32_t parent, const std::function<void(int32_t, DownTaskInfo&)>& fn) {
    const int32_t count = g_DownTaskInfo.Count();
    for (int32_t i = 1; i <= count; ++i) {
        DownTaskInfo& t = g_DownTaskInfo.At(i);
        if (t.ParentTaskID == parent && i != parent)
            fn(i, t);
    }
}

// The depth below which the tree walks stop: a malformed data file may hold
// parent cycles.
int32_t MaxTreeDepth() {
    return g_DownTaskInfo.Count() + 1;
}

// Round-half-to-even of numerator / denominator (denominator > 0).
int32_t RoundHalfEven(int64_t numerator, int64_t denominator) {
    int64_t q = numerator / denominator;
    const int64_t r2 = (numerator % denominator) * 2;
    if (r2 > denominator || (r2 == denominator && (q % 2) != 0))
        ++q;
    return static_cast<int32_t>(q);
}

void ClearProgressForRestart(DownTaskInfo& t) {
    t.Size = 0;
    t.CreatedFileSize = 0;
    t.FinishRate = 0;
    t.RecvTotalBytes = 0;
    t.RecvPackets = 0;
    t.RangeCount = 0;
    for (auto& log : t.ZibDownLogs)
        log.RangeIndex = 0;
    t.TaskDate = NowText();
}

// A task about to be deleted for good leaves its queue and the counters
// that counted it (queued, failed, scheduled, in the recycle bin).
void ForgetCountedState(int32_t number, const DownTaskInfo& t) {
    CoreLockGuard lock(g_TaskLock);
    const bool inBin = plat::UpperCase(t.Category) == kDeletedCategory;
    const bool recording = IsRecordingCategory(inBin ? t.OldCategory : t.Category);
    if (t.TaskStatus == TASK_STATUS_QUEUED || t.TaskStatus == TASK_STATUS_QUEUED_NEW) {
        NumberList& queue = IsRecordingCategory(t.Category) ? g_LBTaskQueue : g_TaskQueue;
        if (queue.Remove(number))
            --(IsRecordingCategory(t.Category) ? g_LBQueuedQuan : g_QueuedTaskQuan);
    }
    if (inBin) {
        --(recording ? g_LBRecycledQuan : g_RecycledTaskQuan);
        return;
    }
    if (t.TaskStatus == TASK_STATUS_ERROR)
        --(recording ? g_LBErrorQuan : g_ErrorTaskQuan);
    if (!t.PlanDownTime.empty())
        --(recording ? g_LBScheduledQuan : g_ScheduledTaskQuan);
}

void MarkTreeDeleted(int32_t task, int32_t depth) {
    if (depth > MaxTreeDepth())
        return;
    ForEachChild(task, [depth](int32_t child, DownTaskInfo& t) {
        if (IsRemoved(t) || IsRunningStatus(t.TaskStatus))
            return;
        ForgetCountedState(child, t);
        t.TaskStatus = TASK_STATUS_DELETED;
        ClearProgressForRestart(t);
        t.RedirectUrl.clear();
        t.PlanDownTime.clear();
        if (t.SubTaskType != SUBTASK_NONE)
            MarkTreeDeleted(child, depth + 1);
    });
}

void DeleteChildren(int32_t task, int32_t newParent, int32_t depth) {
    if (depth > MaxTreeDepth())
        return;
    ForEachChild(task, [newParent, depth](int32_t child, DownTaskInfo& t) {
        if (IsRemoved(t))
            return;
        if (DeleteSubFolderAndFile != 0) {
            t.TaskStatus = TASK_STATUS_DELETED;
            if (IsRecordingCategory(t.Category))
                --g_LBRecycledQuan;
            else
                --g_RecycledTaskQuan;
        } else {
            t.ParentTaskID = newParent;
        }
        if (t.SubTaskType == SUBTASK_CHILDREN)
            DeleteChildren(child, newParent, depth + 1);
    });
}

void RenameCategory(int32_t task, const std::string& oldKey, const std::string& newKey,
                    int32_t depth) {
    DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (t == nullptr || depth > MaxTreeDepth() || t->Category != oldKey)
        return;
    t->Category = newKey;
    if (t->SubTaskType == SUBTASK_NONE)
        return;
    ForEachChild(task, [&](int32_t child, DownTaskInfo& c) {
        if (!IsRemoved(c))
            RenameCategory(child, oldKey, newKey, depth + 1);
    });
}

void AddChildRows(int32_t parentTask, TaskRow row, bool recursive, int32_t depth) {
    const DownTaskInfo* parent = g_DownTaskInfo.Find(parentTask);
    if (parent == nullptr || depth > MaxTreeDepth())
        return;
    const TaskListKind list = ListOf(*parent);
    WindowServices& win = GetWindowServices();
    ForEachChild(parentTask, [&](int32_t child, DownTaskInfo& t) {
        if (IsRemoved(t) || t.Category == kDeletedCategory || t.CheckTask == 1)
            return;
        const TaskRow childRow = win.AddChildTaskRow(list, row, child);
        if (recursive && t.SubTaskType == SUBTASK_CHILDREN)
            AddChildRows(child, childRow, true, depth + 1);
    });
}

void RebuildChildRows(int32_t task, TaskRow row) {
    const DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (t == nullptr)
        return;
    if (t->SubTaskType == SUBTASK_CHILDREN)
        ReAddChildTaskNodes(task, row);
    else if (t->SubTaskType == SUBTASK_PARTS)
        ReAddChildTaskNodesFlat(task, row);
}

// The fields of a new task's record that follow from its URL, its key, its
// parent (or recording entry) and the settings: where it is saved, its
// memo, its login and its number of connections.  The URL and the local
// file are written to the record itself; the caller indexes them.
void FillNewTaskPlace(DownTaskInfo& t, const std::string& url, const std::string& key,
                      const std::string& comment, const DownTaskInfo* parentInfo,
                      const TLiveBroadcaseInfo* entry) {
    t.Url = url;
    t.ZibsQuan = parentInfo != nullptr ? parentInfo->ZibsQuan
                 : entry != nullptr    ? LBDefaultThreads.load()
                                       : DefaultZibsQuan.load();
    if (t.ZibsQuan < 1)
        t.ZibsQuan = 1;
    if (entry != nullptr) {
        t.Category = key;
        // The entry's file name may come from an imported pack: it is
        // kept to one file inside the save folder.
        const std::string own = StripInvalidFileNameChars(entry->SaveLocalFile);
        t.FileName =
            own.empty() || own == "." || own == ".." ? StreamFileNameFromUrl(entry->Location) : own;
        // A channel saved without a folder records where an entry loaded
        // without one would: into the default download folder.
        t.DownToPath =
            plat::Trim(entry->SaveFolder).empty() ? DefaultDownToPath.Get() : entry->SaveFolder;
        t.CreateUrlFolder = 1;
        t.MmsHttpStream = entry->MmsHttpStream;
        t.MmsRTSPStream = entry->MmsRTSPStream;
    } else {
        t.Category = DefaultCategoryTree;
        t.FileName = LocalFileNameFromUrl(url);
        t.DownToPath = DefaultDownToPath;
        t.CreateUrlFolder = CreatelocalfolderrefertoURL == 1 ? 1 : 0;
        t.MmsHttpStream = 0;
    }
    t.LocalFile = t.DownToPath + (t.CreateUrlFolder == 1 ? UrlToLocalFolder(url) : "") + t.FileName;
    t.Memo = comment;
    const DownTaskInfo* login = parentInfo;
    t.Authentication = login != nullptr ? login->Authentication : Defaultauthentication.load();
    t.AuthName = login != nullptr ? login->AuthName.str() : DefaultAuthName.Get();
    t.AuthPassword = login != nullptr ? login->AuthPassword.str() : DefaultAuthPassword.Get();
}

} // namespace

std::string TaskTooLongRefusal(const std::string& urlOrName) {
    return TooLongText(kTooLongRefusal, urlOrName);
}

void ReportTaskTooLong(const std::string& urlOrName) {
    GetWindowServices().ReportRefusal(TaskTooLongRefusal(urlOrName));
}

std::string TaskKeepsNameLine(const std::string& refusedLocalFile) {
    return TooLongText("The local file name is too long, the task keeps its name: ",
                       refusedLocalFile);
}

bool UrlHasControlChars(const std::string& trimmedUrl) {
    for (char c : trimmedUrl) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F)
            return true;
    }
    return false;
}

bool AddDownTask(const std::string& url, const std::string& key, const std::string& comment,
                 int32_t parent, uint8_t noSave, int32_t queuePos, int32_t recordDataSize,
                 int32_t recordTimeLength, uint8_t startNow, int32_t scheduleEntryNo,
                 uint8_t continueState, uint8_t scheduleStop) {
    const std::string trimmed = plat::Trim(url);
    if (UrlHasControlChars(trimmed)) {
        GetWindowServices().ReportRefusal("The URL holds control characters, no task added: " +
                                          Printable(trimmed));
        return false;
    }
    const bool recording = IsRecordingCategory(key);

    // Window work is done after g_TaskLock is released.
    bool showRunning = false;
    uint32_t message = 0;
    int32_t closedRecordTask = 0;
    {
        std::unique_lock<CoreCriticalSection> lock(g_TaskLock);
        int32_t lbIndex = 0;
        if (recording) {
            int32_t id = 0;
            if (!plat::TryStrToInt(key.substr(1), id) || (lbIndex = FindBroadcastByID(id)) == 0)
                return false;
        }
        const DownTaskInfo* parentInfo = parent >= 1 ? g_DownTaskInfo.Find(parent) : nullptr;
        const TLiveBroadcaseInfo* entry = recording ? &g_LiveBroadcastInfo.At(lbIndex) : nullptr;
        // A record the data file cannot hold is never made.
        DownTaskInfo draft;
        FillNewTaskPlace(draft, trimmed, key, comment, parentInfo, entry);
        if (!TaskRecordFits(draft)) {
            lock.unlock();
            ReportTaskTooLong(trimmed);
            return false;
        }

        int32_t n = 0;
        if (!recording) {
            for (int32_t i : g_DownTaskInfo.TasksWithUrl(url)) {
                DownTaskInfo& t = g_DownTaskInfo.At(i);
                if (IsRecordingCategory(t.Category))
                    continue;
                t.OldCategory.clear();
                if (t.TaskStatus != TASK_STATUS_DELETED) {
                    if (t.ParentTaskID != 0)
                        return false;
                    t.ParentTaskID = parent;
                    return true;
                }
                --g_RecycledTaskQuan;
                n = i;
                break;
            }
        }
        const int32_t listOrder = GetMaxTaskOrder() + 1;
        if (n == 0) {
            n = g_DownTaskInfo.AppendNew();
            if (n == 0)
                return false;
            ++g_TaskTotalQuan;
        }

        // Copies of what the new record takes from its parent.
        DownTaskInfo inherited;
        if (parentInfo != nullptr) {
            inherited.UseProxyServer = parentInfo->UseProxyServer;
            inherited.UseMultiProxyServer = parentInfo->UseMultiProxyServer;
        }

        DownTaskInfo& t = g_DownTaskInfo.At(n);
        FillNewTaskPlace(t, trimmed, key, comment, parentInfo, entry);
        g_DownTaskInfo.SetUrl(n, t.Url);
        g_DownTaskInfo.SetLocalFile(n, t.LocalFile);
        t.ProtocolType = GetUrlProtocol(trimmed);
        t.ZibDownLogs.resize(static_cast<size_t>(t.ZibsQuan));
        t.NoSaveFlag = noSave == 1 ? 1 : 0;
        t.RedirectUrl.clear();
        t.RedirectProtocol = -1;
        t.ContinueState = continueState;
        t.Size = 0;
        t.FinishRate = 0;
        t.TaskDate = NowText();
        g_DownTaskInfo.SetListOrder(n, listOrder);
        if (parentInfo != nullptr) {
            t.UseProxyServer = inherited.UseProxyServer;
            t.UseMultiProxyServer = inherited.UseMultiProxyServer;
        } else {
            t.UseProxyServer =
                static_cast<uint8_t>(recording ? LBUseProxyServer : DefaultDownUseProxyServer);
            t.UseMultiProxyServer = static_cast<uint8_t>(
                recording ? LBUseMultiProxyServer : DefaultDownUseMultiProxyServer);
        }
        t.AutoDownloadUrls = AutoDownloadRAMURLs != 0 ? 1 : 0;
        t.RunningZibs = 0;
        t.TaskStatus = TASK_STATUS_STOPPED;
        t.TimeElapsed = 0;
        t.TimeLeft = 0;
        t.Speed = 0;
        t.CreatedFileSize = 0;
        t.RecvTotalBytes = 0;
        t.RecvPackets = 0;
        t.LastTickRecvBytes = 0;
        if (StreamTaskInfo* stream = t.ExistingStream()) {
            stream->MmsPacketCount = 0;
            stream->MmsPacketSize = 0;
            stream->MmsHeaderLength = 0;
        }
        t.PlanDownTime.clear();
        t.Referer.clear();
        t.SaveDataToMultiFiles = 0;
        t.EveryFileSize = 0;
        t.DownloadPart = 0;
        t.DownloadFrom = 0;
        t.DownloadTo = 0;
        t.CanResume = 1;
        t.ScheduleEntryNo = scheduleEntryNo;
        t.ScheduleStop = scheduleStop;
        t.ParentTaskID = parentInfo != nullptr ? parent : 0;
        t.SubTaskID = 0;
        t.SubTaskType = SUBTASK_NONE;
        t.ZipEntryName.clear();
        t.ZipPassword.clear();
        t.RangeCount = 0;
        t.ZibDownRanges.clear();
        t.RecordDataSize = recordDataSize;
        t.RecordTimeLength = recordTimeLength;
        if (recording)
            g_LiveBroadcastInfo.At(lbIndex).State = LB_STATE_QUEUED;

        if (startNow != 0 || RButDefaultDown == 1) {
            bool closed = false;
            if (recording) {
                for (const auto& alt : g_LiveBroadcastInfo.At(lbIndex).MultiUrls)
                    if (alt.Record == 0 && plat::SameText(alt.Url, t.Url))
                        closed = true;
            }
            if (closed) {
                closedRecordTask = n;
            } else {
                showRunning = g_RunningTaskQuan == 0 && g_LBRunningQuan == 0;
                t.TaskStatus = TASK_STATUS_QUEUED_NEW;
                NumberList& queue = recording ? g_LBTaskQueue : g_TaskQueue;
                if (queuePos <= 0)
                    queue.Add(n);
                else
                    queue.Insert(queuePos - 1, std::to_string(n));
                if (recording) {
                    ++g_LBQueuedQuan;
                    message = WM_START_QUEUED_RECORDING;
                } else {
                    ++g_QueuedTaskQuan;
                    message = WM_START_QUEUED_TASKS;
                }
            }
        }
    }

    WindowServices& win = GetWindowServices();
    if (closedRecordTask != 0)
        AddConnectionLog(closedRecordTask, 1, LOG_LEVEL_INFO, kClosedRecordLine);
    if (showRunning)
        win.ShowFloatWinRunning();
    if (message != 0)
        win.PostMainMessage(message, 0, 0);
    win.UpdateStatusCounters();
    // A kill must not lose the record of a task that has begun its file.
    if (noSave != 1)
        SaveTaskChange();
    return true;
}

void AddSplitPartTask(int32_t task, uint8_t partNo, int64_t first, int64_t last) {
    int32_t n = 0;
    {
        std::unique_lock<CoreCriticalSection> lock(g_TaskLock);
        const DownTaskInfo* parentInfo = g_DownTaskInfo.Find(task);
        if (parentInfo == nullptr)
            return;
        const DownTaskInfo parent = *parentInfo; // a stable copy while the table grows
        // The part lies beside its recording, never at an empty path.
        std::string folder = plat::ExtractFilePath(parent.LocalFile);
        std::string name = plat::ExtractFileName(parent.LocalFile);
        if (name.empty()) {
            folder = parent.DownToPath;
            name = StreamFileNameFromUrl(parent.Url);
        }
        const std::string ext = plat::ExtractFileExt(name);
        const std::string partName =
            name.substr(0, name.size() - ext.size()) + "_" + std::to_string(partNo) + ext;
        // A part whose record the data file could not hold is not made.
        DownTaskInfo draft = parent;
        draft.FileName = partName;
        draft.LocalFile = folder + partName;
        draft.Memo.clear();
        draft.RangeCount = 0;
        draft.ZibDownRanges.clear();
        if (!TaskRecordFits(draft)) {
            lock.unlock();
            ReportTaskTooLong(draft.LocalFile);
            return;
        }
        for (int32_t i : g_DownTaskInfo.TasksWithUrl(parent.Url)) {
            const DownTaskInfo& t = g_DownTaskInfo.At(i);
            if (t.SubTaskID != 0 && t.ParentTaskID == task && t.Url == parent.Url &&
                t.SubTaskID == partNo && !IsRecordingCategory(t.Category)) {
                if (t.TaskStatus == TASK_STATUS_DELETED)
                    n = i;
                break;
            }
        }
        const int32_t listOrder = GetMaxTaskOrder() + 1;
        if (n == 0) {
            n = g_DownTaskInfo.AppendNew();
            if (n == 0)
                return;
            ++g_TaskTotalQuan;
        }
        DownTaskInfo& t = g_DownTaskInfo.At(n);
        g_DownTaskInfo.SetUrl(n, parent.Url);
        t.ZibsQuan = parent.ZibsQuan < 1 ? 1 : parent.ZibsQuan;
        t.ZibDownLogs.resize(static_cast<size_t>(t.ZibsQuan));
        t.Category = parent.Category;
        t.Authentication = parent.Authentication;
        t.AuthName = parent.AuthName;
        t.AuthPassword = parent.AuthPassword;
        t.Referer = parent.Referer;
        t.EditStream().MmsHeaderLength = parent.Stream().MmsHeaderLength;
        t.ProtocolType = GetUrlProtocol(t.Url);
        t.RedirectUrl.clear();
        t.RedirectProtocol = GetUrlProtocol(parent.RedirectUrl);
        const auto packets = static_cast<uint32_t>(last - first + 1);
        t.Size = static_cast<uint32_t>(parent.Stream().MmsHeaderLength) +
                 static_cast<uint32_t>(parent.Stream().MmsPacketSize) * packets;
        t.DownloadPart = 1;
        t.DownloadFrom = first;
        t.DownloadTo = last;
        t.ParentTaskID = task;
        t.SubTaskID = partNo;
        t.CanResume = 1;
        g_DownTaskInfo.SetListOrder(n, listOrder);
        t.TaskDate = NowText();
        t.Memo.clear();
        t.PlanDownTime.clear();
        t.DownToPath = parent.DownToPath;
        t.CreateUrlFolder = 0;
        t.FileName = partName;
        g_DownTaskInfo.SetLocalFile(n, folder + t.FileName);
        t.FinishRate = 0;
        t.CreatedFileSize = 0;
        t.RecvTotalBytes = 0;
        t.RecvDuration = 0;
        t.RecvPackets = 0;
        t.EditStream().MmsPacketCount = 0;
        t.EditStream().MmsPacketSize = 0;
        t.ZibDownRanges.clear();
        t.RangeCount = 0;
        for (auto& log : t.ZibDownLogs)
            log.RangeIndex = 0;
        t.TaskStatus = TASK_STATUS_QUEUED_NEW;
        if (IsRecordingCategory(t.Category)) {
            g_LBTaskQueue.Add(n);
            ++g_LBQueuedQuan;
        } else {
            g_TaskQueue.Add(n);
            ++g_QueuedTaskQuan;
        }
    }
    WindowServices& win = GetWindowServices();
    if (const TaskRow parentRow = FindTaskNode(task)) {
        const TaskListKind list = ListOf(g_DownTaskInfo.At(task));
        const TaskRow row = win.AddChildTaskRow(list, parentRow, n);
        win.RepaintTaskRow(list, row);
    }
    win.UpdateStatusCounters();
    win.RefreshTaskRow(n, 0);
}

bool ResetTaskForRestart(int32_t task) {
    DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (task < 1 || t == nullptr)
        return false;
    if (t->SubTaskType != SUBTASK_NONE)
        MarkTaskTreeDeleted(task, 1);
    for (int32_t guard = 0; guard < g_DownTaskInfo.Count() && FindTaskWithSameLocalFile(task) != 0;
         ++guard)
        UniqueTaskFileName(task);

    {
        CoreLockGuard lock(g_TaskLock); // the data file save reads these meanwhile
        t->RedirectUrl.clear();
        t->Cookie.clear();
        t->SubTaskType = SUBTASK_NONE;
        t->Size = 0;
        t->Duration = 0;
        t->RecvTotalBytes = 0;
        t->RecvDuration = 0;
        t->LiveStream = 0;
        if (StreamTaskInfo* stream = t->ExistingStream()) {
            stream->StreamChangeCount = 0;
            stream->MmshHeaderFetched = 0;
            stream->MmsHeaderLength = 0;
            stream->MmsPacketCount = 0;
            stream->MmsPacketSize = 0;
            stream->MultiStreams.clear();
            stream->MultiStreamCount = 0;
            stream->StreamCount = 0;
            stream->PacketLengths.clear();
            stream->PacketLengthCount = 0;
        }
        t->ZibDownRanges.clear();
        t->RangeCount = 0;
        for (auto& log : t->ZibDownLogs)
            log.RangeIndex = 0;
    }

    auto deleteIfPresent = [](const std::string& path) {
        return !plat::FileExists(path) || plat::DeleteFile(path);
    };
    deleteIfPresent(t->LocalFile + ".rii");
    for (const auto& segment : t->Stream().RtspLocalFiles) {
        deleteIfPresent(t->LocalFile + kPartialFileSuffix + std::to_string(segment.FileID));
        deleteIfPresent(t->LocalFile + ".rdi" + std::to_string(segment.FileID));
    }
    {
        CoreLockGuard lock(g_TaskLock); // the data file save reads these meanwhile
        if (StreamTaskInfo* stream = t->ExistingStream()) {
            stream->LocalFilesCount = 0;
            stream->ActiveLocalFilesCount = 0;
            stream->RtspLocalFiles.clear();
        }
        if (plat::StartsText("RTSP", t->Url) || plat::StartsText("PNM", t->Url)) {
            t->EditStream().RtspStreams.assign(4, RtspStreamInfo{});
            t->EditStream().StreamCount = 0;
        }
    }

    bool deleted = true;
    if (t->FinishRate == 100) {
        deleted = deleteIfPresent(t->LocalFile);
        g_DownTaskInfo.SetListOrder(task, GetMaxTaskOrder() + 1);
    } else {
        deleted = deleteIfPresent(t->LocalFile + kPartialFileSuffix);
    }
    if (!deleted) {
        AddConnectionLog(task, 1, LOG_LEVEL_ERROR, t->Url + " " + Text(TextId::g_String1_17));
        return false;
    }
    {
        CoreLockGuard lock(g_TaskLock);
        ClearProgressForRestart(*t);
    }
    if (const TaskRow row = FindTaskNode(task))
        GetWindowServices().RepaintTaskRow(ListOf(*t), row);
    UpdateParentTaskProgress(task);
    return true;
}

std::string UniqueTaskFileName(int32_t task) {
    DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (task < 1 || t == nullptr)
        return {};
    // Other connections compare local names under g_TaskLock.
    std::string local;
    {
        CoreLockGuard lock(g_TaskLock);
        local = t->LocalFile;
    }
    // A name numbered once gets another number in place of its own, never a
    // second one; the numbers the table's names carry already are passed
    // over without a look at the disk.
    const NumberedName name = SplitNumberedName(local);
    constexpr int32_t kMaxNumber = 1000000;
    const int32_t first = g_DownTaskInfo.HighestNameNumber(name.Unnumbered()) + 1;
    for (int32_t n = std::max(first, 1); n <= kMaxNumber; ++n) {
        const std::string candidate = name.WithNumber(n);
        if (plat::FileExists(candidate) || plat::FileExists(candidate + kPartialFileSuffix))
            continue;
        std::unique_lock<CoreCriticalSection> lock(g_TaskLock);
        // A name the data file could not hold is not given; the task keeps
        // the one it has.
        if (!TaskNamesFit(*t, plat::ExtractFileName(candidate), candidate, false)) {
            lock.unlock();
            AddConnectionLog(task, 1, LOG_LEVEL_ERROR, TaskKeepsNameLine(candidate));
            return local;
        }
        t->FileName = plat::ExtractFileName(candidate);
        g_DownTaskInfo.SetLocalFile(task, candidate);
        return candidate;
    }
    return local;
}

int32_t FindTaskByUrl(const std::string& url, uint8_t partNo, const std::string& zipEntryName,
                      uint8_t partialFlag, int32_t /*first*/, int32_t /*last*/,
                      const std::string& key, const std::string& startTime) {
    if (url.empty() || key.empty())
        return 0;
    const bool recordings = IsRecordingCategory(key);
    if (!recordings && partialFlag != 0)
        return 0; // a byte-range download is never a duplicate
    for (int32_t i : g_DownTaskInfo.TasksWithUrl(url)) {
        const DownTaskInfo& t = g_DownTaskInfo.At(i);
        if (IsRecordingCategory(t.Category) != recordings || IsRemoved(t) || t.CheckTask == 1)
            continue;
        if (t.ZipEntryName.size() != zipEntryName.size() ||
            !plat::SameText(t.ZipEntryName, zipEntryName) || t.SubTaskID != partNo)
            continue;
        if (recordings && !plat::SameText(t.TaskDate, startTime.substr(0, t.TaskDate.size())))
            continue;
        return i;
    }
    return 0;
}

int32_t FindCheckTask(const std::string& url, uint8_t partNo, const std::string& zipEntryName) {
    for (int32_t i : g_DownTaskInfo.TasksWithUrl(url)) {
        const DownTaskInfo& t = g_DownTaskInfo.At(i);
        if (t.CheckTask == 1 && t.Url == url && t.SubTaskID == partNo &&
            t.ZipEntryName == zipEntryName)
            return i;
    }
    return 0;
}

int32_t FindTaskWithSameLocalFile(int32_t task) {
    CoreLockGuard lock(g_TaskLock); // running connections change task states
    const DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (t == nullptr || plat::Trim(t->LocalFile).empty() || t->LocalFile.back() == '\\')
        return 0;
    for (int32_t i : g_DownTaskInfo.TasksWithLocalFile(t->LocalFile))
        if (i != task && !IsRemoved(g_DownTaskInfo.At(i)))
            return i;
    return 0;
}

int32_t NextQueuedTaskForHost(const std::string& host) {
    CoreLockGuard lock(g_TaskLock); // running connections change task states
    int32_t best = 0;
    int32_t bestOrder = 0;
    const int32_t count = g_DownTaskInfo.Count();
    for (int32_t i = 1; i <= count; ++i) {
        const DownTaskInfo& t = g_DownTaskInfo.At(i);
        if (t.TaskStatus != TASK_STATUS_QUEUED && t.TaskStatus != TASK_STATUS_QUEUED_NEW)
            continue;
        std::string protocol, user, password, taskHost, port, path;
        SplitUrl(t.Url, protocol, user, password, taskHost, port, path);
        if (taskHost != host)
            continue;
        if (best == 0 || t.ListOrder < bestOrder) {
            best = i;
            bestOrder = t.ListOrder;
        }
    }
    return best;
}

int32_t FindSiteOfTask(int32_t task) {
    const DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (task < 1 || t == nullptr)
        return 0;
    return FindSiteByHost(t->Url);
}

int32_t FindZipPreviewEntry(int32_t task, const std::string& name) {
    const DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (t == nullptr)
        return 0;
    const std::string wanted = plat::Trim(name);
    for (size_t i = 0; i < t->ZipEntries.size(); ++i)
        if (plat::SameText(plat::Trim(t->ZipEntries[i].Name), wanted))
            return static_cast<int32_t>(i + 1);
    return 0;
}

int32_t GetMaxTaskOrder() {
    return g_DownTaskInfo.MaxListOrder();
}

TaskRow FindTaskNode(int32_t task) {
    const DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (task < 1 || t == nullptr)
        return 0;
    return GetWindowServices().FindTaskRow(ListOf(*t), task);
}

int32_t FindFreeThreadSlot() {
    return 0;
}

void UpdateParentTaskProgress(int32_t task) {
    WindowServices& win = GetWindowServices();
    int32_t current = task;
    for (int32_t depth = 0; depth <= MaxTreeDepth(); ++depth) {
        const DownTaskInfo* t = g_DownTaskInfo.Find(current);
        if (current == 0 || t == nullptr || t->ParentTaskID == 0)
            return;
        const int32_t p = t->ParentTaskID;
        DownTaskInfo* parent = g_DownTaskInfo.Find(p);
        if (parent == nullptr || p == current)
            return;
        bool finished = false;
        bool topLevel = false;
        bool leftErrors = false;
        {
            // Children ending together update their parent in turn.
            CoreLockGuard lock(g_TaskLock);
            // A parent restarted as a download of its own and queued or
            // running keeps its status and progress: it stands in its queue
            // or running list by them.  A removed parent ends the walk:
            // neither it nor the ancestors above it count the orphans a
            // restart left below it.
            if (IsRemoved(*parent) || parent->TaskStatus == TASK_STATUS_QUEUED ||
                parent->TaskStatus == TASK_STATUS_QUEUED_NEW || IsRunningStatus(parent->TaskStatus))
                return;
            int32_t children = 0;
            int32_t done = 0;
            ForEachChild(p, [&](int32_t, DownTaskInfo& c) {
                if (IsRemoved(c))
                    return;
                ++children;
                if (c.FinishRate == 100)
                    ++done;
            });
            parent->Size = static_cast<uint32_t>(children);
            parent->RecvTotalBytes = static_cast<uint32_t>(done);
            parent->FinishRate = children == 0 ? 100 : RoundHalfEven(int64_t{done} * 100, children);
            if (parent->FinishRate == 100) {
                // A failed parent counted among the errors (outside the bin)
                // leaves that count when it finishes.
                leftErrors = CountedAsError(*parent);
                if (leftErrors)
                    --(IsRecordingCategory(parent->Category) ? g_LBErrorQuan : g_ErrorTaskQuan);
                parent->TaskStatus = TASK_STATUS_FINISHED;
                parent->ListOrder = 0;
            } else if (parent->TaskStatus == TASK_STATUS_FINISHED) {
                parent->TaskStatus = TASK_STATUS_STOPPED;
            }
            finished = parent->FinishRate == 100;
            topLevel = parent->ParentTaskID == 0;
        }
        if (leftErrors) {
            win.UpdateStatusCounters();
            win.RepaintCategoryTree();
        }
        const TaskListKind list = ListOf(*parent);
        const TaskRow row = FindTaskNode(p);
        if (row != 0)
            win.RepaintTaskRow(list, row);
        if (!topLevel) {
            if (finished && g_SelectedTask == p)
                win.ResetDetailPaneForFinishedTask();
            current = p;
            continue;
        }
        const bool showingDownloaded = plat::UpperCase(g_CurrentCategoryKey) == "DOWNLOADED";
        if (row != 0 && finished != showingDownloaded)
            win.DeleteTaskRow(list, row);
        return;
    }
}

void DeleteChildTasks(int32_t task) {
    const DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (t == nullptr)
        return;
    DeleteChildren(task, t->ParentTaskID, 0);
}

void MarkTaskTreeDeleted(int32_t task, int32_t mode) {
    if (mode != 1 || g_DownTaskInfo.Find(task) == nullptr)
        return;
    MarkTreeDeleted(task, 0);
}

void RenameChildTasksCategory(int32_t task, const std::string& oldKey, const std::string& newKey) {
    RenameCategory(task, oldKey, newKey, 0);
}

bool TopLevelBranchFinished(int32_t task) {
    int32_t current = task;
    for (int32_t depth = 0; depth <= MaxTreeDepth(); ++depth) {
        const DownTaskInfo* t = g_DownTaskInfo.Find(current);
        if (t == nullptr || t->ParentTaskID == 0)
            return false;
        const DownTaskInfo* parent = g_DownTaskInfo.Find(t->ParentTaskID);
        if (parent == nullptr)
            return false;
        if (parent->ParentTaskID == 0)
            return t->FinishRate == 100;
        current = t->ParentTaskID;
    }
    return false;
}

void GotoTask(int32_t task) {
    const DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (task < 1 || t == nullptr)
        return;
    WindowServices& win = GetWindowServices();
    if (g_CurrentView != 0) {
        g_CurrentView = 0;
        win.ShowToolbarForView(0);
    }
    std::string category;
    if (t->Category == kDeletedCategory) {
        category = kDeletedCategory;
    } else {
        const bool finished =
            t->ParentTaskID == 0 ? t->FinishRate == 100 : TopLevelBranchFinished(task);
        category = finished ? t->Category : "UNFINISH";
    }
    const bool changed = category != g_CurrentCategoryKey;
    if (changed) {
        win.SelectCategoryNode(category);
        g_CurrentCategoryKey = category;
    }
    const TaskListKind list = ListOf(*t);
    if (!changed)
        win.ClearTaskSelection(list);
    if (const TaskRow row = FindTaskNode(task)) {
        win.SelectTaskRow(list, row, true);
        win.FocusTaskRow(list, row);
    }
}

void SwapTaskPriority(TaskListKind list, TaskRow row1, TaskRow row2, uint8_t up) {
    WindowServices& win = GetWindowServices();
    const int32_t task1 = win.TaskOfRow(list, row1);
    const int32_t task2 = win.TaskOfRow(list, row2);
    DownTaskInfo* t1 = g_DownTaskInfo.Find(task1);
    DownTaskInfo* t2 = g_DownTaskInfo.Find(task2);
    if (t1 == nullptr || t2 == nullptr)
        return;
    win.DeleteChildTaskRows(list, row1);
    win.DeleteChildTaskRows(list, row2);
    // Row 1 now holds task2 and row 2 task1.
    win.SetTaskOfRow(list, row1, task2);
    win.SetTaskOfRow(list, row2, task1);
    std::swap(t1->ListOrder, t2->ListOrder);
    win.RepaintTaskRow(list, row1);
    win.RepaintTaskRow(list, row2);
    win.SelectTaskRow(list, row1, false);
    win.SelectTaskRow(list, row2, true);
    RebuildChildRows(task2, row1);
    RebuildChildRows(task1, row2);

    auto queued = [](const DownTaskInfo& t) {
        return t.TaskStatus == TASK_STATUS_QUEUED || t.TaskStatus == TASK_STATUS_QUEUED_NEW;
    };
    if (!queued(*t1) || !queued(*t2))
        return;
    CoreLockGuard lock(g_TaskLock);
    // With up the task now in row 2 goes just before the one in row 1;
    // otherwise the task now in row 1 goes just before the one in row 2.
    const int32_t moved = up != 0 ? task1 : task2;
    const int32_t before = up != 0 ? task2 : task1;
    if (!g_TaskQueue.Remove(moved))
        return;
    const int32_t at = g_TaskQueue.IndexOf(before);
    g_TaskQueue.Insert(at < 0 ? g_TaskQueue.Count() : at, std::to_string(moved));
}

void ReAddChildTaskNodes(int32_t parentTask, TaskRow row) {
    AddChildRows(parentTask, row, true, 0);
}

void ReAddChildTaskNodesFlat(int32_t parentTask, TaskRow row) {
    AddChildRows(parentTask, row, false, 0);
}

void AfterTaskFinishedHook() {}

void AfterTaskRecountHook() {}

} // namespace kv
