// The window services of the task lists and the category tree: rows found,
// added, changed and removed through their handles, on the user-interface
// thread.
#include "platform/ui_queue.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_services.h"
#include "ui/pages/live_broadcast/live_broadcast_page.h"
#include "ui/pages/live_broadcast/live_broadcast_tree_model.h"
#include "ui/tasks/category_commands.h"
#include "ui/tasks/task_list.h"
#include "ui/tasks/task_list_fill.h"

namespace kv::ui {

namespace {

using plat::OnUiThread;

// Runs fn with the list and the row of a handle when both exist.
template <class Fn> void WithRow(TaskListKind kind, TaskRow handle, Fn&& fn) {
    // The handle is looked up and used within one call on the user-interface thread, so the Row
    // pointer never leaves it; callers keep only the handle. Capturing by reference relies on
    // OnUiThread finishing the call before it returns. With no list or no matching row fn is
    // skipped, and the caller's preset result stands.
    OnUiThread([&] {
        TaskList* list = TaskListOf(kind);
        if (list == nullptr)
            return;
        if (TaskList::Row* row = list->Model().FromHandle(handle))
            fn(*list, row);
    });
}

} // namespace

void MainWindowServices::RefreshTaskRow(std::int32_t task, std::uint8_t part) {
    OnUiThread([&] { ui::RefreshTaskRow(task, part); });
}

// Returns the row's handle, or 0 when there is no such list or no row for the task.
TaskRow MainWindowServices::FindTaskRow(TaskListKind kind, std::int32_t task) {
    TaskRow found = 0;
    OnUiThread([&] {
        if (TaskList* list = TaskListOf(kind))
            if (const TaskList::Row* row = list->Model().FindTask(task))
                found = row->Handle;
    });
    return found;
}

// The new row goes under the parent's row and its handle is returned. A parent that is no longer
// found adds nothing and gives 0.
TaskRow MainWindowServices::AddChildTaskRow(TaskListKind kind, TaskRow parent, std::int32_t task) {
    TaskRow added = 0;
    WithRow(kind, parent, [&](TaskList& list, TaskList::Row* row) {
        added = list.Model().AddRow(row, task)->Handle;
    });
    return added;
}

// A result of 0 can mean a missing list, a missing row or a row whose Task is 0; the caller cannot
// tell these apart.
std::int32_t MainWindowServices::TaskOfRow(TaskListKind kind, TaskRow handle) {
    std::int32_t task = 0;
    WithRow(kind, handle, [&](TaskList&, TaskList::Row* row) { task = row->Task; });
    return task;
}

void MainWindowServices::SetTaskOfRow(TaskListKind kind, TaskRow handle, std::int32_t task) {
    WithRow(kind, handle,
            [&](TaskList& list, TaskList::Row* row) { list.Model().SetTask(row, task); });
}

void MainWindowServices::RepaintTaskRow(TaskListKind kind, TaskRow handle) {
    // Cells are computed when painted; the view repaints what it shows.
    WithRow(kind, handle, [](TaskList& list, TaskList::Row*) { list.Repaint(); });
}

void MainWindowServices::ExpandTaskRow(TaskListKind kind, TaskRow handle) {
    WithRow(kind, handle, [](TaskList& list, TaskList::Row* row) { list.SetExpanded(row, true); });
}

void MainWindowServices::DeleteTaskRow(TaskListKind kind, TaskRow handle) {
    WithRow(kind, handle, [](TaskList& list, TaskList::Row* row) { list.Model().RemoveRow(row); });
}

void MainWindowServices::DeleteChildTaskRows(TaskListKind kind, TaskRow handle) {
    WithRow(kind, handle,
            [](TaskList& list, TaskList::Row* row) { list.Model().RemoveChildren(row); });
}

void MainWindowServices::SelectTaskRow(TaskListKind kind, TaskRow handle, bool selected) {
    WithRow(kind, handle,
            [&](TaskList& list, TaskList::Row* row) { list.SelectRow(row, selected); });
}

void MainWindowServices::ClearTaskSelection(TaskListKind kind) {
    // No row is involved, so this checks the list itself instead of going through WithRow.
    OnUiThread([&] {
        if (TaskList* list = TaskListOf(kind))
            list->ClearSelection();
    });
}

void MainWindowServices::FocusTaskRow(TaskListKind kind, TaskRow handle) {
    WithRow(kind, handle, [](TaskList& list, TaskList::Row* row) { list.FocusRow(row); });
}

void MainWindowServices::SelectCategoryNode(const std::string& key) {
    OnUiThread([&] { SelectCategoryKey(window_, key); });
}

void MainWindowServices::AddBroadcastNode(std::int32_t parentId, std::int32_t index) {
    OnUiThread([parentId, index] {
        if (LiveBroadcastPage* page = LiveBroadcastPageOf()) {
            // The node enters the tree data first and Rebuilt follows, so the model announces a
            // tree that already holds it. Without a page neither step runs and the node is not
            // kept for later.
            AddBroadcastNodeUnder(page->Model().Tree(), parentId, index);
            page->Model().Rebuilt();
        }
    });
}

void MainWindowServices::RepaintLiveBroadcastTree() {
    OnUiThread([] {
        if (LiveBroadcastPage* page = LiveBroadcastPageOf())
            page->Repaint();
    });
}

void MainWindowServices::RepaintCategoryTree() {
    // A tree model that does not exist yet makes this a no-op.
    OnUiThread([] {
        if (CategoryTreeModel* model = CategoryModel())
            model->Repaint();
    });
}

void MainWindowServices::UpdateStatusCounters() {
    OnUiThread([] { ui::UpdateStatusCounters(); });
}

} // namespace kv::ui
