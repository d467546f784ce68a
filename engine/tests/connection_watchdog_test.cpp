// The watchdog's pass over real connection threads whose fake sessions
// set their stage and wait until something wakes them, under a clock the
// test moves.
#include "engine/connection_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "core/connection_log.h"
#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "engine/tests/engine_test_env.h"
#include "platform/date_time.h"
#include "platform/sync.h"
#include "platform/ui_queue.h"

namespace kv {
namespace {

constexpr int kPumpLimitMs = 20000;

// Every session stalls: it attaches wakes for its components, takes its
// stage and waits until a wake comes (or the test ends it).
class StallingSessions : public ConnectionSessions {
public:
    std::string stage = "02";
    std::function<void(TVuskThread&)> setUp;
    std::atomic<TVuskThread*> stalled{nullptr};
    std::atomic<int> woken{-1}; // the ThreadComponent that woke it
    // The connection's state when it was woken (its thread goes on to change
    // it once the session has ended).
    std::atomic<int32_t> stateAtWake{-1};
    plat::Event release{plat::EventReset::Manual};
    // The session waits before a retry instead; 1 once the wait ended for
    // a retry.
    bool waitsForRetry = false;
    std::atomic<int> retryWaitEnded{-1};

    void RunHttpSession(TVuskThread& t) override { Stall(t); }
    void RunMmshSession(TVuskThread& t) override { Stall(t); }
    void RunFtpSession(TVuskThread& t) override {
        Stall(t);
        t.CountDown();
        if (t.LastConnection == 1)
            CloseTaskRun(t);
    }
    void RunMmsSession(TVuskThread& t) override { Stall(t); }
    void RunRealRtspSession(TVuskThread& t) override { Stall(t); }
    void CloseMmsTask(TVuskThread&) override {}
    void CloseRealTask(TVuskThread&) override {}
    void CloseMmshStream(TVuskThread&) override {}

private:
    void Stall(TVuskThread& t) {
        for (ThreadComponent c :
             {ThreadComponent::Http, ThreadComponent::Ftp, ThreadComponent::Stream})
            t.AttachComponent(c, [this, c, &t] {
                stateAtWake = GetConnState(t.Conn());
                woken = static_cast<int>(c);
                release.Set();
            });
        t.SetStage(stage);
        SetConnState(t.Conn(), CONN_STATE_RUNNING);
        SetLastTick(t.Conn(), plat::GetTickCount());
        if (setUp)
            setUp(t);
        if (waitsForRetry) {
            // Failed already: the thread sits in its retry wait.
            SetConnState(t.Conn(), CONN_STATE_NET_ERROR);
            stalled = &t;
            retryWaitEnded = t.WaitBeforeRetry(1) ? 1 : 0;
        } else {
            stalled = &t;
            release.Wait(kPumpLimitMs);
        }
        for (ThreadComponent c :
             {ThreadComponent::Http, ThreadComponent::Ftp, ThreadComponent::Stream})
            t.DetachComponent(c);
    }
};

class ConnectionWatchdogTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetEngineState();
        previous_ = SetConnectionSessions(&sessions_);
        ConnectTimeout = 10;
        GetDataTimeOut = 20;
        // 2026-12-21, a Monday, 12:00.
        clock_.SetNow(plat::EncodeDateTime({2026, 12, 21, 12, 0, 0, 0}));
    }

    void TearDown() override {
        sessions_.release.Set();
        EXPECT_TRUE(plat::UiQueue::Instance().ProcessUntil([] { return test::AllThreadsEnded(); },
                                                           kPumpLimitMs));
        test::EndConnectionTest(previous_);
        ResetLiveBroadcastTable();
    }

    int32_t AddTask(const std::string& url, int32_t kind) {
        DownTaskInfo t;
        t.Url = url;
        t.ProtocolType = kind;
        t.Size = 1000000;
        t.ZibsQuan = 1;
        t.ZibDownLogs.resize(1);
        t.Category = "UNFINISH";
        return g_DownTaskInfo.Append(std::move(t));
    }

