/*
 * Carries out what the user does in the category tree: selecting, dragging, creating, deleting and
 * stopping categories, dropping tasks on them and switching the display options.
 * InstallCategoryTree builds the model and connects view signals, menu actions and title buttons
 * to the functions above it. Those change the shared task, category, broadcast and site tables,
 * then the tree model and the task list, and mostly raise g_TaskDataChanged when categories or
 * tasks were altered. Selecting a node stores its key in g_CurrentCategoryKey, which the drop
 * functions later read as the source of the dragged rows.
 */
#include "ui/tasks/category_commands.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <set>

#include "core/category_table.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/startup_values.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "i18n/text_table.h"
#include "platform/qt/designed_widths.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/settings_toggle.h"
#include "ui/tasks/category_root_visibility.h"
#include "ui/tasks/category_tree_links.h"
#include "ui/tasks/task_command_hooks.h"
#include "ui/tasks/task_commands.h"
#include "ui/tasks/task_list_cells.h"
#include "ui/tasks/task_list_commands.h"
#include "ui/tasks/task_list_fill.h"
#include "ui/tasks/task_list_globals.h"

namespace kv::ui {

namespace {

// Compares exactly, case included, so callers that want to ignore case upper-case the key first.
bool OneOf(const std::string& key, std::initializer_list<const char*> keys) {
    for (const char* each : keys)
        if (key == each)
            return true;
    return false;
}

// The built-in keys no category may be dragged from or dropped on.
bool FixedCategoryKey(const std::string& entryKey) {
    const std::string key = plat::UpperCase(entryKey);
    // "DOWNLOADED" and "MERGE" are not in this list: categories may be dropped on them, while
    // CategoryCanBeDragged refuses them separately as things to drag.
    return IsRecordingCategory(entryKey) ||
           OneOf(key, {"UNFINISH", "NORMAL", "DOWNLOADING", "QUEUE", "SCHEDULED", "ERROR",
                       "HISTORY", "TODAY", "YESTERDAY", "LASTWEEK", "DELETED", "LIVESTREAM"});
}

// Tells which tasks a drop on "DOWNLOADING" leaves alone: those already running, queued, merging,
// finished or deleted. A finish rate of 100 or the deleted category is enough by itself, whatever
// the status says.
bool Skipped(const DownTaskInfo& t) {
    // Read once into a local, so that all the comparisons below judge the same value even if
    // another thread changes the status meanwhile.
    const int32_t status = ReadShared(t.TaskStatus);
    return IsRunningStatus(status) || status == TASK_STATUS_QUEUED ||
           status == TASK_STATUS_QUEUED_NEW || status == TASK_STATUS_DELETED ||
           status == TASK_STATUS_FINISHED || status == TASK_STATUS_MERGING ||
           ReadShared(t.FinishRate) == 100 || plat::SameText(t.Category, kDeletedCategory);
}

// Finds direct children only, by scanning the whole table, whose numbers run from 1 to Count().
// The test against `parent` keeps a task that names itself as its parent out of its own children.
std::vector<int32_t> ChildrenOf(int32_t parent) {
    std::vector<int32_t> children;
    const int32_t count = g_DownTaskInfo.Count();
    for (int32_t n = 1; n <= count; ++n)
        if (n != parent && g_DownTaskInfo.At(n).ParentTaskID == parent)
            children.push_back(n);
    return children;
}

// Queues what can be downloaded below `parent`, depth first. For children 6 (SUBTASK_NONE), 7
// (SUBTASK_CHILDREN, size 0) and 8 (SUBTASK_CHILDREN, size 700), tasks 6 and 7 are queued
// themselves, while 8 is only descended into.
void QueueChildren(int32_t parent, std::set<int32_t>& visited) {
    for (const int32_t n : ChildrenOf(parent)) {
        const DownTaskInfo& child = g_DownTaskInfo.At(n);
        // The insert comes first, so skipped tasks are marked as visited too. It also ends the
        // recursion when parent links form a loop. A skipped group is not descended into.
        if (!visited.insert(n).second || Skipped(child))
            continue;
        if (child.SubTaskType == SUBTASK_NONE ||
            (child.SubTaskType == SUBTASK_CHILDREN && child.Size == 0))
            QueueTask(n);
        else if (child.SubTaskType == SUBTASK_CHILDREN)
            QueueChildren(n, visited);
    }
}

// Takes away rows of the list only; the tasks stay in g_DownTaskInfo.
void RemoveRowsOf(const std::vector<int32_t>& tasks) {
    if (TaskList* list = TaskListOf(TaskListKind::Downloads))
        list->RemoveTaskRows({tasks.begin(), tasks.end()});
}

void RepaintTree() {
    if (CategoryTreeModel* model = CategoryModel())
        model->Repaint();
}

// Clears the rows shown, not the task table; without a downloads list it does nothing.
void EmptyTaskList() {
    if (TaskList* list = TaskListOf(TaskListKind::Downloads))
        list->Model().Clear();
}

bool Confirmed(const CategoryNode& node) {
    const std::string text = Text(TextId::g_String1_48) + " " + node.Caption;
    // Any answer but Yes, closing the box included, counts as a refusal.
    return qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::YesNo, qtp::MsgIcon::Question) ==
           qtp::MsgResult::Yes;
}

void MoveCategoryTasksToDownloaded(const std::string& key) {
    const int32_t count = g_DownTaskInfo.Count();
    for (int32_t n = 1; n <= count; ++n) {
        DownTaskInfo& t = g_DownTaskInfo.At(n);
        // Deleted tasks keep their category, so removing a category does not bring them back under
        // "DOWNLOADED".
        if (ReadShared(t.TaskStatus) != TASK_STATUS_DELETED && plat::SameText(t.Category, key))
            t.Category = "DOWNLOADED";
    }
}

// Removes the categories below category ID `parentId`, their tasks going to
// "DOWNLOADED"; each category once, whatever its parent links say.
void DeleteSubCategories(int32_t parentId, std::set<int32_t>& removed) {
    const int32_t count = g_FileCategory.Count();
    for (int32_t n = 1; n <= count; ++n) {
        KVFileCategory& c = g_FileCategory.At(n);
        // An entry with ID 0 is passed over because recursing with 0 would match every entry whose
        // ParentID is 0. The set holds table numbers, not IDs, and ends the recursion if parent
        // links run in a circle.
        if (c.ParentID != parentId || c.ID == 0 || c.Removed != 0 || !removed.insert(n).second)
            continue;
        // The entry is only marked, never taken out of the table, so the numbers held by tree
        // nodes and by `removed` stay valid during the recursion.
        c.Removed = -1;
        MoveCategoryTasksToDownloaded(c.Key);
        DeleteSubCategories(c.ID, removed);
    }
}

// A live-broadcast entry's category: running recordings are stopped and
// queued ones leave the recording queue before all are marked deleted.
void DeleteBroadcastCategory(const CategoryNode& node) {
    int32_t id = 0;
    {
        // The ID is copied out under the lock and the entry pointer is not used afterwards; the
        // lock is released again before any stop is posted.
        CoreLockGuard lock(g_TaskLock);
        TLiveBroadcaseInfo* entry = g_LiveBroadcastInfo.Find(node.Number);
        if (entry == nullptr)
            return;
        entry->State = LB_STATE_DELETED;
        id = entry->ID;
    }
    // Tasks refer to their broadcast by ID, not by table number: the entry with ID 7 owns the
    // tasks whose category is "!7".
    const std::string key = "!" + std::to_string(id);
    std::vector<int32_t> running;
    const int32_t count = g_DownTaskInfo.Count();
    for (int32_t n = 1; n <= count; ++n)
        if (g_DownTaskInfo.At(n).Category == key &&
            IsRunningStatus(ReadShared(g_DownTaskInfo.At(n).TaskStatus)))
            running.push_back(n);
    // Stops are posted before the loop below overwrites the statuses, since a task already marked
    // deleted would no longer be recognised as running.
    for (const int32_t task : running)
        PostStopTask(task, 0, 0, "");
    CoreLockGuard lock(g_TaskLock);
    for (int32_t n = 1; n <= count; ++n) {
        DownTaskInfo& t = g_DownTaskInfo.At(n);
        // Tasks deleted earlier are passed over, otherwise g_TaskTotalQuan would be lowered twice
        // for the same task.
        if (t.Category != key || t.TaskStatus == TASK_STATUS_DELETED)
            continue;
        // The counter goes down only if Remove really found the task, which keeps g_LBQueuedQuan
        // in step with g_LBTaskQueue.
        if ((t.TaskStatus == TASK_STATUS_QUEUED || t.TaskStatus == TASK_STATUS_QUEUED_NEW) &&
            g_LBTaskQueue.Remove(n))
            --g_LBQueuedQuan;
        t.TaskStatus = TASK_STATUS_DELETED;
        --g_TaskTotalQuan;
    }
}

// Marks both the category entry and the site it stands for as removed; the tasks are not touched.
// Either of the two may be absent without stopping the other.
void DeleteFtpSiteCategory(const CategoryNode& node) {
    if (KVFileCategory* entry = g_FileCategory.Find(node.Number))
        entry->Removed = -1;
    // The key is a marker character, the host and an optional port. In "@host:2121" the colon is
    // at 5, so substr(1, 4) gives "host" and the port is 2121; "@host" gives port 21, as does a
    // port that is not a number.
    const size_t colon = node.Key.find(':');
    const std::string host =
        node.Key.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
    const int32_t port =
        colon == std::string::npos ? 21 : plat::StrToIntDef(node.Key.substr(colon + 1), 21);
    if (KVSiteInfo* site = g_FtpSiteInfo.Find(FindSiteInfo(host, port)))
        site->State = SITE_STATE_REMOVED;
}

void DeleteUserCategory(const CategoryNode& node) {
    KVFileCategory* entry = g_FileCategory.Find(node.Number);
    if (entry == nullptr)
        return;
    entry->Removed = -1;
    MoveCategoryTasksToDownloaded(entry->Key);
    // The set starts with the category itself, so a descendant whose links lead back to it cannot
    // have it handled a second time.
    std::set<int32_t> removed{node.Number};
    if (entry->ID != 0)
        DeleteSubCategories(entry->ID, removed);
}

QTreeView* TreeOf(MainFrame& window) {
    return window.Control<QTreeView>("DownTaskTreeByFileTypeVST");
}

// Commands act on one category: the first selected row, or the current one when nothing is
// selected. The result may be null, which DeleteCategory and StopAllOfCategory accept.
CategoryNode* FirstSelected(MainFrame& window) {
    QTreeView* tree = TreeOf(window);
    const QModelIndexList rows = tree->selectionModel()->selectedRows();
    const QModelIndex at = rows.isEmpty() ? tree->currentIndex() : rows.front();
    return CategoryModel() != nullptr ? CategoryModel()->NodeOf(at) : nullptr;
}

} // namespace

