#include "ui/pages/analysis/result_commands.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QPointer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/pending_urls.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "tools/net/capture_results.h"
#include "ui/dialogs/add_task_win.h"
#include "ui/dialogs/options_hooks.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/settings_toggle.h"
#include "ui/pages/analysis/results_model.h"
#include "ui/pages/analysis/sniffer_control.h"

namespace kv::ui {

namespace {

// The schemes the add-task dialog takes from the sniffer's results.
constexpr std::array kDownloadSchemes = {"HTTP://", "FTP://",  "MMS://", "MMST://",
                                         "MMSU://", "RTSP://", "PNM://"};
constexpr const char* kSelectionGoverned[] = {"AnalysisButtCopy", "AnalysisButtDownload",
                                              "AnalysisButtDelete"};

QPointer<MainFrame>& PageWindow() {
    static QPointer<MainFrame> window;
    return window;
}

QTreeView* ResultView() {
    MainFrame* window = PageWindow();
    return window != nullptr ? window->Control<QTreeView>("AnalysisResultVST") : nullptr;
}

AnalysisResultModel* Results() {
    QTreeView* view = ResultView();
    return view != nullptr ? qobject_cast<AnalysisResultModel*>(view->model()) : nullptr;
}

// The selected rows, in list order.
std::vector<int> SelectedRows() {
    std::vector<int> rows;
    QTreeView* view = ResultView();
    if (view == nullptr || view->selectionModel() == nullptr)
        return rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string ResultUrl(int row) {
    const AnalysisResultModel* results = Results();
    const int32_t entry = results != nullptr ? results->Entry(row) : 0;
    return entry >= 1 && entry <= kAnalysisResultMax ? g_AnalysisResults[entry].Url : std::string();
}

bool HasListedScheme(const std::string& url) {
    const std::string upper = plat::UpperCase(url);
    return std::any_of(kDownloadSchemes.begin(), kDownloadSchemes.end(),
                       [&upper](const char* scheme) { return upper.starts_with(scheme); });
}

void EnableResultCommands(bool on) {
    MainFrame* window = PageWindow();
    if (window == nullptr)
        return;
    for (const char* name : kSelectionGoverned)
        if (auto* button = window->Control<QToolButton>(name))
            button->setEnabled(on);
    if (auto* item = window->Control<QAction>("AnalysisMenuDownload"))
        item->setEnabled(on);
}

void AnalysisResultVSTChange() {
    EnableResultCommands(!SelectedRows().empty());
}

void SetDownloadAtOnceDown(bool down) {
    if (MainFrame* window = PageWindow())
        if (auto* button = window->Control<QToolButton>("AnalysisButtDownloadAtonce"))
            button->setChecked(down);
}

} // namespace

void AnalysisButtDownloadClick() {
    ClearPendingUrls();
    for (int row : SelectedRows()) {
        const std::string url = ResultUrl(row);
        if (HasListedScheme(url))
            AddPendingUrl(NotifyWinInfo{url, "", "", ""});
    }
    if (g_PendingUrlQuan > 0)
        dialogs::OpenPendingUrlsDialog();
}

void AnalysisButtCopyClick() {
    g_WatchClipboard = 0;
    std::string text;
    for (int row : SelectedRows())
        text += ResultUrl(row) + "\r\n";
    qtp::Dialogs().clipboard.SetText(text);
    g_WatchClipboard = 1;
}

void AnalysisButtDeleteClick() {
    AnalysisResultModel* results = Results();
    if (results == nullptr)
        return;
    const std::vector<int> rows = SelectedRows();
    for (int row : rows) {
        const int32_t entry = results->Entry(row);
        if (entry >= 1 && entry <= kAnalysisResultMax)
            g_AnalysisResults[entry].State = ANALYSIS_STATE_REMOVED;
    }
    results->RemoveRows(rows);
    EnableResultCommands(results->rowCount() > 0);
}

void AnalysisButtDownloadAtonceClick() {
    AnalysisDownloadAtOnce = AnalysisDownloadAtOnce == 1 ? 0 : 1;
    SetDownloadAtOnceDown(AnalysisDownloadAtOnce == 1);
    WriteToggleIfIniExists("Analysis", "AnalysisDownloadAtOnce", AnalysisDownloadAtOnce == 1);
}

void InstallAnalysisPage(MainFrame& window) {
    PageWindow() = &window;
    InstallSnifferControl(window);

    const auto onAction = [&window](const char* name, auto&& run) {
        QObject::connect(window.Control<QAction>(name), &QAction::triggered, &window, run);
    };
    const auto onButton = [&window](const char* name, auto&& run) {
        QObject::connect(window.Control<QToolButton>(name), &QToolButton::clicked, &window, run);
    };
    onButton("AnalysisButtDownload", [] { AnalysisButtDownloadClick(); });
    onButton("AnalysisButtCopy", [] { AnalysisButtCopyClick(); });
    onButton("AnalysisButtDelete", [] { AnalysisButtDeleteClick(); });
    // The button's own toggling is replaced by the setting's.
    onButton("AnalysisButtDownloadAtonce", [] { AnalysisButtDownloadAtonceClick(); });
    onAction("AnalysisMenuDownload", [] { AnalysisButtDownloadClick(); });
    onAction("PMenuAnalysisDownload", [] { AnalysisButtDownloadClick(); });
    onAction("PMenuAnalysisCopy", [] { AnalysisButtCopyClick(); });
    onAction("PMenuAnalysisDelete", [] { AnalysisButtDeleteClick(); });

    QTreeView* view = window.Control<QTreeView>("AnalysisResultVST");
    QObject::connect(view, &QTreeView::doubleClicked, &window, [] { AnalysisButtDownloadClick(); });
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, &window,
                     [] { AnalysisResultVSTChange(); });

    dialogs::GetOptionsHooks().setAnalysisDownloadAtOnce = [](bool pressed) {
        SetDownloadAtOnceDown(pressed);
    };
}

} // namespace kv::ui
