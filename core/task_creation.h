// Task creation, lookup and tree upkeep: every way of adding a download or a
// recording outside the add-task dialog goes through AddDownTask.  Task
// numbers are 1-based.  AddDownTask, AddSplitPartTask and
// UpdateParentTaskProgress may run on connection threads; they change the
// table, queues and counters under g_TaskLock and reach the windows only
// after releasing it.  Everything else runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/window_services.h"

namespace kv {

// Whether a URL, as task creation trims it, still holds a control character
// (below 0x20, or 0x7F).  Such a URL is never made a task: it would reach
// request lines and FTP commands.
bool UrlHasControlChars(const std::string& trimmedUrl);

// The refusal of a task whose record the data file could not hold: its URL
// or local file name is too long.
std::string TaskTooLongRefusal(const std::string& urlOrName);
// Reports that refusal through the window services, which show it in a
// message box when asked on the user-interface thread.  Every maker of a
// task record reports it so when TaskRecordFits says no, and adds nothing.
// Never called under g_TaskLock.
void ReportTaskTooLong(const std::string& urlOrName);
// The connection-log line of a rename that TaskNamesFit refused.
std::string TaskKeepsNameLine(const std::string& refusedLocalFile);

// Creates a task for `url` (or reuses a removed one, or re-parents an
// existing top-level one) and queues it when `startNow` is not 0 or
// RButDefaultDown is 1.  A key beginning with "!" makes a recording of the
// live-broadcast entry whose ID follows.  queuePos 0 appends to the queue,
// n >= 1 inserts before position n (1 = front).  False: nothing was added
// (an unknown recording key, a duplicate that already has a parent, or a
// URL refused for its control characters or for a record the data file
// could not hold, which is reported through the window services).
bool AddDownTask(const std::string& url, const std::string& key, const std::string& comment,
                 int32_t parent, uint8_t noSave, int32_t queuePos, int32_t recordDataSize,
                 int32_t recordTimeLength, uint8_t startNow, int32_t scheduleEntryNo,
                 uint8_t continueState, uint8_t scheduleStop);

// Creates or reuses part task `partNo` of the Windows-Media recording `task`
// covering packets first..last, and queues it (no queue message).  The part
// is written beside its recording: same folder, the recording's file name
// with "_" and the part number before its extension.
void AddSplitPartTask(int32_t task, uint8_t partNo, int64_t first, int64_t last);

// Clears a task's progress, blocks, stream data and part files before a
// fresh start.  False when a file cannot be deleted (logged on connection 1)
// or for a task number below 1.
bool ResetTaskForRestart(int32_t task);

// Gives the task a numbered local name that is free on disk ("a[1].zip",
// neither the file nor its ".@@@" partial file existing), writes FileName
// and LocalFile and returns the new LocalFile.  A task number below 1 does
// nothing and returns an empty text.
std::string UniqueTaskFileName(int32_t task);

// --- lookups (0 = none) ---------------------------------------------------
int32_t FindTaskByUrl(const std::string& url, uint8_t partNo, const std::string& zipEntryName,
                      uint8_t partialFlag, int32_t first, int32_t last, const std::string& key,
                      const std::string& startTime);
int32_t FindCheckTask(const std::string& url, uint8_t partNo, const std::string& zipEntryName);
int32_t FindTaskWithSameLocalFile(int32_t task);
int32_t NextQueuedTaskForHost(const std::string& host);
// The site-manager entry of a task's host: FindSiteByHost of its URL.
int32_t FindSiteOfTask(int32_t task);
int32_t FindZipPreviewEntry(int32_t task, const std::string& name);
// The highest DownTaskInfo.ListOrder any task was given or loaded with (it
// does not fall when a finished task's order is cleared); called with
// g_TaskLock held.
int32_t GetMaxTaskOrder();
// The task's row in the task list, or in the recordings list for a
// recording; 0 when it has none.
TaskRow FindTaskNode(int32_t task);
// Always 0: a new connection thread always takes a new slot.
int32_t FindFreeThreadSlot();

// --- tree upkeep ------------------------------------------------------------
// Recomputes the progress of the task's parent and of every ancestor.
void UpdateParentTaskProgress(int32_t task);
// Removes (DeleteSubFolderAndFile not 0) or re-parents the children of a
// task being removed.
void DeleteChildTasks(int32_t task);
// mode 1: removes (status 4) the not-running descendants of a task.
void MarkTaskTreeDeleted(int32_t task, int32_t mode);
void RenameChildTasksCategory(int32_t task, const std::string& oldKey, const std::string& newKey);
// Whether the task's ancestor just below the top level is finished.
bool TopLevelBranchFinished(int32_t task);
// Shows the Downloads page and selects the task's row.
void GotoTask(int32_t task);
// Exchanges the tasks of two rows of a list (priority up and down).
void SwapTaskPriority(TaskListKind list, TaskRow row1, TaskRow row2, uint8_t up);
// Rebuilds the child rows under a row, recursively / one level.
void ReAddChildTaskNodes(int32_t parentTask, TaskRow row);
void ReAddChildTaskNodesFlat(int32_t parentTask, TaskRow row);

// Called after a finished task's order number is cleared and after the
// delete and add-task dialogs recount the tasks; nothing to do here yet.
void AfterTaskFinishedHook();
void AfterTaskRecountHook();

} // namespace kv
