// What the task lists do for the user: the column masks, the double click,
// the expand and collapse commands, going to a parent's row, the grid-line
// toggle and the columns dialog; and the installation of both lists and the
// category tree on the main window.
//
// User-interface thread only.
#pragma once

#include <string>

#include "ui/tasks/task_list.h"

namespace kv::ui {

class MainFrame;

// Columns 1 to 13 of the task list from DisplayColumns or
// FinishDisplayColumns by the key (upper-cased); a "!" key shows a
// channel's recordings by LBListDisplayColumns; "LIVESTREAM" leaves them as
// they are.  Column 14 is hidden.
void ApplyTaskColumns(const std::string& upperKey, TaskList& list);
// The recordings list's columns from LBListDisplayColumns.
void ApplyLiveColumns(TaskList& list);

// The double click on the first selected row.
void TaskListDoubleClick(TaskList& list);
void FullExpand(TaskList& list);
void FullCollapse(TaskList& list);
// Every selected row with all the rows below it.
void NodeExpand(TaskList& list);
// Shows the parent task's row of the first selected row.
void GotoParentRow(TaskList& list);
void ToggleGrid(MainFrame& window);
// The columns dialog for the page and key shown.
void OpenColumnsDialog();
// The columns dialog on list `mode` (0 unfinished, 1 finished, 2
// recordings), modal to the main window; after OK the list shows its new
// columns, headings and widths.
void ShowColumnsDialogOn(int mode);

// Sets the models on DorviskTaskVST, LBRecordsVST and the category tree,
// adds the status-bar panels and connects the lists' events and commands.
void InstallTaskLists(MainFrame& window);

} // namespace kv::ui