bool CategoryCanBeDragged(const CategoryNode& node) {
    return node.Number >= 1 && !FixedCategoryKey(CategoryEntryKey(node)) &&
           plat::UpperCase(CategoryEntryKey(node)) != "DOWNLOADED" &&
           plat::UpperCase(CategoryEntryKey(node)) != "MERGE" && !IsRecordingCategory(node.Key);
}

// Looks only at where the rows come from, not at the category under the mouse; DropTaskRows judges
// the target once the rows are dropped.
bool TaskRowsAcceptedOver(const CategoryNode&) {
    return !IsRecordingCategory(g_CurrentCategoryKey);
}

bool CategoryNodesAcceptedOver(const CategoryNode& node) {
    return !IsRecordingCategory(g_CurrentCategoryKey) && node.Number >= 1 &&
           !FixedCategoryKey(CategoryEntryKey(node)) && !IsRecordingCategory(node.Key);
}

void QueueTask(int32_t task) {
    EnqueueTask(task, TASK_STATUS_QUEUED);
}

// Dropping on "DOWNLOADING" queues the tasks, while other accepted targets become the tasks' new
// category. False means the drop was refused and nothing was changed.
bool DropTaskRows(const CategoryNode& target, const std::vector<int32_t>& tasks) {
    const std::string& key = target.Key;
    if (IsRecordingCategory(g_CurrentCategoryKey) || key.empty() || IsRecordingCategory(key) ||
        (key.size() > 1 && key[0] == '@') || plat::SameText(key, "LIVESTREAM") ||
        OneOf(key, {"UNFINISH", "NORMAL", "SCHEDULED", "QUEUE", "ERROR", "DELETED", "TODAY",
                    "YESTERDAY"}))
        return false;
    if (key == "DOWNLOADING") {
        if (g_CurrentCategoryKey != "UNFINISH" && g_CurrentCategoryKey != "NORMAL")
            return false;
        // One set serves the whole drop. If group 5 and its child 6 are dropped together, 6 is
        // queued once, whichever of the two comes first in `tasks`.
        std::set<int32_t> visited;
        for (const int32_t task : tasks) {
            const DownTaskInfo* t = g_DownTaskInfo.Find(task);
            if (t == nullptr || !visited.insert(task).second || Skipped(*t))
                continue;
            if (t->SubTaskType == SUBTASK_NONE ||
                (t->SubTaskType == SUBTASK_CHILDREN && t->Size == 0))
                QueueTask(task);
            else if (t->SubTaskType == SUBTASK_CHILDREN)
                QueueChildren(task, visited);
        }
        RepaintTree();
        RemoveRowsOf(tasks);
        return true;
    }
    const std::string newKey = plat::UpperCase(key);
    for (const int32_t task : tasks) {
        DownTaskInfo* t = g_DownTaskInfo.Find(task);
        // Only top-level tasks are moved by themselves. A dropped child row keeps its category, as
        // children change category through their parent in the call below.
        if (t == nullptr || t->ParentTaskID != 0)
            continue;
        if (t->SubTaskType == SUBTASK_NONE)
            t->Category = newKey;
        else
            RenameChildTasksCategory(task, std::string(t->Category), newKey);
    }
    g_TaskDataChanged = 1;
    RemoveRowsOf(tasks);
    return true;
}

