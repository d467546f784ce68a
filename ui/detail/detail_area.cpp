/*
 * Turns the task list's selection into the state of the detail area: which commands are enabled,
 * which entries the detail list offers and which pane is in front. SelectionChange sets
 * g_SelectedTask, fills the g_DetailInfoItems table, builds the tree from it and selects the entry
 * for g_DetailInfoKind; that in turn runs DetailSelectionChange, which fills the entry's pane and
 * brings it forward. Tree rows carry just a 1-based number into the table, so table and tree have
 * to be rebuilt together. InstallDetailArea creates the models and connections all this depends
 * on, so it has to run first.
 */
#include "ui/detail/detail_area.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <exception>

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/text.h"
#include "ui/detail/base_info.h"
#include "ui/detail/block_map_view.h"
#include "ui/detail/detail_area_models.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/status_panels.h"
#include "ui/openers/dialog_openers.h"
#include "ui/tasks/task_detail_links.h"
#include "ui/tasks/task_list.h"

namespace kv::ui {

namespace {

// The task commands the selection enables and disables.
constexpr const char* kStartCommands[] = {"DownButStart", "MenuStartDown", "PMKStartDown"};
constexpr const char* kStopCommands[] = {"DownButStop", "MenuStopDown", "PMKStopDown"};
constexpr const char* kDeleteCommands[] = {"DownButDelTask", "MenuDelTask", "RkDelTask"};
constexpr const char* kRestartCommands[] = {"MenuRestartDown", "PMKRestartDown"};
constexpr const char* kChangeCommands[] = {"MenuChangeTask", "RkChanTask"};
constexpr const char* kPriorityCommands[] = {"DownButAddPriority", "DownButDetractPriority"};

constexpr int kAreaMinimumHeight = 10;

// Throws instead of returning null, so callers use the reference unchecked. The selection handlers
// run under Guarded, which catches this; ClearDetailPanes, RepaintDetailLists and
// MM_TriggerLogWinClick, when called on their own, let it through to their caller.
MainFrame& Window() {
    MainFrame* window = MainWindowFrame();
    if (window == nullptr)
        throw std::runtime_error("no main window");
    return *window;
}

// Looks the name up as an action first and as a widget second, because the command tables may hold
// both. A name that is neither is passed over silently.
void SetCommandEnabled(const char* name, bool enabled) {
    MainFrame& window = Window();
    if (auto* action = window.Control<QAction>(name))
        action->setEnabled(enabled);
    else if (auto* widget = window.Control<QWidget>(name))
        widget->setEnabled(enabled);
}

template <class Names> void SetCommandsEnabled(const Names& names, bool enabled) {
    for (const char* name : names)
        SetCommandEnabled(name, enabled);
}

// Null when the view has no model or one of another class, hence the test in EmptyDetailList.
DetailItemsModel* DetailModel() {
    return qobject_cast<DetailItemsModel*>(
        Window().Control<QTreeView>("AllDetailInfoVST")->model());
}

BaseInfoModel* InfoModel() {
    return qobject_cast<BaseInfoModel*>(Window().Control<QTreeView>("TaskBaseInfoVST")->model());
}

void BringToFront(const char* pane) {
    MainFrame& window = Window();
    window.Control<QStackedWidget>("DetailPanes")->setCurrentWidget(window.Control<QWidget>(pane));
}

// If a row was current, removing it makes the selection model report an invalid current index, so
// DetailSelectionChange runs during this call and returns at its first test.
void EmptyDetailList() {
    if (DetailModel() != nullptr)
        DetailModel()->removeRows(0, DetailModel()->rowCount());
}

// Appends without a bounds check, so the caller must have run ClearDetailItems first. The fullest
// layout, three fixed items and 16 connections, uses indexes 0 to 18 and exactly fills the table.
void AddItem(DetailItemKind kind, int32_t connection = 0) {
    g_DetailInfoItems[static_cast<size_t>(g_DetailInfoQuan)] = {kind, connection, 1};
    ++g_DetailInfoQuan;
}

// The nodes of the shown entries; connections below the last "Block".
void FillDetailInfoTree() {
    // Rows get i + 1 rather than i because a row without a number reads back as 0, which the
    // lookups take as no entry. The Block entry has to precede the connections in the table; with
    // block still null they would land at the top level.
    DetailItemsModel* model = DetailModel();
    QStandardItem* block = nullptr;
    for (int32_t i = 0; i < g_DetailInfoQuan; ++i) {
        const DetailInfoItem& item = g_DetailInfoItems[static_cast<size_t>(i)];
        if (item.Shown != 1)
            continue;
        if (item.Kind == DetailItemKind::Connection)
            model->AddEntry(block, i + 1);
        else if (item.Kind == DetailItemKind::Block)
            block = model->AddEntry(nullptr, i + 1);
        else
            model->AddEntry(nullptr, i + 1);
    }
    if (block != nullptr)
        Window().Control<QTreeView>("AllDetailInfoVST")->expand(block->index());
}

// The node of the first entry matching `match`; invalid when none.
template <class Match> QModelIndex FindDetailInfoNode(Match match) {
    // Searches depth first in row order and stops at the first hit. LayOutDetailList adds
    // connections in ascending order, so a search for that kind yields connection 1. The walk is a
    // std::function because the lambda has to call itself.
    DetailItemsModel* model = DetailModel();
    QModelIndex found;
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < model->rowCount(parent) && !found.isValid(); ++r) {
            const QModelIndex node = model->index(r, 0, parent);
            const int entry = node.data(kRowNumberRole).toInt();
            if (entry >= 1 && entry <= g_DetailInfoQuan &&
                match(g_DetailInfoItems[static_cast<size_t>(entry - 1)]))
                found = node;
            else
                walk(node);
        }
    };
    walk({});
    return found;
}

