// The exit sequence: the question while tasks run, the stop of the
// downloads, the save of the data file and the window's close.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <thread>

#include "core/data_file.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "engine/connection_threads.h"
#include "engine/vusk_thread.h"
#include "platform/files.h"
#include "platform/qt/ui_queue_pump.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"

namespace kv::ui {
namespace {

// Drives a real TSurnakelmain through DownButExitClick and checks what the exit leaves behind: the
// `closed` count, the scripted message boxes, the global task tables and the data file. The tables
// are globals that the window shares with the test, so a case sets them before it requests the
// exit and scripts the answer to an expected box before that call as well. Cases that loop or load
// the file again have to clear this state between the steps themselves. Where a live connection
// thread is needed, HeldRecording takes the place of the session code and keeps that thread busy
// on demand.
class MainWindowExitTest : public test::MainWindowTest {
protected:
    // OnClosed captures the fixture, so the window must not outlive it; the tests keep it in a
    // local variable, which goes before the fixture does. The events pending after show() are
    // delivered here, so a test starts with a settled window.
    std::unique_ptr<TSurnakelmain> Show() {
        MainWindowOptions options;
        options.ProgramFolder = install.path();
        options.OnClosed = [this] { ++closed; };
        auto window = std::make_unique<TSurnakelmain>(std::move(options));
        window->show();
        QApplication::processEvents();
        return window;
    }
    // The count after the add serves as the new task's number: tasks count from 1, so the first
    // one added to an empty table is At(1).
    static int32_t AddTask(const std::string& url) {
        EXPECT_TRUE(AddDownTask(url, "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0));
        return g_TaskQuan;
    }
    // Empties the task table for the next case; the data file's name stays.
    void ResetTasks() {
        // Copied before the reset and put back after it, together with g_InstallDir, so the next
        // case still saves and loads inside the temporary folder.
        const std::string dataFile = g_DataFileName;
        ResetTaskTable();
        g_DataFileName = dataFile;
        g_InstallDir = install.path();
    }
    // Starts at 0 for each TEST_F, which gets its own fixture; a test that opens several windows
    // has to zero it by hand.
    int closed = 0;
};

TEST_F(MainWindowExitTest, ATaskAddedBeforeTheExitIsInTheSavedDataFile) {
    auto window = Show();
    AddTask("http://127.0.0.1:9/kept.zip");
    window->DownButExitClick();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(g_AppClosing, 1);
    EXPECT_TRUE(dialogs.BoxTexts().empty());

    // With the table emptied first, the one task found after the load can only have come from the
    // saved file, not from memory.
    ResetTasks();
    ASSERT_TRUE(LoadDataFile(g_DataFileName));
    ASSERT_EQ(g_TaskQuan, 1);
    EXPECT_EQ(g_DownTaskInfo.At(1).Url, "http://127.0.0.1:9/kept.zip");
}

TEST_F(MainWindowExitTest, TheExitButtonAndBothExitItemsRunTheExit) {
    for (const char* command : {"DownButExit", "MM_Exit", "PMExit"}) {
        SCOPED_TRACE(command);
        // A finished exit leaves this at 1 and later requests are ignored, so the second and third
        // commands would do nothing without the reset.
        g_ExitRequested = 0;
        closed = 0;
        auto window = Show();
        // The lookup by type decides how the command is given: a name that is no QToolButton
        // yields null, and the name is then triggered as a QAction.
        if (auto* button = window->Control<QToolButton>(command))
            QTest::mouseClick(button, Qt::LeftButton);
        else
            window->Control<QAction>(command)->trigger();
        EXPECT_EQ(closed, 1);
        EXPECT_TRUE(window->isHidden());
    }
}

TEST_F(MainWindowExitTest, OnlyMoreThanFiftyTasksShowTheProgressBox) {
    // The two counts sit on either side of the limit: 50 tasks give no progress box, 51 give
    // exactly one.
    for (const int tasks : {50, 51}) {
        SCOPED_TRACE(tasks);
        ResetTasks();
        for (int n = 0; n < tasks; ++n)
            AddTask("http://127.0.0.1:9/" + std::to_string(n));
        // The recorder belongs to the fixture and outlasts each window, so it is cleared for Count
        // to cover this pass alone.
        openers.Calls.clear();
        auto window = Show();
        window->DownButExitClick();
        EXPECT_EQ(openers.Count("ShowProgressBox"), tasks > 50 ? 1 : 0);
    }
}

TEST_F(MainWindowExitTest, ASecondExitRequestIsIgnored) {
    auto window = Show();
    window->DownButExitClick();
    ASSERT_TRUE(plat::FileExists(g_DataFileName));
    // Deleting the saved file makes a second save detectable: if the second request ran the exit
    // again, the file would be back.
    ASSERT_TRUE(plat::DeleteFile(g_DataFileName));
    window->DownButExitClick();
    EXPECT_FALSE(plat::FileExists(g_DataFileName));
    EXPECT_EQ(closed, 1);
}

TEST_F(MainWindowExitTest, AFailedSaveShowsTheSaveErrorAndTheOldFileStays) {
    // A plain file stands where the data file's folder should be, so nothing can be created below
    // it. Unlike a folder without write permission, this also fails for a privileged user.
    install.Write("folder", "a plain file");
    g_DataFileName = install.File("folder") + "/default.kvt";
    auto window = Show();
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    window->DownButExitClick();
    EXPECT_EQ(dialogs.BoxTexts(),
              (std::vector<std::string>{"Save error, please check the disk space"}));
    EXPECT_EQ(test::ReadFileText(install.File("folder")), "a plain file");
    // A failed save is reported but does not hold the exit; the window still closes once.
    EXPECT_EQ(closed, 1);
}

TEST_F(MainWindowExitTest, TheExitStopsQueuedAndRunningDownloads) {
    const int32_t queued = AddTask("http://127.0.0.1:9/queued");
    const int32_t running = AddTask("http://127.0.0.1:9/running");
    {
        // A task's state is spread over its status, the list it is in and that list's count. All
        // three are set together under the lock, so that they agree when the exit looks at them.
        CoreLockGuard guard(g_TaskLock);
        g_DownTaskInfo.At(queued).TaskStatus = TASK_STATUS_QUEUED_NEW;
        g_TaskQueue.Add(queued);
        g_QueuedTaskQuan = 1;
        g_DownTaskInfo.At(running).TaskStatus = TASK_STATUS_DOWNLOADING;
        g_RunningTasks.Add(running);
        g_RunningTaskQuan = 1;
    }
    std::vector<uint64_t> stopped;
    auto window = Show();
    // The stop of a download that has no connection thread: it leaves the
    // running list, as a stopping connection does.
    plat::UiQueue::Instance().SetHandler(WM_STOP_TASK, [&stopped](uint64_t task, int64_t) {
        stopped.push_back(task);
        CoreLockGuard guard(g_TaskLock);
        g_RunningTasks.Remove(static_cast<int32_t>(task));
        g_RunningTaskQuan = 0;
        return int64_t{0};
    });
    dialogs.AnswerBox(qtp::MsgResult::Yes);
    window->DownButExitClick();
    // The number counts the running task only; the queued one does not add to it.
    EXPECT_EQ(dialogs.BoxTexts(), (std::vector<std::string>{"1 tasks is downloading, exit?"}));
    // Only the running task is sent WM_STOP_TASK. The queued one has no download to stop, so it is
    // taken off the queue and marked stopped directly.
    EXPECT_EQ(stopped, (std::vector<uint64_t>{static_cast<uint64_t>(running)}));
    EXPECT_EQ(g_TaskQueue.Count(), 0);
    EXPECT_EQ(g_DownTaskInfo.At(queued).TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(closed, 1);
}

TEST_F(MainWindowExitTest, TheSnifferHoldsTheExitUnlessItCameFromOutside) {
    g_SnifferRunning = 1;
    auto window = Show();
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    window->DownButExitClick();
    EXPECT_EQ(dialogs.BoxTexts(),
              (std::vector<std::string>{"please stop the Analysis funtion first"}));
    // A refused exit must leave the request flag at 0, otherwise the next request would be ignored
    // as a repeat.
    EXPECT_EQ(g_ExitRequested, 0);
    EXPECT_EQ(closed, 0);

    // A signal or the desktop's log-out: no question, no refusal.
    g_LBRunningQuan = 1;
    dialogs.ClearCalls();
    // Both reasons to hold an exit now apply, the sniffer and a recording count of 1, so the empty
    // list of boxes shows that `false` skips the two checks.
    window->DownButExitClick(false);
    EXPECT_TRUE(dialogs.BoxTexts().empty());
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(plat::FileExists(g_DataFileName));
}

// A recording whose session runs until the test lets it end.
class HeldRecording : public ConnectionSessions {
public:
    // Installs itself and keeps the sessions it replaces, which the destructor puts back. The
    // object must outlive the connection thread that is inside RunMmsSession, since that thread
    // reads `release`.
    HeldRecording() : previous_(SetConnectionSessions(this)) {}
    ~HeldRecording() override { SetConnectionSessions(previous_); }
    void RunMmsSession(TVuskThread&) override {
        running = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Set on the connection thread and read by the test, the reverse of `release`; both are atomic
    // for that reason.
    std::atomic<bool> running{false};
    std::atomic<bool> release{false};

private:
    ConnectionSessions* previous_;
};

TEST_F(MainWindowExitTest, ARunningRecordingIsAskedAboutAndLeftRunningOnYes) {
    for (const qtp::MsgResult answer : {qtp::MsgResult::No, qtp::MsgResult::Yes}) {
        SCOPED_TRACE(answer == qtp::MsgResult::Yes ? "yes" : "no");
        ResetTasks();
        // Frees the thread slots, so that the connection of each pass is again found in slot 1.
        ResetThreadTable();
        closed = 0;
        dialogs.ClearCalls();
        HeldRecording sessions;
        const int32_t task = AddTask("mms://127.0.0.1:9/live");
        g_DownTaskInfo.At(task).Category = "!11";
        {
            CoreLockGuard guard(g_TaskLock);
            g_DownTaskInfo.At(task).TaskStatus = TASK_STATUS_DOWNLOADING;
            g_LBRunningTasks.Add(task);
            g_LBRunningQuan = 1;
        }
        auto window = Show();
        ConnStartInfo start;
        start.TaskNo = task;
        start.ZibNo = 1;
        start.StartMode = START_MODE_FRESH;
        ASSERT_GT(WMStartConnection(start), 0);
        // Waits for the session itself to begin, for 10 seconds at most, while events are still
        // served; before that the exit could meet a thread that is not yet recording.
        ASSERT_TRUE(qtp::ServeEventLoopUntil([&] { return sessions.running.load(); }, 10000));

        dialogs.AnswerBox(answer);
        window->DownButExitClick();
        EXPECT_EQ(dialogs.BoxTexts(), (std::vector<std::string>{"1 tasks is downloading, exit?"}));
        EXPECT_EQ(closed, answer == qtp::MsgResult::Yes ? 1 : 0);
        EXPECT_EQ(g_ExitRequested, answer == qtp::MsgResult::Yes ? 1 : 0);
        EXPECT_EQ(window->isVisible(), answer == qtp::MsgResult::No);
        // Recordings are not stopped by the exit.
        EXPECT_TRUE(ThreadOfSlot(1)->IsRunning());

        // The thread has to end before this pass does, because `sessions` is destroyed at the end
        // of the scope.
        sessions.release = true;
        ASSERT_TRUE(qtp::ServeEventLoopUntil([] { return !ThreadOfSlot(1)->IsRunning(); }, 10000));
    }
}

} // namespace
} // namespace kv::ui