bool DropCategoryNodes(CategoryTreeModel& model, CategoryNode* target,
                       const std::vector<CategoryNode*>& nodes, DropPosition position,
                       Qt::KeyboardModifiers modifiers) {
    // Other modifier bits, such as the keypad one, are masked out before the comparison. Ctrl
    // alone refuses the drop, while Ctrl with Shift goes on as a move.
    const Qt::KeyboardModifiers keys =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (keys == Qt::ControlModifier) // a copy
        return false;
    if (target == nullptr || !CategoryNodesAcceptedOver(*target))
        return false;
    const KVFileCategory* targetEntry = g_FileCategory.Find(target->Number);
    if (targetEntry == nullptr)
        return false;
    bool moved = false;
    for (CategoryNode* node : nodes) {
        KVFileCategory* entry = node != nullptr ? g_FileCategory.Find(node->Number) : nullptr;
        // A category dropped onto itself or below itself would leave the tree.
        if (entry == nullptr || entry->ID == targetEntry->ID ||
            CategoryTreeModel::IsWithin(target, node))
            continue;
        // The table's parent link and the tree node are changed together; with only one of them
        // changed, the tree on screen and the stored categories would disagree. Nodes skipped
        // above do not keep the others from moving.
        entry->ParentID = targetEntry->ID;
        model.MoveNode(node, target, position);
        moved = true;
    }
    if (moved)
        g_TaskDataChanged = 1;
    return moved;
}

