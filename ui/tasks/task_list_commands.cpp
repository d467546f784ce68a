/*
 * Connects the two task lists of the main window to the commands a user gives on them.
 * InstallTaskLists builds both TaskList objects over the window's tree views, then binds signals
 * to the functions above it. A command takes the selected rows, looks up the task record by the
 * row's task number in g_DownTaskInfo, and then changes the list itself or passes the work to
 * TaskCommands(). While g_LBGroupSelected is 1, the double click, expand, collapse and parent
 * commands do nothing. Column masks are picked by the category key and have to be set before
 * LayOutColumns runs.
 */
#include "ui/tasks/task_list_commands.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QTreeView>
#include <algorithm>

#include "core/data_file.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/columns_visible_wiin.h"
#include "ui/frame/grid_lines.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/settings_toggle.h"
#include "ui/openers/modal_dialogs.h"
#include "ui/tasks/category_commands.h"
#include "ui/tasks/task_command_hooks.h"
#include "ui/tasks/task_list_cells.h"
#include "ui/tasks/task_list_fill.h"
#include "ui/tasks/task_list_globals.h"

namespace kv::ui {

namespace {

using Row = TaskList::Row;

void ToggleExpansion(TaskList& list, const Row* row) {
    list.SetExpanded(row, !list.IsExpanded(row));
}

// A finished task's file: opened when it exists; otherwise the user may
// look for it, and the file chosen becomes the task's local file unless the
// data file could not hold the task's record with it.
void OpenFinishedFile(TaskList& list, const Row* row, int32_t task) {
    // A copy, so the path does not depend on the record while a dialog is open.
    const std::string local = g_DownTaskInfo.At(task).LocalFile;
    qtp::DialogServices& dialogs = qtp::Dialogs();
    if (plat::FileExists(local)) {
        dialogs.shell.OpenFile(local);
        return;
    }
    if (dialogs.boxes.Show(Text(TextId::g_String1_42), "", qtp::MsgButtons::YesNo,
                           qtp::MsgIcon::Question) != qtp::MsgResult::Yes)
        return;
    const std::optional<std::string> chosen =
        dialogs.files.OpenFile(Text(TextId::g_String1_43), "", Text(TextId::g_String1_44) + "|*.*");
    if (!chosen || chosen->empty())
        return;
    bool fits = false;
    {
        // Check and store happen under one lock, so no other holder of g_TaskLock can change the
        // names in between. The message boxes wait until it is released.
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        fits = TaskNamesFit(t, t.FileName, *chosen);
        if (fits)
            g_DownTaskInfo.SetLocalFile(task, *chosen);
    }
    if (!fits) {
        ReportTaskTooLong(*chosen);
        return;
    }
    // Cells are computed when painted, so a repaint is enough to show the new file.
    list.Model().RepaintRow(row);
    dialogs.boxes.Show(Text(TextId::g_String1_45) + *chosen, "", qtp::MsgButtons::Ok,
                       qtp::MsgIcon::Information);
}

// Scrolls the one selected row into view while the list is resized.
class ResizeWatch : public QObject {
public:
    // The view is the parent and deletes this object with itself. The list is held by reference
    // and must live as long as resize events can arrive.
    ResizeWatch(TaskList& list) : QObject(list.View()), list_(list) {
        list.View()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Resize)
            return false;
        // The flag is up only during the scroll. Returning false afterwards lets the view handle
        // the resize itself.
        g_ListResizing = 1;
        const std::vector<Row*> selected = list_.SelectedRows();
        if (selected.size() == 1)
            list_.View()->scrollTo(list_.Model().IndexOf(selected.front()));
        g_ListResizing = 0;
        return false;
    }

private:
    TaskList& list_;
};

// The bar owns the label, and panels appear from left to right in the order of the calls. The
// object name makes the label findable by name.
QLabel* StatusPanel(QStatusBar* bar, const char* name) {
    auto* panel = new QLabel(bar);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    bar->addWidget(panel);
    return panel;
}

} // namespace

void ApplyTaskColumns(const std::string& upperKey, TaskList& list) {
    if (IsRecordingCategory(upperKey)) {
        list.ApplyColumnMask(LBListDisplayColumns);
        return;
    }
    if (plat::LowerCase(upperKey) == "livestream")
        return;
    list.ApplyColumnMask(UsesUnfinishedLayout(upperKey) ? DisplayColumns : FinishDisplayColumns);
}

