#include "engine/task_completion.h"

#include <exception>
#include <vector>

#include "core/connection_log.h"
#include "core/data_file.h"
#include "core/settings.h"
#include "core/system_helpers.h"
#include "core/task_creation.h"
#include "core/task_run_lock.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_services.h"
#include "engine/completion_notice.h"
#include "engine/playlist_expansion.h"
#include "engine/zip_entry.h"
#include "i18n/text_table.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"

namespace kv {
namespace {

constexpr const char* kPartialSuffix = ".@@@";
// The stored progress of a task whose data is complete but whose finished
// file could not be made: below 100, so that it loads as not finished.
constexpr int32_t kUnfinishedRate = 99;

DownTaskInfo& TaskOf(int32_t task) {
    DownTaskInfo* info = g_DownTaskInfo.Find(task);
    if (info == nullptr)
        throw std::out_of_range("no task " + std::to_string(task));
    return *info;
}

// The task keeps its data and its finished blocks for another try; a parent
// that counted it finished counts again.
void MarkCompletionFailed(DownTaskInfo& task, int32_t taskNo) {
    int32_t parent = 0;
    {
        CoreLockGuard guard(g_TaskLock);
        task.FinishRate = kUnfinishedRate;
        task.TaskStatus = TASK_STATUS_ERROR;
        parent = task.ParentTaskID;
    }
    if (parent > 0)
        UpdateParentTaskProgress(taskNo);
}

// Other connections compare the tasks' local names under g_TaskLock (a
// renamed download, a new task), so the names change under it too.
void GiveUniqueName(int32_t task) {
    CoreLockGuard guard(g_TaskLock);
    UniqueTaskFileName(task);
}

// A free name in `folder` for `name`: the name itself, else the base name
// with [n] before the extension, n from 1.
std::string FreeNameInFolder(const std::string& folder, const std::string& name) {
    if (!plat::FileExists(folder + name) && !plat::DirectoryExists(folder + name))
        return name;
    const std::string ext = plat::ExtractFileExt(name);
    const std::string base = name.substr(0, name.size() - ext.size());
    constexpr int32_t kMaxNumber = 1000000;
    for (int32_t n = 1; n <= kMaxNumber; ++n) {
        const std::string candidate = base + "[" + std::to_string(n) + "]" + ext;
        if (!plat::FileExists(folder + candidate) && !plat::DirectoryExists(folder + candidate))
            return candidate;
    }
    return {};
}

// ".mp3" for an ICY stream saved under another extension; LocalFile is made
// again from the download folder, the URL folder and the new name.  A name
// the data file could not hold is not given.
void ApplyIcyName(DownTaskInfo& task, int32_t taskNo) {
    if (plat::UpperCase(plat::ExtractFileExt(task.FileName)) == ".MP3")
        return;
    const std::string name = plat::ChangeFileExt(task.FileName, ".mp3");
    const std::string local =
        task.DownToPath + (task.CreateUrlFolder == 1 ? UrlToLocalFolder(task.Url) : "") + name;
    bool fits = false;
    {
        CoreLockGuard guard(g_TaskLock);
        fits = TaskNamesFit(task, name, local);
        if (fits) {
            task.FileName = name;
            g_DownTaskInfo.SetLocalFile(taskNo, local);
        }
    }
    if (!fits) {
        AddConnectionLog(taskNo, 1, LOG_LEVEL_ERROR, TaskKeepsNameLine(local));
        return;
    }
    if (plat::FileExists(task.LocalFile))
        GiveUniqueName(taskNo);
}

void ShowReceivedRows(const DownTaskInfo& task, int32_t taskNo) {
    if (g_DetailInfoKind != 1 || g_SelectedTask != taskNo)
        return;
    WindowServices& windows = GetWindowServices();
    windows.SetTaskBaseInfoText(6, std::to_string(task.RecvTotalBytes));
    windows.SetTaskBaseInfoText(7, std::to_string(static_cast<int64_t>(task.Size) -
                                                  static_cast<int64_t>(task.RecvTotalBytes)));
}

// The archive task of a member downloaded alone marks that member as
// downloaded in its preview list.
void MarkPreviewEntryDownloaded(const DownTaskInfo& task, const HttpCompletionInput& in) {
    const int32_t archive =
        FindTaskByUrl(in.TaskUrl, 0, "", task.DownloadPart, static_cast<int32_t>(task.DownloadFrom),
                      static_cast<int32_t>(task.DownloadTo), task.Category, task.TaskDate);
    if (archive <= 0)
        return;
    const int32_t entry = FindZipPreviewEntry(archive, in.ZipEntryName);
    if (entry <= 0)
        return;
    CoreLockGuard guard(g_TaskLock);
    DownTaskInfo* info = g_DownTaskInfo.Find(archive);
    if (info != nullptr && entry <= static_cast<int32_t>(info->ZipEntries.size()))
        info->ZipEntries[static_cast<size_t>(entry - 1)].State = ZIP_ENTRY_DOWNLOADED;
}

void LogUnzipFailed(int32_t task, int32_t connection, const std::string& reason) {
    AddConnectionLog(task, connection, LOG_LEVEL_ERROR, "unzip failed: " + reason);
}

} // namespace

bool GiveTaskFinalName(int32_t task, const std::string& partialPath) {
    DownTaskInfo& info = TaskOf(task);
    bool renamed = plat::RenameFile(partialPath, info.LocalFile);
    if (!renamed && plat::FileExists(partialPath) && plat::FileExists(info.LocalFile)) {
        // The target appeared after the name was chosen.
        GiveUniqueName(task);
        renamed = plat::RenameFile(partialPath, info.LocalFile);
    }
    if (renamed)
        AddConnectionLog(task, 1, LOG_LEVEL_SUCCESS, Text(TextId::g_String1_9));
    else
        AddConnectionLog(task, 1, LOG_LEVEL_ERROR, Text(TextId::g_String1_8));
    return renamed;
}

bool ExtractTaskZipEntry(int32_t task, int32_t connection, const std::string& partialPath) {
    DownTaskInfo& info = TaskOf(task);
    const int64_t needed = info.DownloadTo - info.DownloadFrom;
    if (needed >= GetDiskFreeBytes(info.DownToPath)) {
        AddConnectionLog(task, connection, LOG_LEVEL_ERROR,
                         "Disp space is not enough, unzip failed");
        return false;
    }
    std::vector<ZipDirectoryEntry> entries;
    std::string error;
    if (!ReadZipDirectory(partialPath, entries, error) || entries.empty()) {
        LogUnzipFailed(task, connection,
                       entries.empty() && error.empty() ? "empty archive" : error);
        return false;
    }
    const ZipDirectoryEntry& entry = entries.front();
    const std::string name = SafeMemberFileName(entry.FileName);
    if (name.empty()) {
        LogUnzipFailed(task, connection, "the entry has no usable file name");
        return false;
    }
    const std::string folder = plat::ExtractFilePath(partialPath);
    // Written under a name of its own first, so that no existing file is
    // touched and a failure leaves nothing behind.
    const std::string scratch = partialPath + ".unzip";
    plat::DeleteFile(scratch);
    if (!ExtractZipEntry(partialPath, entry, info.ZipPassword, scratch, error)) {
        LogUnzipFailed(task, connection, error);
        return false;
    }
    std::string target;
    bool placed = false;
    for (int attempt = 0; attempt < 2 && !placed; ++attempt) {
        const std::string free = FreeNameInFolder(folder, name);
        target = folder + (free.empty() ? name : free);
        bool fits = true;
        if (!free.empty()) {
            CoreLockGuard guard(g_TaskLock);
            fits = TaskNamesFit(info, free, target, false);
        }
        if (!fits) {
            // A name the data file could not hold is not given: the member
            // takes the name the task has.
            AddConnectionLog(task, connection, LOG_LEVEL_ERROR, TaskKeepsNameLine(target));
            target = info.LocalFile;
            placed = !plat::FileExists(target) && plat::RenameFile(scratch, target);
            break;
        }
        placed = !free.empty() && plat::RenameFile(scratch, target);
    }
    if (!placed) {
        plat::DeleteFile(scratch);
        LogUnzipFailed(task, connection, "cannot create " + target);
        return false;
    }
    plat::DeleteFile(partialPath);
    CoreLockGuard guard(g_TaskLock);
    info.FileName = plat::ExtractFileName(target);
    g_DownTaskInfo.SetLocalFile(task, target);
    return true;
}

bool StartVirusScan(int32_t task) {
    const DownTaskInfo& info = TaskOf(task);
    const std::string scanner = ScanProgram;
    if (VirusCheckFiles != 1 || scanner.empty() || !plat::FileExists(scanner) ||
        !IsVirusCheckExtension(plat::ExtractFileExt(info.FileName)))
        return false;
    std::vector<std::string> argv{scanner, plat::ToPosixPath(info.LocalFile)};
    for (std::string& p : plat::SplitParameters(ScanParameters))
        argv.push_back(std::move(p));
    std::string error;
    if (!plat::StartProcess(argv, &error)) {
        AddConnectionLog(task, 1, LOG_LEVEL_ERROR, "Virus scanner not started: " + error);
        return false;
    }
    return true;
}

void AnnounceFinishedTask(int32_t task, const std::string& taskUrl,
                          const std::string& zipEntryName) {
    const DownTaskInfo& info = TaskOf(task);
    if (info.SubTaskType != SUBTASK_NONE)
        return;
    AddCompletionNotice(taskUrl, zipEntryName, info.Category);
    StartVirusScan(task);
}

bool CompleteHttpDownload(const HttpCompletionInput& in) {
    DownTaskInfo& task = TaskOf(in.TaskNo);
    try {
        UnderRunLock(in.TaskLock, [&] { task.FileStream.reset(); });
    } catch (const std::exception&) {
        // Closing the output file may fail; the closing work goes on.
    }

    const bool zipEntry = !in.ZipEntryName.empty();
    int64_t downloadedLength = -1;
    if (zipEntry) {
        std::string error;
        if (!AppendZipEntryDirectory(task.LocalFile + kPartialSuffix, in.ZipEntryName,
                                     downloadedLength, error)) {
            LogUnzipFailed(in.TaskNo, in.ZibNo, error);
            MarkCompletionFailed(task, in.TaskNo);
            return false;
        }
        MarkPreviewEntryDownloaded(task, in);
    }

    if (g_DetailInfoKind == 0 && SimpleDisplay == 0)
        GetWindowServices().RepaintBlockMap();
    ShowReceivedRows(task, in.TaskNo);

    const std::string partial = task.LocalFile + kPartialSuffix;
    // The names the partial file lies under; a failure gives them back, so
    // that a resume finds its data.
    const std::string partialFileName = task.FileName;
    const std::string partialLocalFile = task.LocalFile;
    if (plat::FileExists(task.LocalFile))
        GiveUniqueName(in.TaskNo);
    bool placed = false;
    if (!zipEntry) {
        if (in.IcyResponse == 1)
            ApplyIcyName(task, in.TaskNo);
        placed = GiveTaskFinalName(in.TaskNo, partial);
    } else {
        placed = ExtractTaskZipEntry(in.TaskNo, in.ZibNo, partial);
        if (!placed && downloadedLength >= 0) {
            // Back to the downloaded bytes, ready for another try.
            if (auto file = plat::TFileStream::TryOpen(partial, plat::FileMode::OpenReadWrite))
                file->SetSize(downloadedLength);
        }
    }
    if (!placed) {
        {
            CoreLockGuard guard(g_TaskLock);
            task.FileName = partialFileName;
            g_DownTaskInfo.SetLocalFile(in.TaskNo, partialLocalFile);
        }
        MarkCompletionFailed(task, in.TaskNo);
        return false;
    }

    UnderRunLock(in.TaskLock, [&] { task.RangeCount = 0; });
    {
        // New tasks take their order after the highest, under g_TaskLock.
        CoreLockGuard guard(g_TaskLock);
        task.ListOrder = 0;
    }
    AfterTaskFinishedHook();

    ExpandPlaylistTask(in.TaskNo, in.TaskUrl, in.ZibNo);
    AnnounceFinishedTask(in.TaskNo, in.TaskUrl, in.ZipEntryName);
    return true;
}

} // namespace kv