// Shows the tasks of a newly selected category. Until g_MainWindowReady is 1 selections are
// ignored, so one made during start-up neither fills the list nor sets the current key.
void CategorySelectionChanged(MainFrame& window, const CategoryNode* node) {
    if (g_MainWindowReady != 1 || node == nullptr)
        return;
    TaskList* list = TaskListOf(TaskListKind::Downloads);
    EmptyTaskList();
    g_CurrentCategoryKey = node->Key;
    if (auto* panes = window.Control<QStackedWidget>("DetailPanes"))
        panes->setCurrentWidget(window.Control<QWidget>("EmptyPanel"));
    const std::string upper = plat::UpperCase(node->Key);
    bool fill = true;
    if (IsRecordingCategory(node->Key)) {
        int32_t id = 0;
        // For "!7" the text after the marker gives ID 7, which FindBroadcastByID turns into the
        // number that Find needs. Only an entry known to be a group suppresses the filling; a bad
        // number or an unknown ID still fills the list.
        const TLiveBroadcaseInfo* entry = plat::TryStrToInt(node->Key.substr(1), id)
                                              ? g_LiveBroadcastInfo.Find(FindBroadcastByID(id))
                                              : nullptr;
        fill = !(entry != nullptr && entry->Kind == LB_KIND_GROUP);
    }
    g_LBGroupSelected = fill ? 0 : 1;
    if (fill && list != nullptr) {
        FillTaskTree(upper, *list);
        ApplyTaskColumns(upper, *list);
        if (!IsRecordingCategory(node->Key))
            window.Control<QToolButton>("DownButProperties")->setEnabled(true);
    }
    UpdateStatusCounters();
    // The list has new contents, so the priority buttons, the memo and the detail rows that
    // belonged to the former category are reset, even when a group left the list empty.
    window.Control<QToolButton>("DownButAddPriority")->setEnabled(false);
    window.Control<QToolButton>("DownButDetractPriority")->setEnabled(false);
    window.Control<QPlainTextEdit>("CategoryInfoMemo")->clear();
    if (QAbstractItemModel* details = window.Control<QTreeView>("AllDetailInfoVST")->model())
        details->removeRows(0, details->rowCount());
}

