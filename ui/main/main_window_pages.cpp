/*
 * Switches the tool buttons and page menus of the main window to match a view number, and refills
 * the recent-URL menu. Controls are found by object name, so the window's menus and tool bars must
 * be built first. For a view, whole groups of buttons are shown or hidden first; then the user's
 * settings in ToolBarShowStatus hide single buttons of the current group.
 */
#include "ui/main/main_window_pages.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <initializer_list>
#include <string>

#include "core/settings.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_layout.h"

namespace kv::ui {

namespace {

using Names = std::initializer_list<const char*>;

// Holds the whole group, including the buttons that a setting may hide again afterwards.
constexpr Names kDownloadButtons = {
    "DownButAddTask", "DownButAddBatchTask", "DownButStart",
    "DownButStop",    "DownButDelTask",      "DownButProperties",
    "DownButFind",    "DownButAddPriority",  "DownButDetractPriority"};
constexpr Names kSearchButtons = {"SearchButtDownload",   "ButtFilesSearch",
                                  "SearchButtVerity",     "SearchButtVerityAll",
                                  "SearchButtStopVerity", "SearchButtStopVerityAll"};
constexpr Names kProxyButtons = {"ProxyButtAdd",        "ProxyButtUpdate", "ProxyButtDelete",
                                 "ProxyButtExport",     "ProxyButtImport", "ProxyButtStartVerify",
                                 "ProxyButtStopVerify", "ProxyButtSearch"};
constexpr Names kAnalysisButtons = {"AnalysisButtStart", "AnalysisButtDownload", "AnalysisButtCopy",
                                    "AnalysisButtDelete", "AnalysisButtDownloadAtonce"};
constexpr Names kToolsButtons = {"ToolsButtOpen", "ToolsButtOpenRtsp", "ToolsButtOpenOtherRtsp",
                                 "ToolsButtDelete", "ToolsButtAmalgamate"};
constexpr Names kLiveUpdateButtons = {"LiveUpdateStart", "LiveUpdateStop"};
constexpr Names kLiveButtons = {
    "TButAddLiveGroup",    "TButAddLive",        "TButLiveUpdate",       "TButDeleteLive",
    "TButtStartRecord",    "TButtStopRecord",    "DownButFindBroadcast", "DownButImportLBData",
    "DownButExportLBData", "DownButGetRadioData"};
// Hidden on each call, whatever the view.
constexpr Names kAlwaysHidden = {"TButtShowInCaterory", "DownButShoutcastshowcaseWizard",
                                 "ButtNewSearchEngine", "DownButLiveBroadcastManager",
                                 "DownButShowFtpSitePanel"};
// The menus that change with the view. Each name must belong to an existing menu, because the
// lookup result is used unchecked.
constexpr Names kPageMenus = {"TopDown_DownLoad", "TopDown_Search", "TopDown_Proxy",
                              "TopDown_Analysis", "TopDown_Site"};

// Whether character `position` (1-based) of a button setting shows its
// button; a setting shorter than that shows it.
bool FlagShows(const std::string& setting, size_t position) {
    // The length test comes first and guards the index. With the setting "10", position 1 shows
    // its button, position 2 hides it, and position 3 lies past the end and shows it.
    return setting.size() < position || setting[position - 1] == '1';
}

} // namespace

void ShowToolbarForView(TSurnakelmain& window, int32_t view) {
    const auto button = [&window](const char* name, bool visible) {
        layout::SetToolButtonVisible(window, name, visible);
    };
    const auto group = [&button](Names names, bool visible) {
        for (const char* name : names)
            button(name, visible);
    };
    // Shows the named menu and hides the other page menus; nullptr hides them all. The null test
    // must stay in front, since a std::string cannot be compared with a null pointer.
    const auto menu = [&window](const char* name) {
        for (const char* each : kPageMenus)
            window.Control<QMenu>(each)->menuAction()->setVisible(name != nullptr &&
                                                                  std::string(each) == name);
    };

    // The group call has to come before the flags: it turns on the whole group, and would undo
    // them if it ran later.
    group(kDownloadButtons, view == 0);
    if (view == 0) {
        // The settings are indexed by view number plus one: view 0 reads entry 1, view 1 entry 2
        // and view 3 entry 4.
        const std::string& flags = ToolBarShowStatus[1];
        // The order is the order of the characters in the setting: "10111" hides DownButStop
        // alone. Buttons of the group not listed here stay visible.
        const char* governed[] = {"DownButStart", "DownButStop", "DownButDelTask",
                                  "DownButAddPriority", "DownButDetractPriority"};
        for (size_t i = 0; i < std::size(governed); ++i)
            button(governed[i], FlagShows(flags, i + 1));
    }
    group(kSearchButtons, view == 1);
    if (view == 1) {
        // ButtFilesSearch is left out, so no setting hides it on this view.
        const char* governed[] = {"SearchButtDownload", "SearchButtVerity", "SearchButtVerityAll",
                                  "SearchButtStopVerity", "SearchButtStopVerityAll"};
        for (size_t i = 0; i < std::size(governed); ++i)
            button(governed[i], FlagShows(ToolBarShowStatus[2], i + 1));
    }
    group(kProxyButtons, view == 2);
    group(kAnalysisButtons, view == 3);
    if (view == 3) {
        // Positions are given one by one because they are not consecutive. With "110001",
        // AnalysisButtCopy is hidden by the fifth character and AnalysisButtDelete is shown by the
        // sixth.
        const std::pair<const char*, size_t> governed[] = {{"AnalysisButtStart", 1},
                                                           {"AnalysisButtDownload", 2},
                                                           {"AnalysisButtCopy", 5},
                                                           {"AnalysisButtDelete", 6}};
        for (const auto& [name, position] : governed)
            button(name, FlagShows(ToolBarShowStatus[4], position));
    }
    // View 5 leaves these two groups as the previous view set them: coming from view 6, the tools
    // buttons stay visible.
    if (view != 5) {
        group(kToolsButtons, view == 6);
        group(kLiveUpdateButtons, view == 7);
    }
    group(kLiveButtons, view == 9);
    group(kAlwaysHidden, false);

    switch (view) {
    case 0:
    case 5:
    case 6:
        menu("TopDown_DownLoad");
        break;
    case 1:
        menu("TopDown_Search");
        break;
    case 2:
        menu("TopDown_Proxy");
        break;
    case 3:
        menu("TopDown_Analysis");
        break;
    case 4:
        menu("TopDown_Site");
        break;
    // Views without a page menu, such as 7 and 9, end up with all of them hidden.
    default:
        menu(nullptr);
        break;
    }
}

void BuildRecentUrlMenu(TSurnakelmain& window) {
    auto* menu = window.Control<QMenu>("MenuRecentDownUrl");
    // Also deletes the old actions, because the menu owns them.
    menu->clear();
    int number = 0;
    for (const std::string& url : g_RecentUrls) {
        // Empty entries take no number: "a", "", "b" become "1.a" and "2.b".
        if (url.empty())
            continue;
        ++number;
        const QString caption =
            QString::number(number) + QStringLiteral(".") + QString::fromStdString(url);
        auto* item = new QAction(caption, menu);
        item->setToolTip(QString::fromStdString(url));
        // Each item goes in front of the first one, so the highest number ends up on top. In an
        // empty menu there is no first action, and nullptr makes insertAction append.
        menu->insertAction(menu->actions().isEmpty() ? nullptr : menu->actions().front(), item);
    }
}

} // namespace kv::ui
