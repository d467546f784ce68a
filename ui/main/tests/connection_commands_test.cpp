// The detail list's connection commands on connection threads running fake
// sessions, and the task list's site commands.
#include "ui/detail/connection_commands.h"

#include <QAction>
#include <QTest>
#include <QTreeView>
#include <functional>

#include "core/category_table.h"
#include "core/connection_log.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "engine/vusk_thread.h"
#include "platform/sync.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"

namespace kv::ui {
namespace {

// Runs the stop and start commands on real connection threads whose sessions are replaced by ones
// that just wait. A test adds a task, starts its connection, selects both in the lists, triggers
// the menu item and then reads the connection's state, the block's state and the log. The sessions
// object is shared by the test and the connection threads, so it is installed before any thread
// starts and replaced after all have ended. Every wait is limited to this many milliseconds, so a
// missed signal ends in a failed check instead of a hang.
constexpr int kWaitMs = 10000;

// Slots are numbered from 1. With no thread started the loop does not run and the answer is true,
// which suits tests that start none.
bool AllThreadsEnded() {
    for (int32_t s = 1; s <= ThreadQuan(); ++s)
        if (ThreadOfSlot(s)->IsRunning())
            return false;
    return true;
}

// Streaming sessions that wait in a stage until their socket's loop is
// told to quit.
class WaitingSessions : public ConnectionSessions {
public:
    // Read by the connection thread, so a test that wants another stage sets it before the
    // connection starts.
    std::string stage = "12";
    // Atomic, like quitSeen, because the connection thread sets it while the test's thread polls
    // it.
    std::atomic<bool> started{false};
    std::atomic<bool> quitSeen{false};

    void RunMmsSession(TVuskThread& t) override { Wait(t); }
    void RunRealRtspSession(TVuskThread& t) override { Wait(t); }
    // There is no server to take leave of, so closing has nothing to do.
    void CloseMmsTask(TVuskThread&) override {}
    void CloseRealTask(TVuskThread&) override {}

private:
    void Wait(TVuskThread& t) {
        // Manual reset keeps the event set, so a quit that comes before the Wait below is not
        // lost.
        plat::Event quit{plat::EventReset::Manual};
        t.SetStage(stage);
        SetConnState(t.Conn(), CONN_STATE_RUNNING);
        // The callback refers to the event on this thread's stack, so it has to be detached before
        // the function returns.
        t.AttachComponent(ThreadComponent::Stream, [&] {
            quitSeen = true;
            quit.Set();
        });
        // Set after the callback is attached: a test that sees it can stop the connection and be
        // sure there is something to wake.
        started = true;
        quit.Wait(kWaitMs);
        t.DetachComponent(ThreadComponent::Stream);
    }
};

class ConnectionCommandsTest : public test::MainWindowTest {
protected:
    ConnectionCommandsTest() {
        // Comes before the window, so no connection can start with the sessions that were
        // installed before.
        previous_ = SetConnectionSessions(&sessions_);
        window_ = std::make_unique<TSurnakelmain>();
        window_->resize(1280, 800);
        window_->show();
        QApplication::processEvents();
        // Belongs to the view and is not owned here; it is usable as long as the window lives.
        rows_ = window_->Control<QTreeView>("DorviskTaskVST")->model();
    }
    ~ConnectionCommandsTest() override {
        // The threads run inside sessions_, so they have to end before it is replaced and
        // destroyed. The UI queue is kept going meanwhile for work they hand over.
        EXPECT_TRUE(
            plat::UiQueue::Instance().ProcessUntil([] { return AllThreadsEnded(); }, kWaitMs));
        window_.reset();
        SetConnectionSessions(previous_);
    }

