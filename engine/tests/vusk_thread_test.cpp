// The connection thread's frame, the thread table and the start and stop
// handlers, with fake protocol sessions and the user-interface loop driven
// by the test.
#include "engine/vusk_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "core/connection_log.h"
#include "core/connection_request.h"
#include "core/proxy_records.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_queue_start.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "engine/connection_threads.h"
#include "engine/tests/engine_test_env.h"
#include "platform/files.h"
#include "platform/socket_loop.h"
#include "platform/ui_queue.h"
#include "testsupport/descriptor_limits.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// An upper limit, not a delay: the pump returns as soon as its condition holds. The fake sessions
// use the same limit for their event waits, so a missing signal fails a test and does not hang it.
constexpr int kPumpLimitMs = 60000;

// Sessions run by a routine per protocol; the closing of a finished HTTP
// task is counted.
class FakeSessions : public ConnectionSessions {
public:
    using Body = std::function<void(TVuskThread&)>;
    Body http, ftp, mms, rtsp;
    // The hooks run on the connection threads, several at a time, hence the atomic counter. The
    // map has to be read and written under seenLock.
    std::atomic<int> completions{0};
    std::mutex seenLock;
    std::map<int32_t, int> completionsByTask;

    void RunHttpSession(TVuskThread& t) override { Run(http, t); }
    // An FTP session does its own closing: it counts itself down, and only the connection that
    // this leaves as the last one closes the task. The other fakes just run their body, as the
    // thread's frame does that work for them.
    void RunFtpSession(TVuskThread& t) override {
        Run(ftp, t);
        t.CountDown();
        if (t.LastConnection == 1)
            CloseTaskRun(t);
    }
    void RunMmsSession(TVuskThread& t) override { Run(mms, t); }
    void RunRealRtspSession(TVuskThread& t) override { Run(rtsp, t); }
    void CompleteHttpTask(TVuskThread& t) override {
        ++completions;
        std::lock_guard<std::mutex> lock(seenLock);
        ++completionsByTask[t.TaskIndex];
    }

private:
    static void Run(const Body& body, TVuskThread& t) {
        // A protocol without a routine is allowed; its session then ends at once and leaves the
        // connection state alone.
        if (body)
            body(t);
    }
};

class VuskThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetEngineState(test::QueueRouting::StartQueuedTasks);
        previous_ = SetConnectionSessions(&sessions_);
        g_DataFileName = dir_.File("tasks.kvt");
        // RetryWaitTime is multiplied by this unit, so with 1000 it counts seconds: 600 stands for
        // 600,000 ms, ten minutes. Some tests shorten the unit, and it is set back here for each
        // test.
        g_RetryWaitUnitMs = 1000;
    }

    void TearDown() override {
        // Every thread must be gone before the tables are reset.
        EXPECT_TRUE(Pump([] { return test::AllThreadsEnded(); }));
        test::EndConnectionTest(previous_);
    }

    static bool Pump(const std::function<bool()>& done) {
        return plat::UiQueue::Instance().ProcessUntil(done, kPumpLimitMs);
    }

    static int32_t AddTask(const std::string& url, int32_t connections, uint32_t size = 1000) {
        DownTaskInfo t;
        t.Url = url;
        t.Size = size;
        t.ZibsQuan = connections;
        // One log entry for each connection. Connections are numbered from 1 and the entries from
        // 0, so connection 2 has ZibDownLogs[1].
        t.ZibDownLogs.resize(static_cast<size_t>(connections));
        t.Category = "UNFINISH";
        t.LocalFile = "";
        return g_DownTaskInfo.Append(std::move(t));
    }

    // A first connection's task joins the running list, as the queue start
    // puts it there.
    static void Start(int32_t task, int32_t conn, int32_t mode = START_MODE_FRESH) {
        // A block connection joins a task that is already counted, so adding the task again would
        // leave g_RunningTaskQuan above 0 after the closing. The list and the counter change
        // together under the lock, which is released before the start handler is called.
        if (mode != START_MODE_BLOCK) {
            CoreLockGuard guard(g_TaskLock);
            g_RunningTasks.Add(task);
            ++g_RunningTaskQuan;
        }
        ConnStartInfo info;
        info.TaskNo = task;
        info.ZibNo = conn;
        info.StartMode = mode;
        // The handler returns the new thread's slot, counted from 1, or 0 for a refusal. The
        // assertion leaves only Start, so a test goes on after it.
        ASSERT_GT(WMStartConnection(info), 0);
    }

    static bool TaskIdle(int32_t task) {
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        for (const auto& c : t.ZibDownLogs) {
            // t_RunThrdID is a plain integer that may change while the test polls, so it is read
            // through an atomic_ref. A slot without a thread counts as idle, and so does a task
            // that was never started: call Start before waiting on this.
            auto th = ThreadOfSlot(std::atomic_ref<const int32_t>(c.t_RunThrdID).load());
            if (th && th->IsRunning())
                return false;
        }
        return true;
    }

    test::TempDir dir_{"kvvusk"};
    test::PostingWindowServices windows_;
    FakeSessions sessions_;
    ConnectionSessions* previous_ = nullptr;
};

