// Every message of the main window reaches its handler in the real window,
// served by Qt's loop: the dialogs through their openers, the helper
// threads through their factory, the queue and connection handlers of the
// engine with sessions of the test's own.  Reserved and unknown numbers
// change nothing.
#include <QLabel>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/connection_request.h"
#include "core/message_blocks.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "engine/connection_threads.h"
#include "engine/vusk_thread.h"
#include "platform/qt/ui_queue_pump.h"
#include "ui/main/main_window.h"
#include "ui/main/message_router.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/main/thread_starters.h"

namespace kv::ui {
namespace {

constexpr int kWaitMs = 10000;

// Openers that note the dialogs the messages ask for.
class MessageOpeners : public DialogOpeners {
public:
    MessageOpeners() : previous_(SetOpeners(this)) {}
    ~MessageOpeners() override { SetOpeners(previous_); }

    void CreateNotifyWin() override { Calls.push_back("CreateNotifyWin"); }
    void ShowNotifyWin() override { Calls.push_back("ShowNotifyWin"); }
    void ShowShutdownWin() override { Calls.push_back("ShowShutdownWin"); }
    void ShowNewVersionWin() override { Calls.push_back("ShowNewVersionWin"); }
    void ShowTipsWin() override { Calls.push_back("ShowTipsWin"); }
    void ShowLiveBroadcastGroupWin() override { Calls.push_back("ShowLiveBroadcastGroupWin"); }
    void ShowLiveBroadcastInfoWin() override { Calls.push_back("ShowLiveBroadcastInfoWin"); }
    void ShowPendingZipEntries() override { Calls.push_back("ShowPendingZipEntries"); }
    void ToggleSniffer() override { Calls.push_back("ToggleSniffer"); }
    void RunPluginTest() override { Calls.push_back("RunPluginTest"); }
    void ShowAbout() override { Calls.push_back("ShowAbout"); }
    void ShowPendingUrls() override { Calls.push_back("ShowPendingUrls"); }
    void ShowFloatWin() override { Calls.push_back("ShowFloatWin"); }
    void CloseFloatWin() override { Calls.push_back("CloseFloatWin"); }

    std::vector<std::string> Calls;

private:
    DialogOpeners* previous_;
};

class RunningHelper : public SearchThread {
public:
    bool IsRunning() const override { return running; }
    int32_t RequestState() const override { return state; }
    void Abort() override {
        state = 2;
        ++aborts;
    }
    bool running = true;
    int32_t state = 0;
    int aborts = 0;
};

// Threads that run until the test ends them; every request is still noted.
class RunningThreads : public HelperThreadFactory {
public:
    RunningThreads() : previous_(SetHelperThreads(this)) {}
    ~RunningThreads() override { SetHelperThreads(previous_); }
    std::shared_ptr<HelperThread> StartZipPreview(const std::string& url, int32_t task,
                                                  int32_t part) override {
        Record({HelperThreadRequest::Kind::ZipPreview, task, url, part, {}});
        return Made();
    }
    std::shared_ptr<SearchThread> StartSearch(const std::string& keyword, int32_t engine,
                                              int32_t threadNo) override {
        HelperThreadFactory::StartSearch(keyword, engine, threadNo);
        return Made();
    }
    std::shared_ptr<HelperThread> StartVerify(int32_t number) override {
        HelperThreadFactory::StartVerify(number);
        return Made();
    }
    std::shared_ptr<RunningHelper> Made() {
        made.push_back(std::make_shared<RunningHelper>());
        return made.back();
    }
    std::vector<std::shared_ptr<RunningHelper>> made;

private:
    HelperThreadFactory* previous_;
};

class KnownEngines : public SearchEngineRows {
public:
    KnownEngines() : previous_(SetSearchEngines(this)) {}
    ~KnownEngines() override { SetSearchEngines(previous_); }
    bool AssignThread(int32_t engine, int32_t threadNo) override {
        if (engine != 7)
            return false;
        assigned = threadNo;
        return true;
    }
    int32_t assigned = 0;

private:
    SearchEngineRows* previous_;
};

// Sessions that note their task and hold the connection until the stop or
// the quit reaches it.
class HeldSessions : public ConnectionSessions {
public:
    HeldSessions() : previous_(SetConnectionSessions(this)) {}
    ~HeldSessions() override { SetConnectionSessions(previous_); }
    void RunHttpSession(TVuskThread& t) override { Hold(t, ThreadComponent::Http, "http"); }
    void RunMmsSession(TVuskThread& t) override { Hold(t, ThreadComponent::Stream, "mms"); }
    void CompleteHttpTask(TVuskThread&) override {}

