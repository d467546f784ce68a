// The function pages and the shared keys as the user meets them: page
// buttons, Ctrl+Tab, the tool bars of each view, the task-list keys, the
// clipboard watch around a command and the window's minimum size.
#include "ui/main/function_pages.h"

#include <QAction>
#include <QMenu>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <stdexcept>

#include "core/startup_values.h"
#include "platform/ini_file.h"
#include "ui/main/main_window_layout.h"
#include "ui/main/main_window_pages.h"
#include "ui/main/shortcuts.h"
#include "ui/main/tests/task_list_test_env.h"

namespace kv::ui {
namespace {

// Drives the main window with key presses, clicks and menu actions, or calls the tool bar and
// shortcut functions directly. Results are read from g_CurrentView, the front page of the stack
// and the visibility of the tool bar and menu actions. Commands that would open a dialog end in
// `pages`, which records them as strings, so a test can check both that a command ran and that it
// did not.
class PageOpeners : public test::RecordingOpeners {
public:
    // Notes the value of g_WatchClipboard at the moment the command runs, which shows a pause that
    // is over by the time the key press returns. The call is recorded before the throw, so a
    // failing command leaves its entry too.
    void ShowFind() override {
        Calls.push_back("find watch " + std::to_string(g_WatchClipboard.load()));
        if (FindFails)
            throw std::runtime_error("find failed");
    }
    void ShowEditTaskDialog(int32_t task) override {
        Calls.push_back("edit " + std::to_string(task));
    }
    bool FindFails = false;
};

class FunctionPagesTest : public test::TaskListTest {
protected:
    QWidget* W(const char* name) { return window->Control<QWidget>(name); }
    // A tool button is shown and hidden through its tool bar action.
    bool Shown(const char* button) {
        return window->Control<QAction>((std::string(button) + "Action").c_str())->isVisible();
    }
    // Asks the menu's action, since a QMenu itself counts as visible only while it is popped up.
    bool MenuShown(const char* menu) {
        return window->Control<QMenu>(menu)->menuAction()->isVisible();
    }
    // The list that has the keys on the current page.
    QWidget* KeyList() {
        // The default also serves the site view, which keeps the Downloads page in front and so
        // has the same list.
        switch (g_CurrentView) {
        case VIEW_SEARCH_ENGINE:
            return W("SearchResultVST");
        case VIEW_PROXY:
            return W("ProxyVST");
        case VIEW_ANALYSIS:
            return W("AnalysisResultVST");
        default:
            return W("DorviskTaskVST");
        }
    }
    QWidget* Front() { return window->Control<QStackedWidget>("FunctionPages")->currentWidget(); }

