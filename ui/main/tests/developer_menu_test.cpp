// The developer menu: hidden unless asked for, and its probes.
#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>

#include "core/url_helpers.h"
#include "core/window_messages.h"
#include "platform/ui_queue.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"

namespace kv::ui {
namespace {

// Builds a real main window, fires its menu actions by object name and reads the outcome from
// globals, widgets and the scripted `dialogs`. An answer is queued before the action that opens
// its box, and BoxTexts() later gives the texts in the order shown. The environment variable
// belongs to the whole process, so the destructor removes it before another test can see it.
class DeveloperMenuTest : public test::MainWindowTest {
protected:
    std::unique_ptr<TSurnakelmain> Show() {
        auto window = std::make_unique<TSurnakelmain>();
        window->show();
        QApplication::processEvents();
        return window;
    }
    ~DeveloperMenuTest() override { unsetenv("KV_DEVELOPER_MENU"); }
};

TEST_F(DeveloperMenuTest, TheMenuShowsOnlyWhenTheProgramIsStartedForADeveloper) {
    // A set variable is not enough: these three values keep the menu hidden and "1" below brings
    // it up. Each value gets a new window.
    for (const char* value : {"", "0", "yes"}) {
        setenv("KV_DEVELOPER_MENU", value, 1);
        EXPECT_FALSE(Show()->Control<QMenu>("TopDown_Test")->menuAction()->isVisible()) << value;
    }
    unsetenv("KV_DEVELOPER_MENU");
    EXPECT_FALSE(Show()->Control<QMenu>("TopDown_Test")->menuAction()->isVisible());
    setenv("KV_DEVELOPER_MENU", "1", 1);
    auto window = Show();
    EXPECT_TRUE(window->Control<QMenu>("TopDown_Test")->menuAction()->isVisible());

    window->Control<QAction>("MMSTools1")->trigger();
    EXPECT_EQ(g_CurrentView, 6);
    EXPECT_EQ(window->Control<QStackedWidget>("FunctionPages")->currentWidget(),
              window->Control<QWidget>("MmsToolsPanel"));
    // The dial-up items do nothing.
    for (const char* item : {"N60", "N61"})
        window->Control<QAction>(item)->trigger();
    EXPECT_TRUE(dialogs.Calls().empty());
}

TEST_F(DeveloperMenuTest, TheProbesShowTheirValues) {
    auto window = Show();
    auto* memo = window->Control<QPlainTextEdit>("Memo1");
    memo->setPlainText("");
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    window->Control<QAction>("TestASP1")->trigger();
    memo->setPlainText("http://127.0.0.1/music/song.mp3\nsecond line");
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    // The message waits in a queue, so its box opens only once the event loop runs. The wait ends
    // at two texts because the first probe has already left one.
    plat::PostMessage(WM_TEST_PLUGIN);
    qtp::ServeEventLoopUntil([&] { return dialogs.BoxTexts().size() == 2; }, 2000);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    window->Control<QAction>("N5")->trigger();
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    window->Control<QAction>("N9")->trigger();
    const auto texts = dialogs.BoxTexts();
    // Stops here if a box is missing, as the indexes below would run past the end.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Path: ");
    EXPECT_EQ(texts[1], "Path: " + UrlToLocalFolder("http://127.0.0.1/music/song.mp3"));
    EXPECT_EQ(texts[2], "m_Categary: UNFINISH");
    // Only the length is checked: 14 + 1 line break + 14 = 29.
    EXPECT_EQ(texts[3].size(), 29u); // two 14-digit stamps on two lines

    QAction* memoSwitch = window->Control<QAction>("memo2");
    memoSwitch->trigger();
    EXPECT_TRUE(memo->isVisible());
    memoSwitch->trigger();
    EXPECT_FALSE(memo->isVisible());
}

TEST_F(DeveloperMenuTest, TheTaskValuesItemOpensOneTestWindowWithoutWaiting) {
    auto window = Show();
    // The second trigger must not add a second window, hence the count of one below.
    for (int round = 0; round < 2; ++round)
        window->Control<QAction>("N49")->trigger();
    QApplication::processEvents();
    const auto tests = window->findChildren<QWidget*>(QStringLiteral("KVTestWin"));
    ASSERT_EQ(tests.size(), 1);
    EXPECT_TRUE(tests[0]->isVisible());
    EXPECT_TRUE(tests[0]->isWindow());
    EXPECT_TRUE(tests[0]->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    tests[0]->close();
}

} // namespace
} // namespace kv::ui
