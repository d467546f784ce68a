/*
 * Switches the main window between its function pages. A button click and a Ctrl+Tab step both
 * store the new view in g_CurrentView and then let ShowPage bring button, tool bar and panel into
 * line with it. The page table links a view code to its control names, and the installer connects
 * the buttons, the View menu's switches and the splitter's double click. The named controls must
 * exist before the installer runs.
 */
#include "ui/main/function_pages.h"

#include <QAction>
#include <QEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>

#include "core/settings.h"
#include "core/task_table.h"
#include "ui/detail/detail_area.h"
#include "ui/frame/settings_toggle.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_pages.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

namespace {

// Button, Panel and List are object names, looked up in the window at each use.
struct Page {
    int32_t View;
    const char* Button;
    const char* Panel;
    const char* List; // takes the focus after a Ctrl+Tab step
};

constexpr Page kPages[] = {
    {VIEW_DOWNLOADS, "KVFunctionDownload", "DownloadsPanel", "DorviskTaskVST"},
    {VIEW_SEARCH_ENGINE, "KVFunctionSearch", "SearchPanel", "SearchResultVST"},
    {VIEW_PROXY, "KVFunctionProxy", "ProxyPanel", "ProxyVST"},
    {VIEW_ANALYSIS, "KVFunctionAnalysis", "AnalysisPanel", "AnalysisResultVST"},
    {VIEW_LIVE_BROADCAST, "KVFunctionLiveBroadcast", "LiveBroadcastPanel", "LiveBroadcaseVST"},
};

// Returns nullptr for a view without a table entry, such as VIEW_SITE; callers have to test for
// it.
const Page* PageOf(int32_t view) {
    for (const Page& page : kPages)
        if (page.View == view)
            return &page;
    return nullptr;
}

// The cycle of Ctrl+Tab, forward.
constexpr int32_t kCycle[] = {VIEW_DOWNLOADS, VIEW_SITE, VIEW_SEARCH_ENGINE, VIEW_ANALYSIS,
                              VIEW_PROXY};

// Leaves g_CurrentView to the caller. Checking the button from code does not emit clicked, so
// SelectFunctionPage is not entered again.
void ShowPage(TSurnakelmain& window, const Page& page) {
    window.Control<QToolButton>(page.Button)->setChecked(true);
    ShowToolbarForView(window, page.View);
    window.Control<QStackedWidget>("FunctionPages")
        ->setCurrentWidget(window.Control<QWidget>(page.Panel));
}

// A double click on the splitter between the task list and the detail area.
class SplitterDoubleClick : public QObject {
public:
    // The handle is the filter's parent and deletes it, so nobody else keeps a pointer to it.
    explicit SplitterDoubleClick(QWidget* handle) : QObject(handle) {
        handle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick)
            MM_TriggerLogWinClick();
        // False passes the event on, so the splitter can still be dragged.
        return false;
    }
};

} // namespace

void SelectFunctionPage(TSurnakelmain& window, int32_t view) {
    const Page* page = PageOf(view);
    if (page == nullptr || g_CurrentView == view)
        return;
    g_CurrentView = view;
    ShowPage(window, *page);
}

void CycleFunctionPage(TSurnakelmain& window, bool forward) {
    constexpr int32_t count = static_cast<int32_t>(std::size(kCycle));
    for (int32_t i = 0; i < count; ++i) {
        if (kCycle[i] != g_CurrentView)
            continue;
        // Adding count - 1 steps back without a negative remainder: from index 0 backward, (0 + 4)
        // % 5 is 4, VIEW_PROXY; from index 4 forward, (4 + 1) % 5 is 0, VIEW_DOWNLOADS.
        const int32_t next = kCycle[(i + (forward ? 1 : count - 1)) % count];
        g_CurrentView = next;
        // VIEW_SITE has no page, so the old panel stays, yet the view has moved on and the next
        // step continues from there.
        if (const Page* page = PageOf(next)) {
            ShowPage(window, *page);
            window.Control<QWidget>(page->List)->setFocus();
        }
        return;
    }
}

void InstallFunctionPages(TSurnakelmain& window) {
    for (const Page& page : kPages) {
        const int32_t view = page.View;
        QObject::connect(window.Control<QToolButton>(page.Button), &QToolButton::clicked, &window,
                         [&window, view] { SelectFunctionPage(window, view); });
    }
    // Connects to triggered, which a user's choice emits but setChecked does not; setting the
    // marks from the stored settings therefore runs none of these handlers.
    const auto onToggle = [&window](const char* item, auto&& apply) {
        QObject::connect(window.Control<QAction>(item), &QAction::triggered, &window, apply);
    };
    onToggle("MM_TriggerToolBar",
             [&window](bool on) { window.Control<QWidget>("KVMainToolBar")->setVisible(on); });
    onToggle("MM_TriggerStatusBar",
             [&window](bool on) { window.Control<QWidget>("DorviskStatuBar")->setVisible(on); });
    onToggle("MM_TriggerDownTaskWin", [&window](bool on) {
        window.Control<QWidget>("DownTaskTreeByFileTypePanel")->setVisible(on);
    });
    onToggle("MM_AutoCheckNewVersion", [](bool on) {
        AutoCheckNewVer = on ? 1 : 0;
        WriteToggleIfIniExists("General", "AutoCheckNewVer", on);
    });
    onToggle("MM_CheckNewVersion", [] { Openers().ShowNewVersionWin(); });

    // Handle 1 lies between the first two panes; handle 0 is never visible, and with a single pane
    // there is nothing to double click.
    if (auto* split = window.Control<QSplitter>("HelpIPListSplitter"); split->count() > 1)
        new SplitterDoubleClick(split->handle(1));
}

} // namespace kv::ui
