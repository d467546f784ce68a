// Construction of the main window and its lifecycle: creation, first show,
// the close box and minimising (both send the window to the tray).
#include "ui/main/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>

#include "core/pending_urls.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/system_helpers.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "i18n/qt/form_language.h"
#include "i18n/qt/form_registry.h"
#include "live/broadcast_entry_edits.h"
#include "platform/qt/designed_widths.h"
#include "platform/qt/dialog_placement.h"
#include "platform/ui_queue.h"
#include "tools/net/search_engines.h"
#include "ui/detail/connection_commands.h"
#include "ui/detail/connection_log_view.h"
#include "ui/detail/detail_area.h"
#include "ui/detail/stat_timer.h"
#include "ui/frame/grid_lines.h"
#include "ui/main/clipboard_watch.h"
#include "ui/main/developer_menu.h"
#include "ui/main/function_pages.h"
#include "ui/main/main_window_commands.h"
#include "ui/main/main_window_layout.h"
#include "ui/main/main_window_messages.h"
#include "ui/main/main_window_pages.h"
#include "ui/main/main_window_services.h"
#include "ui/main/main_window_texts.h"
#include "ui/main/main_window_tray.h"
#include "ui/main/scheduler_timers.h"
#include "ui/main/shortcuts.h"
#include "ui/main/tray_toggles.h"
#include "ui/main/zip_preview_commands.h"
#include "ui/openers/dialog_links.h"
#include "ui/pages/analysis/page_analysis.h"
#include "ui/pages/analysis/result_commands.h"
#include "ui/pages/analysis/sniffer_control.h"
#include "ui/pages/downloads/page_downloads.h"
#include "ui/pages/live_broadcast/live_broadcast_page.h"
#include "ui/pages/live_broadcast/page_live_broadcast.h"
#include "ui/pages/proxy/page_proxy.h"
#include "ui/pages/proxy/proxy_page.h"
#include "ui/pages/search/page_search.h"
#include "ui/pages/search/search_engine_page.h"
#include "ui/pages/stream_tools/page_stream_tools.h"
#include "ui/pages/stream_tools/stream_tools_commands.h"
#include "ui/tasks/category_commands.h"
#include "ui/tasks/category_popup.h"
#include "ui/tasks/category_root_visibility.h"
#include "ui/tasks/category_tree_model.h"
#include "ui/tasks/data_file_commands.h"
#include "ui/tasks/outside_programs.h"
#include "ui/tasks/task_commands.h"
#include "ui/tasks/task_list_commands.h"
#include "ui/tasks/url_list_commands.h"

namespace kv::ui {

// Gives nullptr when no frame is registered, and also when the registered frame is of another
// class.
TSurnakelmain* MainWindow() {
    return qobject_cast<TSurnakelmain*>(MainWindowFrame());
}

// The order matters. The controls are built first, because the later steps find them by object
// name; then the window registers itself as the frame, so that MainWindow() already answers while
// the commands are being connected; FormCreate comes last and works on the finished controls.
TSurnakelmain::TSurnakelmain(MainWindowOptions options) : options_(std::move(options)) {
    setObjectName(QStringLiteral("Surnakelmain"));
    setWindowTitle(QStringLiteral("Kestrovane"));
    setMinimumSize(200, 100);

    layout::BuildMainMenu(*this);
    layout::BuildPopupMenus(*this);
    layout::BuildMainToolBar(*this);
    // The break puts the function buttons on a second row below the main tool bar.
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, static_cast<QToolBar*>(layout::BuildFunctionButtons(*this)));
    auto* pages = layout::Named<QStackedWidget>(this, "FunctionPages");
    // The order of adding carries no meaning for later switches, which pick a page by its panel
    // and not by its index.
    pages->addWidget(layout::BuildDownloadsPage(*this));
    pages->addWidget(layout::BuildLiveBroadcastPage(*this));
    pages->addWidget(layout::BuildSearchPage(*this));
    pages->addWidget(layout::BuildProxyPage(*this));
    pages->addWidget(layout::BuildAnalysisPage(*this));
    pages->addWidget(layout::BuildStreamToolsPage(*this));
    setCentralWidget(pages);
    layout::BuildStatusBar(*this);
    layout::BuildTimersAndHiddenControls(*this);
    layout::AttachPopupMenus(*this);
    InstallTaskLists(*this);
    InstallSearchEnginePage(this);
    InstallLiveBroadcastPage(this);