void SelectCategoryKey(MainFrame& window, const std::string& key) {
    CategoryTreeModel* model = CategoryModel();
    CategoryNode* node = model != nullptr ? model->FindKey(key) : nullptr;
    if (node == nullptr)
        return;
    QTreeView* tree = TreeOf(window);
    // Making the node current raises currentChanged, which runs CategorySelectionChanged through
    // the connection made in InstallCategoryTree. If the node is current already, the signal does
    // not come and the list is not refilled.
    tree->selectionModel()->setCurrentIndex(model->IndexOf(node),
                                            QItemSelectionModel::ClearAndSelect);
    tree->scrollTo(model->IndexOf(node));
}

void CreateCategory() {
    TaskCommands().ShowNewCategoryDialog();
}

void DeleteCategory(CategoryNode* node) {
    CategoryTreeModel* model = CategoryModel();
    // Root nodes have no parent and cannot be deleted. The question comes last, so the user is
    // asked only when the deletion can go ahead.
    if (node == nullptr || model == nullptr || node->Parent == nullptr || !Confirmed(*node))
        return;
    if (IsRecordingCategory(node->Key)) {
        DeleteBroadcastCategory(*node);
        model->RemoveNode(node);
        EmptyTaskList();
        UpdateStatusCounters();
        return;
    }
    // Kept in a local because it is needed after RemoveNode, when `node` must no longer be used.
    // For the same reason the tables are updated first, while the node's key and number can still
    // be read.
    const bool ftpSite = node->Key.size() > 1 && node->Key[0] == '@';
    if (ftpSite)
        DeleteFtpSiteCategory(*node);
    else
        DeleteUserCategory(*node);
    model->RemoveNode(node);
    if (!ftpSite)
        EmptyTaskList();
    g_TaskDataChanged = 1;
}

void StopAllOfCategory(const CategoryNode* node) {
    if (node == nullptr || node->Number < 1)
        return;
    // Only the mode is passed on, not the key; any key other than the three below leaves
    // StopMode::All.
    const std::string key = CategoryEntryKey(*node);
    StopMode mode = StopMode::All;
    if (key == "DOWNLOADING")
        mode = StopMode::Running;
    else if (key == "QUEUE")
        mode = StopMode::Queue;
    else if (key == "SCHEDULED")
        mode = StopMode::Schedules;
    TaskCommands().StopAllTasks(mode);
}

void ToggleDetailCounts(MainFrame& window) {
    DetailCategory = DetailCategory != 0 ? 0 : 1;
    // setChecked raises toggled but not triggered, so it does not call this function again through
    // the action.
    window.Control<QAction>("PMDetail")->setChecked(DetailCategory != 0);
    WriteToggleIfIniExists("Display", "DetailCategory", DetailCategory != 0);
    RepaintTree();
}