// Case does not matter: "queue" and "QUEUE" both match. A key beginning with '@' or '!' also gets
// the full layout, an empty one does not.
bool FullLayoutKey(const std::string& key) {
    const std::string upper = plat::UpperCase(key);
    for (const char* full :
         {"UNFINISH", "NORMAL", "DOWNLOADING", "QUEUE", "ERROR", "SCHEDULED", "DELETED"})
        if (upper == full)
            return true;
    return !upper.empty() && (upper[0] == '@' || upper[0] == '!');
}

void WriteBaseInfo(const DownTaskInfo& task, BaseInfoKind kind) {
    WriteBaseInfoValues(task, kind);
    if (BaseInfoModel* model = InfoModel())
        model->Refill();
}

// Selects the entry of g_DetailInfoKind in the detail list; its selection
// change brings the entry's pane to the front.
void SelectEntryOfKind() {
    // The entry of each pane kind: block map, base information, the first
    // connection's log, zip preview (the link list has none).
    constexpr DetailItemKind kEntryOfKind[] = {DetailItemKind::Block, DetailItemKind::Info,
                                               DetailItemKind::Connection,
                                               DetailItemKind::ZipPreview};
    const int32_t kind = g_DetailInfoKind;
    QModelIndex wanted;
    // Kinds 0 to 3 index the table above; kind 4, the link list, falls outside it and selects
    // nothing. Kind 2 also selects nothing when the list has no connection entries.
    if (kind >= 0 && kind < static_cast<int32_t>(std::size(kEntryOfKind)))
        wanted = FindDetailInfoNode([kind, &kEntryOfKind](const DetailInfoItem& i) {
            return i.Kind == kEntryOfKind[kind];
        });
    auto* list = Window().Control<QTreeView>("AllDetailInfoVST");
    // Setting a new current index emits currentChanged, so DetailSelectionChange has already run
    // by the time this returns. g_SelectedTask must be set before that, or the handler does
    // nothing.
    if (wanted.isValid())
        list->selectionModel()->setCurrentIndex(wanted, QItemSelectionModel::ClearAndSelect);
}

// An empty detail list and item table.
void ClearDetailItems() {
    // The rows go before the table, so that no row is left naming an entry that has been reset.
    EmptyDetailList();
    for (DetailInfoItem& item : g_DetailInfoItems)
        item.Shown = 0;
    g_DetailInfoQuan = 0;
}

