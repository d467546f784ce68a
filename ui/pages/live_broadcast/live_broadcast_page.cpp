/*
 * Drives the live-broadcast page: it keeps the buttons and the recordings list in step with the
 * broadcast tree's selection and turns clicks, menu actions and double clicks into recording,
 * editing, playing, import and export calls. InstallLiveBroadcastPage creates the page, whose
 * constructor swaps in the tree model and binds the controls, then publishes callbacks through
 * SetBroadcastPageLink. A selection change runs LiveBroadcaseVSTChange, which sets g_SelectedLBKey
 * before FillRecordings reads it. Handlers copy fields out of the shared tables under g_TaskLock
 * and release it before showing a dialog or posting a stop. No handler uses a node pointer after
 * RefillTree.
 */
#include "ui/pages/live_broadcast/live_broadcast_page.h"

#include <QAction>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <unordered_set>

#include "core/core_lock.h"
#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "core/task_records.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "engine/connection_threads.h"
#include "i18n/text_table.h"
#include "live/broadcast_entry_edits.h"
#include "live/broadcast_pack.h"
#include "live/broadcast_page_commands.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/dialogs/live_broadcase_group_win.h"
#include "ui/dialogs/live_broadcase_infowin.h"
#include "ui/frame/action_connections.h"
#include "ui/frame/image_list.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/dialog_openers.h"
#include "ui/openers/modal_dialogs.h"
#include "ui/pages/live_broadcast/live_broadcast_tree_model.h"
#include "ui/tasks/category_tree_model.h"
#include "ui/tasks/outside_programs.h"
#include "ui/tasks/task_list.h"
#include "ui/tasks/task_list_fill.h"
#include "ui/tasks/task_list_globals.h"

namespace kv::ui {

namespace {

// The current page, not owned here: the window is its QObject parent. Null before installation,
// after InstallLiveBroadcastPage(nullptr) and once the page is destroyed.
LiveBroadcastPage* g_Page = nullptr;

void Message(const std::string& text) {
    qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::Ok, qtp::MsgIcon::Information);
}

// True for Yes alone; a different result counts as a refusal.
bool AskYesNo(const std::string& text) {
    return qtp::Dialogs().boxes.Show(text, "", qtp::MsgButtons::YesNo, qtp::MsgIcon::Question) ==
           qtp::MsgResult::Yes;
}

// A control that the window does not have is skipped without an error, so a misspelt name shows up
// only as a button that does nothing.
template <class W> void OnClick(MainFrame& window, const char* name, std::function<void()> run) {
    if (auto* w = window.Control<W>(name))
        QObject::connect(w, &W::clicked, &window, [run] { run(); });
}

// The caller holds g_TaskLock, and the pointer is good only while it does. The callers here copy
// the fields they need and drop the pointer before the guard's scope ends. Null means that there
// is no such entry.
const TLiveBroadcaseInfo* EntryLocked(int32_t index) {
    return g_LiveBroadcastInfo.Find(index);
}

// The tree's columns from `visible` changed by `flags`.
void ShowColumns(QTreeView& tree, std::vector<bool> visible, const std::string& flags) {
    // Works on the by-value copy, so the caller's vector is untouched. It must hold at least
    // kColumns entries, since the loop indexes it without a check.
    ApplyColumnVisibility(visible, flags);
    for (int c = 0; c < LiveBroadcastTreeModel::kColumns; ++c)
        tree.setColumnHidden(c, !visible[static_cast<size_t>(c)]);
}

} // namespace

// The LiveBroadcaseVST tree has to exist by now, as it is used without a check; the search list
// found_ may be missing. The page becomes a child of the window, which deletes it.
LiveBroadcastPage::LiveBroadcastPage(MainFrame& window)
    : QObject(&window), window_(window), tree_(window.Control<QTreeView>("LiveBroadcaseVST")),
      found_(window.Control<QTreeView>("FindBroadcastVST")), model_(nullptr) {
    QAbstractItemModel* old = tree_->model();
    // The new model takes over the old one's object name, so a search by that name still finds a
    // model. The old one is deleted only after setModel, which does not delete it itself.
    model_ = new LiveBroadcastTreeModel(tree_);
    if (old != nullptr)
        model_->setObjectName(old->objectName());
    tree_->setModel(model_);
    delete old;
    tree_->setRootIsDecorated(true);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Lets the view measure one row and reuse its height, which holds only while all rows are
    // equally high.
    tree_->setUniformRowHeights(true);
    tree_->setColumnWidth(0, 220);
    tree_->setColumnWidth(1, 24);
    if (auto* info = window.Control<QTreeView>("LBBaseInfoVST")) {
        info->setColumnWidth(0, 130);
        info->header()->setStretchLastSection(true);
    }
    // The recordings' tool bar shows pictures, its captions as hints.
    const std::pair<const char*, int> pictures[] = {{"TButtLBResume", 5},
                                                    {"TButtLBStop", 9},
                                                    {"TButtDeleteRecordedFile", 4},
                                                    {"TButtUpdateRecordedFileMemo", 15},
                                                    {"TButCheckLBMemo", 16}};
    for (const auto& [name, picture] : pictures)
        if (auto* button = window.Control<QToolButton>(name))
            button->setIcon(ImageList2(picture));
    if (found_ != nullptr) {
        found_->setSelectionBehavior(QAbstractItemView::SelectRows);
        // The columns are set only on a standard item model; with a model of another type the list
        // keeps its own. The column count and the labels below, seven of each, change together.
        if (auto* results = qobject_cast<QStandardItemModel*>(found_->model())) {
            results->setColumnCount(7);
            results->setHorizontalHeaderLabels({"Live Broadcast Name", "Bit rate", "Comment",
                                                "Player Location", "Country", "Media Types",
                                                "Records"});
        }
    }
    // Has to follow setModel: the view gets a new selection model with the new model, and
    // connections made to the earlier one would miss the selection changes.
    Bind();
}

