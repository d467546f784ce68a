// The detail panel of the Live Broadcast page: the tab bar of the selected
// recording ("Block", "Info" and one tab per connection), the block map,
// the information list and the connection log; and the page's two display
// toggles.
#include <QAction>
#include <QKeyEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabBar>
#include <QToolButton>
#include <QTreeView>

#include "core/core_lock.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "live/broadcast_entry_edits.h"
#include "ui/detail/base_info.h"
#include "ui/detail/connection_log_model.h"
#include "ui/detail/connection_log_view.h"
#include "ui/frame/action_connections.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/settings_toggle.h"
#include "ui/pages/live_broadcast/live_broadcast_page.h"
#include "ui/tasks/task_list.h"

namespace kv::ui {

namespace {

// Names the page of the LBDetailPanes stack that belongs to a view. A value outside the three
// listed ones, LB_DETAIL_NONE among them, gets the empty panel.
const char* PaneOf(int32_t view) {
    switch (view) {
    case LB_DETAIL_BLOCKS:
        return "LBDispBlockArea";
    case LB_DETAIL_INFO:
        return "LBBaseInfoVST";
    case LB_DETAIL_LOG:
        return "RecordBroadcastVST";
    default:
        return "LBEmptyPanel";
    }
}

} // namespace

// Only raises the pane; g_LBDetailView is left to the caller, so both must be set together. When
// the stack or the pane is not there, the pane in front stays.
void LiveBroadcastPage::ShowDetailPane(int32_t view) {
    auto* panes = window_.Control<QStackedWidget>("LBDetailPanes");
    if (auto* pane = window_.Control<QWidget>(PaneOf(view)); panes != nullptr && pane != nullptr)
        panes->setCurrentWidget(pane);
}

void LiveBroadcastPage::SetTabs(const std::vector<std::string>& tabs) {
    auto* bar = window_.Control<QTabBar>("LBTabSet");
    if (bar == nullptr)
        return;
    // QTabBar emits currentChanged when its first tab is added and as current tabs are removed.
    // Without the flag LBTabSetChange would run on a half-built bar: the first addTab would report
    // tab 0 and overwrite the remembered view with LB_DETAIL_BLOCKS.
    settingTabs_ = true;
    while (bar->count() > 0)
        bar->removeTab(0);
    for (const std::string& tab : tabs)
        bar->addTab(QString::fromStdString(tab));
    settingTabs_ = false;
}

// Empties the panel for a selection that is not exactly one recording. With the view back at
// LB_DETAIL_NONE, the next single selection starts on the block map. The selected task and
// connection are reset by LBRecordsVSTChange, not here.
void LiveBroadcastPage::ClearDetails() {
    SetTabs({});
    g_LBDetailView = LB_DETAIL_NONE;
    ShowDetailPane(LB_DETAIL_NONE);
    if (ConnectionLogModel* log = LogModel(LogList::LiveBroadcast))
        log->Clear();
}

void LiveBroadcastPage::LBRecordsVSTChange() {
    const auto tasks = SelectedRecordings();
    // Several selected recordings count as none, since the panel can describe only one.
    if (tasks.size() != 1 || tasks.front() <= 0) {
        ClearDetails();
        g_SelectedLBTask = 0;
        g_SelectedLBConnection = 0;
        return;
    }
    const int32_t task = tasks.front();
    int32_t connections = 0;
    int32_t status = 0;
    {
        // The lock is held just long enough to copy two numbers; the tabs are built after it is
        // released. A task that is not found leaves both at 0 and is still taken as the selected
        // one.
        CoreLockGuard lock(g_TaskLock);
        if (const DownTaskInfo* t = g_DownTaskInfo.Find(task)) {
            connections = t->ZibsQuan;
            status = t->TaskStatus;
        }
    }
    g_SelectedLBTask = task;
    // The first two captions are replaced from the text table, each only if that tab exists. The
    // tabs from position 2 on stand for connections and keep the names they came with.
    std::vector<std::string> tabs = ConnectionTabsOf(connections, status);
    if (!tabs.empty())
        tabs[0] = Text(TextId::ATC001);
    if (tabs.size() > 1)
        tabs[1] = Text(TextId::ATC002);
    SetTabs(tabs);
    // The view carries over from one recording to the next, so a user reading "Info" stays there
    // while moving through the list.
    if (g_LBDetailView == LB_DETAIL_NONE)
        g_LBDetailView = LB_DETAIL_BLOCKS;
    // A log needs at least one connection tab. With two tabs, "Block" and "Info", a remembered log
    // view becomes the information view and tab 1 is chosen.
    if (g_LBDetailView == LB_DETAIL_LOG && tabs.size() < 3)
        g_LBDetailView = LB_DETAIL_INFO;
    // The log view comes back on tab 2, the first connection, whichever connection was shown
    // before.
    const int tab = g_LBDetailView == LB_DETAIL_BLOCKS ? 0
                    : g_LBDetailView == LB_DETAIL_INFO ? 1
                                                       : 2;
    if (auto* bar = window_.Control<QTabBar>("LBTabSet")) {
        // Silenced because setCurrentIndex emits only when the index really changes: after SetTabs
        // tab 0 is already current, so choosing it would report nothing. The direct call below
        // fills the pane once in either case.
        settingTabs_ = true;
        bar->setCurrentIndex(tab);
        settingTabs_ = false;
    }
    LBTabSetChange(tab);
}

// Records the chosen view and fills its pane. Changes made by the page itself, a missing selection
// and the index -1, which QTabBar reports when no tab is left, are ignored.
void LiveBroadcastPage::LBTabSetChange(int tab) {
    if (settingTabs_ || g_SelectedLBTask <= 0 || tab < 0)
        return;
    if (tab == 0) {
        g_LBDetailView = LB_DETAIL_BLOCKS;
        ShowDetailPane(LB_DETAIL_BLOCKS);
    } else if (tab == 1) {
        g_LBDetailView = LB_DETAIL_INFO;
        FillBaseInfo(g_SelectedLBTask);
        ShowDetailPane(LB_DETAIL_INFO);
    } else {
        g_LBDetailView = LB_DETAIL_LOG;
        // Connections count from 1 and their tabs start at position 2, so tab 2 is connection 1
        // and tab 4 is connection 3.
        g_SelectedLBConnection = tab - 1;
        ShowDetailPane(LB_DETAIL_LOG);
        FillConnectionLogTree(g_SelectedLBTask, tab - 1, LogList::LiveBroadcast);
    }
}

void LiveBroadcastPage::FillBaseInfo(int32_t task) {
    auto* view = window_.Control<QTreeView>("LBBaseInfoVST");
    auto* model = view != nullptr ? qobject_cast<QStandardItemModel*>(view->model()) : nullptr;
    if (model == nullptr)
        return;
    // The shared rows are written for this task and put back afterwards, so
    // the Downloads page's information stays its own.
    const auto kept = g_TaskBaseInfo;
    {
        CoreLockGuard lock(g_TaskLock);
        const DownTaskInfo* t = g_DownTaskInfo.Find(task);
        // Returning here needs no restoring, as g_TaskBaseInfo has not been written yet. The list
        // keeps the rows it had.
        if (t == nullptr)
            return;
        const BaseInfoKind kind = KindOfUrlScheme(*t);
        SetBaseInfoCaptions(kind);
        WriteBaseInfoValues(*t, kind);
    }
    // The model owns the items: setItem deletes the one it replaces, so refilling the same grid
    // does not pile them up.
    model->setRowCount(kBaseInfoRows);
    model->setColumnCount(2);
    for (int row = 0; row < kBaseInfoRows; ++row) {
        const TTaskBaseInfo& info = g_TaskBaseInfo[static_cast<size_t>(row)];
        model->setItem(row, 0, new QStandardItem(QString::fromStdString(info.Caption)));
        model->setItem(row, 1, new QStandardItem(QString::fromStdString(info.Value)));
    }
    g_TaskBaseInfo = kept;
}

// The setting is flipped first, then the menu mark, the panel and the ini file follow it, so the
// controls' own state never decides the result.
void LiveBroadcastPage::ToggleBroadcastList() {
    DispBroadcastList = DispBroadcastList != 0 ? 0 : 1;
    if (auto* item = window_.Control<QAction>("MM_TriggerBroadcastList"))
        item->setChecked(DispBroadcastList != 0);
    if (auto* panel = window_.Control<QWidget>("LiveBroadcastVSTPanel"))
        panel->setVisible(DispBroadcastList != 0);
    WriteToggleIfIniExists("Display", "DispBroadcastList", DispBroadcastList != 0);
}

void LiveBroadcastPage::ToggleRecordedFilesMemo() {
    DispRecordedFilesMemo = DispRecordedFilesMemo != 0 ? 0 : 1;
    const bool on = DispRecordedFilesMemo != 0;
    if (auto* item = window_.Control<QAction>("MM_TriggerRecordedFilesMemo"))
        item->setChecked(on);
    // A checkable button has already flipped itself when clicked; this sets it to the stored
    // value, also when the menu made the change. setChecked does not emit clicked, so the toggle
    // is not run twice.
    if (auto* button = window_.Control<QToolButton>("TButCheckLBMemo"))
        button->setChecked(on);
    if (auto* panel = window_.Control<QWidget>("LBRecordMemoPanel"))
        panel->setVisible(on);
    WriteToggleIfIniExists("Display", "DispRecordedFilesMemo", on);
}

void LiveBroadcastPage::BindDetails() {
    if (auto* bar = window_.Control<QTabBar>("LBTabSet"))
        connect(bar, &QTabBar::currentChanged, this, [this](int tab) { LBTabSetChange(tab); });
    // The connection belongs to the selection model the view has now. Giving the view another
    // model later would create a new selection model, and the details would stop following it.
    if (TaskList* records = TaskListOf(TaskListKind::Recordings))
        connect(records->View()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { LBRecordsVSTChange(); });
    OnAction(window_, "MM_TriggerBroadcastList", [this] { ToggleBroadcastList(); });
    OnAction(window_, "MM_TriggerRecordedFilesMemo", [this] { ToggleRecordedFilesMemo(); });
    if (auto* button = window_.Control<QToolButton>("TButCheckLBMemo"))
        connect(button, &QToolButton::clicked, this, [this] { ToggleRecordedFilesMemo(); });
    if (auto* log = window_.Control<QTreeView>("RecordBroadcastVST")) {
        auto* copy = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_C), log);
        // Ctrl+C acts only while the log itself has the focus, which leaves the key to the other
        // lists of the window.
        copy->setContext(Qt::WidgetShortcut);
        connect(copy, &QShortcut::activated, this, [] { PMCopyToClipClick(); });
    }
}

} // namespace kv::ui