// The items of a finished task (or of the short layout): base information
// and zip preview.
void AddShortLayoutItems() {
    AddItem(DetailItemKind::Info);
    AddItem(DetailItemKind::ZipPreview);
}

// Builds the detail list for one selected task and selects the entry of
// g_DetailInfoKind.
void LayOutDetailList(const DownTaskInfo& task) {
    // All three conditions must hold: a finished task, or any task while SimpleDisplay is not 0,
    // gets the short layout even under a category that allows the full one.
    const bool full = FullLayoutKey(g_CurrentCategoryKey) &&
                      task.TaskStatus != TASK_STATUS_FINISHED && SimpleDisplay == 0;
    ClearDetailItems();
    if (full) {
        AddItem(DetailItemKind::Block);
        AddItem(DetailItemKind::Info);
        AddItem(DetailItemKind::ZipPreview);
        // The cap keeps AddItem within the table: a task with ZibsQuan 20 gets 16 connection
        // entries, 19 entries in all.
        const int32_t connections = std::min(task.ZibsQuan, kMaxDetailConnections);
        for (int32_t c = 1; c <= connections; ++c)
            AddItem(DetailItemKind::Connection, c);
        if (g_DetailInfoKind == 4)
            g_DetailInfoKind = 2;
    } else {
        AddShortLayoutItems();
        // The block map and the connection log have no entry in the short layout, so their kinds
        // fall back to base information, while kinds 3 and 4 stay. The change is global: the next
        // task selected starts from the new kind.
        if (g_DetailInfoKind == 0 || g_DetailInfoKind == 2)
            g_DetailInfoKind = 1;
    }
    FillDetailInfoTree();
    SelectEntryOfKind();
}

// Runs after LayOutDetailList, whose selection has usually brought a pane forward already. This
// sets g_SelectedConnection to suit the kind and also shows the pane where no entry could be
// selected, as with kind 4 or a task without connections.
void ShowPaneOfKind(int32_t taskNo, const DownTaskInfo& task) {
    switch (g_DetailInfoKind.load()) {
    case 0:
        g_SelectedConnection = 0;
        // The pane itself came forward when the Block entry was selected; here just the old
        // picture of an unfinished task's map is wiped.
        if (task.FinishRate < 100)
            DownloadsBlockMap().Blank();
        break;
    case 1:
        g_SelectedConnection = 0;
        BringToFront("TaskBaseInfoVST");
        break;
    case 2:
        // Matches the entry SelectEntryOfKind picked, which is the first connection.
        g_SelectedConnection = 1;
        ListConnectionLog(taskNo, 1);
        BringToFront("ZibsLogVST");
        break;
    case 3:
        g_SelectedConnection = 0;
        BringToFront("ZipPreviewPanel");
        FillZipPreview(taskNo, 0);
        ShowZipPreviewState(taskNo);
        break;
    case 4:
        g_SelectedConnection = 0;
        BringToFront("LinkVST");
        break;
    default:
        break;
    }
}

