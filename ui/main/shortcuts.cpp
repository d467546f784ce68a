/*
 * Runs the keyboard commands that several lists share. One event filter sits on the named lists
 * and hands their key presses to HandleMainShortcut, which weighs the modifiers, the current view
 * and the list concerned, and runs at most one branch. When it answers true the filter consumes
 * the key; when it answers false the list handles the key itself.
 */
#include "ui/main/shortcuts.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QToolButton>
#include <QTreeView>
#include <string>

#include "core/startup_values.h"
#include "core/task_table.h"
#include "ui/main/function_pages.h"
#include "ui/main/main_window.h"
#include "ui/main/tray_toggles.h"
#include "ui/openers/dialog_openers.h"
#include "ui/tasks/recycle_bin.h"
#include "ui/tasks/task_commands.h"

namespace kv::ui {

namespace {

// HandleMainShortcut compares some of these names as well, so a renamed list has to be changed in
// both places.
constexpr const char* kSharingLists[] = {"DorviskTaskVST",    "DownTaskTreeByFileTypeVST",
                                         "AllDetailInfoVST",  "ZibsLogVST",
                                         "TaskBaseInfoVST",   "ZipPreviewVST",
                                         "AnalysisResultVST", "SearchResultVST",
                                         "ProxyVST",          "FilesSearchLogList",
                                         "SearchType"};

// The clipboard watch is off while a command runs, and back afterwards.
class ClipboardWatchPause {
public:
    // Takes the old value and writes 0 in one call. A watch that was already off is therefore
    // still off after the restore.
    ClipboardWatchPause() : previous_(g_WatchClipboard.exchange(0)) {}
    ~ClipboardWatchPause() { g_WatchClipboard = previous_; }
    // A copy would restore the watch a second time, possibly while a command is still running.
    ClipboardWatchPause(const ClipboardWatchPause&) = delete;
    ClipboardWatchPause& operator=(const ClipboardWatchPause&) = delete;

private:
    int32_t previous_;
};

void Trigger(TSurnakelmain& window, const char* item) {
    if (auto* action = window.Control<QAction>(item))
        action->trigger();
}

void Click(TSurnakelmain& window, const char* button) {
    if (auto* tool = window.Control<QToolButton>(button))
        tool->click();
}

bool Named(const QWidget* widget, const char* name) {
    return widget != nullptr && widget->objectName() == QLatin1String(name);
}

class ShortcutFilter : public QObject {
public:
    ShortcutFilter(TSurnakelmain& window, QObject* parent) : QObject(parent), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Other events, key releases included, go on to the list untouched.
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt flags number pad keys with KeypadModifier. The modifiers are compared for equality
        // later, so with the flag left in, Ctrl+Enter on the number pad would match no branch.
        return HandleMainShortcut(window_, qobject_cast<QWidget*>(watched), key->key(),
                                  key->modifiers() & ~Qt::KeypadModifier);
    }

private:
    TSurnakelmain& window_;
};

} // namespace

bool HandleMainShortcut(TSurnakelmain& window, QWidget* focus, int key,
                        Qt::KeyboardModifiers modifiers) {
    // Equality, not a bit test: Ctrl+Shift+C sets ctrlShift but not ctrl, so it does not copy.
    const bool ctrl = modifiers == Qt::ControlModifier;
    const bool alt = modifiers == Qt::AltModifier;
    const bool ctrlShift = modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
    const bool downloads = g_CurrentView == VIEW_DOWNLOADS;
    const bool analysis = g_CurrentView == VIEW_ANALYSIS;
    // Both the list and the view must match; the task list's keys do nothing while another view is
    // current.
    const bool onTasks = Named(focus, "DorviskTaskVST") && downloads;
    const bool onResults = Named(focus, "AnalysisResultVST") && analysis;

    // Lives until the function returns, so it also covers a command that leaves by an exception.
    ClipboardWatchPause pause;
    // Qt usually reports Shift+Tab as Key_Backtab, so the backward step accepts both keys. The
    // second argument below is true for Ctrl+Tab and false for Ctrl+Shift+Tab.
    if ((ctrl && key == Qt::Key_Tab) ||
        (ctrlShift && (key == Qt::Key_Backtab || key == Qt::Key_Tab))) {
        CycleFunctionPage(window, ctrl);
    } else if (ctrl && (key == Qt::Key_Return || key == Qt::Key_Enter) && onTasks) {
        // With no task or several tasks selected nothing is changed, yet the key still counts as
        // handled.
        const std::vector<int32_t> tasks = SelectedTaskNumbers();
        if (tasks.size() == 1)
            ChangeTask(tasks);
    } else if (alt && key == Qt::Key_Up && downloads) {
        PriorityUp();
    } else if (alt && key == Qt::Key_Down && downloads) {
        PriorityDown();
    } else if (key == Qt::Key_Delete && onTasks) {
        DeleteTasks(SelectedTaskNumbers());
    } else if (key == Qt::Key_Delete && onResults) {
        Click(window, "AnalysisButtDelete");
    } else if (alt && key == Qt::Key_1 && downloads) {
        window.Control<QWidget>("DownTaskTreeByFileTypeVST")->setFocus();
    } else if (alt && key == Qt::Key_2 && downloads) {
        // Alt+1 and Alt+2 move the focus between the two lists of the downloads view.
        window.Control<QWidget>("DorviskTaskVST")->setFocus();
    } else if (ctrl && key == Qt::Key_C && onTasks) {
        Trigger(window, "CopyURL");
    } else if (ctrl && key == Qt::Key_C && Named(focus, "ZibsLogVST") && downloads) {
        Trigger(window, "PMCopyToClip");
    } else if (ctrl && key == Qt::Key_C && onResults) {
        Click(window, "AnalysisButtCopy");
    } else if (((ctrl && key == Qt::Key_F) || key == Qt::Key_F3) && downloads) {
        Openers().ShowFind();
    } else if (ctrl && key == Qt::Key_K && onResults) {
        Click(window, "AnalysisButtStart");
    } else if (ctrl && key == Qt::Key_N && downloads) {
        OpenAddTaskDialog();
    } else if (ctrl && key == Qt::Key_O) {
        Openers().ShowOptions(0);
    } else if (ctrl && key == Qt::Key_P) {
        Trigger(window, "PMenuGenerateURLs");
    } else if (ctrlShift && key == Qt::Key_P && downloads) {
        StopTasks(SelectedTaskNumbers());
    } else if (ctrlShift && key == Qt::Key_S && downloads) {
        StartTasks(SelectedTaskNumbers());
    } else if (ctrl && key == Qt::Key_W) {
        ToggleFloatWin(window);
    } else {
        return false;
    }
    return true;
}

void InstallShortcuts(TSurnakelmain& window) {
    // The window is also the filter's parent, so the filter is deleted with the window it refers
    // to.
    auto* filter = new ShortcutFilter(window, &window);
    for (const char* name : kSharingLists)
        if (auto* list = window.Control<QWidget>(name))
            list->installEventFilter(filter);
}

} // namespace kv::ui