LiveBroadcastPage::~LiveBroadcastPage() = default;

void LiveBroadcastPage::Bind() {
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { LiveBroadcaseVSTChange(); });
    connect(tree_, &QTreeView::doubleClicked, this, [this] { LiveBroadcaseVSTDblClick(); });
    // When something is selected, the collapsed node becomes the whole selection, so no row hidden
    // by the collapse stays selected. SelectOnly opens just the parents of the node, so the node
    // itself stays closed.
    connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (tree_->selectionModel()->hasSelection())
            SelectOnly(model_->NodeAt(index));
    });
    // The nodes keep their open state; a reset opens them again.
    const auto keepOpen = [this](const QModelIndex& index, bool open) {
        // NodeAt gives const nodes, hence the cast. Expanded is the only node field written in
        // this file.
        if (const BroadcastNode* node = model_->NodeAt(index))
            const_cast<BroadcastNode*>(node)->Expanded = open;
    };
    connect(tree_, &QTreeView::expanded, this,
            [keepOpen](const QModelIndex& index) { keepOpen(index, true); });
    connect(tree_, &QTreeView::collapsed, this,
            [keepOpen](const QModelIndex& index) { keepOpen(index, false); });
    // A reset makes the view forget which rows were open. This slot is connected after setModel,
    // so the view's own reset has already run and the rows opened here stay open. Returning true
    // lets the walk go on to the next node.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        model_->Tree().Walk([this](const BroadcastNode& node) {
            if (node.Expanded)
                tree_->expand(model_->IndexOf(&node));
            return true;
        });
    });
    MainFrame& w = window_;
    OnClick<QToolButton>(w, "TButtStartRecord", [this] { TButtStartRecordClick(); });
    OnClick<QToolButton>(w, "TButtStopRecord", [this] { TButtStopRecordClick(); });
    OnClick<QToolButton>(w, "TButAddLiveGroup", [this] { TButAddLiveGroupClick(); });
    OnClick<QToolButton>(w, "TButAddLive", [this] { TButAddLiveClick(); });
    OnClick<QToolButton>(w, "TButLiveUpdate", [this] { TButLiveUpdateClick(); });
    OnClick<QToolButton>(w, "TButDeleteLive", [this] { TButDeleteLiveClick(); });
    OnClick<QToolButton>(w, "DownButFindBroadcast", [this] { DownButFindBroadcastClick(); });
    OnClick<QToolButton>(w, "DownButImportLBData", [this] { DownButImportLBDataClick(); });
    OnClick<QToolButton>(w, "DownButExportLBData", [this] { DownButExportLBDataClick(); });
    OnClick<QToolButton>(w, "DownButGetRadioData", [this] { DownButGetRadioDataClick(); });
    OnClick<QToolButton>(w, "TButtLBResume", [this] { LBRecordsResumeClick(); });
    OnClick<QToolButton>(w, "TButtLBStop", [this] { LBRecordsStopClick(); });
    OnClick<QToolButton>(w, "TButtDeleteRecordedFile", [this] { TButtDeleteRecordedFileClick(); });
    OnClick<QToolButton>(w, "TButtUpdateRecordedFileMemo",
                         [this] { TButtUpdateRecordedFileMemoClick(); });
    if (auto* show = w.Control<QToolButton>("TButtShowInCaterory"))
        show->setVisible(false);
    OnAction(w, "PMLBProperties", [this] { TButLiveUpdateClick(); });
    OnAction(w, "PMAddtoFavoriteBroadcasts", [this] { PMAddtoFavoriteBroadcastsClick(); });
    OnAction(w, "PMenuGotoLiveBroadcastNode", [this] { PMenuGotoLiveBroadcastNodeClick(); });
    OnAction(w, "PMLB_Test", [this] { PMLB_TestClick(); });
    OnAction(w, "PMLBColumns", [] { Openers().ShowBroadcastColumns(); });
    OnAction(w, "PMLB_ClearAllLB", [this] { PMLB_ClearAllLBClick(); });
    // The captions are made afresh whenever the menu opens, so a player path changed in the
    // options shows up the next time.
    if (auto* menu = w.Control<QMenu>("PMLiveBroadcast"))
        connect(menu, &QMenu::aboutToShow, this, [this] { CaptionPlayers(); });
    OnAction(w, "PMenuLBWindowsMediaPlayer", [this] { PlayIn(false); });
    OnAction(w, "PMenuLBRealPlayer", [this] { PlayIn(true); });
    OnAction(w, "PMStartRecordLive", [this] { PMStartRecordLiveClick(); });
    // The start and the stop item share one handler: ToggleCategoryRecording decides the direction
    // from the category's state.
    OnAction(w, "PMStopRecordLive", [this] { PMStartRecordLiveClick(); });
    OnAction(w, "PMAddtoLiveBroadcastmanager", [this] { PMAddtoLiveBroadcastmanagerClick(); });
    OnAction(w, "PMLBRecordsVST_Resume", [this] { LBRecordsResumeClick(); });
    OnAction(w, "PMLBRecordsVST_Stop", [this] { LBRecordsStopClick(); });
    OnAction(w, "PMLBRecordsVST_Delete", [this] { TButtDeleteRecordedFileClick(); });
    OnAction(w, "PMLBRecordsVST_Properties", [this] { TButtUpdateRecordedFileMemoClick(); });
    BindSearch();
    // Connected only if the recordings list exists at this moment, so that list has to be set up
    // before the page for its double clicks to arrive.
    if (TaskList* records = TaskListOf(TaskListKind::Recordings))
        connect(records->View(), &QTreeView::doubleClicked, this,
                [this] { LBRecordsVSTDblClick(); });
    BindDetails();
    BindDrops();
}