// Works in stages: the empty selection, then the command states for any number of rows, then the
// details for exactly one. Each early return leaves g_SelectedTask at 0.
void SelectionChange() {
    MainFrame& window = Window();
    auto* tasks = window.Control<QTreeView>("DorviskTaskVST");
    const QModelIndexList rows = tasks->selectionModel() != nullptr
                                     ? tasks->selectionModel()->selectedRows()
                                     : QModelIndexList();
    StatusPanel(window, 1)->setText(QStringLiteral("Sel:%1").arg(rows.size()));

    if (rows.isEmpty()) {
        EmptyDetailList();
        BringToFront("EmptyPanel");
        ClearDetailPanes();
        // These three tables hold three names each and so share one array type, which the loop
        // needs; the tables of two names are handled separately.
        for (const auto* names : {&kStartCommands, &kStopCommands, &kDeleteCommands})
            SetCommandsEnabled(*names, false);
        SetCommandsEnabled(kPriorityCommands, false);
        SetCommandsEnabled(kRestartCommands, false);
        SetCommandsEnabled(kChangeCommands, false);
        g_SelectedTask = 0;
        return;
    }

    // Stays 0 until a single known task is found, so a detail handler that runs in between finds
    // no task.
    g_SelectedTask = 0;
    int startable = 0, running = 0;
    bool firstAmongSiblings = false, lastAmongSiblings = false;
    // A task counts as startable or running, never both; a status in neither group, or a row
    // without a task, adds to neither count. The position flags compare each row with its siblings
    // under the same parent.
    for (const QModelIndex& row : rows) {
        const DownTaskInfo* task = g_DownTaskInfo.Find(TaskOfTaskListRow(row));
        if (task != nullptr) {
            const int32_t status = task->TaskStatus;
            if (status == 0 || status == 3 || status == 5 || status == 6)
                ++startable;
            else if (IsRunningStatus(status))
                ++running;
        }
        if (row.row() == 0)
            firstAmongSiblings = true;
        if (row.row() == tasks->model()->rowCount(row.parent()) - 1)
            lastAmongSiblings = true;
    }
    SetCommandsEnabled(kStartCommands, startable > 0);
    // One running task is enough to bar deleting and restarting for the whole selection. With one
    // task of status 3 and one running, startable and running are both 1: start and stop are on,
    // delete and restart off.
    if (running > 0) {
        SetCommandsEnabled(kStopCommands, true);
        SetCommandsEnabled(kDeleteCommands, false);
        SetCommandsEnabled(kRestartCommands, false);
    } else {
        SetCommandsEnabled(kStopCommands, startable > 0);
        SetCommandsEnabled(kDeleteCommands, true);
        SetCommandsEnabled(kRestartCommands, true);
    }
    const std::string& key = g_CurrentCategoryKey;
    const bool ordered = key == "UNFINISH" || key == "NORMAL" || key == "QUEUE" || key == "ERROR";
    // Each button needs one of the four keys above and no selected row at its own end of the
    // siblings. With rows 0 and 2 of five selected, DownButAddPriority is off and
    // DownButDetractPriority is on.
    SetCommandEnabled("DownButAddPriority", ordered && !firstAmongSiblings);
    SetCommandEnabled("DownButDetractPriority", ordered && !lastAmongSiblings);

    if (rows.size() > 1) {
        // With several rows the list and the panes are emptied but the front pane stays in front,
        // unlike the empty selection, which brings up EmptyPanel.
        EmptyDetailList();
        ClearDetailPanes();
        g_SelectedTask = 0;
        SetCommandsEnabled(kChangeCommands, false);
        return;
    }

    const int32_t taskNo = TaskOfTaskListRow(rows.front());
    const DownTaskInfo* task = g_DownTaskInfo.Find(taskNo);
    if (taskNo < 1 || task == nullptr)
        return;
    // Set before the detail list is rebuilt: DetailSelectionChange returns while this is below 1,
    // and the detail rows paint blank.
    g_SelectedTask = taskNo;
    WriteBaseInfo(*task, KindOfProtocol(task->ProtocolType));
    const int32_t status = task->TaskStatus;
    // Status 2 allows changes although it does not count as startable above. A status in neither
    // branch leaves the change commands as they were.
    if (status == 0 || status == 2 || status == 3 || status == 5 || status == 6)
        SetCommandsEnabled(kChangeCommands, true);
    else if (IsRunningStatus(status))
        SetCommandsEnabled(kChangeCommands, false);
    // LayOutDetailList may alter g_DetailInfoKind, say from 0 to 1 for a finished task, and
    // ShowPaneOfKind acts on the result, so the order matters.
    LayOutDetailList(*task);
    ShowPaneOfKind(taskNo, *task);
}

