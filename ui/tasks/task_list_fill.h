// Which tasks become rows of a task list for a category key, how child tasks
// hang under their parents, and how one row is added, removed or repainted
// when its task changes state; the task counters of the status bar.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/tasks/task_list.h"

class QLabel;

namespace kv::ui {

// Appends the rows for `upperKey` (the caller emptied the list) and sets the
// header for that key: sort, clicks, and the headings and widths of the
// key's column layout.  One pass over the task table, with an index of
// children built for the fill; each task is listed at most once.
void FillTaskTree(const std::string& upperKey, TaskList& list);

// Adds the children of `parentTask` under `parentRow`, recursively / one
// level; true when a child added directly under the row is active.  A
// fill's index is built by the first call of a fill.
bool AddChildTaskNodes(TaskList& list, int32_t parentTask, TaskList::Row* parentRow);
bool AddChildTaskNodesFlat(TaskList& list, int32_t parentTask, TaskList::Row* parentRow);

// Adds a row for `task` to the list of its kind: under the first row of its
// parent, or at the top level for a task without a parent.
void AddTaskNode(int32_t task);

// Brings the task's row in line with the selected category.
void RefreshTaskRow(int32_t task, uint8_t part);

// Writes the task and broadcast counters into status-bar panels 2 and 3.
void SetStatusCounterPanels(QLabel* tasks, QLabel* broadcasts);
void UpdateStatusCounters();

} // namespace kv::ui