void ApplyLiveColumns(TaskList& list) {
    list.ApplyColumnMask(LBListDisplayColumns);
}

// The tests run from special to general and their order matters: a stopped task made of parts
// toggles its rows, because the parts test comes before the one that starts stopped tasks.
void TaskListDoubleClick(TaskList& list) {
    // The Live Broadcast page handles its recordings list itself.
    if (g_LBGroupSelected == 1 || list.Kind() == TaskListKind::Recordings)
        return;
    const std::vector<Row*> selected = list.SelectedRows();
    if (selected.empty() || selected.front()->Task < 1)
        return;
    const Row* row = selected.front();
    const DownTaskInfo* t = g_DownTaskInfo.Find(row->Task);
    if (t == nullptr)
        return;
    const int32_t status = ReadShared(t->TaskStatus);
    // OldCategory is tested too, so a recording that now carries another category is still
    // recognised.
    const bool recording = IsRecordingCategory(t->Category) || IsRecordingCategory(t->OldCategory);
    if ((recording && (status == TASK_STATUS_STOPPED || status == TASK_STATUS_ERROR)) ||
        status == TASK_STATUS_MERGING || status == TASK_STATUS_DELETED)
        return;
    if (t->SubTaskType == SUBTASK_CHILDREN) {
        // With Size still 0 the task is started; once a size is known, the double click opens or
        // closes its rows.
        if (t->Size == 0)
            TaskCommands().StartSelectedTasks();
        else
            ToggleExpansion(list, row);
        return;
    }
    if (t->SubTaskType == SUBTASK_PARTS) {
        ToggleExpansion(list, row);
        return;
    }
    if (status == TASK_STATUS_STOPPED) {
        TaskCommands().StartSelectedTasks();
        return;
    }
    if (status == TASK_STATUS_DOWNLOADING || status == TASK_STATUS_QUEUED ||
        status == TASK_STATUS_QUEUED_NEW) {
        TaskCommands().StopSelectedTasks();
        return;
    }
    // Stopped, downloading and queued tasks have left by now. An error task at 60 gets the edit
    // dialog, while a task at 100 whose status is neither 8 nor 9 goes on to its file.
    if (ReadShared(t->FinishRate) != 100 || status == 8 || status == 9) {
        TaskCommands().OpenEditTaskDialog();
        return;
    }
    OpenFinishedFile(list, row, row->Task);
}

void FullExpand(TaskList& list) {
    // The action is bound to the downloads list, so it is ignored while g_LBGroupSelected is 1.
    if (g_LBGroupSelected != 1)
        list.View()->expandAll();
}

void FullCollapse(TaskList& list) {
    if (g_LBGroupSelected != 1)
        list.View()->collapseAll();
}

void NodeExpand(TaskList& list) {
    if (g_LBGroupSelected == 1)
        return;
    for (const Row* row : list.SelectedRows()) {
        list.SetExpanded(row, true);
        list.ExpandChildRows(row);
    }
}

void GotoParentRow(TaskList& list) {
    if (g_LBGroupSelected == 1)
        return;
    const std::vector<Row*> selected = list.SelectedRows();
    // An empty selection and a task number without a record both end as null, so one test below
    // covers them. A top-level task has parent 0 and goes nowhere.
    const DownTaskInfo* t =
        selected.empty() ? nullptr : g_DownTaskInfo.Find(selected.front()->Task);
    if (t != nullptr && t->ParentTaskID > 0)
        GotoTask(t->ParentTaskID);
}

void ToggleGrid(MainFrame& window) {
    // Any nonzero setting counts as on: 0 becomes 1, and both 1 and 2 become 0.
    ShowGrid = ShowGrid != 0 ? 0 : 1;
    // setChecked does not emit triggered, the signal this function is bound to, so it does not
    // call itself again.
    window.Control<QAction>("MM_Grid")->setChecked(ShowGrid != 0);
    ApplyGridLines(window, ShowGrid != 0);
    WriteToggleIfIniExists("Display", "ShowGrid", ShowGrid != 0);
}