    // Starts connection 1 and waits until its session stalls.
    void StartStalled(int32_t task) {
        ConnStartInfo info;
        info.TaskNo = task;
        info.ZibNo = 1;
        info.StartMode = START_MODE_FRESH;
        ASSERT_GT(WMStartConnection(info), 0);
        ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil(
            [this] { return sessions_.stalled.load() != nullptr; }, kPumpLimitMs));
    }

    // Moves the clock and runs one pass.
    void PassAfter(uint64_t ms) {
        clock_.AdvanceMs(ms);
        CheckTimeoutThreadIDTimer();
    }

    static SaveZibDownLog& Conn(int32_t task) { return g_DownTaskInfo.At(task).ZibDownLogs[0]; }

    static bool Logged(int32_t task, const std::string& text) {
        for (const std::string& line : CurrentLogLines(task, 1))
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Gives the task one block and the connection that block.
    static void GiveBlock(int32_t task, uint32_t start, uint32_t end, int32_t done,
                          int32_t sessionPackets) {
        ZibDownRange block;
        block.Start = start;
        block.End = end;
        block.DoneAmount = done;
        block.SessionPackets = sessionPackets;
        block.ZibNo = 1;
        block.State = RANGE_STATE_FETCHING;
        g_DownTaskInfo.At(task).ZibDownRanges = {block};
        Conn(task).RangeIndex = 1;
    }

    plat::ManualClock clock_;
    plat::ScopedClock scoped_{clock_};
    test::PostingWindowServices windows_;
    StallingSessions sessions_;
    ConnectionSessions* previous_ = nullptr;
};

constexpr int kStream = static_cast<int>(ThreadComponent::Stream);
constexpr int kHttp = static_cast<int>(ThreadComponent::Http);
constexpr int kFtp = static_cast<int>(ThreadComponent::Ftp);

// Each kind waits its own idle limit, then is timed out and woken through
// its own component.
TEST_F(ConnectionWatchdogTest, EachKindIsTimedOutAfterItsIdleLimit) {
    struct Case {
        const char* url;
        int32_t kind;
        uint8_t mmsHttp;
        const char* stage;
        uint64_t limitMs;
        int component;
    };
    for (const Case& c : {
             Case{"mms://127.0.0.1/live", URL_PROTO_MMS, 0, "02", 10000, kStream},
             Case{"mms://127.0.0.1/live", URL_PROTO_MMS, 0, "99", 20000, kStream},
             Case{"rtsp://127.0.0.1/a.rm", URL_PROTO_RTSP, 0, "05", 10000, kStream},
             Case{"http://127.0.0.1/a.bin", URL_PROTO_HTTP, 0, "00", 20000, kHttp},
             Case{"http://127.0.0.1/live", URL_PROTO_HTTP, 1, "99", 20000, kStream},
             Case{"ftp://127.0.0.1/a.bin", URL_PROTO_FTP, 0, "00", 20000, kFtp},
         }) {
        SCOPED_TRACE(std::string(c.url) + " stage " + c.stage);
        sessions_.stage = c.stage;
        sessions_.stalled = nullptr;
        sessions_.stateAtWake = -1;
        sessions_.woken = -1;
        sessions_.release.Reset();
        const int32_t task = AddTask(c.url, c.kind);
        g_DownTaskInfo.At(task).MmsHttpStream = c.mmsHttp;
        StartStalled(task);

        PassAfter(c.limitMs - 1000);
        EXPECT_EQ(sessions_.woken, -1);
        EXPECT_EQ(GetConnState(Conn(task)), CONN_STATE_RUNNING);

        PassAfter(1000);
        EXPECT_EQ(sessions_.woken, c.component);
        // A stall is retried, never finished: MMS over HTTP included.
        EXPECT_EQ(sessions_.stateAtWake, CONN_STATE_NET_ERROR);
        EXPECT_TRUE(Logged(task, "Receiving data timeout"));
        EXPECT_TRUE(plat::UiQueue::Instance().ProcessUntil([] { return test::AllThreadsEnded(); },
                                                           kPumpLimitMs));
    }
}

// An MMS-over-HTTP connection in its retry wait has the wait ended at once.
TEST_F(ConnectionWatchdogTest, AStalledMmsOverHttpRetryWaitIsEnded) {
    // Ten minutes: only the watchdog can end the wait in time.
    RetryWaitTime = 600;
    const int32_t unit = g_RetryWaitUnitMs.exchange(1000);
    sessions_.waitsForRetry = true;
    const int32_t task = AddTask("http://127.0.0.1/live", URL_PROTO_HTTP);
    g_DownTaskInfo.At(task).MmsHttpStream = 1;
    StartStalled(task);
    ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil(
        [&] { return sessions_.stalled.load()->WaitingRetry == 1; }, kPumpLimitMs));
    SetLastTick(Conn(task), plat::GetTickCount());
    PassAfter(20000);
    EXPECT_TRUE(plat::UiQueue::Instance().ProcessUntil(
        [&] { return sessions_.retryWaitEnded == 1; }, kPumpLimitMs));
    EXPECT_TRUE(Logged(task, "Receiving data timeout"));
    g_RetryWaitUnitMs = unit;
}