// The constructor leaves the tree unfilled; this fills it, then applies the stored column flags to
// a start where all columns are visible. The closing call sets the buttons and the recordings list
// for the selection as it stands.
void LiveBroadcastPage::FirstShow() {
    RefillTree();
    ShowColumns(*tree_, std::vector<bool>(LiveBroadcastTreeModel::kColumns, true), DispLBColumns);
    LiveBroadcaseVSTChange();
}

// Reads the broadcasts into the model again and shows them. The first root is marked open before
// Rebuilt, because the reset handler in Bind opens only nodes whose flag is already set.
void LiveBroadcastPage::RefillTree() {
    model_->Refill();
    if (!model_->Tree().Roots().empty())
        model_->Tree().Roots().front()->Expanded = true;
    model_->Rebuilt();
    // Only a category tree with a LiveStream node lists broadcasts.
    CategoryTreeModel* categories = CategoryModel();
    if (categories != nullptr && categories->FindKey("LIVESTREAM") != nullptr)
        categories->RebuildLiveStream();
}

void LiveBroadcastPage::Repaint() {
    tree_->viewport()->update();
}

// The selection model gives rows in no promised order, so they are gathered in a set and then
// picked out by walking the tree. Callers that take front() thus get the topmost selected node.
std::vector<const BroadcastNode*> LiveBroadcastPage::SelectedNodes() const {
    std::unordered_set<const BroadcastNode*> nodes;
    const QModelIndexList rows = tree_->selectionModel()->selectedRows();
    for (const QModelIndex& row : rows)
        if (const BroadcastNode* node = model_->NodeAt(row))
            nodes.insert(node);
    // tree order
    std::vector<const BroadcastNode*> ordered;
    model_->Tree().Walk([&](const BroadcastNode& n) {
        if (nodes.contains(&n))
            ordered.push_back(&n);
        // Stops the walk once the last selected node is found: with the 3rd and the 10th node
        // selected, the nodes after the 10th are not visited. With nothing selected it ends at the
        // first node.
        return ordered.size() < nodes.size();
    });
    return ordered;
}

// In tree order and without removing repeats: two selected nodes with the same Index give it
// twice.
std::vector<int32_t> LiveBroadcastPage::SelectedIndexes() const {
    std::vector<int32_t> indexes;
    for (const BroadcastNode* node : SelectedNodes())
        indexes.push_back(node->Index);
    return indexes;
}

// Makes the node the only selected row, opens its parents and scrolls to it. ShowBroadcastNode
// passes on its search result unchecked, so this relies on IndexOf giving an invalid index for a
// null node; the loop below reads node->Parent. A changed selection runs LiveBroadcaseVSTChange
// before this returns.
void LiveBroadcastPage::SelectOnly(const BroadcastNode* node) {
    const QModelIndex index = model_->IndexOf(node);
    if (!index.isValid())
        return;
    for (const BroadcastNode* p = node->Parent; p != nullptr; p = p->Parent)
        tree_->expand(model_->IndexOf(p));
    tree_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                               QItemSelectionModel::Rows);
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
}