    // A running task of one connection with one block, its row selected.
    int32_t AddTask(const std::string& url, int32_t kind, ZibDownRange block, uint32_t size) {
        DownTaskInfo t;
        t.Url = url;
        t.ProtocolType = kind;
        t.TaskStatus = TASK_STATUS_DOWNLOADING;
        t.Size = size;
        t.ZibsQuan = 1;
        t.ZibDownLogs.resize(1);
        // Block numbers start at 1 while the vectors start at 0: number 1 means ZibDownRanges[0].
        t.ZibDownLogs[0].RangeIndex = 1;
        t.ZibDownRanges = {block};
        t.RangeCount = 1;
        t.Category = "UNFINISH";
        const int32_t n = g_DownTaskInfo.Append(std::move(t));
        // Adds the row to the list; the tests select it themselves through SelectRows or
        // SelectConnection.
        test::AddTaskListRow(n);
        return n;
    }

    // Replaces the selection by these whole rows and processes events, so the commands see the new
    // selection. An empty list leaves nothing selected.
    void SelectRows(std::initializer_list<int> rows) {
        auto* tasks = window_->Control<QTreeView>("DorviskTaskVST");
        tasks->clearSelection();
        for (int r : rows)
            tasks->selectionModel()->select(rows_->index(r, 0), QItemSelectionModel::Select |
                                                                    QItemSelectionModel::Rows);
        QApplication::processEvents();
    }

    // Selects the task's row, then its first connection in the detail list.
    void SelectConnection(int row) {
        SelectRows({row});
        auto* list = window_->Control<QTreeView>("AllDetailInfoVST");
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
    }

    void StartConnection(int32_t task) {
        ConnStartInfo info;
        info.TaskNo = task;
        info.ZibNo = 1;
        info.StartMode = START_MODE_BLOCK;
        // Connection 1 of the task is the one in ZibDownLogs[0]; a result above zero means it was
        // started.
        ASSERT_GT(WMStartConnection(info), 0);
        // Waits until the session is parked, so the stop that follows meets a running connection
        // in a known stage.
        ASSERT_TRUE(Pump([this] { return sessions_.started.load(); }));
    }

    // Returns false when the time runs out before the condition holds.
    static bool Pump(const std::function<bool()>& done) {
        return plat::UiQueue::Instance().ProcessUntil(done, kWaitMs);
    }

    void Trigger(const char* item) { window_->Control<QAction>(item)->trigger(); }

