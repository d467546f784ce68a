// The recycle bin (the category key "DELETED", the previous key kept in
// DownTaskInfo.OldCategory), the order of tasks in the list and the queue,
// the properties of a category node and the download history file.
//
// Like the task commands these act on the task numbers of the selected rows,
// change the queues and counters under g_TaskLock and reach the windows
// after releasing it; recycling and restoring take the rows out of the task
// list in one update per run of adjacent rows and show the progress box
// past half a second.  User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {
struct CategoryNode;
}

namespace kv::ui {

// RkDelTaskClick: in the recycle bin the delete dialog; elsewhere the tasks
// go to the bin (nothing at all when a child or part of one runs).
void DeleteTasks(const std::vector<int32_t>& tasks);
// RkRestoreClick: the tasks of the bin go back to their old categories.
void RestoreTasks(const std::vector<int32_t>& tasks);
// PMClearAllClick: the delete dialog for every row.
void EmptyRecycleBin();

// Priority up and down of the selected rows.
void PriorityUp();
void PriorityDown();

// PMCateInfoClick on a node of the category tree.
void ShowCategoryProperties(const CategoryNode& node);

// The download history file g_InstallDir + "/KestrovaneLog.Html".
std::string DownloadLogPath();
void OpenDownloadLog();
void ClearDownloadLog();

} // namespace kv::ui