    RegisterSurnakelMainTexts();
    form_ = std::make_unique<i18nqt::FormRegistration>("SurnakelMain", this);
    SetMainWindowFrame(this);
    services_ = std::make_unique<MainWindowServices>(*this);
    tray_ = std::make_unique<MainWindowTray>(*this);
    InstallMainWindowMessages(*this);
    InstallDialogLinks(*this);
    // The tree is looked up at each call instead of being stored, so the live broadcast side gets
    // nullptr while there is no category model and never keeps an old tree.
    SetBroadcastCategoryTree([]() -> CategoryTree* {
        CategoryTreeModel* model = CategoryModel();
        return model != nullptr ? &model->Tree() : nullptr;
    });
    ConnectMainWindowCommands(*this);
    ConnectOutsidePrograms(*this);
    ConnectDataFileCommands(*this);
    ConnectUrlListCommands(*this);
    ConnectCategoryPopup(*this);
    InstallDeveloperMenu(*this);
    InstallStreamToolsCommands(*this);
    InstallConnectionLogViews(*this);
    InstallDetailArea(*this);
    InstallStatTimer(*this);
    InstallConnectionCommands(*this);
    InstallTaskCommands(*this);
    InstallZipPreviewCommands(*this);
    InstallAnalysisPage(*this);
    InstallClipboardWatch(*this);
    ConnectSchedulerTimers(*this);
    InstallFunctionPages(*this);
    InstallProxyPage(*this);
    InstallShortcuts(*this);
    InstallTrayToggles(*this);
    qtp::PlaceDialogsOn(*this);
    FormCreate();
}

// Takes back the hooks that lead from outside into this window before its parts go. The child
// controls still exist throughout this body, since the base class deletes them afterwards.
TSurnakelmain::~TSurnakelmain() {
    SetBroadcastCategoryTree({});
    InstallSearchEnginePage(nullptr);
    InstallLiveBroadcastPage(nullptr);
    RemoveMainWindowMessages();
    // Released by hand so that the services end while MainWindowFrame() still points to this
    // window; as a plain member they would outlive that registration.
    services_.reset();
    // A frame registered by someone else in the meantime is left in place.
    if (MainWindowFrame() == this)
        SetMainWindowFrame(nullptr);
}

void TSurnakelmain::ToggleSniffer() {
    ToggleSnifferMessage();
}

QMenu* TSurnakelmain::LanguageMenu() const {
    return Control<QMenu>("MM_Language");
}

// Sets the starting state before the window is ever shown. The flags for readiness and tray clicks
// stay 0 until FormShow has finished its settings, and g_FirstShowDone at 0 is what lets showEvent
// call FormShow.
void TSurnakelmain::FormCreate() {
    g_TotalRecvBytes = 0;
    g_TaskDataChanged = 0;
    g_FirstShowDone = 0;
    g_MainWindowReady = 0;
    g_TrayClickEnabled = 0;

    // The local addresses, behind the detail panes.
    Control<QPlainTextEdit>("Memo1")->setPlainText(QString::fromStdString(GetLocalIpAddress()));

    // The setting is in seconds and the timer takes milliseconds: 3 gives 3000. Zero or a negative
    // value is raised to 1, since an interval of 0 would fire without pause.
    Control<QTimer>("StatTimer")->setInterval(std::max(1, SpeedTimePeriod.load()) * 1000);
    // These two run from creation on, even if the window starts minimised; the timers for the
    // display wait for SetTimersEnabled.
    Control<QTimer>("SchedulerTimer")->start();
    Control<QTimer>("AutoCheckTimer")->start();

    // Button captions of the main tool bar.
    auto* bar = Control<QToolBar>("KVMainToolBar");
    const bool captions = MainBarShowCaption == 1;
    for (QToolButton* button : bar->findChildren<QToolButton*>())
        button->setToolButtonStyle(captions ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    // Icons alone need less room, so the height is fixed; with captions the bar finds its own
    // height.
    if (!captions)
        bar->setFixedHeight(30);

    BuildLanguageMenu();
    BuildRecentUrlMenu(*this);

    g_NextLocalPort = MmsLocalPortStart.load();
    g_AppClosing = 0;
    g_SelectedTask = 0;
}

void TSurnakelmain::ShowAtStart() {
    // A URL on the command line wins over the setting, so the user sees the window that takes it.
    if (MinimizeAtStart == 1 && !options_.UrlOnCommandLine) {
        showMinimized();
        return;
    }
    // Where no window manager maximises, the window still takes the screen.
    if (QScreen* shown = screen())
        setGeometry(shown->availableGeometry());
    showMaximized();
}

// Runs at each show, including a return from the tray, so the one-time work hangs on
// g_FirstShowDone.
void TSurnakelmain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    setWindowTitle(QStringLiteral("Kestrovane"));
    LanguageMenu()->menuAction()->setVisible(true);
    if (g_FirstShowDone == 0) {
        // Set before the call, so a further show event raised inside FormShow cannot start it a
        // second time.
        g_FirstShowDone = 1;
        FormShow();
    }
}