void LiveBroadcastPage::ShowBroadcastNode(int32_t index) {
    SelectOnly(FindBroadcastNode(model_->Tree(), index));
}

// Zero when nothing or more than one node is selected. FillRecordings takes zero as a request to
// empty the list.
int32_t LiveBroadcastPage::SelectedBroadcastIndex() const {
    const auto nodes = SelectedNodes();
    return nodes.size() == 1 ? nodes.front()->Index : 0;
}

// The index only decides whether to list anything; which recordings appear depends on
// g_SelectedLBKey. LiveBroadcaseVSTChange therefore sets the key before calling this, and an index
// that differs from the selection would still list the selected broadcast.
void LiveBroadcastPage::FillRecordings(int32_t index) {
    TaskList* records = TaskListOf(TaskListKind::Recordings);
    if (records == nullptr)
        return;
    records->ClearSelection();
    records->Model().Clear();
    if (index <= 0 || g_SelectedLBKey.empty())
        return;
    FillTaskTree(plat::UpperCase(g_SelectedLBKey), *records);
}

void LiveBroadcastPage::LiveBroadcaseVSTChange() {
    // The chosen recording and connection belong to the former broadcast, so both are reset before
    // the details are cleared and the list is filled anew.
    g_SelectedLBTask = 0;
    g_SelectedLBConnection = 0;
    ClearDetails();
    const auto nodes = SelectedNodes();
    auto* remove = window_.Control<QToolButton>("TButDeleteLive");
    auto* gotoNode = window_.Control<QAction>("PMenuGotoLiveBroadcastNode");
    // Stays 0 for an empty or multiple selection, for a node without a positive Index and for an
    // entry no longer in the table. These cases share the else branch below.
    int32_t id = 0;
    if (nodes.size() == 1 && nodes.front()->Index > 0) {
        CoreLockGuard lock(g_TaskLock);
        if (const TLiveBroadcaseInfo* e = EntryLocked(nodes.front()->Index))
            id = e->ID;
    }
    if (id > 0) {
        // The key is built from the entry's ID, not from its Index: an entry with ID 1205 gives
        // "!1205".
        g_SelectedLBKey = "!" + std::to_string(id);
        if (gotoNode != nullptr)
            gotoNode->setEnabled(nodes.front()->Copy);
        if (remove != nullptr)
            remove->setEnabled(id >= LB_ID_LAST_BUILT_IN);
    } else {
        g_SelectedLBKey.clear();
        if (remove != nullptr) {
            // Without a single entry selected, deleting is allowed unless one of the first two
            // roots is in the selection. With roots A, B and C, selecting C and a channel enables
            // the button, while adding B disables it. The size test covers a tree with fewer than
            // two roots.
            bool rootSelected = false;
            const auto& roots = model_->Tree().Roots();
            for (const BroadcastNode* n : nodes)
                for (size_t r = 0; r < roots.size() && r < 2; ++r)
                    rootSelected = rootSelected || roots[r].get() == n;
            remove->setEnabled(!nodes.empty() && !rootSelected);
        }
    }
    // front() is read only when id is positive, which implies exactly one selected node.
    FillRecordings(id > 0 ? nodes.front()->Index : 0);
}

void LiveBroadcastPage::TButtStartRecordClick() {
    const auto result = StartBroadcastRecordings(SelectedIndexes(), false);
    if (result.DateRuleRefused)
        Message("the live broadcast is incorrect which auto change location by rule");
    // With several broadcasts selected the index is 0, so the list is emptied rather than showing
    // the recordings of one of them.
    FillRecordings(SelectedBroadcastIndex());
    UpdateStatusCounters();
    Repaint();
}

void LiveBroadcastPage::TButtStopRecordClick() {
    for (int32_t task : RunningRecordingsOf(SelectedIndexes()))
        PostStopTask(task, 0, 0, "");
    Repaint();
    GetWindowServices().RepaintCategoryTree();
}

