// The narrow interface through which headless code reaches the windows.
//
// The task table, the queues and the connection threads never call a window
// themselves.  Where they show a message, refresh a task row, post to the main
// window or update the floating window, they call the services installed
// here.  The main window installs its implementation at start-up; tests
// install a recording fake.  Until something is installed every call goes to
// a silent default (nothing shown, questions answered "no", no rows).
//
// Threads: every method may be called from any thread.  An implementation
// that touches widgets hands the work to the user-interface thread itself,
// waiting for it where a result is needed (the row look-ups).  Callers never
// hold g_TaskLock or a task's lock while they call a service.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// A row of the task list or the recordings list; 0 = no row.
using TaskRow = std::int64_t;

// The two task lists of the main window.
enum class TaskListKind {
    Downloads,  // the task list of the Downloads page
    Recordings, // the recordings list of the Live Broadcast page
};

class WindowServices {
public:
    virtual ~WindowServices() = default;

    // --- the main window's message queue -------------------------------
    // Posts a message to the main window (queue start, notices, shut-down).
    virtual void PostMainMessage(std::uint32_t /*msg*/, std::uintptr_t /*wParam*/,
                                 std::intptr_t /*lParam*/) {}

    // --- messages and questions -----------------------------------------
    // A message box with an OK button.
    virtual void ShowMessage(const std::string& /*text*/) {}
    // A yes/no question; true = yes.
    virtual bool AskYesNo(const std::string& /*text*/) { return false; }
    // A request refused (a URL that cannot be used, for example).  The window
    // that asked shows it; a request made by a connection thread logs it
    // there instead and the implementation may ignore it.
    virtual void ReportRefusal(const std::string& /*text*/) {}
    // The folder picker, opening on `folder`; empty = cancelled.
    virtual std::string BrowseForFolder(const std::string& /*caption*/,
                                        const std::string& /*folder*/) {
        return {};
    }

    // --- task rows ------------------------------------------------------
    // Adds, removes or repaints a task's row according to the category shown
    // (RefreshTaskRow of the main window).
    virtual void RefreshTaskRow(std::int32_t /*task*/, std::uint8_t /*part*/) {}
    // First row, children included, in display order, holding the task.
    virtual TaskRow FindTaskRow(TaskListKind /*list*/, std::int32_t /*task*/) { return 0; }
    // Adds a child row holding `task` under `parent`; returns it.
    virtual TaskRow AddChildTaskRow(TaskListKind /*list*/, TaskRow /*parent*/,
                                    std::int32_t /*task*/) {
        return 0;
    }
    // The task number a row holds, and changing it.
    virtual std::int32_t TaskOfRow(TaskListKind /*list*/, TaskRow /*row*/) { return 0; }
    virtual void SetTaskOfRow(TaskListKind /*list*/, TaskRow /*row*/, std::int32_t /*task*/) {}
    virtual void RepaintTaskRow(TaskListKind /*list*/, TaskRow /*row*/) {}
    virtual void ExpandTaskRow(TaskListKind /*list*/, TaskRow /*row*/) {}
    // Removes a row together with its child rows.
    virtual void DeleteTaskRow(TaskListKind /*list*/, TaskRow /*row*/) {}
    // Removes the child rows of a row, keeping the row.
    virtual void DeleteChildTaskRows(TaskListKind /*list*/, TaskRow /*row*/) {}
    virtual void SelectTaskRow(TaskListKind /*list*/, TaskRow /*row*/, bool /*selected*/) {}
    virtual void ClearTaskSelection(TaskListKind /*list*/) {}
    // Scrolls a row into view and gives the list the focus.
    virtual void FocusTaskRow(TaskListKind /*list*/, TaskRow /*row*/) {}

    // --- category tree, pages and detail pane ---------------------------
    // Selects the category tree node whose key equals `key` upper-cased.
    virtual void SelectCategoryNode(const std::string& /*key*/) {}
    virtual void RepaintCategoryTree() {}
    // Shows the tool buttons and top menus of a function page (0 = Downloads).
    virtual void ShowToolbarForView(std::int32_t /*view*/) {}
    // Resets the detail pane to the items of a finished task.
    virtual void ResetDetailPaneForFinishedTask() {}
    // One row of the base-information view of the detail pane (row > 0).
    virtual void SetTaskBaseInfoText(std::int32_t /*row*/, const std::string& /*text*/) {}
    // Repaints the block map of the Downloads page (a finished download).
    virtual void RepaintBlockMap() {}
    virtual void UpdateTaskButtons() {}
    virtual void UpdateStatusCounters() {}

    // --- connection log view --------------------------------------------
    // A line was added to the log of (task, connection), both 0-based;
    // `restarted` = the ring's count started again at 1.  The implementation
    // shows it when its log view shows that connection (emptying the view
    // first when the ring restarted).
    virtual void ConnectionLogLineAdded(std::int32_t /*task*/, std::int32_t /*connection*/,
                                        const std::string& /*line*/, bool /*restarted*/) {}
    // Empties the log view when it shows (task, connection), both 0-based.
    virtual void ClearConnectionLogView(std::int32_t /*task*/, std::int32_t /*connection*/) {}

    // --- floating window, notices, progress box -------------------------
    // The floating window's running look (chart shown, pictures hidden).
    virtual void ShowFloatWinRunning() {}
    // Its idle look (speed 0, chart hidden, the current picture, no samples).
    virtual void ShowFloatWinIdle() {}
    // Whether the notification window is showing, and adding a row for the
    // notice at 1-based position `notice` of g_NotifyInfo.
    virtual bool NotifyWindowShowing() { return false; }
    virtual void AddNotifyRow(std::int32_t /*notice*/) {}
    // The progress box "Please wait" and its gauge (0..100).
    virtual void ShowProgressBox() {}
    virtual void SetProgress(std::int32_t /*percent*/) {}
    virtual void CloseProgressBox() {}

    // --- zip preview ----------------------------------------------------
    // A task's preview state changed: the pane shows its status text when
    // it shows that task (1-based).
    virtual void ShowZipPreviewState(std::int32_t /*task*/) {}
    // A task's entries changed: the pane lists them anew when it shows it.
    virtual void FillZipPreview(std::int32_t /*task*/) {}
    // A line was added to a task's preview log (AddZipPreviewLog's form).
    virtual void ZipPreviewLogLineAdded(std::int32_t /*task*/, const std::string& /*line*/) {}

    // --- live-broadcast tree --------------------------------------------
    // Adds a node for the entry at 1-based `index` under the first node (not
    // a favourite's copy) of the entry whose ID is `parentId`, and expands
    // that node.
    virtual void AddBroadcastNode(std::int32_t /*parentId*/, std::int32_t /*index*/) {}
    virtual void RepaintLiveBroadcastTree() {}

    // --- Proxy page -----------------------------------------------------
    // Appends a line of the proxy verifier's log (already stamped) to the
    // page's memo, and repaints the page's proxy list.  Both are handed to
    // the user-interface thread in the order they are called and never
    // waited for.
    virtual void AddProxyLog(const std::string& /*line*/) {}
    virtual void RefreshProxyList() {}
    // Empties the page's proxy list and fills it from the table again, after
    // another data file was opened or made.  User-interface thread.
    virtual void RefillProxyList() {}
};

// The installed services (the silent default when none is installed).
WindowServices& GetWindowServices();

// Installs `services` (nullptr = the silent default) and returns the previous
// one (nullptr when the default was installed).
WindowServices* SetWindowServices(WindowServices* services);

} // namespace kv