// Completes the start at the first show: language, page and display settings first, then timers
// and messages, then the flags that declare the window ready, and last the selection and the panel
// sizes.
void TSurnakelmain::FormShow() {
    i18nqt::ApplyLanguageToForm("SurnakelMain");
    HideWhatIsNotOffered();
    SelectDownloadsPage();
    g_WatchClipboard = 1;
    ApplyDisplaySettings();
    ApplyCategoryRootVisibility();
    SearchPageOf()->FirstShow();
    LiveBroadcastPageOf()->FirstShow();

    SetTimersEnabled(true);
    // Posted and not called, so the floating window and the waiting URLs are handled by the
    // message loop after this first show.
    plat::PostMessage(DispFloatWinWhenStartUp == 1 ? WM_SHOW_FLOAT_WIN : WM_CLOSE_FLOAT_WIN);
    if (g_PendingUrlQuan > 0)
        plat::PostMessage(WM_ADD_PENDING_URLS);

    g_TrayClickEnabled = 1;
    g_MainWindowReady = 1;
    // The key is stored as well as selected, so code that reads g_CurrentCategoryKey agrees with
    // the tree from the start.
    g_CurrentCategoryKey = "UNFINISH";
    SelectCategoryKey(*this, "UNFINISH");
    services_->UpdateStatusCounters();
    FillProxyTree(0);
    // Comes after the language and the display settings, because the category panel's width
    // depends on the room its names need.
    RestorePanelSizes();
}