// Toggles the topmost selected channel: a recording one is stopped, an idle one is started. The
// first root is ignored.
void LiveBroadcastPage::LiveBroadcaseVSTDblClick() {
    const auto nodes = SelectedNodes();
    if (nodes.empty() ||
        (!model_->Tree().Roots().empty() && nodes.front() == model_->Tree().Roots().front().get()))
        return;
    const int32_t index = nodes.front()->Index;
    // The deleted state doubles as "do nothing": it stays for a missing entry and is set for a
    // group, and neither branch below handles it.
    uint8_t state = LB_STATE_DELETED;
    {
        CoreLockGuard lock(g_TaskLock);
        if (const TLiveBroadcaseInfo* e = EntryLocked(index))
            state = e->Kind == LB_KIND_CHANNEL ? e->State : LB_STATE_DELETED;
    }
    if (state == LB_STATE_RECORDING) {
        // Zero means that no recording is running. Only the first running one is stopped, while
        // TButtStopRecordClick stops all that RunningRecordingsOf returns.
        if (const int32_t task = FirstRunningRecordingOf(index))
            PostStopTask(task, 0, 0, "");
    } else if (state == LB_STATE_IDLE) {
        if (StartBroadcastRecordings({index}, true).DateRuleRefused)
            Message("the live broadcast is incorrect which auto change location by rule");
        FillRecordings(index);
        UpdateStatusCounters();
    }
    Repaint();
}

void LiveBroadcastPage::TButAddLiveGroupClick() {
    dialogs::TLiveBroadcaseGroupWin& dialog = dialogs::LiveBroadcaseGroupWin();
    // TButLiveUpdateClick uses the same dialog with EditMode 1 and a real index, so the three
    // fields are set on every opening and nothing carries over from an edit.
    dialog.EditMode = 0;
    dialog.UpdateCategoryNode = 0;
    dialog.EditIndex = 0;
    ExecModalToMainWindow(dialog);
    RefillTree();
}

void LiveBroadcastPage::TButAddLiveClick() {
    dialogs::TLiveBroadcaseInfowin& dialog = dialogs::LiveBroadcaseInfowin();
    dialog.EditMode = 0;
    dialog.UpdateCategoryNode = 0;
    dialog.EditIndex = 0;
    // PMAddtoLiveBroadcastmanagerClick puts a host and a URL into these fields, so they are
    // emptied here to start with a blank entry.
    dialog.NewName.clear();
    dialog.NewLocation.clear();
    ExecModalToMainWindow(dialog);
    RefillTree();
}

// Edits the topmost selected node; the first root and nodes without an entry (Index below 1) are
// ignored.
void LiveBroadcastPage::TButLiveUpdateClick() {
    const auto nodes = SelectedNodes();
    if (nodes.empty() || nodes.front()->Index < 1 ||
        (!model_->Tree().Roots().empty() && nodes.front() == model_->Tree().Roots().front().get()))
        return;
    const int32_t index = nodes.front()->Index;
    uint8_t kind = LB_KIND_GROUP;
    {
        // The lock covers only the reading of Kind. Holding it while the modal dialog runs would
        // block other users of the table until the dialog closes.
        CoreLockGuard lock(g_TaskLock);
        const TLiveBroadcaseInfo* e = EntryLocked(index);
        if (e == nullptr)
            return;
        kind = e->Kind;
    }
    if (kind == LB_KIND_CHANNEL) {
        dialogs::TLiveBroadcaseInfowin& dialog = dialogs::LiveBroadcaseInfowin();
        dialog.EditMode = 1;
        dialog.UpdateCategoryNode = 0;
        dialog.EditIndex = index;
        ExecModalToMainWindow(dialog);
    } else {
        dialogs::TLiveBroadcaseGroupWin& dialog = dialogs::LiveBroadcaseGroupWin();
        dialog.EditMode = 1;
        dialog.UpdateCategoryNode = 0;
        dialog.EditIndex = index;
        ExecModalToMainWindow(dialog);
    }
    RefillTree();
}

// The refusal for built-in groups comes before the question, so the user is not asked about a
// deletion that cannot happen. The node pointers are used up by DeleteSelectedBroadcasts before
// RefillTree rebuilds the tree.
void LiveBroadcastPage::TButDeleteLiveClick() {
    const auto nodes = SelectedNodes();
    if (nodes.empty())
        return;
    if (DeleteRefusedForBuiltInGroup(nodes)) {
        Message("Can not deleted the Group");
        return;
    }
    if (!AskYesNo(Text(TextId::g_String1_48)))
        return;
    DeleteSelectedBroadcasts(nodes);
    RefillTree();
    UpdateStatusCounters();
    // A model reset clears the selection without a selectionChanged signal, so the buttons, the
    // key and the recordings list are updated by hand.
    LiveBroadcaseVSTChange();
}

void LiveBroadcastPage::PMAddtoFavoriteBroadcastsClick() {
    const int32_t added = AddToFavoriteBroadcasts(model_->Tree(), SelectedNodes());
    if (added == 0)
        return;
    // AddToFavoriteBroadcasts was given the model's own tree, so the view is only told of the
    // change; the records are not read again.
    model_->Rebuilt();
    Message(std::to_string(added) + " " + Text(TextId::KV50String24));
}