// Runs for the user's choice in the detail list, for the selection made by SelectEntryOfKind and
// for the removal of the current row. Without a valid entry and a known task the panes are left
// alone.
void DetailSelectionChange() {
    auto* list = Window().Control<QTreeView>("AllDetailInfoVST");
    const QModelIndex node = list->selectionModel()->currentIndex();
    // An invalid index yields 0 here, which is below the lowest entry number.
    const int entry = node.data(kRowNumberRole).toInt();
    const int32_t taskNo = g_SelectedTask;
    const DownTaskInfo* task = g_DownTaskInfo.Find(taskNo);
    if (!node.isValid() || taskNo < 1 || task == nullptr || entry < 1 || entry > g_DetailInfoQuan)
        return;
    const DetailInfoItem& item = g_DetailInfoItems[static_cast<size_t>(entry - 1)];
    switch (item.Kind) {
    case DetailItemKind::Connection:
        if (item.Connection >= 1) {
            g_SelectedConnection = item.Connection;
            ListConnectionLog(taskNo, item.Connection);
            BringToFront("ZibsLogVST");
        }
        break;
    case DetailItemKind::Block:
        BringToFront("DispBlockArea");
        break;
    case DetailItemKind::Info:
        BringToFront("TaskBaseInfoVST");
        WriteBaseInfo(*task, KindOfUrlScheme(*task));
        break;
    case DetailItemKind::ZipPreview:
        BringToFront("ZipPreviewPanel");
        FillZipPreview(taskNo, 0);
        ShowZipPreviewState(taskNo);
        break;
    }
}

// Keeps the detail area at least 10 pixels high.
class MinimumHeightFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            auto* area = static_cast<QWidget*>(watched);
            // A hidden area is left alone, so switching it off from the menu is not countered.
            if (area->isVisible() && area->height() < kAreaMinimumHeight) {
                if (auto* split = qobject_cast<QSplitter*>(area->parentWidget())) {
                    QList<int> sizes = split->sizes();
                    const int at = split->indexOf(area);
                    // Index 0 has no neighbour before it to take pixels from, and -1 means the
                    // area is not in this splitter.
                    if (at > 0) {
                        // At a height of 4 the neighbour gives up 6 pixels and the area gets 10.
                        sizes[at - 1] -= kAreaMinimumHeight - sizes[at];
                        sizes[at] = kAreaMinimumHeight;
                        split->setSizes(sizes);
                    }
                }
            }
        }
        // The event is just watched; the widget still handles it itself.
        return false;
    }
};

// Keeps exceptions from passing through Qt's signal dispatch, which does not support them. Work
// done before the throw is not undone.
template <class Fn> void Guarded(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception&) {
        // The panes keep what they showed; the next event repairs them.
    }
}

} // namespace

// Returns 0 when the list does not exist or holds nothing for the row; SelectionChange takes
// numbers below 1 as no task.
int32_t TaskOfTaskListRow(const QModelIndex& row) {
    const TaskList* list = TaskListOf(TaskListKind::Downloads);
    const TaskListModel::Row* held = list != nullptr ? list->Model().RowOf(row) : nullptr;
    return held != nullptr ? held->Task : 0;
}

// The list must already have its model, since the connections go to that model and its selection
// model; another model brings a new selection model that these do not cover. modelReset is
// connected as well because a selection model clears itself on a reset without emitting
// selectionChanged.
void ConnectTaskListSelection(MainFrame& window) {
    auto* tasks = window.Control<QTreeView>("DorviskTaskVST");
    QObject::connect(tasks->selectionModel(), &QItemSelectionModel::selectionChanged, &window,
                     [] { DorviskTaskVSTChange(); });
    // A refill of the list leaves no row selected.
    QObject::connect(tasks->model(), &QAbstractItemModel::modelReset, &window,
                     [] { DorviskTaskVSTChange(); });
}

