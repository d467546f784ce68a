// The closing work of a finished HTTP download, done by the task's last
// connection on its own thread: the output stream is freed, a single zip
// member is completed into an archive of its own and extracted, the partial
// file takes its final name, a playlist is expanded, and a notice and the
// virus scan follow.  The task closing (final status, running list, next
// queued task) stays with the connection thread, which calls this first.
#pragma once

#include <cstdint>
#include <string>

#include "core/core_lock.h"

namespace kv {

// What the ending connection hands over: its numbers (1-based) and its own
// copies of the task's URL and zip entry name, taken when it started.
struct HttpCompletionInput {
    int32_t TaskNo = 0;
    int32_t ZibNo = 0;
    std::string TaskUrl;
    std::string ZipEntryName;
    // 1 when a response header line began with "ICY".
    uint8_t IcyResponse = 0;
    // The run's task lock; the output stream is freed under it when given.
    CoreCriticalSection* TaskLock = nullptr;
};

// The completion of a task whose FinishRate is 100.  True when the finished
// file is in place.  False when it could not be: the data stays in the
// partial file, whose name the task keeps, the task is marked failed
// (TASK_STATUS_ERROR, FinishRate below 100 so that a reload does not show it
// finished, its blocks kept so that a resume completes it again), and no
// notice or scan follows.
bool CompleteHttpDownload(const HttpCompletionInput& input);

// Renames the partial file `partialPath` to the task's LocalFile; when the
// target appeared meanwhile, once more to a unique name beside it.  Logs
// "The download task is ok" or "changing filename fail" on connection 1.
bool GiveTaskFinalName(int32_t task, const std::string& partialPath);

// Extracts the one-entry archive `partialPath` (already completed with its
// directory) into its folder under the member's own last name component, a
// unique one when taken, with the task's zip password; deletes the archive
// and sets FileName and LocalFile.  A name the data file could not hold
// (TaskNamesFit) is logged and not given: the member takes the task's own
// local file.  On failure logs "unzip failed" with the reason on
// `connection` and leaves the archive.
bool ExtractTaskZipEntry(int32_t task, int32_t connection, const std::string& partialPath);

// The virus scan of a finished file: with VirusCheckFiles 1, an existing
// ScanProgram and an extension that IsVirusCheckExtension accepts, starts
// ScanProgram with the file's path as one argument, then the words of
// ScanParameters.  Not waited for.  True when a scanner was started.
bool StartVirusScan(int32_t task);

// The "complete download" notice and the virus scan of a task without
// children (SUBTASK_NONE).
void AnnounceFinishedTask(int32_t task, const std::string& taskUrl,
                          const std::string& zipEntryName);

} // namespace kv