// Follows the first selected copy in tree order to the node found by its entry's ID; selected
// nodes that are not copies are passed over. The first jump ends the loop, as SelectOnly replaces
// the selection.
void LiveBroadcastPage::PMenuGotoLiveBroadcastNodeClick() {
    const auto nodes = SelectedNodes();
    for (const BroadcastNode* node : nodes) {
        if (!node->Copy)
            continue;
        int32_t id = 0;
        {
            CoreLockGuard lock(g_TaskLock);
            if (const TLiveBroadcaseInfo* e = EntryLocked(node->Index))
                id = e->ID;
        }
        SelectOnly(FindBroadcastNodeByID(model_->Tree(), id));
        return;
    }
}

// Reports on the first selected group only: 1 when GroupHasActiveRecording holds for it, otherwise
// 0. Channels are skipped.
void LiveBroadcastPage::PMLB_TestClick() {
    for (const BroadcastNode* node : SelectedNodes()) {
        bool group = false;
        {
            CoreLockGuard lock(g_TaskLock);
            const TLiveBroadcaseInfo* e = EntryLocked(node->Index);
            group = e != nullptr && e->Kind == LB_KIND_GROUP;
        }
        if (group) {
            Message(std::string("Statu: ") + (GroupHasActiveRecording(*node) ? "1" : "0"));
            return;
        }
    }
}

// Refuses while recordings run and tells how many; only then does it ask for confirmation.
void LiveBroadcastPage::PMLB_ClearAllLBClick() {
    if (const int32_t running = RecordingsRunningForClear(); running > 0) {
        Message(std::to_string(running) + " " + Text(TextId::KV50String26));
        return;
    }
    if (!AskYesNo(Text(TextId::KV50String25)))
        return;
    {
        // The wait box follows the clearing (called without the task lock).
        // Meanwhile the windows paint, but no user input and no timer (a
        // schedule's start) is handled.
        struct WaitBox {
            // The constructor and destructor pair ties the box to this block: it is closed before
            // RefillTree runs, and also when the clearing throws an exception.
            WaitBox() { Openers().ShowProgressBox(); }
            ~WaitBox() { Openers().CloseProgressBox(); }
        } wait;
        // The clearing runs on the user-interface thread, so without processEvents the box would
        // not repaint until the end.
        ClearAllBroadcasts([](int32_t percent) {
            Openers().SetProgress(percent);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                            QEventLoop::X11ExcludeTimers);
        });
    }
    RefillTree();
    UpdateStatusCounters();
    LiveBroadcaseVSTChange();
}

// A cancelled dialog and a name of blanks only both end here without a message. An existing file
// is overwritten only after a Yes. The count shown is read from g_LBExportWritten after the
// export.
void LiveBroadcastPage::DownButExportLBDataClick() {
    const auto chosen = qtp::Dialogs().files.SaveFile("", "", "", "");
    if (!chosen)
        return;
    const std::string file = plat::Trim(*chosen);
    if (file.empty())
        return;
    if (plat::FileExists(file) && !AskYesNo(file + " file exists, overwrite?"))
        return;
    if (ExportBroadcastPack(file, model_->Tree()))
        Message("Export live broadcast data success, count: " + std::to_string(g_LBExportWritten));
    else
        Message("Error occured, Export live broadcast data failed");
}

void LiveBroadcastPage::DownButImportLBDataClick() {
    Openers().ShowImportBroadcastPack();
    RefillTree();
}

void LiveBroadcastPage::DownButGetRadioDataClick() {
    OpenBroadcastPackPage();
}

void LiveBroadcastPage::CaptionPlayers() {
    const auto caption = [](TextId player, const std::string& path) {
        // A path of blanks only counts as unset and shows the text of KV20String40 in the
        // brackets; with the path /usr/bin/player the caption ends in "(/usr/bin/player)".
        const std::string shown = plat::Trim(path).empty() ? Text(TextId::KV20String40) : path;
        return QString::fromStdString(Text(player) + "(" + shown + ")");
    };
    if (auto* item = window_.Control<QAction>("PMenuLBWindowsMediaPlayer"))
        item->setText(caption(TextId::KV20String11, Mmsplayerprogram));
    if (auto* item = window_.Control<QAction>("PMenuLBRealPlayer"))
        item->setText(caption(TextId::KV20String17, Realplayerprogram));
}