void InstallDetailArea(MainFrame& window) {
    DetailLinks() = {[] { DorviskTaskVSTChange(); }, [] { ClearDetailPanes(); }};
    auto* list = window.Control<QTreeView>("AllDetailInfoVST");
    auto* items = new DetailItemsModel(0, 1, list);
    items->setObjectName(QStringLiteral("AllDetailInfoVSTModel"));
    // setModel gives the view a new selection model, so it has to come before the currentChanged
    // connection below.
    list->setModel(items);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setRootIsDecorated(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QObject::connect(list->selectionModel(), &QItemSelectionModel::currentChanged, &window,
                     [] { AllDetailInfoVSTChange(); });

    auto* info = window.Control<QTreeView>("TaskBaseInfoVST");
    // Refill reads the two columns back through columnCount to decide how many cells a row gets.
    auto* rows = new BaseInfoModel(0, 2, info);
    rows->setObjectName(QStringLiteral("TaskBaseInfoVSTModel"));
    rows->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    info->setModel(rows);
    info->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The values (URL, local file) take the rest of the pane.
    info->header()->setStretchLastSection(true);
    SetBaseInfoCaptions();
    rows->Refill();

    if (auto* links = window.Control<QTreeView>("LinkVST"))
        if (auto* model = qobject_cast<QStandardItemModel*>(links->model()))
            model->setHorizontalHeaderLabels({QStringLiteral("Title"), QStringLiteral("Link")});

    ConnectTaskListSelection(window);
    QObject::connect(window.Control<QAction>("MM_TriggerLogWin"), &QAction::triggered, &window,
                     [] { MM_TriggerLogWinClick(); });
    window.Control<QAction>("MM_TriggerLogWin")->setCheckable(true);
    // setChecked emits toggled but not triggered, so this does not run MM_TriggerLogWinClick.
    window.Control<QAction>("MM_TriggerLogWin")->setChecked(true);
    QObject::connect(window.Control<QToolButton>("DownButFind"), &QToolButton::clicked, &window,
                     [] { Openers().ShowFind(); });
    auto* area = window.Control<QWidget>("DetailArea");
    area->setMinimumHeight(kAreaMinimumHeight);
    // The area is the filter's parent and deletes it.
    area->installEventFilter(new MinimumHeightFilter(area));
}

void ShowFinishedTaskDetailItems() {
    Guarded([] {
        if (g_SelectedTask < 1 || g_DownTaskInfo.Find(g_SelectedTask) == nullptr)
            return;
        ClearDetailItems();
        AddShortLayoutItems();
        // Kind 0 has no entry in this layout and moves to 1. Kind 2 keeps its value and selects
        // nothing, so the pane in front stays there.
        if (g_DetailInfoKind == 0)
            g_DetailInfoKind = 1;
        FillDetailInfoTree();
        SelectEntryOfKind();
    });
}

void DorviskTaskVSTChange() {
    Guarded(SelectionChange);
}

void AllDetailInfoVSTChange() {
    Guarded(DetailSelectionChange);
}

// Empties the panes but touches neither the detail list nor the choice of front pane, which
// SelectionChange handles itself. The refill puts the numbered rows back, so the base information
// list keeps its twelve rows.
void ClearDetailPanes() {
    MainFrame& window = Window();
    DownloadsBlockMap().Blank();
    ClearConnectionLogList();
    if (auto* model = qobject_cast<QStandardItemModel*>(
            window.Control<QTreeView>("ZipPreviewLogVST")->model()))
        model->removeRows(0, model->rowCount());
    ClearBaseInfoValues();
    if (BaseInfoModel* model = InfoModel())
        model->Refill();
}

void SetTaskBaseInfoText(int32_t row, const std::string& text) {
    // Testing the frame first avoids the exception InfoModel would raise without a main window.
    BaseInfoModel* model = MainWindowFrame() != nullptr ? InfoModel() : nullptr;
    if (model == nullptr || row < 1 || row > kBaseInfoRows)
        return;
    // The text is stored only when the list currently carries the row; row 1 is element 0 of
    // g_TaskBaseInfo.
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data(kRowNumberRole).toInt() == row) {
            g_TaskBaseInfo[static_cast<size_t>(row - 1)].Value = text;
            model->RepaintRow(row);
            return;
        }
}

// Repainting is enough to show new values because both models compute their texts in data(); the
// rows themselves need no change.
void RepaintDetailLists() {
    MainFrame& window = Window();
    window.Control<QTreeView>("TaskBaseInfoVST")->viewport()->update();
    window.Control<QTreeView>("AllDetailInfoVST")->viewport()->update();
}

void MM_TriggerLogWinClick() {
    MainFrame& window = Window();
    // The item's check mark has already flipped when this runs.
    const bool show = window.Control<QAction>("MM_TriggerLogWin")->isChecked();
    window.Control<QWidget>("DetailArea")->setVisible(show);
}

} // namespace kv::ui
