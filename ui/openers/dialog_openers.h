// Room ui/openers: the main window's way to every dialog.
//
// The main window's way to the dialogs of the other windows.  Every command,
// message and start-up step that opens a dialog calls Openers(); each
// method's body is the plain stand-in of its dialog, in a file of its own
// (opener_<dialog>.cpp), until the dialog's own code replaces that body.
// Tests install a subclass to see which dialogs were asked for.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialogs/speed_chart_bars.h"

namespace kv::ui {

class DialogOpeners {
public:
    virtual ~DialogOpeners() = default;

    // TDataFileMissWin, modal (start-up, a failed load).  Sets
    // g_DataFileDialogCancelled: 1 when the user cancelled, 0 when a data
    // file was opened or created and loaded.
    // Stand-in: asks Yes/No whether to create an empty data file at
    // g_DataFileName (opener_data_file_miss.cpp).
    virtual void ShowDataFileMissWin();

    // The add-task dialog with the pending URLs (WM_ADD_PENDING_URLS),
    // opener_add_task.cpp.
    virtual void ShowPendingUrls();
    // The add-task dialog for one URL handed in from outside (WM_ADD_URL):
    // the URL and its memo become the only pending entry.
    virtual void ShowAddTaskForOutsideUrl(const std::string& url, const std::string& memo);
    // The add-task dialog for a URL copied to the clipboard, marked as taken
    // from it; nothing when the dialog is already shown.
    virtual void ShowAddTaskForCopiedUrl(const std::string& url);

    // The options dialog, modal; startPage 0 = its first page.
    // Stand-in: does nothing (opener_options.cpp).
    virtual void ShowOptions(int32_t startPage);

    // The progress box "Please wait" in mode 0 and its gauge (0..100)
    // (opener_progress_box.cpp).
    virtual void ShowProgressBox();
    virtual void SetProgress(int32_t percent);
    virtual void CloseProgressBox();

    // The floating drop window (WM_SHOW_FLOAT_WIN, WM_CLOSE_FLOAT_WIN) and
    // its left and top for the exit's [Display] NotifyLeft/NotifyTop; false
    // when the window does not exist (opener_float_win.cpp).
    virtual void ShowFloatWin();
    virtual void CloseFloatWin();
    virtual bool FloatWinPosition(int32_t& left, int32_t& top);

    // The floating window's looks while downloads run and when the last
    // one ended (opener_float_win.cpp).
    virtual void FloatWinRunning();
    virtual void FloatWinIdle();
    // The statistics tick's speed text and speed history on the floating
    // window's label and chart, and the chart tick's repaint of the chart
    // (opener_float_win.cpp); nothing while the window was never made.
    virtual void ShowFloatWinSpeed(const std::string& text, const SpeedHistory& history);
    virtual void RepaintFloatWinChart();

    // The about box (modal to the main window) (opener_about.cpp).
    virtual void ShowAbout();

    // The dialogs the window's messages open (message_router.cpp); each
    // stand-in does nothing (opener_message_dialogs.cpp).
    // The notification window is made at start-up and lives for the run
    // (long_lived_windows.cpp), so WM_SHOW_NOTIFY's creation does nothing.
    virtual void CreateNotifyWin();
    // Modal: newest version (WM_SHOW_NEW_VERSION), tips (WM_SHOW_TIPS),
    // live-broadcast group and properties (WM_SHOW_LB_GROUP,
    // WM_SHOW_LB_PROPERTIES).
    virtual void ShowNewVersionWin();
    virtual void ShowTipsWin();
    virtual void ShowLiveBroadcastGroupWin();
    virtual void ShowLiveBroadcastInfoWin();
    // The add-task dialog with the pending URLs and the zip-preview flag on
    // (WM_ADD_PENDING_ZIP_ENTRIES).
    virtual void ShowPendingZipEntries();
    // The Analysis page's start/stop button (WM_TOGGLE_SNIFFER) and the
    // developer menu's plug-in test (WM_TEST_PLUGIN).
    virtual void ToggleSniffer();
    virtual void RunPluginTest();
    // Dialogs reached from the detail area (opener_detail_dialogs.cpp).
    // The find dialog (modal, Find button); the block legend (modal, double click on a block map, made
    // at start-up with the long-lived windows); the site dialog (modal) in its edit mode on
    // site-manager entry `entry` (1-based), or with `entry` 0 in its add mode with `host` filled
    // in.
    virtual void ShowFind();
    virtual void ShowBlockInfo();
    virtual void ShowSiteInfo(int32_t entry, const std::string& host);
    // Modal dialogs of the Edit menu and the task popup
    // (opener_edit_dialogs.cpp): the URL series and the multiple-URL input
    // (the add-task dialogs), and the batch update of `tasks` (the tasks of
    // the selected rows).
    virtual void ShowAddPatchTasks();
    virtual void ShowAddMultiUrls();
    virtual void ShowBatchUpdate(const std::vector<int32_t>& tasks);
    // The notification window, not modal (opener_notify_win.cpp): shown
    // (WM_SHOW_NOTIFY), shown or closed (MM_NotifyWin), whether it shows,
    // and one more row for notice `notice` (1-based) of g_NotifyInfo.
    virtual void ShowNotifyWin();
    virtual void ToggleNotifyWin();
    virtual bool NotifyWinShowing();
    virtual void AddNotifyRow(int32_t notice);