void ToggleCategoryInfo(MainFrame& window) {
    DispCategoryInfo = DispCategoryInfo != 0 ? 0 : 1;
    // The information panel's close button also comes here without going through the action, so
    // the check mark has to be set by hand.
    window.Control<QAction>("MM_TriggerCategoryInfo")->setChecked(DispCategoryInfo != 0);
    window.Control<QWidget>("CategoryInfoPanel")->setVisible(DispCategoryInfo != 0);
    WriteToggleIfIniExists("Display", "DispCategoryInfo", DispCategoryInfo != 0);
}

// Computes the width at which no visible row is cut off. A widest row starting at 40 and needing
// 120 gives 160; a frame of 1 on each side makes 162, and a visible scroll bar of 17 makes 179.
// Without a category model the result is 0.
int CategoryTreeRoom(MainFrame& window) {
    QTreeView* tree = TreeOf(window);
    const auto* model = qobject_cast<const CategoryTreeModel*>(tree->model());
    if (model == nullptr)
        return 0;
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.font = tree->font();
    // Measured in bold and with "(99)" appended, so that there is room for a bold caption with a
    // two-digit count.
    option.font.setBold(true);
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    const int side = tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
    option.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(side, side);
    int room = 0;
    // indexBelow steps through the rows as shown, so children of collapsed nodes do not add to the
    // width.
    for (QModelIndex at = model->index(0, 0); at.isValid(); at = tree->indexBelow(at)) {
        const CategoryNode* node = model->NodeOf(at);
        if (node == nullptr || IsRecordingCategory(node->Key))
            continue;
        option.text = QString::fromStdString(node->Caption + "(99)");
        // visualRect is relative to the scrolled viewport. Adding the scroll value undoes that: a
        // row seen at 10 in a tree scrolled by 30 really starts at 40.
        const int left = tree->visualRect(at).left() + tree->horizontalScrollBar()->value();
        const QSize cell =
            tree->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), tree);
        room = std::max(room, left + cell.width());
    }
    const QScrollBar* rows = tree->verticalScrollBar();
    return room + 2 * tree->frameWidth() + (rows->isVisible() ? rows->width() : 0);
}

namespace {

// A reset forgets which nodes the view shows open: the nodes remember it.
void ShowExpandedNodes(QTreeView& tree, CategoryTreeModel& model) {
    std::vector<const CategoryNode*> work;
    for (const auto& root : model.Tree().Roots())
        work.push_back(root.get());
    while (!work.empty()) {
        const CategoryNode* node = work.back();
        work.pop_back();
        if (node->Expanded)
            tree.setExpanded(model.IndexOf(node), true);
        // Children are visited even below a closed node, so their own open state is back in place
        // when the user opens that node.
        for (const auto& child : node->Children)
            work.push_back(child.get());
    }
}

} // namespace

