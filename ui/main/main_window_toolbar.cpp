// The main tool bar (every page's buttons; ShowToolbarForView shows those of
// the current page), the page switch bar and the status bar.
#include <QHBoxLayout>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include "ui/frame/image_list.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_layout.h"

namespace kv::ui::layout {

namespace {

// The pictures of the main tool bar's buttons (positions in ImageList2).
void SetButtonPictures(QToolBar* bar) {
    // clang-format off
    const std::pair<const char*, int> pictures[] = {
        {"DownButAddTask", 32},       {"DownButAddBatchTask", 15}, {"DownButStart", 5},
        {"DownButStop", 9},           {"DownButDelTask", 26},      {"DownButProperties", 2},
        {"DownButFind", 27},          {"DownButAddPriority", 0},   {"DownButDetractPriority", 1},
        {"DownButSetOption", 7},      {"DownButAutoShutDown", 31}, {"DownButExit", 4},
        {"TButAddLiveGroup", 53},     {"TButAddLive", 52},         {"TButLiveUpdate", 2},
        {"TButDeleteLive", 26},       {"TButtStartRecord", 5},     {"TButtStopRecord", 54},
        {"DownButFindBroadcast", 27}, {"ProxyButtAdd", 32},        {"ProxyButtDelete", 26},
        {"ProxyButtStartVerify", 3},  {"ProxyButtStopVerify", 9},  {"ProxyButtSearch", 27},
        {"AnalysisButtStart", 5},     {"SearchButtDownload", 5},   {"ToolsButtOpen", 13},
        {"LiveUpdateStart", 5},       {"LiveUpdateStop", 9}};
    // Pictures chosen by a ToolPicture value and made by ToolButtonPicture instead of taken by
    // position from ImageList2. Keep a name in one table only: the loop over this one runs second,
    // so its icon would replace the first.
    const std::pair<const char*, ToolPicture> ownPictures[] = {
        {"DownButImportLBData", ToolPicture::Import}, {"DownButExportLBData", ToolPicture::Export},
        {"DownButGetRadioData", ToolPicture::WebData},
        {"AnalysisButtDownloadAtonce", ToolPicture::AtOnce}};
    // clang-format on
    auto button = [bar](const char* name) {
        // Looks a button up by object name among the bar's children, so it finds only buttons
        // already added and gives null for any other name.
        return bar->findChild<QToolButton*>(QString::fromLatin1(name));
    };
    // A name without a button is skipped silently, so a misspelt entry shows up only as a missing
    // picture. Several buttons may share a position: DownButStart and LiveUpdateStart both use 5.
    for (const auto& [name, index] : pictures)
        if (QToolButton* b = button(name))
            b->setIcon(ImageList2(index));
    for (const auto& [name, picture] : ownPictures)
        if (QToolButton* b = button(name))
            b->setIcon(ToolButtonPicture(picture));
}

// Adds the buttons in list order, which is their order on the bar. The third argument of
// ToolButton can't be given here; a button that needs it is added by a direct call.
void Buttons(QToolBar* bar, std::initializer_list<const char*> names) {
    for (const char* name : names)
        ToolButton(bar, name);
}

} // namespace

// Puts every page's buttons on one bar, group after group, so the order of the calls fixes the
// order on screen. A new button needs its name here and, for a picture, an entry in one of
// SetButtonPictures' tables.
void BuildMainToolBar(TSurnakelmain& window) {
    QToolBar* bar = ToolBar(&window, "KVMainToolBar");
    window.addToolBar(Qt::TopToolBarArea, bar);
    // Downloads
    Buttons(bar, {"DownButAddTask", "DownButAddBatchTask", "DownButStart", "DownButStop",
                  "DownButDelTask", "DownButProperties", "DownButFind", "DownButAddPriority",
                  "DownButDetractPriority"});
    // Search
    Buttons(bar,
            {"SearchButtDownload", "ButtFilesSearch", "SearchButtVerity", "SearchButtVerityAll",
             "SearchButtStopVerity", "SearchButtStopVerityAll", "ButtNewSearchEngine"});
    // Proxy
    Buttons(bar,
            {"ProxyButtAdd", "ProxyButtUpdate", "ProxyButtDelete", "ProxyButtExport",
             "ProxyButtImport", "ProxyButtStartVerify", "ProxyButtStopVerify", "ProxyButtSearch"});
    // Analysis
    Buttons(bar, {"AnalysisButtStart", "AnalysisButtDownload", "AnalysisButtCopy",
                  "AnalysisButtDelete"});
    // Added on its own because Buttons passes no third argument; it still follows the other
    // analysis buttons.
    ToolButton(bar, "AnalysisButtDownloadAtonce", true);
    // Stream tools
    Buttons(bar, {"ToolsButtOpen", "ToolsButtOpenRtsp", "ToolsButtOpenOtherRtsp", "ToolsButtDelete",
                  "ToolsButtAmalgamate"});
    // Live update
    Buttons(bar, {"LiveUpdateStart", "LiveUpdateStop"});
    // Live broadcast
    Buttons(bar, {"TButAddLiveGroup", "TButAddLive", "TButLiveUpdate", "TButDeleteLive",
                  "TButtStartRecord", "TButtStopRecord", "DownButFindBroadcast",
                  "DownButImportLBData", "DownButExportLBData", "DownButGetRadioData",
                  "TButtShowInCaterory", "DownButShoutcastshowcaseWizard",
                  "DownButLiveBroadcastManager", "DownButShowFtpSitePanel"});
    // Comes after the last page group, so the three common buttons stay together at the end.
    bar->addSeparator();
    // On every page
    Buttons(bar, {"DownButSetOption", "DownButAutoShutDown", "DownButExit"});
    // Has to follow the last button added, since the pictures are assigned by looking up existing
    // children.
    SetButtonPictures(bar);
}

// Returns the bar without adding it to a tool bar area of the window, so the caller has to place
// it.
QWidget* BuildFunctionButtons(TSurnakelmain& window) {
    QToolBar* bar = ToolBar(&window, "KVFunctionToolBar");
    for (const char* name : {"KVFunctionDownload", "KVFunctionLiveBroadcast", "KVFunctionSearch",
                             "KVFunctionAnalysis", "KVFunctionProxy"}) {
        QToolButton* button = ToolButton(bar, name, true);
        // Qt applies this among checkable buttons of the same parent: choosing one page releases
        // the button of the page before.
        button->setAutoExclusive(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    // An empty widget that takes all the spare width and so pushes the chart panel to the far end
    // of the bar.
    auto* between = new QWidget(bar);
    between->setObjectName(QStringLiteral("BetweenPanel"));
    between->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(between);
    auto* chart = new QWidget(bar);
    chart->setObjectName(QStringLiteral("ChartPanel2"));
    // The fixed size keeps the layout from stretching or squeezing the panel, so the spacer alone
    // absorbs changes in width.
    chart->setFixedSize(120, 30);
    bar->addWidget(chart);
    return bar;
}

void BuildStatusBar(TSurnakelmain& window) {
    auto* status = new QStatusBar(&window);
    status->setObjectName(QStringLiteral("DorviskStatuBar"));
    // The window takes ownership of the status bar here and deletes it itself.
    window.setStatusBar(status);
}

} // namespace kv::ui::layout