void LiveBroadcastPage::PlayIn(bool realPlayer) {
    // A reference, not a copy: a path entered in the options dialog is seen by the second check
    // below, whereas a copy would still be blank and the command would end.
    std::string& program = realPlayer ? Realplayerprogram : Mmsplayerprogram;
    if (plat::Trim(program).empty()) {
        if (AskYesNo(Text(TextId::KV20String39)))
            Openers().ShowOptions(realPlayer ? 23 : 22);
        if (plat::Trim(program).empty())
            return;
    }
    const auto nodes = SelectedNodes();
    if (nodes.empty())
        return;
    const int32_t index = nodes.front()->Index;
    std::string location;
    {
        // The location is copied out so that the lock is free before the message box and the start
        // of the player. Groups and missing entries end the command quietly.
        CoreLockGuard lock(g_TaskLock);
        const TLiveBroadcaseInfo* e = EntryLocked(index);
        if (e == nullptr || e->Kind != LB_KIND_CHANNEL)
            return;
        location = e->Location;
    }
    const auto arguments = PlayerArguments(location);
    if (!arguments) {
        Message("the live broadcast play location is incorrect");
        return;
    }
    // The program comes first, as argv conventionally requires, followed by the arguments made
    // from the location.
    std::vector<std::string> argv{plat::ToPosixPath(program)};
    argv.insert(argv.end(), arguments->begin(), arguments->end());
    plat::StartProcess(argv);
    MarkPlayingBroadcast(index);
    Repaint();
}

void LiveBroadcastPage::DownButFindBroadcastClick() {
    auto* panel = window_.Control<QWidget>("FindBroadcastPanel");
    if (panel != nullptr)
        panel->setVisible(!panel->isVisible());
}

// Task numbers of the selected recording rows, empty when the list does not exist. Deleting uses
// them all; resume, stop, properties and double click use only the first.
std::vector<int32_t> LiveBroadcastPage::SelectedRecordings() const {
    std::vector<int32_t> tasks;
    if (TaskList* records = TaskListOf(TaskListKind::Recordings))
        for (const TaskList::Row* row : records->SelectedRows())
            tasks.push_back(row->Task);
    return tasks;
}

void LiveBroadcastPage::LBRecordsResumeClick() {
    const auto tasks = SelectedRecordings();
    // If ResumeRecording refuses, nothing is posted and the counters stay as they are.
    if (tasks.empty() || !ResumeRecording(tasks.front()))
        return;
    GetWindowServices().PostMainMessage(WM_START_QUEUED_RECORDING, 0, 0);
    UpdateStatusCounters();
    if (TaskList* records = TaskListOf(TaskListKind::Recordings))
        records->Repaint();
}

void LiveBroadcastPage::LBRecordsStopClick() {
    const auto tasks = SelectedRecordings();
    if (tasks.empty())
        return;
    // Remains -1 when the task is no longer in the table, so the comparison after the lock does
    // not post a stop for it.
    int32_t status = -1;
    {
        CoreLockGuard lock(g_TaskLock);
        if (const DownTaskInfo* t = g_DownTaskInfo.Find(tasks.front()))
            status = t->TaskStatus;
    }
    if (status == TASK_STATUS_DOWNLOADING)
        PostStopTask(tasks.front(), 0, 0, "");
}

void LiveBroadcastPage::TButtDeleteRecordedFileClick() {
    const auto tasks = SelectedRecordings();
    if (tasks.empty() || !AskYesNo("Do you want to delete the file(s)?"))
        return;
    // Recordings are deleted for one broadcast at a time: with none or several selected the index
    // is 0 and nothing is removed.
    const int32_t index = SelectedBroadcastIndex();
    if (index <= 0)
        return;
    const auto deleted = DeleteRecordings(index, tasks);
    // Only the tasks that DeleteRecordings returns lose their rows. If three are selected and two
    // come back, the third row stays in the list.
    if (TaskList* records = TaskListOf(TaskListKind::Recordings))
        records->RemoveTaskRows({deleted.begin(), deleted.end()});
    UpdateStatusCounters();
    Repaint();
}

void LiveBroadcastPage::TButtUpdateRecordedFileMemoClick() {
    const auto tasks = SelectedRecordings();
    if (!tasks.empty())
        Openers().ShowRecordedFileProperties(tasks.front());
}

// Stops the recording while it is downloading and opens its file when it is finished; other states
// do nothing. Status and file name are copied under one lock, so they belong to the same moment.
void LiveBroadcastPage::LBRecordsVSTDblClick() {
    const auto tasks = SelectedRecordings();
    if (tasks.empty())
        return;
    int32_t status = -1;
    std::string file;
    {
        CoreLockGuard lock(g_TaskLock);
        if (const DownTaskInfo* t = g_DownTaskInfo.Find(tasks.front())) {
            status = t->TaskStatus;
            file = t->LocalFile;
        }
    }
    if (status == TASK_STATUS_DOWNLOADING) {
        PostStopTask(tasks.front(), 0, 0, "");
    } else if (status == TASK_STATUS_FINISHED) {
        // The stored name is converted first, so that the existence check and the opening use the
        // same path.
        const std::string path = plat::ToPosixPath(file);
        if (plat::FileExists(path))
            qtp::Dialogs().shell.OpenFile(path);
        else
            Message("can not find local file");
    }
}