void InstallCategoryTree(MainFrame& window) {
    QTreeView* tree = TreeOf(window);
    QAbstractItemModel* old = tree->model();
    QItemSelectionModel* oldSelection = tree->selectionModel();
    auto* model = new CategoryTreeModel(tree);
    // Built before the view gets the model and before modelReset is connected, so the first
    // filling does not run the reset handler below.
    model->Rebuild();
    tree->setModel(model);
    // setModel deletes neither the former model nor its selection model. The model is deleted only
    // if the tree owns it, as another owner may still need it.
    if (old != nullptr && old->parent() == tree)
        old->deleteLater();
    if (oldSelection != nullptr)
        oldSelection->deleteLater();
    // Runs before the expanded signal is connected below, so it opens nodes in the view without
    // writing to their Expanded flags.
    tree->expandAll();
    // A rebuild (another data file, the wizard, a moved node) shows every
    // root again until the chosen ones are hidden anew.
    QObject::connect(model, &QAbstractItemModel::modelReset, tree, [tree, model] {
        ApplyCategoryRootVisibility();
        ShowExpandedNodes(*tree, *model);
    });
    InstallCategoryTreeLinks();
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->setDragEnabled(true);
    tree->setAcceptDrops(true);
    tree->setDropIndicatorShown(true);
    tree->setDragDropMode(QAbstractItemView::DragDrop);
    tree->setDefaultDropAction(Qt::MoveAction);
    auto* panel = window.Control<QWidget>("DownTaskTreeByFileTypePanel");
    panel->setMinimumWidth(qtp::ScaledWidth(100, tree->font()));
    panel->setMaximumWidth(qtp::ScaledWidth(600, tree->font()));
    // Names, counts and weights follow the counters: once they have been
    // redrawn the column is fitted to them again.
    auto* refit = new QTimer(tree);
    // Gathers many changes into one resize: fifty dataChanged signals in a row restart the same
    // zero timer, and the column is fitted once when control returns to the event loop.
    refit->setSingleShot(true);
    refit->setInterval(0);
    QObject::connect(refit, &QTimer::timeout, tree,
                     [tree] { tree->header()->resizeSections(QHeaderView::ResizeToContents); });
    QObject::connect(model, &QAbstractItemModel::dataChanged, refit, qOverload<>(&QTimer::start));

    // Every opening and closing is noted in the node itself, which is what ShowExpandedNodes reads
    // after a reset.
    QObject::connect(tree, &QTreeView::expanded, model, [model](const QModelIndex& at) {
        model->SetExpanded(model->NodeOf(at), true);
    });
    QObject::connect(tree, &QTreeView::collapsed, model, [model](const QModelIndex& at) {
        model->SetExpanded(model->NodeOf(at), false);
    });
    // The selection model must be fetched after setModel, which replaces it; a connection to the
    // earlier one would be lost with it.
    QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, model,
                     [&window, model](const QModelIndex& at) {
                         CategorySelectionChanged(window, model->NodeOf(at));
                     });
    QObject::connect(tree, &QTreeView::doubleClicked, &window,
                     [&window] { window.Control<QAction>("PMStartRecordLive")->trigger(); });

    // The window is the context object, so these connections end with it and the captured
    // reference is not used after its destruction.
    const auto onAction = [&window](const char* name, auto&& run) {
        QObject::connect(window.Control<QAction>(name), &QAction::triggered, &window, run);
    };
    onAction("PMCreateCate", [] { CreateCategory(); });
    onAction("MenuNewCategory", [] { CreateCategory(); });
    onAction("PMDeleCate", [&window] { DeleteCategory(FirstSelected(window)); });
    onAction("PMStopAllOfCategory", [&window] { StopAllOfCategory(FirstSelected(window)); });
    onAction("PMDetail", [&window] { ToggleDetailCounts(window); });
    onAction("MM_TriggerCategoryInfo", [&window] { ToggleCategoryInfo(window); });

    // The panel's buttons: Close and Show Category on its title, the
    // information panel's switch on the information title.
    const auto button = [&window](QWidget* bar, const char* name, const char* caption,
                                  const char* hint) {
        auto* box = qobject_cast<QHBoxLayout*>(bar->layout());
        // The first button on a bar creates the layout, with a stretch that pushes the buttons to
        // the right. Later ones reuse it and line up in call order, so Show Category stands to the
        // left of Close.
        if (box == nullptr) {
            box = new QHBoxLayout(bar);
            box->setContentsMargins(2, 0, 2, 0);
            box->addStretch(1);
        }
        auto* b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromUtf8(caption));
        b->setToolTip(QString::fromLatin1(hint));
        b->setAutoRaise(true);
        box->addWidget(b);
        return b;
    };
    QWidget* title = window.Control<QWidget>("CategoryTreePanel");
    QObject::connect(button(title, "SpeedButton3", "\u2026", "Show Category"),
                     &QToolButton::clicked, &window,
                     [] { TaskCommands().ShowDefineCategoryTree(); });
    QObject::connect(button(title, "SpeedButton1", "\u00d7", "Close"), &QToolButton::clicked,
                     &window,
                     [&window] { window.Control<QAction>("MM_TriggerDownTaskWin")->trigger(); });
    QObject::connect(button(window.Control<QWidget>("CategoryInfoTitlePanel"), "SpeedButton2",
                            "\u00d7", "Category Info"),
                     &QToolButton::clicked, &window, [&window] { ToggleCategoryInfo(window); });
}

} // namespace kv::ui