    std::atomic<int> started{0};
    std::atomic<int> woken{0};
    std::mutex lock;
    std::vector<std::string> runs;

private:
    void Hold(TVuskThread& t, ThreadComponent which, const char* kind) {
        {
            std::lock_guard<std::mutex> guard(lock);
            runs.push_back(std::string(kind) + " " + std::to_string(t.TaskIndex));
        }
        std::atomic<bool> wake{false};
        t.AttachComponent(which, [&wake] { wake = true; });
        SetConnState(t.Conn(), CONN_STATE_RUNNING);
        ++started;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!wake && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        t.DetachComponent(which);
        if (wake)
            ++woken;
    }
    ConnectionSessions* previous_;
};

class MessageRouterTest : public test::MainWindowTest {
protected:
    MessageRouterTest() {
        window = std::make_unique<TSurnakelmain>();
        window->show();
        QApplication::processEvents();
        opened.Calls.clear();
    }
    ~MessageRouterTest() override {
        EXPECT_TRUE(qtp::ServeEventLoopUntil(NoThreadRuns, kWaitMs));
        window.reset();
    }

    static bool NoThreadRuns() {
        for (int32_t s = 1; s <= ThreadQuan(); ++s) {
            if (ThreadOfSlot(s)->IsRunning())
                return false;
        }
        return true;
    }
    static int32_t AddTask(const std::string& url) {
        EXPECT_TRUE(AddDownTask(url, "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0));
        return g_TaskQuan;
    }
    // Posts and lets Qt's loop serve the queue until it is empty.
    static void Post(uint32_t msg, uint64_t wparam = 0, int64_t lparam = 0) {
        ASSERT_TRUE(plat::PostMessage(msg, wparam, lparam));
        ASSERT_TRUE(qtp::ServeEventLoopUntil(
            [] { return plat::UiQueue::Instance().PendingCount() == 0; }, kWaitMs));
        QApplication::processEvents();
    }
    // Runs `send` on a thread of its own, as a requester does, serving the
    // queue meanwhile.
    static void FromAnotherThread(const std::function<void()>& send) {
        std::atomic<bool> done{false};
        std::thread sender([&] {
            send();
            done = true;
        });
        EXPECT_TRUE(qtp::ServeEventLoopUntil([&] { return done.load(); }, kWaitMs));
        sender.join();
    }

    MessageOpeners opened;
    std::unique_ptr<TSurnakelmain> window;
};

TEST_F(MessageRouterTest, DialogMessagesReachTheirOpeners) {
    struct Case {
        uint32_t msg;
        int32_t needDispNotify;
        std::vector<std::string> calls;
    } cases[] = {
        {WM_SHOW_NOTIFY, 1, {"CreateNotifyWin", "ShowNotifyWin"}},
        {WM_SHOW_NOTIFY, 0, {"CreateNotifyWin"}},
        {WM_AUTO_SHUTDOWN, 1, {"ShowShutdownWin"}},
        {WM_SHOW_FLOAT_WIN, 1, {"ShowFloatWin"}},
        {WM_ADD_PENDING_URLS, 1, {"ShowPendingUrls"}},
        {WM_SHOW_NEW_VERSION, 1, {"ShowNewVersionWin"}},
        {WM_CLOSE_FLOAT_WIN, 1, {"CloseFloatWin"}},
        {WM_TEST_PLUGIN, 1, {"RunPluginTest"}},
        {WM_ADD_PENDING_ZIP_ENTRIES, 1, {"ShowPendingZipEntries"}},
        {WM_SHOW_TIPS, 1, {"ShowTipsWin"}},
        {WM_SHOW_LB_GROUP, 1, {"ShowLiveBroadcastGroupWin"}},
        {WM_SHOW_LB_PROPERTIES, 1, {"ShowLiveBroadcastInfoWin"}},
        {WM_SHOW_ABOUT, 1, {"ShowAbout"}},
        {WM_TOGGLE_SNIFFER, 1, {"ToggleSniffer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        NeedDispNotify = c.needDispNotify;
        opened.Calls.clear();
        Post(c.msg);
        EXPECT_EQ(opened.Calls, c.calls);
    }
}

TEST_F(MessageRouterTest, ReservedUnknownAndStopCategoryNumbersChangeNothing) {
    const int32_t task = AddTask("http://127.0.0.1:9/a.zip");
    std::vector<uint32_t> inert(std::begin(kReservedMainWindowMessages),
                                std::end(kReservedMainWindowMessages));
    inert.push_back(0x1499); // no message of the window
    for (uint32_t msg : inert) {
        SCOPED_TRACE(msg);
        Post(msg, 1, 1);
    }
    FromAnotherThread([] { SendStopCategory("http://127.0.0.1:9/a.zip", 1); });
    EXPECT_TRUE(opened.Calls.empty());
    EXPECT_TRUE(HelperThreads().Requests().empty());
    EXPECT_EQ(ThreadQuan(), 0);
    EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_TRUE(window->isVisible());
    // Every number of the window's table has its handler; the reserved
    // numbers are among them.
    const std::vector<uint32_t> routed = RoutedMessages();
    for (uint32_t reserved : kReservedMainWindowMessages)
        EXPECT_NE(std::find(routed.begin(), routed.end(), reserved), routed.end());
}

// The preview thread reads and writes its task's state under g_TaskLock; the
// cancel writes it under the same lock, so a thread holding the lock never
// sees the state change under it.
TEST_F(MessageRouterTest, ACancelWritesThePreviewStateUnderTheTaskLock) {
    RunningThreads threads;
    const int32_t previewed = AddTask("http://127.0.0.1:9/a.zip");
    FromAnotherThread([=] { SendStartZipPreview(previewed, 0, 1, 0); });
    ASSERT_EQ(g_ZipPreviewThreads.size(), 1u);
    g_DetailInfoKind = 0;

    std::atomic<bool> held{false};
    uint8_t seenWhileHeld = ZIP_PREVIEW_NONE;
    std::thread holder([&] {
        CoreLockGuard guard(g_TaskLock);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seenWhileHeld = g_DownTaskInfo.At(previewed).ZipPreviewState;
    });
    while (!held)
        std::this_thread::yield();
    WMCancelZipPreview(previewed);
    holder.join();
    EXPECT_EQ(seenWhileHeld, ZIP_PREVIEW_NONE);
    EXPECT_EQ(g_DownTaskInfo.At(previewed).ZipPreviewState, ZIP_PREVIEW_CANCELLED);
}

TEST_F(MessageRouterTest, HelperThreadsStartWithinTheirLimitsAndNeverOnBadNumbers) {
    RunningThreads threads;
    KnownEngines engines;
    VerityThrdQuan = 2;
    const int32_t previewed = AddTask("http://127.0.0.1:9/a.zip");
    const int32_t other = AddTask("http://127.0.0.1:9/b.zip");

    // Zip preview: a task number below 1 starts nothing.
    FromAnotherThread([] { SendStartZipPreview(0, 0, 1, 0); });
    FromAnotherThread([=] { SendStartZipPreview(previewed, 0, 1, 0); });
    ASSERT_EQ(g_ZipPreviewThreads.size(), 1u);
    EXPECT_EQ(HelperThreads().Requests().at(0).Text, "http://127.0.0.1:9/a.zip");
    // Cancelling a task never previewed changes nothing; the previewed one
    // is marked cancelled and the shown pane says so.
    g_DetailInfoKind = 3;
    Post(WM_CANCEL_ZIP_PREVIEW, static_cast<uint64_t>(other));
    EXPECT_EQ(g_DownTaskInfo.At(other).ZipPreviewState, ZIP_PREVIEW_NONE);
    EXPECT_TRUE(window->Control<QLabel>("ZipPreviewStatus")->text().isEmpty());
    Post(WM_CANCEL_ZIP_PREVIEW, static_cast<uint64_t>(previewed));
    EXPECT_EQ(g_DownTaskInfo.At(previewed).ZipPreviewState, ZIP_PREVIEW_CANCELLED);
    EXPECT_EQ(window->Control<QLabel>("ZipPreviewStatus")->text(), QStringLiteral("User Cancel"));
    // A preview that has ended is left alone.
    g_DownTaskInfo.At(previewed).ZipPreviewState = ZIP_PREVIEW_NONE;
    threads.made.at(0)->running = false;
    Post(WM_CANCEL_ZIP_PREVIEW, static_cast<uint64_t>(previewed));
    EXPECT_EQ(g_DownTaskInfo.At(previewed).ZipPreviewState, ZIP_PREVIEW_NONE);

    // Verification stops at VerityThrdQuan threads.
    for (int i = 0; i < 3; ++i)
        Post(WM_START_VERIFY);
    EXPECT_EQ(RunningVerifyThreadQuan(), 2);
    EXPECT_EQ(g_VerifyThreads.size(), 2u);
    // An ended thread frees its slot: the next request takes it.
    const size_t before = threads.made.size();
    threads.made.back()->running = false;
    EXPECT_EQ(RunningVerifyThreadQuan(), 1);
    Post(WM_START_VERIFY);
    EXPECT_EQ(threads.made.size(), before + 1);
    EXPECT_EQ(g_VerifyThreads.size(), 2u);
    EXPECT_EQ(RunningVerifyThreadQuan(), 2);

    // A search of an unknown engine takes a slot and starts nothing; the
    // keyword is cut to 499 bytes.
    FromAnotherThread([] { SendStartSearch("song", 8); });
    FromAnotherThread([] { SendStartSearch(std::string(600, 'k'), 7); });
    EXPECT_EQ(g_SearchThreadQuan, 2);
    EXPECT_EQ(engines.assigned, 2);
    ASSERT_TRUE(g_SearchThreads.at(1));
    EXPECT_FALSE(g_SearchThreads.at(0));
    const HelperThreadRequest& search = HelperThreads().Requests().back();
    EXPECT_EQ(search.Text, std::string(499, 'k'));
    EXPECT_EQ(search.Number, 7);
    // Abort: only a running search in state 0, only numbers of a slot.
    for (uint64_t number : {0, 1, 2, 2, 3})
        Post(WM_ABORT_SEARCH, number);
    auto* searchThread = static_cast<RunningHelper*>(g_SearchThreads.at(1).get());
    EXPECT_EQ(searchThread->aborts, 1);
    EXPECT_EQ(searchThread->state, 2);
}

TEST_F(MessageRouterTest, TheVersionCheckFetchesTheConfiguredListOnlyWhenAsked) {
    const auto checks = [] {
        int n = 0;
        for (const HelperThreadRequest& r : HelperThreads().Requests())
            n += r.What == HelperThreadRequest::Kind::VersionCheck ? 1 : 0;
        return n;
    };
    const int before = checks();
    struct Case {
        int32_t autoCheck;
        std::string url;
        int started;
    } cases[] = {{0, "http://127.0.0.1:9/update/eng/update.ini", 0},
                 {1, "", 0},
                 {1, "http://127.0.0.1:9/update/eng/update.ini", 1}};
    for (const Case& c : cases) {
        AutoCheckNewVer = c.autoCheck;
        NewVersionListUrl = c.url;
        const int was = checks();
        Post(WM_CHECK_NEW_VERSION);
        EXPECT_EQ(checks() - was, c.started) << c.autoCheck << " " << c.url;
    }
    ASSERT_EQ(checks() - before, 1);
    const HelperThreadRequest& check = HelperThreads().Requests().back();
    EXPECT_EQ(check.Text, "http://127.0.0.1:9/update/eng/update.ini");
    EXPECT_EQ(check.Number, 1);
    EXPECT_EQ(check.Target, g_InstallDir + "\\AutoCheck");
}

TEST_F(MessageRouterTest, QueueAndConnectionMessagesRunTheEngineHandlers) {
    HeldSessions sessions;
    // The download queue and the recording queue each start their task.
    const int32_t download = AddTask("http://127.0.0.1:9/a.bin");
    const int32_t recording = AddTask("mms://127.0.0.1:9/live");
    g_DownTaskInfo.At(recording).Category = "!11";
    {
        CoreLockGuard guard(g_TaskLock);
        g_DownTaskInfo.At(download).TaskStatus = TASK_STATUS_QUEUED_NEW;
        g_TaskQueue.Add(download);
        g_QueuedTaskQuan = 1;
        g_DownTaskInfo.At(recording).TaskStatus = TASK_STATUS_QUEUED_NEW;
        g_LBTaskQueue.Add(recording);
        g_LBQueuedQuan = 1;
    }
    Post(WM_START_QUEUED_TASKS);
    Post(WM_START_QUEUED_RECORDING);
    ASSERT_TRUE(qtp::ServeEventLoopUntil([&] { return sessions.started == 2; }, kWaitMs));
    EXPECT_EQ(g_RunningTasks.IndexOf(download), 0);
    EXPECT_EQ(g_LBRunningTasks.IndexOf(recording), 0);
    {
        std::lock_guard<std::mutex> guard(sessions.lock);
        std::sort(sessions.runs.begin(), sessions.runs.end());
        EXPECT_EQ(sessions.runs, (std::vector<std::string>{"http " + std::to_string(download),
                                                           "mms " + std::to_string(recording)}));
    }

    // A quit for connection 0 does nothing; for connection 1 it ends the
    // recording's socket wait.
    Post(WM_QUIT_CONNECTION, static_cast<uint64_t>(recording), 0);
    Post(WM_QUIT_CONNECTION, 0, 1);
    EXPECT_TRUE(RunningThreadOf(recording, 1) != nullptr);
    Post(WM_QUIT_CONNECTION, static_cast<uint64_t>(recording), 1);
    ASSERT_TRUE(qtp::ServeEventLoopUntil([&] { return sessions.woken == 1; }, kWaitMs));

    // A stop reaches the download's HTTP request.
    Post(WM_STOP_TASK, static_cast<uint64_t>(download));
    ASSERT_TRUE(qtp::ServeEventLoopUntil([&] { return sessions.woken == 2; }, kWaitMs));
    EXPECT_EQ(GetConnState(g_DownTaskInfo.At(download).ZibDownLogs[0]), CONN_STATE_STOPPED);

    // A connection requested from another thread is running when the send
    // returns; a request for task 0 starts nothing.
    ASSERT_TRUE(qtp::ServeEventLoopUntil(NoThreadRuns, kWaitMs));
    const int32_t slotCount = ThreadQuan();
    FromAnotherThread([] { SendStartConnection(0, 0, 1, START_MODE_FRESH, 0, 0); });
    EXPECT_EQ(ThreadQuan(), slotCount);
    FromAnotherThread([=] { SendStartConnection(download, 0, 1, START_MODE_RESUME, 0, 0); });
    EXPECT_EQ(ThreadQuan(), slotCount + 1);
    ASSERT_TRUE(qtp::ServeEventLoopUntil([&] { return sessions.started == 3; }, kWaitMs));
    Post(WM_STOP_TASK, static_cast<uint64_t>(download));
    // The connection ends before the tables it works on are put back.
    ASSERT_TRUE(qtp::ServeEventLoopUntil(NoThreadRuns, kWaitMs));
}

} // namespace
} // namespace kv::ui