TEST_F(VuskThreadTest, ConnectionKeysHaveTheirWidthsAndLiveWhileTheThreadRuns) {
    struct Case {
        int32_t task, conn, slot;
        const char* key;
    };
    // A key is the task in 5 digits, the connection in 3 and the slot in 5: 12, 3 and 45 give
    // 00012 003 00045. The widths are minimums, so task 123456 keeps all six digits and its key is
    // one character longer.
    for (const Case& c : {Case{12, 3, 45, "0001200300045"}, Case{123456, 1, 2, "12345600100002"}}) {
        RegisterConnectionKey(c.task, c.conn, c.slot);
        EXPECT_EQ(g_ConnectionKeys.IndexOf(std::string(c.key)), 0) << c.key;
        UnregisterConnectionKey(c.task, c.conn, c.slot);
        EXPECT_EQ(g_ConnectionKeys.Count(), 0);
    }

    const int32_t task = AddTask("http://127.0.0.1/a.bin", 1);
    std::string keyWhileRunning;
    sessions_.http = [&](TVuskThread&) {
        CoreLockGuard guard(g_TaskLock);
        // More or fewer keys than one give an empty string, which fails the comparison below.
        keyWhileRunning = g_ConnectionKeys.Count() == 1 ? g_ConnectionKeys[0] : "";
    };
    Start(task, 1);
    ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
    EXPECT_EQ(keyWhileRunning, MakeConnectionKey(task, 1, 1));
    EXPECT_EQ(keyWhileRunning, "0000100100001");
    CoreLockGuard guard(g_TaskLock);
    EXPECT_EQ(g_ConnectionKeys.Count(), 0);
}