void OpenColumnsDialog() {
    // View 0 edits the unfinished or finished layout according to the current key, and view 9
    // edits the recordings layout. On other views nothing opens.
    if (g_CurrentView == 0)
        TaskCommands().ShowColumnsDialog(
            UsesUnfinishedLayout(plat::UpperCase(g_CurrentCategoryKey)) ? 0 : 1);
    else if (g_CurrentView == 9)
        TaskCommands().ShowColumnsDialog(2);
}

void ShowColumnsDialogOn(int mode) {
    // The dialog is built once and reused. QPointer turns null when the dialog is destroyed, and
    // the next call then builds another.
    static QPointer<dialogs::TColumnsVisibleWiin> dialog;
    if (dialog.isNull())
        dialog = new dialogs::TColumnsVisibleWiin(MainWindowFrame());
    // Values out of range go to the nearest list: -1 becomes 0 and 7 becomes 2.
    dialog->ColumnListKind = static_cast<ColumnListKind>(std::clamp(mode, 0, 2));
    // The lists are looked up when the callback runs and are not captured, so a list that is
    // absent by then is skipped. For the download kinds the mask follows the key now shown, not
    // the kind that was edited.
    dialog->ColumnsApplied = [](ColumnListKind kind) {
        if (kind == ColumnListKind::Recordings) {
            if (TaskList* records = TaskListOf(TaskListKind::Recordings)) {
                ApplyLiveColumns(*records);
                records->LayOutColumns();
            }
        } else if (TaskList* downloads = TaskListOf(TaskListKind::Downloads)) {
            ApplyTaskColumns(plat::UpperCase(g_CurrentCategoryKey), *downloads);
            downloads->LayOutColumns();
        }
    };
    dialog->FormShow();
    ExecModalToMainWindow(*dialog);
}

void InstallTaskLists(MainFrame& window) {
    ResetTaskListGlobals();
    auto* downloads =
        new TaskList(window.Control<QTreeView>("DorviskTaskVST"), TaskListKind::Downloads);
    auto* records =
        new TaskList(window.Control<QTreeView>("LBRecordsVST"), TaskListKind::Recordings);
    new ResizeWatch(*downloads);
    // The recordings mask does not depend on a key, so it can be set here. The downloads list gets
    // its mask from ApplyTaskColumns once a key is known.
    ApplyLiveColumns(*records);

    auto* bar = window.Control<QStatusBar>("DorviskStatuBar");
    StatusPanel(bar, "DorviskStatuBarPanel0");
    downloads->SetSelectionPanel(StatusPanel(bar, "DorviskStatuBarPanel1"));
    QLabel* tasks = StatusPanel(bar, "DorviskStatuBarPanel2");
    SetStatusCounterPanels(tasks, StatusPanel(bar, "DorviskStatuBarPanel3"));
    // Both counter labels belong to the same bar, so the end of one clears both pointers, and
    // UpdateStatusCounters then skips them.
    QObject::connect(tasks, &QObject::destroyed, [] { SetStatusCounterPanels(nullptr, nullptr); });

    // The list is the context object, so the connection ends with it. The clicked index is
    // ignored, since the handler works from the selection.
    for (TaskList* list : {downloads, records})
        QObject::connect(list->View(), &QTreeView::doubleClicked, list,
                         [list] { TaskListDoubleClick(*list); });
    const auto onAction = [&window](const char* name, auto&& run) {
        QObject::connect(window.Control<QAction>(name), &QAction::triggered, &window, run);
    };
    onAction("RkFullExpend", [downloads] { FullExpand(*downloads); });
    onAction("RkFullCollapse", [downloads] { FullCollapse(*downloads); });
    onAction("RkNodeExpend", [downloads] { NodeExpand(*downloads); });
    onAction("RkGotoParentNode", [downloads] { GotoParentRow(*downloads); });
    onAction("MM_Grid", [&window] { ToggleGrid(window); });
    // Three menu entries share one handler, which decides from the current view which layout to
    // edit.
    for (const char* name : {"MM_Columns", "PMDownloadColumns", "PMLBRecordsVST_Columns"})
        onAction(name, [] { OpenColumnsDialog(); });

    InstallCategoryTree(window);
}

} // namespace kv::ui