    static bool Logged(int32_t task, const std::string& text) {
        // Searches the log of connection 1 for a part of a line, so other text around it does not
        // matter.
        for (const std::string& line : CurrentLogLines(task, 1))
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Declared before the window and so destroyed after it.
    WaitingSessions sessions_;
    ConnectionSessions* previous_ = nullptr;
    std::unique_ptr<TSurnakelmain> window_;
    QAbstractItemModel* rows_ = nullptr;
};

TEST_F(ConnectionCommandsTest, StopOnAWindowsMediaConnectionOutsideItsDataStage) {
    const int32_t task = AddTask("mmst://127.0.0.1/a.asf", URL_PROTO_MMST, {}, 1000);
    StartConnection(task);
    SelectConnection(0);
    // Sets the states of the detail list's menu items for the selected connection, which the next
    // check reads.
    PMDetailVSTPopup();
    EXPECT_TRUE(window_->Control<QAction>("PMStopAThread")->isEnabled());

    // Allocating its file, the connection is left alone.
    auto thread = RunningThreadOf(task, 1);
    ASSERT_TRUE(thread);
    // Set by hand on the live thread, as if it were busy reserving space for its file; the stop
    // must then change neither state nor session.
    thread->FileAllocating = 1;
    Trigger("PMStopAThread");
    EXPECT_EQ(GetConnState(g_DownTaskInfo.At(task).ZibDownLogs[0]), CONN_STATE_RUNNING);
    EXPECT_FALSE(sessions_.quitSeen);

    thread->FileAllocating = 0;
    Trigger("PMStopAThread");
    EXPECT_EQ(GetConnState(g_DownTaskInfo.At(task).ZibDownLogs[0]), CONN_STATE_NET_ERROR);
    // Nothing is pumped after the trigger, so the command has to wake the session before it
    // returns.
    EXPECT_TRUE(sessions_.quitSeen);
    EXPECT_TRUE(Logged(task, "Receiving data timeout"));
}

TEST_F(ConnectionCommandsTest, StopOnARealMediaBlockNearlyReceivedMarksItDone) {
    // The same menu item takes another path here: in the data stage, a block with 96000 of 100000
    // received ends as done instead of as a network error.
    sessions_.stage = STAGE_DATA;
    ZibDownRange block;
    block.End = 100000;
    block.DoneAmount = 96000; // 4000 ms short
    block.State = RANGE_STATE_FETCHING;
    const int32_t task = AddTask("rtsp://127.0.0.1/a.rm", URL_PROTO_RTSP, block, 300000);
    StartConnection(task);
    SelectConnection(0);
    Trigger("PMStopAThread");
    EXPECT_EQ(GetConnState(g_DownTaskInfo.At(task).ZibDownLogs[0]), CONN_STATE_DONE);
    EXPECT_EQ(g_DownTaskInfo.At(task).ZibDownRanges[0].State, RANGE_STATE_FINISHED);
    EXPECT_TRUE(sessions_.quitSeen);
    EXPECT_FALSE(Logged(task, "Receiving data timeout"));
}

TEST_F(ConnectionCommandsTest, StartOnABlockInWorkDoesNothingAndOnAFreeBlockStartsIt) {
    ZibDownRange block;
    // The end is inclusive: bytes 0 to 999 make up the size of 1000.
    block.End = 999;
    block.State = RANGE_STATE_FETCHING;
    const int32_t task = AddTask("mmst://127.0.0.1/a.asf", URL_PROTO_MMST, block, 1000);
    SelectConnection(0);
    Trigger("PMStartAThread");
    // A block already being fetched must not get a second connection.
    EXPECT_EQ(ThreadQuan(), 0);

    g_DownTaskInfo.At(task).ZibDownRanges[0].State = RANGE_STATE_PENDING;
    Trigger("PMStartAThread");
    EXPECT_EQ(ThreadQuan(), 1);
    // The block now names connection 1 as the one working on it.
    EXPECT_EQ(g_DownTaskInfo.At(task).ZibDownRanges[0].ZibNo, 1);
    ASSERT_TRUE(Pump([this] { return sessions_.started.load(); }));
    // Nothing else stops this session, so without the wake the clean-up would wait for the
    // session's own time limit. The wait above makes sure the callback is attached by now.
    RunningThreadOf(task, 1)->WakeComponent(ThreadComponent::Stream);
}

TEST_F(ConnectionCommandsTest, AddToFtpSiteNamesAnExistingSiteForOneRow) {
    KVFileCategory site;
    site.Name = "127.0.0.1";
    site.Key = "@127.0.0.1:21";
    g_FileCategory.Append(site);
    // The count is kept beside the table and has to be set by hand after the append.
    g_FileCategoryQuan = g_FileCategory.Count();
    AddTask("ftp://127.0.0.1/a.bin", URL_PROTO_FTP, {}, 1000);
    AddTask("ftp://127.0.0.1/b.bin", URL_PROTO_FTP, {}, 1000);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    SelectRows({0});
    PMAddtoFTPSiteClick();
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{"127.0.0.1 FTP Site is exists."});
    SelectRows({0, 1});
    PMAddtoFTPSiteClick();
    // Still the one box from before: with two rows selected the command shows no message.
    EXPECT_EQ(dialogs.BoxTexts().size(), 1u);

    // Site information for a host the site manager lacks: asked, then the
    // dialog in its add mode.
    dialogs.AnswerBox(qtp::MsgResult::Yes);
    RkSiteinfomationClick();
    // The call is recorded with its arguments and no dialog opens, so the test can go by the text
    // alone.
    EXPECT_EQ(openers.Count("ShowSiteInfo 0 127.0.0.1"), 1);
}

} // namespace
} // namespace kv::ui