TEST_F(VuskThreadTest, UrlSplitGivesKindDefaultPortAndLogin) {
    FtpLoginEmail = "me@example.org";
    struct Case {
        const char* url;
        const char* redirect;
        int32_t authentication;
        int32_t kind;
        const char* port;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"http://h/a", "", 0, URL_PROTO_HTTP, "80", "", ""},
        {"ftp://h/a", "", 0, URL_PROTO_FTP, "21", "anonymous", "me@example.org"},
        {"ftp://u:p@h:2121/a", "", 0, URL_PROTO_FTP, "2121", "u", "p"},
        {"pnm://h/a.rm", "", 0, URL_PROTO_PNM, "554", "", ""},
        {"rtsp://h/a.rm", "", 0, URL_PROTO_RTSP, "554", "", ""},
        {"mmsu://h/a", "", 0, URL_PROTO_MMST, "1755", "", ""},
        {"http://h/a", "ftp://h2/b", 0, URL_PROTO_FTP, "21", "anonymous", "me@example.org"},
        {"ftp://u:p@h/a", "", 1, URL_PROTO_FTP, "21", "task-user", "task-pass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const int32_t task = AddTask(c.url, 1);
        g_DownTaskInfo.At(task).RedirectUrl = c.redirect;
        g_DownTaskInfo.At(task).Authentication = c.authentication;
        g_DownTaskInfo.At(task).AuthName = "task-user";
        g_DownTaskInfo.At(task).AuthPassword = "task-pass";
        // No protocol kind is expected to be -1, so this value left over would show that no
        // session ran.
        int32_t kind = -1;
        std::string port, user, password;
        auto record = [&](TVuskThread& t) {
            kind = t.ProtocolKind;
            port = t.UrlPort;
            user = t.UrlUser;
            password = t.UrlPassword;
        };
        // The same recorder serves all four protocols, so a wrong dispatch still shows up as a
        // wrong kind and not as an empty record.
        sessions_.http = sessions_.ftp = sessions_.mms = sessions_.rtsp = record;
        Start(task, 1);
        ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
}

TEST_F(VuskThreadTest, SiteManagerStreamingLoginServesAnHttpTaskWithoutHttpLogin) {
    TSiteManagerInfo site;
    site.Host = "h";
    // Only the streaming login is switched on and the HTTP one keeps its default. The entry is
    // found through its host, which has to equal the host in the task's URL.
    site.Stream.Login = 1;
    site.Stream.User = "su";
    site.Stream.Password = "sp";
    g_SiteManagerInfo.Append(site);
    const int32_t task = AddTask("http://h/a", 1);
    std::string user;
    sessions_.http = [&](TVuskThread& t) { user = t.UrlUser + ":" + t.UrlPassword; };
    Start(task, 1);
    ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
    EXPECT_EQ(user, "su:sp");
}

TEST_F(VuskThreadTest, StopEndsTheRetryWaitAtOnce) {
    RetryWaitTime = 600; // ten minutes: only the stop can end the wait in time
    const int32_t task = AddTask("http://127.0.0.1/a.bin", 1);
    std::atomic<int> retried{-1};
    std::atomic<TVuskThread*> waiting{nullptr};
    sessions_.http = [&](TVuskThread& t) {
        SetConnState(t.Conn(), CONN_STATE_RUNNING);
        waiting = &t;
        retried = t.WaitBeforeRetry(1) ? 1 : 0;
    };
    Start(task, 1);
    // The pointer is published just before the wait begins, so the flag is checked as well: the
    // stop has to arrive during the wait. The pointer stays usable later because the thread table
    // keeps the objects of ended threads.
    ASSERT_TRUE(
        Pump([&] { return waiting.load() != nullptr && waiting.load()->WaitingRetry == 1; }));
    PostStopTask(task, 0, 0, "");
    ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
    // 0 means that WaitBeforeRetry returned false: a stopped connection must not try again.
    EXPECT_EQ(retried, 0);
    EXPECT_EQ(GetConnState(g_DownTaskInfo.At(task).ZibDownLogs[0]), CONN_STATE_STOPPED);
    const auto lines = CurrentLogLines(task, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("error, wait 600 second, retry"), std::string::npos) << lines[0];
}

// A stream connection in its retry wait is stopped through a quit posted to
// its socket window; the message-aware wait ends on it.
TEST_F(VuskThreadTest, StopEndsAStreamRetryWaitThroughItsSocketWindow) {
    RetryWaitTime = 600;
    for (bool withSocket : {true, false}) {
        SCOPED_TRACE(withSocket);
        const int32_t task = AddTask("mms://127.0.0.1/live", 1);
        std::atomic<int> retried{-1};
        std::atomic<TVuskThread*> waiting{nullptr};
        sessions_.mms = [&](TVuskThread& t) {
            // The window is made on the connection's own thread, so a quit posted to it reaches
            // that thread's message queue, where the wait sees it. It must outlive the attached
            // callback, hence the detach before the body returns.
            plat::THiddenWindow socketWindow([](uint32_t, uint64_t, int64_t) {});
            // Without an attached component there is no window to post the quit to, and the stop
            // has to end the wait all the same.
            if (withSocket)
                t.AttachComponent(ThreadComponent::Stream,
                                  [h = socketWindow.Handle()] { h.PostQuit(); });
            SetConnState(t.Conn(), CONN_STATE_NET_ERROR);
            waiting = &t;
            retried = t.WaitBeforeRetry(1) ? 1 : 0;
            t.DetachComponent(ThreadComponent::Stream);
        };
        Start(task, 1);
        ASSERT_TRUE(
            Pump([&] { return waiting.load() != nullptr && waiting.load()->WaitingRetry == 1; }));
        WMStopTask(task);
        ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
        EXPECT_EQ(retried, 0);
        EXPECT_EQ(GetConnState(g_DownTaskInfo.At(task).ZibDownLogs[0]), CONN_STATE_STOPPED);
    }
}

// Messages reaching the waiting thread are handled but do not shorten the
// wait; a stop or a quit ends it.
TEST_F(VuskThreadTest, RetryWaitLastsItsTimeUnlessAStopOrAQuitEndsIt) {
    enum class Poke { Messages, Stop, Quit };
    struct Case {
        const char* name;
        Poke poke;
        bool fullWait;
        int retried;
    };
    // A stop and a quit both end the wait early but with different answers: after a stop the
    // connection must not retry (0), after a quit alone it still does (1).
    const Case cases[] = {
        {"posted messages", Poke::Messages, true, 1},
        {"stop", Poke::Stop, false, 0},
        {"quit", Poke::Quit, false, 1},
    };
    constexpr int kWaitMs = 600;
    // One unit of 600 ms makes the full wait 600 ms, long enough to tell it from a wait that was
    // cut short.
    RetryWaitTime = 1;
    g_RetryWaitUnitMs = kWaitMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t task = AddTask("http://127.0.0.1/a.bin", 1);
        std::atomic<int> retried{-1};
        std::atomic<int> handled{0};
        std::atomic<int64_t> waitedMs{-1};
        std::atomic<bool> waiting{false};
        plat::TWindowHandle window;
        std::mutex windowLock;
        sessions_.http = [&](TVuskThread& t) {
            plat::THiddenWindow own([&](uint32_t, uint64_t, int64_t) { ++handled; });
            {
                std::lock_guard<std::mutex> lock(windowLock);
                window = own.Handle();
            }
            SetConnState(t.Conn(), CONN_STATE_RUNNING);
            waiting = true;
            const auto begin = std::chrono::steady_clock::now();
            retried = t.WaitBeforeRetry(1) ? 1 : 0;
            waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - begin)
                           .count();
            // The handle is cleared under the lock before the window is destroyed at the end of
            // the body, so the test thread either posts to a living window or finds an empty
            // handle and posts nothing.
            std::lock_guard<std::mutex> lock(windowLock);
            window = {};
        };
        Start(task, 1);
        ASSERT_TRUE(Pump([&] { return waiting.load(); }));
        auto post = [&](auto&& fn) {
            std::lock_guard<std::mutex> lock(windowLock);
            if (window)
                fn(window);
        };
        switch (c.poke) {
        case Poke::Messages:
            // At most 20 messages 10 ms apart, about 200 ms in all, fall well inside the 600 ms
            // wait. The loop ends early once the wait has reported its time.
            for (int i = 0; i < 20 && waitedMs < 0; ++i) {
                post([](const plat::TWindowHandle& w) { w.PostMessage(0x400); });
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            break;
        case Poke::Stop:
            PostStopTask(task, 0, 0, "");
            break;
        case Poke::Quit:
            post([](const plat::TWindowHandle& w) { w.PostQuit(); });
            break;
        }
        ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
        EXPECT_EQ(retried, c.retried);
        if (c.fullWait) {
            EXPECT_GT(handled, 0);
            // 5 ms are allowed for timer rounding, so at least 595 ms must pass. A wait that was
            // ended has to stay below 300 ms.
            EXPECT_GE(waitedMs, kWaitMs - 5);
        } else {
            EXPECT_LT(waitedMs, kWaitMs / 2);
        }
    }
}

