/*
 * Moves tasks between their categories and the recycle bin, and holds nearby commands for
 * priority, category properties and the download log. A task enters the bin by having its key put
 * in OldCategory and Category set to the bin's key; restoring reverses this and brings parents
 * back with it. Both directions adjust the counters of the task's side under g_TaskLock, then
 * remove the rows and reset the window through ResetAfterBinChange. Deleting while the bin is
 * shown goes to the delete dialog instead.
 */
#include "ui/tasks/recycle_bin.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QTreeView>
#include <unordered_set>

#include "core/category_table.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/qt/dialog_services.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ui/dialogs/delete_win.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/dialog_openers.h"
#include "ui/tasks/child_tasks.h"
#include "ui/tasks/command_progress.h"
#include "ui/tasks/task_commands_sides.h"
#include "ui/tasks/task_detail_links.h"
#include "ui/tasks/task_list.h"
#include "ui/tasks/task_list_globals.h"

namespace kv::ui {

namespace {

constexpr const char* kHistoryLine =
    "<p><b><font color=\"#FF0000\" face=\"Courier\" size=\"4\">Kestrovane History</font></b></p>";

void ShowBox(const std::string& text) {
    qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::Ok, qtp::MsgIcon::Information);
}

// Under g_TaskLock: one task that does not run into the bin.
void MoveToBinLocked(DownTaskInfo& t, int32_t number) {
    // The side must be taken before Category is overwritten below, since the old key decides which
    // counters change. A task in error with a planned time leaves both Errors and Scheduled and
    // joins Recycled.
    TaskSide side = SideOf(t.Category);
    ++side.Recycled;
    DequeueLocked(t, number);
    if (t.TaskStatus == TASK_STATUS_ERROR)
        --side.Errors;
    if (!t.PlanDownTime.empty())
        --side.Scheduled;
    // Kept for RestoredKey, which decides from it where the task goes back to.
    t.OldCategory = t.Category;
    t.Category = kDeletedCategory;
}

// Mode 0 only looks for a running child, mode 1 also moves the children into the bin. The result
// is 1 as soon as a running child is met, else 0. Each level of the recursion takes g_TaskLock
// again while the level above holds it, so the lock must let its holder re-enter.
int32_t WalkChildren(const ChildTasks& children, int32_t parent, int32_t mode, bool recursive) {
    CoreLockGuard lock(g_TaskLock);
    for (int32_t n : children.Of(parent)) {
        DownTaskInfo& child = g_DownTaskInfo.At(n);
        if (IsRunningStatus(child.TaskStatus))
            return 1;
        // A child deleted on its own is already in the bin.
        if (mode == 1 && child.TaskStatus != TASK_STATUS_DELETED && !InRecycleBin(child.Category))
            MoveToBinLocked(child, n);
        if (recursive && child.SubTaskType == SUBTASK_CHILDREN &&
            WalkChildren(children, n, mode, recursive) == 1)
            return 1;
    }
    return 0;
}

// A category the task can go back to: its entry exists and is not removed.
bool CategoryExists(const std::string& key) {
    // A key that is not found and an entry marked Removed are treated alike: the task cannot go
    // back there.
    const KVFileCategory* entry = g_FileCategory.Find(FindCategoryIndex(plat::Trim(key)));
    return entry != nullptr && entry->Removed == 0;
}

std::string RestoredKey(const std::string& oldKey) {
    // Recording keys are accepted without a lookup in the category table; any other key must still
    // exist there, or the task goes to "DOWNLOADED".
    if (IsRecordingCategory(oldKey) || CategoryExists(oldKey))
        return oldKey;
    return "DOWNLOADED";
}

// Under g_TaskLock: a task of the bin back under its old key, counted as
// what it is outside the bin.
void TakeOutOfBinLocked(DownTaskInfo& t) {
    // The counters follow the key the task will have, not the bin's key. When its old category is
    // gone, that is the side of "DOWNLOADED". The key is computed before OldCategory is cleared.
    const std::string key = RestoredKey(t.OldCategory);
    TaskSide side = SideOf(key);
    --side.Recycled;
    t.OldCategory.clear();
    t.Category = key;
    if (t.TaskStatus == TASK_STATUS_ERROR)
        ++side.Errors;
    if (!t.PlanDownTime.empty())
        ++side.Scheduled;
}

// Under g_TaskLock; the parents taken out of the bin are added to `restored`.
bool RestoreChainLocked(int32_t task, std::vector<int32_t>& restored) {
    DownTaskInfo* parent = g_DownTaskInfo.Find(g_DownTaskInfo.At(task).ParentTaskID);
    // A parent that is missing or deleted for good cannot hold the task. False tells RestoreTasks
    // to make it a top-level task by setting ParentTaskID to 0.
    if (parent == nullptr || parent->TaskStatus == TASK_STATUS_DELETED)
        return false;
    // A parent outside the bin ends the climb: the task can hang under it as it is.
    if (!InRecycleBin(parent->Category))
        return true;
    const int32_t number = g_DownTaskInfo.At(task).ParentTaskID;
    TakeOutOfBinLocked(*parent);
    restored.push_back(number);
    if (parent->ParentTaskID > 0 && !RestoreChainLocked(number, restored)) {
        parent->ParentTaskID = 0;
        return false;
    }
    return true;
}

void RemoveRows(const std::unordered_set<int32_t>& tasks) {
    if (TaskList* list = TaskListOf(TaskListKind::Downloads))
        list->RemoveTaskRows(tasks);
}

// After delete and restore: counters, detail area, commands, selection.
void ResetAfterBinChange() {
    GetWindowServices().UpdateStatusCounters();
    MainFrame* window = MainWindowFrame();
    if (window != nullptr) {
        ClearTaskDetail();
        for (const char* name :
             {"DownButStart", "DownButStop", "DownButDelTask", "DownButAddPriority",
              "DownButDetractPriority", "MenuDelTask", "MenuChangeTask", "MenuStartDown",
              "MenuRestartDown", "MenuStopDown", "PMKStartDown", "PMKRestartDown", "PMKStopDown",
              "RkDelTask", "RkChanTask"}) {
            // The list mixes names of actions and of buttons, so the action is tried first and the
            // widget second. A name that matches neither is skipped.
            if (auto* action = window->Control<QAction>(name))
                action->setEnabled(false);
            else if (auto* button = window->Control<QWidget>(name))
                button->setEnabled(false);
        }
    }
    g_SelectedTask = 0;
    if (TaskList* list = TaskListOf(TaskListKind::Downloads))
        list->ShowSelectionCount();
    RepaintCategories();
}

bool MovesWithChildren(const DownTaskInfo& t) {
    return t.SubTaskType == SUBTASK_CHILDREN || t.SubTaskType == SUBTASK_PARTS;
}

// A children walk of a parent: its parts one level deep, other children
// through every level.
int32_t WalkChildrenOf(const ChildTasks& children, int32_t parent, int32_t mode) {
    return WalkChildren(children, parent, mode,
                        g_DownTaskInfo.At(parent).SubTaskType != SUBTASK_PARTS);
}

} // namespace

