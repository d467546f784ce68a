// The pop-up menus of the lists, trees and the tray icon.
#include <QAction>
#include <QMenu>
#include <QTreeView>

#include "ui/main/main_window.h"
#include "ui/main/main_window_layout.h"

namespace kv::ui::layout {

// Creates each pop-up menu under its object name. AttachPopupMenus and ConnectMainWindowCommands
// look menus and items up by these names, so this has to run before both, and a name changed here
// must be changed there too.
void BuildPopupMenus(TSurnakelmain& window) {
    QMenu* task = PopupMenu(window, "PMDownTask",
                            {"PMKStartDown",      "PMKRestartDown",   "PMKStopDown",
                             "PMKAllDown",        "PMKAllStop",       "RkAddTask",
                             "RkDelTask",         "RkChanTask",       "RkRestore",
                             "RkBatchupdate",     "RkSearchTask",     "RkOpenContainingFolder",
                             "AllSelectTask",     "CopyURL",          "PMAddtoLiveBroadcastmanager",
                             "PMDownloadColumns", "RkSiteinfomation", "RkGotoParentNode",
                             "RkExpend",          "RkFullExpend",     "RkNodeExpend",
                             "RkFullCollapse"});
    // The sub-menu is appended, so it follows the items listed above and precedes the separator
    // and the preview items.
    QMenu* useProgram = AddSubMenu(task, "RkUseprogram");
    AddItem(useProgram, "RkUseViausScan", "Virus Scanner");
    AddItem(useProgram, "RkUseViewer", "Viewer");
    AddItem(useProgram, "RkUseMMSPlayer", "Windows Media Player");
    AddItem(useProgram, "RkUsePictureViewer", "Picture Viewer");
    AddItem(useProgram, "RkUseRealPlayer", "RealPlayer");
    task->addSeparator();
    AddItems(task, {"PMKStartZipPreview", "PMKStopZipPreview", "PMKGotoZipfile"});

    QMenu* category = PopupMenu(window, "PMCategory",
                                {"PMCreateCate", "PMDeleCate", "PMCateInfo", "PMStartRecordLive",
                                 "PMStopRecordLive", "PMStopAllOfCategory"});
    // Added singly because it needs a check mark; the list is split around it to keep its place
    // after PMStopAllOfCategory.
    AddItem(category, "PMDetail")->setCheckable(true);
    // The two connection items of this menu are never shown.
    for (const char* hidden : {"PMStartThrd", "PMStopThrd"})
        AddItem(category, hidden)->setVisible(false);
    // Added after the two hidden items, which therefore keep a place between PMDetail and these.
    AddItems(category, {"PMRestore", "PMClearAll"});

    // This menu and PMAddBatch are not among the bindings in AttachPopupMenus, while
    // PMenuZipPreview is put on ZipPreviewVST there.
    PopupMenu(window, "PMLog", {"PMSelectAll", "PMCopyToClip", "PMCopyToClip2", "PMSavetofile"});
    PopupMenu(window, "PMenuZipPreview", {"PMZipPreviewCopy", "PMZipPreviewDownload"});
    PopupMenu(window, "PMAddBatch", {"PMenuInputURLs", "PMenuGenerateURLs"});

    // Complete as listed, so the returned pointer is not kept; only menus that get further items
    // or sub-menus need it.
    PopupMenu(window, "PMLBRecordsVST",
              {"PMLBRecordsVST_Resume", "PMLBRecordsVST_Stop", "PMLBRecordsVST_Delete",
               "PMLBRecordsVST_Properties", "PMLBOpenContainingFolder", "PMLBRecordsVST_Columns"});
    QMenu* broadcasts =
        PopupMenu(window, "PMLiveBroadcast",
                  {"PMLBProperties", "PMAddtoFavoriteBroadcasts", "PMenuGotoLiveBroadcastNode"});
    // The sub-menu splits the list of this menu in two: the items of the second AddItems call come
    // below it.
    QMenu* players = AddSubMenu(broadcasts, "PMOpenwithprogram");
    AddItem(players, "PMenuLBWindowsMediaPlayer", "Optional MMS Player");
    AddItem(players, "PMenuLBRealPlayer", "Optional RealPlayer");
    AddItems(broadcasts, {"PMLB_ClearAllLB", "PMLBColumns", "PMLB_Test", "PMLBCopy"});

    // One menu shared by two views, SearchResultVST and FilesSearchLogList, so a change to an item
    // shows up on both.
    PopupMenu(window, "PMFilesSearch",
              {"PMenuDownload", "PMenuVerity", "PMenuVerityAll", "PMenuStopVerity",
               "PMenuStopVerityAll", "PMenuDelete", "PMenuCopy", "PMenuSelectAll",
               "PMenuClearAll"});
    PopupMenu(window, "PMProxy",
              {"PMVerifySelectedProxies", "PMVerifyAllProxy", "PMVerifyAllFailedProxy",
               "PMStopVerifySelectedProxies", "PMStopVerityAllProxy", "PMenuExportselectedproxies",
               "PMenuExportAllProxies", "PMenuExportAllUsableProxies", "PMProxyProperties",
               "PMProxyAllSelect", "PMProxyAllNoSelect"});
    PopupMenu(window, "PMAnalysis",
              {"PMenuAnalysisDownload", "PMenuAnalysisCopy", "PMenuAnalysisDelete"});

    // Belongs to no list or tree and so has no entry in AttachPopupMenus. PMOption, PMAbout and
    // PMExit run the same handlers as MM_ParamSet, MM_About and MM_Exit in the menu bar.
    QMenu* tray = PopupMenu(window, "PMTray", {"PMOpenHideMainwin", "PMAckCheck"});
    // The check items are added one at a time, because the mark is set on the action that AddItem
    // returns.
    AddItem(tray, "PMMonitorClipBoard")->setCheckable(true);
    AddItem(tray, "PMDisablebrowsermonitoring")->setCheckable(true);
    tray->addSeparator();
    AddItems(tray, {"PMStartAll", "PMStopAll", "PMAddNewTask", "PMOption", "PMMirrorDownload"});
    AddItem(tray, "PMFloatWin")->setCheckable(true);
    QMenu* drop = AddSubMenu(tray, "PMDropzonedragdrop");
    // Each item is checkable by itself. No QActionGroup is made here, so checking one does not
    // clear the other two.
    for (const char* name : {"DragdropPurpose1", "DragdropPurpose2", "DragdropPurpose3"})
        AddItem(drop, name)->setCheckable(true);
    tray->addSeparator();
    AddItems(tray, {"PMHelp", "PMAbout", "PMExit"});
}

// Needs both sides in place: the pages with their views and the menus from BuildPopupMenus. It is
// a step of its own so that it can run once both exist.
void AttachPopupMenus(TSurnakelmain& window) {
    // Pairs the object name of a view with that of its menu.
    struct Binding {
        const char* view;
        const char* menu;
    };
    // The names are lookup keys and must match the controls letter by letter, LiveBroadcaseVST
    // included. Each view is fetched as a QTreeView, so a control of another type cannot simply be
    // added to this list.
    for (const Binding& b :
         {Binding{"DorviskTaskVST", "PMDownTask"},
          Binding{"DownTaskTreeByFileTypeVST", "PMCategory"},
          Binding{"LiveBroadcaseVST", "PMLiveBroadcast"}, Binding{"LBRecordsVST", "PMLBRecordsVST"},
          Binding{"SearchResultVST", "PMFilesSearch"},
          Binding{"FilesSearchLogList", "PMFilesSearch"}, Binding{"ProxyVST", "PMProxy"},
          Binding{"AnalysisResultVST", "PMAnalysis"}, Binding{"ZipPreviewVST", "PMenuZipPreview"}})
        AttachPopupMenu(window.Control<QTreeView>(b.view), window.Control<QMenu>(b.menu));
}

} // namespace kv::ui::layout
