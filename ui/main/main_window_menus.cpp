// The menu bar: one top menu per command group; the page menus (Search,
// Proxy, Analysis, Site) are shown with their pages.
#include <QMenu>
#include <QMenuBar>

#include "ui/main/main_window.h"
#include "ui/main/main_window_layout.h"

namespace kv::ui::layout {

namespace {

// Menus stand on the bar in the order of the calls. The window is the parent and deletes the menu,
// as QMenuBar::addMenu does not take ownership. The object name is the key for later lookups, such
// as those in ShowToolbarForView.
QMenu* TopMenu(TSurnakelmain& window, const char* name, const char* caption = "") {
    auto* menu = new QMenu(QString::fromUtf8(caption), &window);
    menu->setObjectName(QString::fromLatin1(name));
    window.menuBar()->addMenu(menu);
    return menu;
}

} // namespace

// Each item is made with an object name, and most get no caption here. ConnectMainWindowCommands
// looks up MM_ParamSet, MM_About and MM_Exit by these names, so this must run before it, and a
// renamed item must be renamed there too. Items and separators appear in the order in which they
// are added.
void BuildMainMenu(TSurnakelmain& window) {
    window.menuBar()->setObjectName(QStringLiteral("MainMenu"));

    QMenu* edit = TopMenu(window, "TopDown_Edit");
    AddItems(edit, {"MenuAddTask", "MenuDelTask", "MenuChangeTask", "MenuSearchTask"});
    edit->addSeparator();
    AddItem(edit, "MenuRecentFinishUrl");
    AddItem(edit, "MenuNewCategory");
    // Starts out empty; BuildRecentUrlMenu finds it by this name and refills it.
    AddSubMenu(edit, "MenuRecentDownUrl");
    AddItems(edit, {"MenuOpenDownLog", "MenuClearDownLog"});
    edit->addSeparator();
    AddItems(edit, {"ExportUtlList", "ImportUtlList"});
    edit->addSeparator();
    AddItems(edit,
             {"MenuNewDatabase", "MenuOpenDataFile", "MenuSaveDataFile", "MenuSaveToDataFile"});

    // ShowToolbarForView shows this menu for views 0, 5 and 6 and hides it for the others.
    QMenu* download = TopMenu(window, "TopDown_DownLoad");
    AddItems(download, {"MenuStartDown", "MenuRestartDown", "MenuStopDown"});
    download->addSeparator();
    AddItems(download, {"MenuAllDown", "MenuAllStop"});
    download->addSeparator();
    AddItem(download, "MenuAddPatchTask");

    QMenu* option = TopMenu(window, "TopDown_Option");
    AddItem(option, "MM_ParamSet");
    // Added on its own rather than through AddItems, because the returned action is needed to make
    // it checkable. The other check items are handled the same way.
    AddItem(option, "MM_ClipMonitor")->setCheckable(true);

    QMenu* view = TopMenu(window, "TopDown_View");
    AddItems(view, {"MM_Downloads", "MM_LiveBroadcast"});
    view->addSeparator();
    for (const char* name : {"MM_TriggerToolBar", "MM_TriggerStatusBar", "MM_TriggerDownTaskWin",
                             "MM_TriggerCategoryInfo", "MM_TriggerLogWin"})
        AddItem(view, name)->setCheckable(true);
    // This item and the next bring their captions along, unlike the ones in the loop above.
    AddItem(view, "MM_TriggerBroadcastList", "Live Broadcast List")->setCheckable(true);
    AddItem(view, "MM_TriggerRecordedFilesMemo", "Recorded Files Memo")->setCheckable(true);
    view->addSeparator();
    AddItem(view, "MM_Columns");
    AddItem(view, "MM_Grid")->setCheckable(true);
    AddItem(view, "MM_SearchEngineList")->setCheckable(true);
    view->addSeparator();
    AddItem(view, "MM_TriggerFloatWin")->setCheckable(true);
    AddItem(view, "MM_NotifyWin");

    // Gets no items here; the call fixes its place between View and Search.
    TopMenu(window, "TopDown_Tools");

    // This menu and the next three are created like the others; it is ShowToolbarForView that
    // later leaves at most one of the page menus visible.
    QMenu* search = TopMenu(window, "TopDown_Search");
    AddItems(search, {"SearchMenuDownload", "SearchMenuVerity", "SearchMenuVerityAll",
                      "SearchMenuStopVerity", "SearchMenuStopVerityAll"});
    search->addSeparator();
    AddItem(search, "SearchMenuDispLogWin")->setCheckable(true);
    AddItem(search, "SearchMenuDispEngineWin")->setCheckable(true);

    QMenu* proxy = TopMenu(window, "TopDown_Proxy");
    // The items of the proxy menu have names that begin with SearchMenu, so lookups must use that
    // prefix here too.
    AddItems(proxy, {"SearchMenuNew", "SearchMenuUpdate", "SearchMenuDelete"});
    proxy->addSeparator();
    AddItems(proxy, {"SearchMenuImport", "SearchMenuExport"});

    QMenu* analysis = TopMenu(window, "TopDown_Analysis");
    AddItems(analysis, {"AnalysisMenuStart", "AnalysisMenuDownload"});

    QMenu* site = TopMenu(window, "TopDown_Site");
    AddItems(site, {"SiteMenuConnect", "SiteMenuDisConnect"});

    QMenu* system = TopMenu(window, "TopDown_System");
    AddItems(system, {"MM_Help", "ipoftheday1"});
    // Looks up the item just added in order to set its caption. The result is used unchecked, so
    // the name must stay the same as in the list above.
    system->findChild<QAction*>(QStringLiteral("ipoftheday1"))
        ->setText(QStringLiteral("Tip of the day"));
    QMenu* language = AddSubMenu(system, "MM_Language", "Language");
    AddItem(language, "MoreLanguageSelect1", "More Language Select ...");
    // Ends the fixed part of the sub-menu; actions appended later land below this line.
    language->addSeparator();
    AddItem(system, "MM_LanguageSelect");
    system->addSeparator();
    AddItems(system, {"MM_CheckNewVersion", "MM_OnlineSupport"});
    AddItem(system, "MM_AutoCheckNewVersion")->setCheckable(true);
    AddItem(system, "MM_About");
    system->addSeparator();
    // Connected to the same handler as the DownButExit button and the tray menu's PMExit.
    AddItem(system, "MM_Exit");

    // This caption is not ASCII, which is why TopMenu converts captions with fromUtf8 while names
    // go through fromLatin1.
    QMenu* test = TopMenu(window, "TopDown_Test", "测试");
    AddItem(test, "MMSTools1", "MMS Tools");
}

} // namespace kv::ui::layout
