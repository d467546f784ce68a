// The main window's first show, its close box and minimising, its window
// services and its pictures.
#include <QAction>
#include <QImage>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <set>
#include <thread>

#include "core/pending_urls.h"
#include "core/settings.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "platform/qt/ui_queue_pump.h"
#include "ui/frame/image_list.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"

namespace kv::ui {
namespace {

// Opens the main window on default settings and checks what the user would then see, along with
// the globals and the recorded dialog calls that go with it. State that the first show acts on,
// such as a pending URL or the button settings, has to be in place before Show is called. The
// test's own thread is the window's thread, so posted messages and questions from other threads
// are handled only while the test serves events. The picture list is tested at the end without a
// window.
class MainWindowShowTest : public test::MainWindowTest {
protected:
    std::unique_ptr<TSurnakelmain> Show() {
        auto window = std::make_unique<TSurnakelmain>();
        window->resize(1280, 800);
        window->show();
        QApplication::processEvents();
        return window;
    }
};

TEST_F(MainWindowShowTest, TheFirstShowHidesWhatIsNotOfferedAndSelectsTheDownloadsPage) {
    // Has to precede Show, as the first show is what passes a waiting URL on to the dialog,
    // exactly once.
    SetOnlyPendingUrl("http://127.0.0.1:9/from-the-command-line.zip");
    auto window = Show();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestrovane"));
    EXPECT_EQ(g_MainWindowReady, 1);
    EXPECT_EQ(g_CurrentView, 0);
    EXPECT_EQ(g_CurrentCategoryKey, "UNFINISH");
    EXPECT_TRUE(window->Control<QToolButton>("KVFunctionDownload")->isChecked());
    EXPECT_EQ(window->Control<QStackedWidget>("FunctionPages")->currentWidget(),
              window->Control<QWidget>("DownloadsPanel"));
    // The menu's action is asked, not the menu: a QMenu itself counts as invisible until it is
    // popped up, which would make this check pass for each of them.
    EXPECT_FALSE(window->Control<QMenu>("TopDown_Test")->menuAction()->isVisible());
    EXPECT_TRUE(window->Control<QMenu>("TopDown_DownLoad")->menuAction()->isVisible());
    EXPECT_FALSE(window->Control<QMenu>("TopDown_Search")->menuAction()->isVisible());
    for (const char* hidden : {"DragdropPurpose3", "PMLB_Test", "PMLBCopy"})
        EXPECT_FALSE(window->Control<QAction>(hidden)->isVisible()) << hidden;
    // isHidden reports the widget's own state. isVisible would also be false for a shown button
    // whose parent or page is hidden.
    for (const char* hidden : {"SearchTabSetPanel", "ProxyMemoPanel", "DownButShowFtpSitePanel",
                               "SearchButtDownload", "TButAddLive"})
        EXPECT_TRUE(window->Control<QWidget>(hidden)->isHidden()) << hidden;
    for (const char* shown : {"DownButAddTask", "DownButStart", "DownButSetOption", "DownButExit"})
        EXPECT_FALSE(window->Control<QWidget>(shown)->isHidden()) << shown;
    EXPECT_TRUE(window->Control<QTreeView>("DorviskTaskVST")->isColumnHidden(14));
    // The URL of the command line goes to the add-task dialog.
    EXPECT_EQ(openers.Count("ShowPendingUrls"), 1);
}

TEST_F(MainWindowShowTest, TheCloseBoxAndMinimisingKeepTheProgramRunning) {
    auto window = Show();
    // close() returns false when the window refuses the close event; it then goes out of sight and
    // the exit is not started.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isHidden() || window->isMinimized());
    window->RestoreFromTray();
    EXPECT_TRUE(window->isVisible());
    window->showMinimized();
    // The change of window state reaches the window as an event, so its reaction shows only after
    // this call.
    QApplication::processEvents();
    EXPECT_TRUE(window->isHidden() || window->isMinimized());
    EXPECT_EQ(g_ExitRequested, 0);
    EXPECT_EQ(g_AppClosing, 0);
    // A second start's activation brings it back.
    plat::PostMessage(WM_ACTIVATE_INSTANCE);
    // The message was only queued; the handler that restores the window runs when the loop drains
    // the queue.
    QApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(MainWindowShowTest, AnotherThreadsQuestionIsAskedOnTheWindowsThread) {
    auto window = Show();
    const std::thread::id uiThread = std::this_thread::get_id();
    std::thread::id askedOn;
    // Scripted as a function because it is called at the moment the box is asked, on the asking
    // thread, and can note which one that is.
    dialogs.AnswerBox([&askedOn](const qtp::DialogCall&) {
        askedOn = std::this_thread::get_id();
        return qtp::MsgResult::Yes;
    });
    // -1 means no answer yet, which keeps a No (0) apart from a worker still waiting.
    std::atomic<int> answer{-1};
    std::thread worker([&answer] { answer = GetWindowServices().AskYesNo("Go on?") ? 1 : 0; });
    // Events must be served before the join: the worker waits in AskYesNo until this thread has
    // answered, so joining first would block both.
    EXPECT_TRUE(qtp::ServeEventLoopUntil([&answer] { return answer != -1; }, 10000));
    worker.join();
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(askedOn, uiThread);
    EXPECT_EQ(dialogs.BoxTexts(), (std::vector<std::string>{"Go on?"}));
}

TEST_F(MainWindowShowTest, ButtonSettingsHideSingleButtonsOfThePage) {
    struct Case {
        const char* Setting;
        std::vector<const char*> Hidden;
    };
    // One digit per button in the order of `governed`, where 0 hides it: "10100" keeps Start and
    // DelTask and hides Stop and both priority buttons. Positions missing from a short string
    // leave their buttons shown, as "1" does for the last four.
    const Case cases[] = {
        {"01111", {"DownButStart"}},
        {"1", {}},
        {"10100", {"DownButStop", "DownButAddPriority", "DownButDetractPriority"}}};
    const char* governed[] = {"DownButStart", "DownButStop", "DownButDelTask", "DownButAddPriority",
                              "DownButDetractPriority"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Setting);
        // Set before the window is created, because each case checks the buttons of a freshly
        // opened window.
        ToolBarShowStatus[1] = c.Setting;
        auto window = Show();
        for (const char* name : governed) {
            const bool hidden =
                std::find_if(c.Hidden.begin(), c.Hidden.end(), [name](const char* h) {
                    // Compared as std::string, since comparing two const char* would compare
                    // addresses and not names.
                    return std::string(h) == name;
                }) != c.Hidden.end();
            EXPECT_EQ(window->Control<QWidget>(name)->isHidden(), hidden) << name;
        }
        // This button has no digit in the setting and stays shown in each case.
        EXPECT_FALSE(window->Control<QWidget>("DownButAddTask")->isHidden());
    }
}

TEST(ImageList2Test, EveryPositionHasAPictureOfItsOwn) {
    // Pictures are kept as their raw pixels, so two equal ones fall together into one entry and
    // the final size would be below kImageListSize.
    std::set<std::vector<uchar>> pictures;
    for (int i = 0; i < kImageListSize; ++i) {
        const QImage image = ImageList2(i).pixmap(16, 16).toImage();
        ASSERT_FALSE(image.isNull()) << i;
        pictures.insert(
            std::vector<uchar>(image.constBits(), image.constBits() + image.sizeInBytes()));
    }
    EXPECT_EQ(pictures.size(), static_cast<size_t>(kImageListSize));
    // Positions run from 0 to kImageListSize - 1; the nearest index on either side gives a null
    // icon.
    EXPECT_TRUE(ImageList2(kImageListSize).isNull());
    EXPECT_TRUE(ImageList2(-1).isNull());
}

} // namespace
} // namespace kv::ui