TEST_F(VuskThreadTest, RetryWaitTriesAgainUntilTheAttemptLimit) {
    RetryWaitTime = 1;
    g_RetryWaitUnitMs = 1;
    // With this set to 1 the limit in MaxReConnQuan applies: attempts 1 and 2 may go on, and
    // attempt 3 is refused, which leaves the counter at 3.
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 3;
    const int32_t task = AddTask("http://127.0.0.1/a.bin", 1);
    int attempts = 0;
    sessions_.http = [&](TVuskThread& t) {
        SetConnState(t.Conn(), CONN_STATE_RUNNING);
        // The bound of 100 only keeps the test from looping for ever if the limit were not
        // applied.
        while (t.WaitBeforeRetry(++attempts) && attempts < 100) {
        }
    };
    Start(task, 1);
    ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
    EXPECT_EQ(attempts, 3);
}

TEST_F(VuskThreadTest, StopActsByEachConnectionsState) {
    RetryWaitTime = 600;
    struct Case {
        const char* name;
        const char* redirect;
        ThreadComponent aborted;
    };
    // The abort has to go to the component of the protocol in use. The redirected task still has
    // an http URL, but its connections run as FTP, so there the stop must reach the Ftp component.
    for (const Case& c : {Case{"http", "", ThreadComponent::Http},
                          Case{"redirected to ftp", "ftp://h/a.bin", ThreadComponent::Ftp}}) {
        SCOPED_TRACE(c.name);
        const int32_t task = AddTask("http://127.0.0.1/a.bin", 4);
        g_DownTaskInfo.At(task).RedirectUrl = c.redirect;
        // Five entries, so that the connection numbers 1 to 4 index directly; entry 0 stays
        // unused.
        std::atomic<int> aborts[5] = {};
        std::atomic<int> inPlace{0};
        std::atomic<int> retryResult{-1};
        plat::Event release;
        sessions_.http = sessions_.ftp = [&](TVuskThread& t) {
            const int32_t conn = t.ConnIndex;
            // Connection 3 attaches nothing and sits in its retry wait, so the stop can reach it
            // only by ending that wait. Connections 1 and 2 are running and get aborted, and
            // connection 4 is already done and must be left alone.
            if (conn == 3) {
                SetConnState(t.Conn(), CONN_STATE_RUNNING);
                ++inPlace;
                retryResult = t.WaitBeforeRetry(1) ? 1 : 0;
                return;
            }
            if (conn == 4)
                SetConnState(t.Conn(), CONN_STATE_DONE);
            else
                SetConnState(t.Conn(), CONN_STATE_RUNNING);
            plat::Event aborted;
            // The callback refers to the local event, so the component is detached before the body
            // returns and the event goes away.
            t.AttachComponent(c.aborted, [&aborts, &aborted, conn] {
                ++aborts[conn];
                aborted.Set();
            });
            ++inPlace;
            if (conn == 4)
                release.Wait(kPumpLimitMs);
            else
                aborted.Wait(kPumpLimitMs);
            t.DetachComponent(c.aborted);
        };
        // The FTP session of the redirected task runs this body too.
        for (int32_t conn = 1; conn <= 4; ++conn)
            Start(task, conn, conn == 1 ? START_MODE_FRESH : START_MODE_BLOCK);
        // Connection 3 counts itself in before its wait begins, so the count of 4 alone is not
        // enough; its flag has to be up too.
        ASSERT_TRUE(Pump([&] {
            auto w = RunningThreadOf(task, 3);
            return inPlace == 4 && w && w->WaitingRetry == 1;
        }));
        WMStopTask(task);
        // Connection 4 is let go only after the stop was handled. It was thus still running when
        // the stop looked at it, and its 0 aborts come from its DONE state and not from its
        // absence.
        release.Set();
        ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
        EXPECT_EQ(aborts[1], 1);
        EXPECT_EQ(aborts[2], 1);
        EXPECT_EQ(aborts[4], 0);
        EXPECT_EQ(retryResult, 0);
        EXPECT_FALSE(g_DownTaskInfo.At(task).RangeLock);
        EXPECT_EQ(g_DownTaskInfo.At(task).RunningZibs, 0);
    }
}

