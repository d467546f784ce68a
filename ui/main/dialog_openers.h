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

    // The options dialog, modal; startPage 0 = its first page.
    // Stand-in: does nothing (opener_options.cpp).
    virtual void ShowOptions(int32_t startPage);

    // The progress box "Please wait" and its gauge (0..100).
    // Stand-in: nothing shown (opener_progress_box.cpp).
    virtual void ShowProgressBox();
    virtual void SetProgress(int32_t percent);
    virtual void CloseProgressBox();

    // The floating drop window (WM_SHOW_FLOAT_WIN, WM_CLOSE_FLOAT_WIN) and
    // its left and top for the exit's [Display] NotifyLeft/NotifyTop; false
    // when the window does not exist.  Stand-in: no window
    // (opener_float_win.cpp).
    virtual void ShowFloatWin();
    virtual void CloseFloatWin();
    virtual bool FloatWinPosition(int32_t& left, int32_t& top);

    // The about box (modal).  Stand-in: does nothing (opener_about.cpp).
    virtual void ShowAbout();

    // The dialogs the window's messages open (message_router.cpp); each
    // stand-in does nothing (opener_message_dialogs.cpp).
    // The notification window: created when missing (WM_SHOW_NOTIFY), and
    // shown without waiting when NeedDispNotify is 1.
    virtual void CreateNotifyWin();
    virtual void ShowNotifyWin();
    // Modal: shut-down (WM_AUTO_SHUTDOWN), newest version
    // (WM_SHOW_NEW_VERSION), tips (WM_SHOW_TIPS), live-broadcast group and
    // properties (WM_SHOW_LB_GROUP, WM_SHOW_LB_PROPERTIES).
    virtual void ShowShutdownWin();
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
    // Dialogs and the floating window's parts reached from the detail area
    // and the statistics (opener_detail_dialogs.cpp; each stand-in does
    // nothing).  The find dialog (modal, Find button); the block legend
    // (modal, double click on a block map); the site dialog (modal) in its
    // edit mode on site-manager entry `entry` (1-based), or with `entry` 0
    // in its add mode with `host` filled in.
    virtual void ShowFind();
    virtual void ShowBlockInfo();
    virtual void ShowSiteInfo(int32_t entry, const std::string& host);
    // The floating window's speed label and chart (DrawFloatWinChart).
    // Modal dialogs of the Edit menu and the task popup; each stand-in does
    // nothing (opener_edit_dialogs.cpp): the data-file maintenance wizard,
    // the batch URL generator, the multi-URL dialog and the batch update.
    virtual void ShowDataFileMaintenance();
    virtual void ShowAddPatchTasks();
    virtual void ShowAddMultiUrls();
    virtual void ShowBatchUpdate();
    virtual void SetFloatWinSpeedText(const std::string& text);
    virtual void RepaintFloatWinChart();
};

// The openers in use (the stand-ins unless a test installed others).
DialogOpeners& Openers();
// Installs `openers` (nullptr = the stand-ins); returns the previous one.
DialogOpeners* SetOpeners(DialogOpeners* openers);

} // namespace kv::ui