// Hides controls that the layout builds anyway. They continue to exist, so a lookup by name still
// finds them.
void TSurnakelmain::HideWhatIsNotOffered() {
    Control<QMenu>("TopDown_Test")->menuAction()->setVisible(DeveloperMenuWanted());
    Control<QWidget>("SearchTabSetPanel")->hide();
    Control<QWidget>("FilesSearchLogList")->hide();
    layout::SetToolButtonVisible(*this, "DownButShowFtpSitePanel", false);
    Control<QWidget>("ProxyMemoPanel")->hide();
    Control<QAction>("DragdropPurpose3")->setVisible(false);
    Control<QAction>("PMLB_Test")->setVisible(false);
    Control<QAction>("PMLBCopy")->setVisible(false);
    Control<QTreeView>("DorviskTaskVST")->setColumnHidden(14, true);
    Control<QTreeView>("LBRecordsVST")->setColumnHidden(14, true);
    auto* detail = Control<QTreeView>("AllDetailInfoVST");
    // The width still governs the column although the header itself is hidden on the next line.
    qtp::SetColumnWidth(*detail->header(), 0, 600);
    detail->setHeaderHidden(true);
    detail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// Does the work of a page switch without calling SelectFunctionPage, which returns at once when
// g_CurrentView is already 0 and would then leave button, tool bar and panel unset.
void TSurnakelmain::SelectDownloadsPage() {
    g_CurrentView = 0;
    g_DetailInfoKind = 0;
    Control<QToolButton>("KVFunctionDownload")->setChecked(true);
    ShowToolbarForView(*this, 0);
    Control<QStackedWidget>("FunctionPages")->setCurrentWidget(Control<QWidget>("DownloadsPanel"));
    Control<QStackedWidget>("DetailPanes")->setCurrentWidget(Control<QWidget>("DispBlockArea"));
    Control<QTreeView>("DorviskTaskVST")->setFocus();
}

// Brings menu marks, buttons and panels into line with the stored settings. Setting a mark from
// code does not emit triggered, so a panel's visibility has to be set next to its mark.
void TSurnakelmain::ApplyDisplaySettings() {
    const auto check = [this](const char* name, bool on) {
        Control<QAction>(name)->setChecked(on);
    };
    const auto show = [this](const char* name, bool on) { Control<QWidget>(name)->setVisible(on); };
    check("MM_Grid", ShowGrid != 0);
    ApplyGridLines(*this, ShowGrid != 0);
    check("MM_SearchEngineList", DispSearchEngineList != 0);
    show("SearchLogPanel", DispSearchEngineList != 0);
    check("PMMonitorClipBoard", MonitorClip == 1);
    check("MM_ClipMonitor", MonitorClip != 0);
    check("PMDisablebrowsermonitoring", MonitorIE == 1);
    check("MM_TriggerCategoryInfo", DispCategoryInfo != 0);
    show("CategoryInfoPanel", DispCategoryInfo != 0);
    check("MM_TriggerBroadcastList", DispBroadcastList != 0);
    show("LiveBroadcastVSTPanel", DispBroadcastList != 0);
    check("MM_TriggerRecordedFilesMemo", DispRecordedFilesMemo != 0);
    Control<QToolButton>("TButCheckLBMemo")->setChecked(DispRecordedFilesMemo != 0);
    show("LBRecordMemoPanel", DispRecordedFilesMemo != 0);
    check("PMDetail", DetailCategory != 0);
    Control<QToolButton>("AnalysisButtDownloadAtonce")->setChecked(AnalysisDownloadAtOnce != 0);
    // One value drives three marks: with DragdropPurpose at 1, the second is checked and the other
    // two are cleared.
    check("DragdropPurpose1", DragdropPurpose == 0);
    check("DragdropPurpose2", DragdropPurpose == 1);
    check("DragdropPurpose3", DragdropPurpose == 2);
    check("MM_AutoCheckNewVersion", AutoCheckNewVer != 0);
    // These three marks follow no setting; each start begins with them checked.
    check("MM_TriggerToolBar", true);
    check("MM_TriggerStatusBar", true);
    check("MM_TriggerDownTaskWin", true);
}

void TSurnakelmain::RestorePanelSizes() {
    // Gives pane `index` the wanted size and the other pane the rest. It expects a splitter of two
    // panes, since 1 - index names the other one.
    const auto resize = [](QSplitter* split, int index, int size) {
        QList<int> sizes = split->sizes();
        int total = 0;
        for (int s : sizes)
            total += s;
        // A stored size of zero or less means no change, so the splitter keeps its present
        // division.
        if (index >= sizes.size() || size <= 0)
            return;
        // Before the layout has run, the panes may add up to too little. With a total of 0 and a
        // size of 200 the total becomes 600, giving 200 and 400; with a total of 900 it stays,
        // giving 200 and 700.
        if (total <= size)
            total = size * 3;
        sizes[index] = size;
        sizes[1 - index] = total - size;
        split->setSizes(sizes);
    };
    resize(Control<QSplitter>("LiveBroadcastSplitter1"), 0, LiveBroadcastVSTPanelHeight);
    // The category panel's width is in pixels of the designed face; it shows
    // the categories' names whole.
    const int categories = qtp::ScaledWidth(DownTaskTreeByFileTypePanelWidth,
                                            Control<QWidget>("DownTaskTreeByFileTypeVST")->font());
    // The larger of the two is used, so a narrow stored width cannot cut off the category names.
    resize(Control<QSplitter>("DownMainSplitter"), 0,
           std::max(categories, CategoryTreeRoom(*this)));
    resize(Control<QSplitter>("HelpIPListSplitter"), 1, DetailAreaHeight);
}

// The two directions are not mirror images: enabling starts the three timers in `shown`, disabling
// stops the six in `all`. Enabling again after a stop therefore does not bring back
// SchedulerTimer, SaveDataFileTimer or AutoCheckTimer.
void TSurnakelmain::SetTimersEnabled(bool enabled) {
    const char* shown[] = {"DrawChartTimer", "CheckTimeoutThreadID", "StatTimer"};
    const char* all[] = {"SchedulerTimer",       "SaveDataFileTimer", "DrawChartTimer",
                         "CheckTimeoutThreadID", "AutoCheckTimer",    "StatTimer"};
    if (enabled) {
        Control<QTimer>("CheckTimeoutThreadID")->setInterval(5000);
        for (const char* name : shown)
            Control<QTimer>(name)->start();
        return;
    }
    for (const char* name : all)
        Control<QTimer>(name)->stop();
}

// Tells three cases apart: the exit sequence's own close is accepted, a close with the exit
// requested but not yet begun starts that sequence, and any other close sends the window to the
// tray.
void TSurnakelmain::closeEvent(QCloseEvent* event) {
    if (closing_ && g_ExitRequested == 1) {
        event->accept();
        return;
    }
    // From here on the window survives this event; both remaining cases need it alive.
    event->ignore();
    if (!closing_ && g_ExitRequested == 1) {
        // Closed by a command that asked for the exit (the online update):
        // the exit runs once this close has returned.
        QTimer::singleShot(0, this, [this] {
            // Tested again because another command may have begun the exit between this event and
            // the timer's call.
            if (!closing_)
                RunExitSequence();
        });
        return;
    }
    MinimizeToTray();
}

void TSurnakelmain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The hiding waits for the event loop, so the window is not hidden in the middle of its own
    // state change. With `this` as context, the call is dropped if the window is destroyed first.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !closing_)
        QTimer::singleShot(0, this, [this] { tray_->HideToTray(); });
}

// Does nothing while closing_ is set, so a late request cannot hide the window in the middle of
// the exit.
void TSurnakelmain::MinimizeToTray() {
    if (!closing_)
        tray_->HideToTray();
}

void TSurnakelmain::RestoreFromTray() {
    tray_->Restore();
}

} // namespace kv::ui