// Works on the current node of the Downloads page's category tree, not on the broadcast tree of
// this page. Nodes that are not recording categories are ignored.
void LiveBroadcastPage::PMStartRecordLiveClick() {
    auto* view = window_.Control<QTreeView>("DownTaskTreeByFileTypeVST");
    CategoryTreeModel* categories = CategoryModel();
    if (view == nullptr || categories == nullptr)
        return;
    const CategoryNode* node = categories->NodeOf(view->currentIndex());
    if (node == nullptr || !IsRecordingCategory(node->Key))
        return;
    const CategoryToggleResult result = ToggleCategoryRecording(node->Number, node->Key);
    if (result.Result == CategoryToggle::BadLocation)
        Message("the live broadcast play location is incorrect");
    else if (result.Result == CategoryToggle::BadDateRule)
        Message("the live broadcast is incorrect which auto change location by rule");
    // The toggle only names the tasks to stop; the stop requests are posted here.
    for (int32_t task : result.ToStop)
        PostStopTask(task, 0, 0, "");
    UpdateStatusCounters();
    categories->Repaint();
    Repaint();
}

// Offers the first selected download as a new broadcast. It does nothing while g_LBGroupSelected
// is nonzero or when the task has no URL.
void LiveBroadcastPage::PMAddtoLiveBroadcastmanagerClick() {
    if (g_LBGroupSelected != 0)
        return;
    const std::vector<int32_t> tasks = SelectedTasks();
    if (tasks.empty())
        return;
    std::string url;
    {
        CoreLockGuard lock(g_TaskLock);
        if (const DownTaskInfo* t = g_DownTaskInfo.Find(tasks.front()))
            url = t->Url;
    }
    if (url.empty())
        return;
    // click() emits the same signal as a press by the user, so the button's usual handlers run
    // before the dialog opens.
    if (auto* button = window_.Control<QToolButton>("KVFunctionLiveBroadcast"))
        button->click();
    std::string protocol, user, password, host, port, path;
    // SplitUrl fills all the parts, but only the host is used, as the suggested name; the location
    // keeps the whole URL.
    SplitUrl(url, protocol, user, password, host, port, path);
    dialogs::TLiveBroadcaseInfowin& dialog = dialogs::LiveBroadcaseInfowin();
    dialog.EditMode = 0;
    dialog.UpdateCategoryNode = 0;
    dialog.EditIndex = 0;
    dialog.NewName = host;
    dialog.NewLocation = url;
    ExecModalToMainWindow(dialog);
    RefillTree();
}

LiveBroadcastPage* LiveBroadcastPageOf() {
    return g_Page;
}

// A null window takes the page out of service: the link is emptied first, so its callbacks can no
// longer reach the page. The page object itself is left to its parent window.
void InstallLiveBroadcastPage(MainFrame* window) {
    if (window == nullptr) {
        SetBroadcastPageLink({});
        g_Page = nullptr;
        return;
    }
    g_Page = new LiveBroadcastPage(*window);
    LiveBroadcastPage* page = g_Page;
    // destroyed is emitted when the derived part of the page is already gone, so the pointer is
    // only compared, not followed. The comparison keeps the end of an older page from clearing the
    // link of a newer one.
    QObject::connect(page, &QObject::destroyed, [page] {
        if (g_Page == page) {
            SetBroadcastPageLink({});
            g_Page = nullptr;
        }
    });
    BroadcastPageLink link;
    // Points into the page's model and is valid only as long as the page, which is why the
    // destroyed handler above empties the link.
    link.Tree = &page->Model().Tree();
    link.Selected = [page]() -> const BroadcastNode* {
        const auto nodes = page->SelectedNodes();
        return nodes.empty() ? nullptr : nodes.front();
    };
    link.SelectOnly = [page](const BroadcastNode* node) { page->SelectOnly(node); };
    link.TreeChanged = [page] { page->Model().Rebuilt(); };
    // The tabs are those of the selected recording as it stands now, the
    // first one selected.
    link.SetConnectionTabs = [page](const std::vector<std::string>&) {
        // The list passed in is not used. The view is set back to blocks before LBRecordsVSTChange
        // runs.
        g_LBDetailView = LB_DETAIL_BLOCKS;
        page->LBRecordsVSTChange();
    };
    link.ApplyColumns = [page](const std::string& flags) {
        // Starts from the columns as they are shown now, unlike FirstShow, which starts with all
        // of them visible.
        std::vector<bool> visible(LiveBroadcastTreeModel::kColumns);
        for (int c = 0; c < LiveBroadcastTreeModel::kColumns; ++c)
            visible[static_cast<size_t>(c)] = !page->TreeView()->isColumnHidden(c);
        ShowColumns(*page->TreeView(), std::move(visible), flags);
    };
    SetBroadcastPageLink(std::move(link));
}

} // namespace kv::ui