    // The Live Broadcast page in front, its tree with the first node of the
    // broadcast entry at 1-based `index` as its only selected one when there
    // is one (opener_broadcast.cpp).
    virtual void ShowBroadcastNode(int32_t index);
    // The live-broadcast dialogs, modal to the main window
    // (opener_broadcast.cpp): the properties dialog for a new channel with a
    // preset name and location; a new group; the recorded-file properties
    // of recording task `task`; the broadcast tree's columns; the pack
    // import.
    virtual void ShowNewBroadcastDialog(const std::string& name, const std::string& location);
    virtual void ShowNewBroadcastGroup();
    virtual void ShowRecordedFileProperties(int32_t task);
    virtual void ShowBroadcastColumns();
    virtual void ShowImportBroadcastPack();

    // The add-task dialog for one new task with a preset URL and comment: a
    // dialog already showing only takes the presets
    // (opener_add_task_preset.cpp).
    virtual void ShowAddTaskForUrl(const std::string& url, const std::string& comment);

    // The data-file maintenance wizard, modal to the main window; afterwards
    // the task list and the counters are refreshed
    // (opener_data_file_maintenance.cpp).
    virtual void ShowDataFileMaintenance();

    // The data-file maintenance wizard, modal to the main window; afterwards
    // the task list and the counters are refreshed
    // (opener_data_file_maintenance.cpp).

    // The shut-down countdown and the recent-downloads dialog, modal to the
    // main window (opener_shutdown.cpp, opener_recent_downloads.cpp).
    virtual void ShowShutdownWin();
    virtual void ShowRecentDownloads();

    // The task commands' dialogs (opener_task_dialogs.cpp).  The add-task
    // dialog for a new task and on task `task` (modal, the dialog's own
    // openers set its hand-over values).  The category-tree dialog and the
    // category dialog in edit mode on category `number`, modal
    // (opener_category_dialogs.cpp).  The delete dialog (modal) in mode 0
    // (the recycle-bin tasks handed over by HandOverSelectedForDelete) or 1
    // (the whole recycle bin).  The live-broadcast channel and group dialogs
    // in edit mode on entry `index` (1-based), renaming the category tree's
    // node on OK (opener_broadcast.cpp).
    virtual void ShowNewTaskDialog();
    virtual void ShowEditTaskDialog(int32_t task);
    virtual void ShowDeleteWin(int32_t mode);
    virtual void ShowCategoryTreeDialog();
    virtual void EditCategory(int32_t number);
    virtual void EditBroadcast(int32_t index);
    virtual void EditBroadcastGroup(int32_t index);
    // Whether the floating window shows, and its idle picture of the drop
    // purpose (opener_float_win.cpp); the notification window closed
    // (opener_notify_win.cpp).
    virtual bool FloatWinShowing();
    virtual void ShowFloatWinPicture(int32_t purpose);
    virtual void CloseNotifyWin();
};

// The openers in use (the stand-ins unless a test installed others).
DialogOpeners& Openers();
// Installs `openers` (nullptr = the stand-ins); returns the previous one.
DialogOpeners* SetOpeners(DialogOpeners* openers);

} // namespace kv::ui