void DeleteTasks(const std::vector<int32_t>& tasks) {
    if (g_LBGroupSelected == 1)
        return;
    // With the bin on display the tasks are already in it, so the dialog decides about deleting
    // them for good. Only tasks whose status is TASK_STATUS_DELETED afterwards lose their rows;
    // the others stay listed.
    if (InRecycleBin(g_CurrentCategoryKey)) {
        dialogs::HandOverSelectedForDelete(tasks);
        Openers().ShowDeleteWin(0);
        std::unordered_set<int32_t> gone;
        for (int32_t n : tasks)
            if (const DownTaskInfo* t = g_DownTaskInfo.Find(n);
                t != nullptr && t->TaskStatus == TASK_STATUS_DELETED)
                gone.insert(n);
        RemoveRows(gone);
        ResetAfterBinChange();
        return;
    }
    if (tasks.empty())
        return;
    // Two steps per task because the list is walked twice: 3 tasks make 6 steps, and the checking
    // pass ends at 50 percent.
    CommandProgress progress(2 * tasks.size());
    // One snapshot serves both passes, which saves searching the whole task table for every
    // parent.
    const ChildTasks children;
    // The first pass changes nothing. It finds a running child before any task has moved, so a
    // refusal leaves the whole selection as it was. A selected task that runs itself does not
    // refuse the command; the second pass skips it.
    for (int32_t n : tasks) {
        progress.Step();
        const DownTaskInfo* t = g_DownTaskInfo.Find(n);
        if (t != nullptr && MovesWithChildren(*t) && !IsRunningStatus(t->TaskStatus) &&
            WalkChildrenOf(children, n, 0) == 1) {
            progress.Close();
            ShowBox(Text(TextId::KV117String41));
            return;
        }
    }
    for (int32_t n : tasks) {
        progress.Step();
        DownTaskInfo* t = g_DownTaskInfo.Find(n);
        if (t == nullptr)
            continue;
        {
            CoreLockGuard lock(g_TaskLock);
            // A task already moved with its selected parent is not moved twice.
            if (IsRunningStatus(t->TaskStatus) || t->TaskStatus == TASK_STATUS_DELETED ||
                InRecycleBin(t->Category))
                continue;
            MoveToBinLocked(*t, n);
        }
        // Outside the block above, as the walk takes the lock itself. Children follow only after
        // their parent has moved, because the skip above passes over this line too.
        if (MovesWithChildren(*t))
            WalkChildrenOf(children, n, 1);
    }
    RemoveRows({tasks.begin(), tasks.end()});
    ResetAfterBinChange();
}