    PageOpeners pages;
};

TEST_F(FunctionPagesTest, CtrlTabCyclesThroughTheFourPagesAndTheSiteView) {
    ASSERT_EQ(g_CurrentView, VIEW_DOWNLOADS);
    // From view 0 the presses go 0, 4, 1, 3, 2 and back to 0; the backward list is the same ring
    // read the other way. KeyList() is asked again before each press because the page in front may
    // have changed.
    const int32_t forward[] = {4, 1, 3, 2, 0};
    for (int32_t view : forward) {
        QTest::keyClick(KeyList(), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(g_CurrentView, view);
        if (view == VIEW_SITE) {
            // The Downloads tool bar and page stay on the screen.
            EXPECT_TRUE(Shown("DownButAddTask"));
            EXPECT_EQ(Front(), W("DownloadsPanel"));
        }
    }
    EXPECT_EQ(Front(), W("DownloadsPanel"));
    EXPECT_TRUE(window->Control<QToolButton>("KVFunctionDownload")->isChecked());
    const int32_t backward[] = {2, 3, 1, 4, 0};
    for (int32_t view : backward) {
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier still set, so the test sends
        // that pair.
        QTest::keyClick(KeyList(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(g_CurrentView, view);
    }
    // These views are not in the ring. Only the number is set, so the Downloads list still takes
    // the key, and the view must stay as it was.
    for (int32_t outside : {VIEW_STREAM_TOOLS, VIEW_LIVE_BROADCAST}) {
        g_CurrentView = outside;
        QTest::keyClick(W("DorviskTaskVST"), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(g_CurrentView, outside);
    }
}

TEST_F(FunctionPagesTest, EachViewShowsItsButtonsAndMenu) {
    // `hidden` names a button that belongs to another view, often the one just before:
    // ButtFilesSearch is shown for view 1 and must be gone for view 2. All cases run on one
    // window, so leftovers would be noticed. A null `menu` means that none of the five menus may
    // show.
    struct Case {
        int32_t view;
        const char* shown;
        const char* hidden;
        const char* menu;
    } cases[] = {{0, "DownButStart", "SearchButtDownload", "TopDown_DownLoad"},
                 {1, "ButtFilesSearch", "DownButAddTask", "TopDown_Search"},
                 {2, "ProxyButtAdd", "ButtFilesSearch", "TopDown_Proxy"},
                 {3, "AnalysisButtDownloadAtonce", "ProxyButtAdd", "TopDown_Analysis"},
                 {4, "DownButExit", "DownButAddTask", "TopDown_Site"},
                 {6, "ToolsButtOpen", "DownButAddTask", "TopDown_DownLoad"},
                 {7, "LiveUpdateStart", "ToolsButtOpen", nullptr},
                 {9, "TButAddLive", "TButtShowInCaterory", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        ShowToolbarForView(*window, c.view);
        EXPECT_TRUE(Shown(c.shown));
        EXPECT_FALSE(Shown(c.hidden));
        EXPECT_TRUE(Shown("DownButSetOption"));
        // At most one of the five is expected. The null test comes first because a std::string
        // must not be built from a null pointer.
        for (const char* menu : {"TopDown_DownLoad", "TopDown_Search", "TopDown_Proxy",
                                 "TopDown_Analysis", "TopDown_Site"})
            EXPECT_EQ(MenuShown(menu), c.menu != nullptr && std::string(c.menu) == menu) << menu;
    }
}

// A button with neither a caption nor a picture is an empty square nobody
// finds; every button a view shows carries one or the other.
TEST_F(FunctionPagesTest, EveryShownToolButtonHasACaptionOrAPicture) {
    auto* bar = window->Control<QToolBar>("KVMainToolBar");
    for (int32_t view : {0, 1, 2, 3, 4, 6, 7, 9}) {
        SCOPED_TRACE(view);
        ShowToolbarForView(*window, view);
        for (QAction* action : bar->actions()) {
            // The cast gives null for entries of the bar that are not tool buttons, and those are
            // skipped along with the hidden ones.
            auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
            if (button == nullptr || !action->isVisible())
                continue;
            // Trimming makes a caption of spaces count as no caption.
            EXPECT_TRUE(!button->icon().isNull() || !button->text().trimmed().isEmpty())
                << button->objectName().toStdString();
        }
    }
}

TEST_F(FunctionPagesTest, APageButtonBringsItsPageAndTheCurrentOneRebuildsNothing) {
    // The hidden button serves as a marker: rebuilding the tool bar would show it again. It stays
    // hidden after a click on the current page's button and returns after going to Proxy and back.
    layout::SetToolButtonVisible(*window, "DownButAddTask", false);
    QTest::mouseClick(window->Control<QToolButton>("KVFunctionDownload"), Qt::LeftButton);
    EXPECT_FALSE(Shown("DownButAddTask"));
    QTest::mouseClick(window->Control<QToolButton>("KVFunctionProxy"), Qt::LeftButton);
    EXPECT_EQ(g_CurrentView, VIEW_PROXY);
    EXPECT_EQ(Front(), W("ProxyPanel"));
    QTest::mouseClick(window->Control<QToolButton>("KVFunctionDownload"), Qt::LeftButton);
    EXPECT_TRUE(Shown("DownButAddTask"));
    EXPECT_EQ(Front(), W("DownloadsPanel"));
}

TEST_F(FunctionPagesTest, CtrlEnterChangesOnlyASingleSelectedTask) {
    const int32_t first = AddTask("http://127.0.0.1:1/a.bin");
    AddTask("http://127.0.0.1:1/b.bin");
    Fill("UNFINISH");
    // The second task is addressed as first + 1 below, which relies on AddTask giving consecutive
    // numbers.
    ASSERT_TRUE(Listed(first));
    Downloads().SelectRow(Downloads().Model().FindTask(first), true);
    Downloads().SelectRow(Downloads().Model().FindTask(first + 1), true);
    QTest::keyClick(W("DorviskTaskVST"), Qt::Key_Return, Qt::ControlModifier);
    // With two rows selected, plain Enter must not open the edit dialog either; the empty record
    // covers both keys.
    QTest::keyClick(W("DorviskTaskVST"), Qt::Key_Return);
    EXPECT_TRUE(pages.Calls.empty());
    Downloads().SelectRow(Downloads().Model().FindTask(first + 1), false);
    QTest::keyClick(W("DorviskTaskVST"), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(pages.Calls, std::vector<std::string>{"edit " + std::to_string(first)});
}

TEST_F(FunctionPagesTest, TheClipboardWatchIsPausedForACommandAndPutBackWhenItFails) {
    g_WatchClipboard = 1;
    QTest::keyClick(W("DorviskTaskVST"), Qt::Key_F, Qt::ControlModifier);
    // Ctrl+Alt+F must not count as Ctrl+F, so the record below holds one entry, not two.
    QTest::keyClick(W("DorviskTaskVST"), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(pages.Calls, std::vector<std::string>{"find watch 0"});
    EXPECT_EQ(g_WatchClipboard, 1);
    pages.FindFails = true;
    // Called directly and not by a key press, because Qt does not support exceptions that leave an
    // event handler. The watch must be back at 1 although the command never returned normally.
    EXPECT_THROW(HandleMainShortcut(*window, W("DorviskTaskVST"), Qt::Key_F3, Qt::ShiftModifier),
                 std::runtime_error);
    EXPECT_EQ(g_WatchClipboard, 1);
    // False tells the caller that the key is not one of the shared shortcuts.
    EXPECT_FALSE(HandleMainShortcut(*window, W("DorviskTaskVST"), Qt::Key_X, Qt::ControlModifier));
}

TEST_F(FunctionPagesTest, TheViewMenuSwitchesAndTheMinimumSize) {
    window->Control<QAction>("MM_TriggerToolBar")->trigger();
    // isHidden() reflects the widget's own hide or show, whereas isVisible() would also depend on
    // its parents.
    EXPECT_TRUE(W("KVMainToolBar")->isHidden());
    window->Control<QAction>("MM_TriggerDownTaskWin")->trigger();
    EXPECT_TRUE(W("DownTaskTreeByFileTypePanel")->isHidden());
    window->Control<QAction>("MM_TriggerToolBar")->trigger();
    EXPECT_FALSE(W("KVMainToolBar")->isHidden());

    // The file starts without the key, so reading "0" later proves that the trigger wrote it; a
    // missing key would read as the empty default.
    plat::WriteFileBytes(install.File("kv.ini"), "[General]\r\n");
    AutoCheckNewVer = 1;
    // setChecked() does not emit triggered(), so it only prepares the state. The trigger then
    // flips the check off and the setting goes from 1 to 0.
    window->Control<QAction>("MM_AutoCheckNewVersion")->setChecked(true);
    window->Control<QAction>("MM_AutoCheckNewVersion")->trigger();
    EXPECT_EQ(AutoCheckNewVer, 0);
    EXPECT_EQ(plat::TIniFile(install.File("kv.ini")).ReadString("General", "AutoCheckNewVer", ""),
              "0");

    window->showNormal();
    // Smaller than the minimum both ways, so the window must stop at 200 by 100 or more.
    window->resize(50, 40);
    QApplication::processEvents();
    EXPECT_GE(window->width(), 200);
    EXPECT_GE(window->height(), 100);
}

} // namespace
} // namespace kv::ui