// Streams stalled in their data stage with (nearly) all of their block are
// finished, not retried.
TEST_F(ConnectionWatchdogTest, StreamsStalledAtTheirBlocksEndAreFinished) {
    sessions_.stage = STAGE_DATA;
    {
        SCOPED_TRACE("RealMedia 3000 ms before its block's end");
        const int32_t task = AddTask("rtsp://127.0.0.1/a.rm", URL_PROTO_RTSP);
        GiveBlock(task, 0, 100000, 97000, 0);
        StartStalled(task);
        PassAfter(20000);
        EXPECT_EQ(sessions_.stateAtWake, CONN_STATE_DONE);
        EXPECT_EQ(g_DownTaskInfo.At(task).ZibDownRanges[0].State, RANGE_STATE_FINISHED);
        EXPECT_EQ(sessions_.woken, kStream);
        EXPECT_FALSE(Logged(task, "Receiving data timeout"));
    }
    sessions_.release.Set();
    ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil([] { return test::AllThreadsEnded(); },
                                                       kPumpLimitMs));
    struct Case {
        int32_t packets; // received of the last block's 100
        int32_t state;
    };
    StreamMediaFinishRate = 98;
    for (const Case& c : {Case{98, CONN_STATE_DONE}, Case{97, CONN_STATE_NET_ERROR}}) {
        SCOPED_TRACE(c.packets);
        sessions_.stalled = nullptr;
        sessions_.stateAtWake = -1;
        sessions_.release.Reset();
        const int32_t task = AddTask("mms://127.0.0.1/live", URL_PROTO_MMS);
        g_DownTaskInfo.At(task).EditStream().MmsPacketCount = 100;
        GiveBlock(task, 0, 99, 0, c.packets);
        StartStalled(task);
        PassAfter(20000);
        EXPECT_EQ(sessions_.stateAtWake, c.state);
        if (c.state == CONN_STATE_DONE)
            EXPECT_EQ(g_DownTaskInfo.At(task).ZibDownRanges[0].SessionPackets, 100);
        sessions_.release.Set();
        ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil([] { return test::AllThreadsEnded(); },
                                                           kPumpLimitMs));
    }
}

TEST_F(ConnectionWatchdogTest, BlockTestOfStalledStreams) {
    struct Case {
        StreamBlockUnits units;
        uint32_t start, end;
        int32_t done, packets;
        uint32_t size;       // task size (ms) for the RealMedia last-block test
        int32_t packetCount; // stream packets for the MMS last-block test
        bool finished;
    };
    StreamMediaFinishRate = 90;
    const auto ms = StreamBlockUnits::Milliseconds;
    const auto packets = StreamBlockUnits::Packets;
    for (const Case& c : {
             Case{ms, 0, 100000, 95999, 0, 1000000, 0, false},
             Case{ms, 0, 100000, 96000, 0, 1000000, 0, true},
             Case{ms, 0, 99999, 90000, 0, 100000, 0, true},  // last block, 90 %
             Case{ms, 0, 99999, 89000, 0, 100000, 0, false}, // last block, 89 %
             Case{ms, 95000, 99999, 0, 0, 100000, 0, true},  // begins past the share
             Case{packets, 0, 99, 0, 99, 0, 1000, false},    // not the last block: all
             Case{packets, 0, 99, 0, 100, 0, 1000, true},
             Case{packets, 100, 199, 0, 90, 0, 200, true}, // last block, 90 %
             Case{packets, 100, 199, 0, 89, 0, 200, false},
         }) {
        SCOPED_TRACE(testing::Message()
                     << c.start << ".." << c.end << " done " << c.done << " packets " << c.packets);
        DownTaskInfo task;
        task.Size = c.size;
        task.EditStream().MmsPacketCount = c.packetCount;
        ZibDownRange block;
        block.Start = c.start;
        block.End = c.end;
        block.DoneAmount = c.done;
        block.SessionPackets = c.packets;
        EXPECT_EQ(StreamBlockFinished(task, block, c.units), c.finished);
    }
}