void RestoreTasks(const std::vector<int32_t>& tasks) {
    if (g_LBGroupSelected == 1)
        return;
    CommandProgress progress(tasks.size());
    std::unordered_set<int32_t> leaving(tasks.begin(), tasks.end());
    std::vector<int32_t> parents;
    for (int32_t n : tasks) {
        progress.Step();
        DownTaskInfo* t = g_DownTaskInfo.Find(n);
        if (t == nullptr)
            continue;
        CoreLockGuard lock(g_TaskLock);
        // A task deleted for good stays where the delete dialog left it.
        if (!InRecycleBin(t->Category) || t->TaskStatus == TASK_STATUS_DELETED)
            continue;
        TakeOutOfBinLocked(*t);
        if (t->ParentTaskID > 0 && !RestoreChainLocked(n, parents))
            t->ParentTaskID = 0;
    }
    // Parents that came out of the bin along with a selected task were not in the selection, so
    // their rows have to be added to those leaving the list.
    leaving.insert(parents.begin(), parents.end());
    RemoveRows(leaving);
    ResetAfterBinChange();
}

void EmptyRecycleBin() {
    Openers().ShowDeleteWin(1);
    if (InRecycleBin(g_CurrentCategoryKey))
        if (TaskList* list = TaskListOf(TaskListKind::Downloads))
            list->Model().Clear();
}

void PriorityUp() {
    TaskList* list = TaskListOf(TaskListKind::Downloads);
    if (g_LBGroupSelected == 1 || list == nullptr)
        return;
    list->View()->setFocus();
    // Handles, not rows: a swap rebuilds the child rows of both tasks.
    std::vector<TaskRow> selected;
    QItemSelectionModel* selection = list->View()->selectionModel();
    list->Model().ForEachRow([&](TaskList::Row* row) {
        if (selection->isSelected(list->Model().IndexOf(row)))
            selected.push_back(row->Handle);
    });
    // Going from top to bottom keeps a selected block together: in A, B, C, D with C and D
    // selected, C passes B first, then D passes B, giving A, C, D, B. A handle whose row is gone
    // by now is skipped.
    for (TaskRow handle : selected) {
        TaskList::Row* row = list->Model().FromHandle(handle);
        if (row == nullptr)
            continue;
        const auto& siblings =
            row->Parent != nullptr ? row->Parent->Children : list->Model().TopRows();
        // Starts at 1 because the first sibling has nothing above it to swap with. The search ends
        // at the swap, so the changed order is not walked further.
        for (size_t i = 1; i < siblings.size(); ++i)
            if (siblings[i].get() == row) {
                SwapTaskPriority(TaskListKind::Downloads, row->Handle, siblings[i - 1]->Handle, 1);
                break;
            }
    }
    TaskSelectionChanged();
}

void PriorityDown() {
    TaskList* list = TaskListOf(TaskListKind::Downloads);
    if (g_LBGroupSelected == 1 || list == nullptr)
        return;
    list->View()->setFocus();
    QItemSelectionModel* selection = list->View()->selectionModel();
    const auto& top = list->Model().TopRows();
    // Goes from the second-last top-level row up to the first; the last has nothing below it. With
    // 4 rows i is 3, 2, 1, and with none or one the body never runs. Walking downwards instead
    // would meet a moved row again and carry it on to the end.
    for (size_t i = top.size(); i-- > 1;) {
        TaskList::Row* row = top[i - 1].get();
        if (selection->isSelected(list->Model().IndexOf(row)))
            SwapTaskPriority(TaskListKind::Downloads, row->Handle, top[i]->Handle, 0);
    }
    TaskSelectionChanged();
}

void ShowCategoryProperties(const CategoryNode& node) {
    // A node without a key has no single category to edit, so the dialog for the whole tree opens.
    if (node.Key.empty()) {
        Openers().ShowCategoryTreeDialog();
        return;
    }
    if (IsRecordingCategory(node.Key)) {
        // The key is one leading character followed by the broadcast's ID, so "!12" looks up ID
        // 12. Text that is not a number becomes 0, and an ID without an entry opens nothing.
        const int32_t index = FindBroadcastByID(plat::StrToIntDef(node.Key.substr(1), 0));
        const TLiveBroadcaseInfo* entry = g_LiveBroadcastInfo.Find(index);
        if (entry == nullptr)
            return;
        if (entry->Kind == LB_KIND_GROUP)
            Openers().EditBroadcastGroup(index);
        else
            Openers().EditBroadcast(index);
        return;
    }
    // The LiveStream node, compared without regard to case, and nodes without a positive number
    // have no properties dialog.
    if (plat::LowerCase(node.Key) != "livestream" && node.Number > 0)
        Openers().EditCategory(node.Number);
}

std::string DownloadLogPath() {
    return plat::ResolveProgramFile(g_InstallDir + "/KestrovaneLog.Html");
}

void OpenDownloadLog() {
    const std::string path = DownloadLogPath();
    if (!plat::FileExists(path)) {
        ShowBox("download log file is missed");
        return;
    }
    qtp::Dialogs().shell.OpenFile(path);
}

void ClearDownloadLog() {
    // Clearing replaces the file's whole content with the heading line, so the log still exists
    // and OpenDownloadLog can show it afterwards.
    ShowBox(plat::WriteFileBytes(DownloadLogPath(), std::string(kHistoryLine) + "\r\n")
                ? "Clear download log is ok"
                : "error occured");
}

} // namespace kv::ui