// A connection taking over another's block reaches that connection only
// while its thread runs: it ends its retry wait and hands it a new range.
TEST_F(VuskThreadTest, PlannerHostWakesAnotherConnectionsRetryWait) {
    RetryWaitTime = 600;
    NoLimitRetryQuan = 0;
    const int32_t task = AddTask("http://127.0.0.1/a.bin", 3);
    std::atomic<int> retried{-1};
    std::atomic<int> newRange{-1};
    std::atomic<bool> sawWaiting{false};
    // Starts as true, so the false expected at the end can only come from the host's answer about
    // connection 3, which is never started.
    std::atomic<bool> thirdRunning{true};
    sessions_.http = [&](TVuskThread& t) {
        SetConnState(t.Conn(), CONN_STATE_RUNNING);
        if (t.ConnIndex == 2) {
            retried = t.WaitBeforeRetry(1) ? 1 : 0;
            newRange = t.NewRangeAssigned.load();
            SetConnState(t.Conn(), CONN_STATE_DONE);
            return;
        }
        BlockPlannerHost& host = t;
        thirdRunning = host.IsThreadRunning(3);
        // Connection 2 runs on its own thread and may not have reached its wait yet. Signalling
        // before that would not test the wake-up.
        for (int i = 0; i < 60000 && !(host.IsThreadRunning(2) && host.IsWaitingRetry(2)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawWaiting = host.IsWaitingRetry(2);
        // The new range is marked before the signal, so the woken connection finds the mark as
        // soon as its wait returns. Unlike a stop, this signal lets WaitBeforeRetry return true.
        host.SetNewRangeAssigned(2);
        host.SignalRetryEvent(2);
        SetConnState(t.Conn(), CONN_STATE_DONE);
    };
    // Connection 2 starts first, in block mode, and is not counted as a running task; the start of
    // connection 1 then counts the task once.
    Start(task, 2, START_MODE_BLOCK);
    Start(task, 1, START_MODE_RESUME);
    ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
    EXPECT_FALSE(thirdRunning);
    EXPECT_TRUE(sawWaiting);
    EXPECT_EQ(retried, 1);
    EXPECT_EQ(newRange, 1);
}

// An HTTP connection redirected to FTP asks for a new connection 1 and ends
// without closing work; the new connection runs as FTP with the same lock
// and closes the task once.
TEST_F(VuskThreadTest, ProtocolHandOverKeepsTheRunAndItsLock) {
    const int32_t task = AddTask("http://127.0.0.1/a.bin", 1);
    std::shared_ptr<CoreCriticalSection> httpLock, ftpLock;
    std::atomic<int> ftpKind{-1};
    sessions_.http = [&](TVuskThread& t) {
        // The copy keeps the lock object alive after the HTTP thread has ended. A new lock
        // therefore cannot get the same address, and equal pointers really mean the same lock.
        httpLock = t.TaskLock;
        t.Task().RedirectUrl = "ftp://127.0.0.1/a.bin";
        t.ProtocolSwitch = PROTO_SWITCH_FTP;
        SendStartConnection(t.TaskIndex, 0, 1, t.StartMode, 0, 0);
    };
    sessions_.ftp = [&](TVuskThread& t) {
        ftpKind = t.ProtocolKind;
        ftpLock = t.TaskLock;
        SetConnState(t.Conn(), CONN_STATE_DONE);
    };
    Start(task, 1);
    // TaskIdle alone could already hold between the end of the HTTP thread and the start of the
    // FTP one, so the second slot is awaited as well.
    ASSERT_TRUE(Pump([&] { return ThreadQuan() == 2 && TaskIdle(task); }));
    EXPECT_EQ(ftpKind, URL_PROTO_FTP);
    ASSERT_TRUE(httpLock);
    EXPECT_EQ(ftpLock, httpLock);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_FALSE(t.RangeLock);
    EXPECT_EQ(t.RunningZibs, 0);
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
    EXPECT_EQ(g_RunningTaskQuan, 0);
    // One call for the whole run shows that the task was closed once, not once for each protocol.
    EXPECT_EQ(windows_.CallsStartingWith("UpdateStatusCounters").size(), 1u);
    for (const std::string& line : CurrentLogLines(task, 1))
        EXPECT_EQ(line.find("Internal error"), std::string::npos) << line;
}

TEST_F(VuskThreadTest, QuitConnectionWakesOnlyANamedRunningConnection) {
    const int32_t task = AddTask("rtsp://127.0.0.1/a.rm", 1);
    std::atomic<int> quits{0};
    std::atomic<bool> attached{false};
    sessions_.rtsp = [&](TVuskThread& t) {
        plat::Event quit;
        t.AttachComponent(ThreadComponent::Stream, [&] {
            ++quits;
            quit.Set();
        });
        attached = true;
        quit.Wait(kPumpLimitMs);
        t.DetachComponent(ThreadComponent::Stream);
    };
    Start(task, 1);
    ASSERT_TRUE(Pump([&] { return attached.load(); }));
    // Connection 0 and task 0 name nothing, as both are numbered from 1, so neither call may reach
    // the attached callback.
    WMQuitConnection(task, 0);
    WMQuitConnection(0, 1);
    EXPECT_EQ(quits, 0);
    WMQuitConnection(task, 1);
    ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
    EXPECT_EQ(quits, 1);
    WMQuitConnection(task, 1); // the thread ended: nothing is reached
    EXPECT_EQ(quits, 1);
}

TEST_F(VuskThreadTest, LastHttpConnectionFinishRateDecidesTheCompletion) {
    struct Case {
        uint32_t size, received;
        const char* zipEntry;
        int64_t from, to;
        int32_t rate;
        int completions;
    };
    // The rate is cut, not rounded: 999 of 1000 is 99.9 percent and gives 99, so no completion.
    // For a zip entry the range counts and not the file size: 100 to 299 includes both ends, 200
    // bytes, so 200 received bytes make 100 although the size is 5000.
    const Case cases[] = {
        {1000, 999, "", 0, 0, 99, 0},
        {1000, 1000, "", 0, 0, 100, 1},
        {5000, 200, "a.txt", 100, 299, 100, 1},
        {0xFFFFFFFFu, 10, "", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        sessions_.completions = 0;
        const int32_t task = AddTask("http://127.0.0.1/a.zip", 1, c.size);
        DownTaskInfo& t = g_DownTaskInfo.At(task);
        t.ZipEntryName = c.zipEntry;
        t.DownloadFrom = c.from;
        t.DownloadTo = c.to;
        sessions_.http = [&](TVuskThread& th) {
            th.Task().RecvTotalBytes = c.received;
            SetConnState(th.Conn(), CONN_STATE_DONE);
        };
        Start(task, 1);
        ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
        EXPECT_EQ(t.FinishRate, c.rate);
        EXPECT_EQ(sessions_.completions, c.completions);
        EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED); // its one connection is done
    }
}

TEST_F(VuskThreadTest, ChildrenEndingTogetherLeaveTheirParentFinished) {
    const int32_t parent = AddTask("http://127.0.0.1/list.m3u", 1);
    // The parent itself is never started. Its rate and status at the end come only from the
    // closings of its children.
    g_DownTaskInfo.At(parent).SubTaskType = SUBTASK_CHILDREN;
    std::vector<int32_t> children;
    for (int i = 0; i < 8; ++i) {
        children.push_back(AddTask("http://127.0.0.1/" + std::to_string(i) + ".mp3", 1));
        g_DownTaskInfo.At(children.back()).ParentTaskID = parent;
    }
    // The sessions end together.
    std::atomic<int> inSession{0};
    sessions_.http = [&](TVuskThread& t) {
        t.Task().RecvTotalBytes = t.Task().Size;
        SetConnState(t.Conn(), CONN_STATE_DONE);
        ++inSession;
        // Each session stays until all 8 are inside, so their closings overlap and several threads
        // may update the parent at about the same time. The wait is bounded at roughly 5 seconds.
        for (int i = 0; i < 5000 && inSession < static_cast<int>(children.size()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (const int32_t child : children)
        Start(child, 1);
    ASSERT_TRUE(Pump([&] {
        for (const int32_t child : children)
            if (!TaskIdle(child))
                return false;
        return true;
    }));
    CoreLockGuard guard(g_TaskLock);
    EXPECT_EQ(g_DownTaskInfo.At(parent).FinishRate, 100);
    EXPECT_EQ(g_DownTaskInfo.At(parent).TaskStatus, TASK_STATUS_FINISHED);
}

TEST_F(VuskThreadTest, ARecordingKeepsItsScheduleEntryUntilItEnds) {
    const int32_t task = AddTask("http://127.0.0.1/live.asf", 1);
    g_DownTaskInfo.At(task).Category = "!7";
    g_DownTaskInfo.At(task).ScheduleEntryNo = 3;
    int32_t duringSession = -1;
    // The entry is read inside the session, since by the time the thread has ended the closing has
    // already set it to 0.
    sessions_.http = [&](TVuskThread& t) { duringSession = t.Task().ScheduleEntryNo; };
    Start(task, 1);
    ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
    EXPECT_EQ(duringSession, 3);
    EXPECT_EQ(g_DownTaskInfo.At(task).ScheduleEntryNo, 0);
}

TEST_F(VuskThreadTest, BlockConnectionOfTaskWithoutSizeSendsNothing) {
    // The last argument is the size, 0 for unknown. The connection ends before its session, so its
    // state becomes STOPPED and not the DONE that the body would set.
    const int32_t task = AddTask("http://127.0.0.1/a", 2, 0);
    std::atomic<int> sessions{0};
    sessions_.http = [&](TVuskThread& t) {
        ++sessions;
        SetConnState(t.Conn(), CONN_STATE_DONE);
    };
    Start(task, 2, START_MODE_BLOCK);
    ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
    EXPECT_EQ(sessions, 0);
    EXPECT_EQ(GetConnState(g_DownTaskInfo.At(task).ZibDownLogs[1]), CONN_STATE_STOPPED);
}

TEST_F(VuskThreadTest, UnexpectedErrorGivesBackEverythingTheConnectionHeld) {
    KVProxyInfo proxy;
    proxy.Name = "p";
    g_ProxyInfo.Append(proxy);
    const int32_t task = AddTask("http://127.0.0.1/a.bin", 1);
    sessions_.http = [](TVuskThread& t) {
        // The session takes a use of proxy 1, as if it were connected through it, and then throws
        // without giving it back. The thread's frame has to catch the exception and bring
        // InUseCount from 1 to 0 again.
        t.Conn().ProxyIndex = 1;
        {
            CoreLockGuard guard(g_TaskLock);
            g_ProxyInfo.At(1).InUseCount += 1;
        }
        throw std::runtime_error("session failed");
    };
    Start(task, 1);
    ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(t.RunningZibs, 0);
    EXPECT_FALSE(t.RangeLock);
    EXPECT_EQ(g_ProxyInfo.At(1).InUseCount, 0);
    EXPECT_EQ(g_RunningTaskQuan, 0);
    EXPECT_EQ(g_ConnectionKeys.Count(), 0);
    // The place that became free is offered to the waiting tasks exactly once, even though the
    // connection ended through an error.
    EXPECT_EQ(windows_.PostedCount(WM_START_QUEUED_TASKS), 1);
    const auto lines = CurrentLogLines(task, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("|Error occured"), std::string::npos) << lines.back();
}

TEST_F(VuskThreadTest, WithoutSessionsTheConnectionEndsWithALogLine) {
    // SetUp installed the fakes and TearDown puts previous_ back, so the null lasts for this test
    // only. The closing must still release the range lock and the connection count.
    SetConnectionSessions(nullptr);
    const int32_t task = AddTask("ftp://127.0.0.1/a.bin", 1);
    Start(task, 1);
    ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
    const auto lines = CurrentLogLines(task, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("FTP download is not available"), std::string::npos) << lines[0];
    EXPECT_EQ(g_DownTaskInfo.At(task).RunningZibs, 0);
    EXPECT_FALSE(g_DownTaskInfo.At(task).RangeLock);
}

TEST_F(VuskThreadTest, TaskStateSummaryOfConnectionStates) {
    struct Case {
        std::vector<int32_t> states;
        int32_t finishRate;
        int32_t expected;
    };
    // The mixed cases show the order of precedence: one connection in state 1 beside one in state
    // 2 gives 1, and state 4 counts like 1. States 2 and 3 are reported only if all connections
    // share them, otherwise 0. A finish rate of 100 gives 2 even with both connections in state 0.
    const Case cases[] = {
        {{2, 1}, 0, 1}, {{2, 2}, 0, 2}, {{3, 3}, 0, 3},   {{0, 2}, 0, 0},
        {{2, 3}, 0, 0}, {{4}, 0, 1},    {{0, 0}, 100, 2}, {{}, 0, 0},
    };
    for (const Case& c : cases) {
        const int32_t task = AddTask("http://h/a", static_cast<int32_t>(c.states.size()));
        DownTaskInfo& t = g_DownTaskInfo.At(task);
        t.FinishRate = c.finishRate;
        for (size_t i = 0; i < c.states.size(); ++i)
            SetConnState(t.ZibDownLogs[i], c.states[i]);
        EXPECT_EQ(TaskStateSummary(task), c.expected) << task;
    }
    // Task 0 does not exist, and -1 keeps that answer apart from the summaries 0 to 3.
    EXPECT_EQ(TaskStateSummary(0), -1);
}

TEST_F(VuskThreadTest, StartHandlerRefusesBadRequestsAndSlotsKeepRising) {
    const int32_t task = AddTask("http://h/a", 1);
    struct Case {
        int32_t task, conn;
        uint8_t origin;
    };
    // In turn: no task, an origin of 1, a second connection of a one-connection task, and a task
    // number past the end of the table. Each is refused with 0 and must not use up a slot.
    for (const Case& c :
         {Case{0, 1, 0}, Case{task, 1, 1}, Case{task, 2, 0}, Case{task + 5, 1, 0}}) {
        ConnStartInfo info;
        info.TaskNo = c.task;
        info.ZibNo = c.conn;
        info.Origin = c.origin;
        EXPECT_EQ(WMStartConnection(info), 0);
    }
    EXPECT_EQ(ThreadQuan(), 0);
    for (int i = 1; i <= 3; ++i) {
        Start(task, 1);
        EXPECT_EQ(ThreadQuan(), i);
        ASSERT_TRUE(Pump([&] { return TaskIdle(task); }));
        // Slots are not reused, so three starts of the same connection get 1, 2 and 3, and the
        // field keeps the last slot after the thread has ended.
        EXPECT_EQ(g_DownTaskInfo.At(task).ZibDownLogs[0].t_RunThrdID, i);
    }
}

// 20 queued tasks of five connections each: the first connection of each
// asks for the other four, every connection ends, the queue is served three
// at a time, and at the end every counter is back to 0.
TEST_F(VuskThreadTest, HundredConnectionsOverTwentyTasks) {
    constexpr int kTasks = 20;
    constexpr int kConns = 5;
    MaxDownTaskQuan = 3;
    std::atomic<int> sessionsRun{0};
    std::atomic<int> concurrentTasks{0};
    sessions_.http = [&](TVuskThread& t) {
        ++sessionsRun;
        if (t.ConnIndex == 1) {
            // The fresh start cleared the size; the reply gives it again.
            {
                // The size must be there before the block connections start, because one without a
                // size ends before its session and sessionsRun would stay below 100.
                CoreLockGuard guard(*t.TaskLock);
                t.Task().Size = 1000;
            }
            // No lock is held while the start is sent.
            for (int32_t c = 2; c <= kConns; ++c)
                SendStartConnection(t.TaskIndex, 0, c, START_MODE_BLOCK, 0, 0);
        }
        {
            CoreLockGuard guard(*t.TaskLock);
            // Five connections add 200 bytes each, 1000 of 1000, so the last one to close finds a
            // rate of 100. The lock keeps the additions of parallel connections from being lost.
            t.Task().RecvTotalBytes += 200;
        }
        SetConnState(t.Conn(), CONN_STATE_DONE);
    };
    std::vector<int32_t> tasks;
    for (int i = 0; i < kTasks; ++i) {
        const int32_t task = AddTask("http://127.0.0.1/f" + std::to_string(i) + ".bin", kConns);
        g_DownTaskInfo.At(task).TaskStatus = TASK_STATUS_QUEUED;
        tasks.push_back(task);
        CoreLockGuard guard(g_TaskLock);
        g_TaskQueue.Add(task);
        // The counter goes with the list and both change under the same lock; the end of the test
        // expects them back at 0.
        ++g_QueuedTaskQuan;
    }
    int maxRunning = 0;
    // Taken before the first thread exists, so any descriptor that an ended thread still held
    // would show in the comparison below.
    const int descriptorsBefore = test::OpenDescriptorCount();
    // This one message sets off the whole run: each task that closes lets the next one in the
    // queue start.
    plat::PostMessage(WM_START_QUEUED_TASKS);
    ASSERT_TRUE(Pump([&] {
        // Sampled whenever the pump checks its condition, so it is the highest count seen, and
        // that must not exceed MaxDownTaskQuan.
        maxRunning = std::max<int>(maxRunning, g_RunningTaskQuan);
        CoreLockGuard guard(g_TaskLock);
        return g_TaskQueue.Count() == 0 && g_RunningTaskQuan == 0 && test::AllThreadsEnded();
    }));
    EXPECT_EQ(sessionsRun, kTasks * kConns);
    // Every slot keeps its thread object, but the ended threads gave back
    // their descriptors.
    EXPECT_EQ(ThreadQuan(), kTasks * kConns);
    EXPECT_TRUE(ThreadOfSlot(kTasks * kConns));
    EXPECT_EQ(test::OpenDescriptorCount(), descriptorsBefore);
    EXPECT_LE(maxRunning, 3);
    // Together with the count for each task below, this rules out both a missing completion and a
    // second one that would make up for it in the total.
    EXPECT_EQ(sessions_.completions, kTasks);
    for (int32_t task : tasks) {
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(t.RunningZibs, 0) << task;
        EXPECT_FALSE(t.RangeLock) << task;
        EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED) << task;
        EXPECT_EQ(t.FinishRate, 100) << task;
        std::lock_guard<std::mutex> lock(sessions_.seenLock);
        EXPECT_EQ(sessions_.completionsByTask[task], 1) << task;
    }
    CoreLockGuard guard(g_TaskLock);
    EXPECT_EQ(g_ConnectionKeys.Count(), 0);
    EXPECT_EQ(g_RunningTasks.Count(), 0);
    EXPECT_EQ(g_QueuedTaskQuan, 0);
    // The data file was saved once, by the connection that found nothing
    // queued or running any more.
    EXPECT_EQ(g_TaskDataChanged, 0);
    EXPECT_TRUE(plat::FileExists(g_DataFileName));
}

TEST_F(VuskThreadTest, IdleCheckSavesAChangedDataFileOnce) {
    g_ShutdownWhenDone = 1;
    g_TaskDataChanged = 1;
    RunIdleCheck();
    ASSERT_TRUE(plat::FileExists(g_DataFileName));
    // With the file removed, a second save would be visible as a new file.
    ASSERT_TRUE(plat::DeleteFile(g_DataFileName));
    RunIdleCheck(); // nothing changed since
    EXPECT_FALSE(plat::FileExists(g_DataFileName));
    // The shutdown message is posted by both checks, whether or not there was something to save.
    EXPECT_EQ(windows_.PostedCount(WM_AUTO_SHUTDOWN), 2);
    // The posted messages are worked off here, so none is left in the shared queue for the next
    // test.
    plat::UiQueue::Instance().ProcessMessages();
}

TEST_F(VuskThreadTest, FailedIdleSaveIsLoggedAndTriedAgainLater) {
    const std::string saved = g_DataFileName;
    g_DataFileName = saved + ".missing-folder/default.kvt"; // its folder does not exist
    g_TaskDataChanged = 1;
    std::vector<std::string> lines;
    RunIdleCheck([&](int32_t level, const std::string& text) {
        lines.push_back(std::to_string(level) + text);
    });
    // The level comes first in the joined text, so this is one line of level 4.
    EXPECT_EQ(lines, std::vector<std::string>{"4Save error, please check the disk space"});
    // The flag is cleared only by a save that worked. Here it stays 1, which is what makes the
    // next idle check try again.
    EXPECT_EQ(g_TaskDataChanged, 1);

    g_DataFileName = saved;
    lines.clear();
    RunIdleCheck([&](int32_t, const std::string& text) { lines.push_back(text); });
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(g_TaskDataChanged, 0);
    EXPECT_TRUE(plat::FileExists(g_DataFileName));
    plat::UiQueue::Instance().ProcessMessages();
}

} // namespace
} // namespace kv