// The scheduled end of a recording, also one that crosses midnight.
TEST_F(ConnectionWatchdogTest, ScheduledRecordingsStopAtTheirEndTime) {
    struct Case {
        const char* start;
        const char* end;
        plat::DateTimeParts begin; // clock when the recording runs
        uint64_t toLastQuiet;      // ms to the last pass that must leave it
        uint64_t toStop;           // ms from there to the pass that stops it
    };
    sessions_.stage = STAGE_DATA;
    for (const Case& c : {
             Case{"19:00:00", "20:00:00", {2026, 12, 21, 19, 59, 58, 0}, 1000, 4000},
             Case{"23:00:00", "01:00:00", {2026, 12, 21, 23, 0, 5, 0}, 7190000, 5000},
         }) {
        SCOPED_TRACE(c.end);
        clock_.SetNow(plat::EncodeDateTime(c.begin));
        sessions_.stalled = nullptr;
        sessions_.stateAtWake = -1;
        sessions_.release.Reset();
        TLiveBroadcaseInfo entry;
        entry.Kind = LB_KIND_CHANNEL;
        entry.ID = 7;
        entry.Name = "Radio";
        entry.StartTime = c.start;
        entry.EndTime = c.end;
        entry.ScheduleKind = SCHEDULE_KIND_WEEKLY;
        ResetLiveBroadcastTable();
        g_LiveBroadcastInfo.Append(entry);
        const int32_t task = AddTask("mms://127.0.0.1/live", URL_PROTO_MMS);
        DownTaskInfo& t = g_DownTaskInfo.At(task);
        t.Category = "!7";
        t.LiveStream = 1;
        t.ScheduleStop = 1;
        t.ContinueState = 1;
        StartStalled(task);
        // Activity keeps the data flowing; only the end time stops it.
        const auto quietPass = [&](uint64_t ms) {
            clock_.AdvanceMs(ms);
            SetLastTick(Conn(task), plat::GetTickCount());
            CheckTimeoutThreadIDTimer();
        };
        quietPass(0);
        quietPass(c.toLastQuiet);
        EXPECT_EQ(GetConnState(Conn(task)), CONN_STATE_RUNNING);
        EXPECT_EQ(t.ContinueState, 1);
        quietPass(c.toStop);
        EXPECT_EQ(sessions_.stateAtWake, CONN_STATE_DONE);
        EXPECT_EQ(t.ContinueState, 2);
        EXPECT_EQ(sessions_.woken, kStream);
        EXPECT_TRUE(Logged(task, "Stop recording on scheduler end time."));
        sessions_.release.Set();
        ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil([] { return test::AllThreadsEnded(); },
                                                           kPumpLimitMs));
    }
}

// However many connections run, a stalled one is timed out; one that is
// sizing its local file never is.
TEST_F(ConnectionWatchdogTest, EveryKeyIsCheckedAndAllocatingFilesAreLeftAlone) {
    {
        CoreLockGuard guard(g_TaskLock);
        for (int32_t n = 1; n <= 149; ++n)
            g_ConnectionKeys.Add(MakeConnectionKey(9000 + n, 1, 9000 + n));
    }
    for (bool allocating : {false, true}) {
        SCOPED_TRACE(allocating);
        sessions_.stalled = nullptr;
        sessions_.stateAtWake = -1;
        sessions_.woken = -1;
        sessions_.release.Reset();
        sessions_.setUp = [allocating](TVuskThread& t) { t.FileAllocating = allocating ? 1 : 0; };
        const int32_t task = AddTask("http://127.0.0.1/a.bin", URL_PROTO_HTTP);
        StartStalled(task);
        ASSERT_GE(g_ConnectionKeys.Count(), 150);
        PassAfter(allocating ? 3600000 : 20000);
        if (allocating)
            EXPECT_EQ(GetConnState(Conn(task)), CONN_STATE_RUNNING);
        else
            EXPECT_EQ(sessions_.stateAtWake, CONN_STATE_NET_ERROR);
        EXPECT_EQ(sessions_.woken, allocating ? -1 : kHttp);
        EXPECT_EQ(g_WatchdogBusy, 0);
        sessions_.release.Set();
        ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil([] { return test::AllThreadsEnded(); },
                                                           kPumpLimitMs));
    }
}

} // namespace
} // namespace kv
