// MMS connections of connection threads against the in-repo fake MMS
// server on loopback: the command sequence and its sequence numbers, the
// logins, refusals, retries and stops, packet blocks over several
// connections, the streaming socket's ports and proxies.  The header and
// data stages are stand-ins (stand_in_stages.h).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/connection_log.h"
#include "core/live_broadcast_records.h"
#include "core/proxy_records.h"
#include "core/site_tables.h"
#include "engine/tests/engine_test_env.h"
#include "i18n/text_table.h"
#include "platform/paths.h"
#include "streaming/wm/local_ip_list.h"
#include "streaming/wm/stream_socket.h"
#include "streaming/wm/tests/mms_test_env.h"
#include "streaming/wm/tests/stand_in_stages.h"
#include "streaming/wm/wm_sessions.h"
#include "testsupport/debian_peers.h"
#include "testsupport/fake_mms_server.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/net_util.h"
#include "testsupport/tcp_peer.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// The default limit a wait through Pump gets. It is a ceiling for a hung run, not a delay: a wait
// ends as soon as its condition holds, and one that reaches the limit fails the check around it.
constexpr int kPumpLimitMs = 60000;

// Counts lines, not occurrences, so a line holding the text twice counts once. The tests compare
// exact counts, which also catches a message logged once too often.
int CountContaining(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

// A non-live ASF file of `packets` audio packets.
std::string AsfFile(int packets, uint32_t packetSize = 500) {
    test::AsfFixtureSpec spec;
    spec.PacketSize = packetSize;
    // The file claims to be a finished recording; tests of broadcasts set the server's own Live
    // option over this same file.
    spec.Live = false;
    std::string file = test::BuildAsfRecordingHeader(spec).Header;
    for (int i = 0; i < packets; ++i)
        file += test::BuildAsfDataPacket(spec, 1, i, static_cast<uint32_t>(i * 50));
    return file;
}

// Puts the MMS engine in place around each test with sessions_ and a temporary directory, and
// gives the tests helpers to make tasks, start them and wait. Task and connection numbers count
// from 1, while the ZibDownLogs vector counts from 0.
class MmsSessionTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = test::BeginMmsEngine(sessions_, dir_); }

    // The wait for the threads comes before the old sessions are put back, and the members are
    // destroyed only after this returns. A thread still running past this point could reach
    // sessions_ or stages_ when they are gone.
    void TearDown() override {
        EXPECT_TRUE(Pump([] { return test::AllThreadsEnded(); }));
        test::EndMmsEngine(previous_);
    }

    // Waits by running the UI queue on the test's thread until the condition holds or the limit
    // passes. The tests wait through this and not by blocking, so that work posted to the queue is
    // handled meanwhile.
    static bool Pump(const std::function<bool()>& done, int limitMs = kPumpLimitMs) {
        return plat::UiQueue::Instance().ProcessUntil(done, limitMs);
    }

    static std::string Url(uint16_t port, const std::string& login = "",
                           const std::string& host = "127.0.0.1") {
        return "mms://" + login + host + ":" + std::to_string(port) + "/x.asf";
    }

    // Returns the task number that g_DownTaskInfo.At takes.
    int32_t AddTask(const std::string& url, int32_t connections = 1) {
        DownTaskInfo t;
        t.Url = url;
        t.ProtocolType = URL_PROTO_MMST;
        t.ZibsQuan = connections;
        // One log per connection; connection n uses entry n - 1, so the vector must have its full
        // size before the task starts.
        t.ZibDownLogs.resize(static_cast<size_t>(connections));
        t.Category = "DOWNLOAD";
        // The slash at the end is needed because a file name is appended to this path directly.
        t.DownToPath = dir_.path() + "/";
        return g_DownTaskInfo.Append(std::move(t));
    }

    // A failed ASSERT here leaves only this helper, not the test that called it. The test then
    // goes on, and its own next wait or check has to stop it.
    void Start(int32_t task, int32_t mode = START_MODE_FRESH) {
        ASSERT_TRUE(test::StartMmsTask(task, mode));
    }

    // A table's next case starts without the tasks and threads of the last.
    void NextCase() {
        // Task numbers and references from the last case are void after this. The packets must be
        // forgotten too: they are kept by connection number, and the next case uses connection 1
        // again, so its packets would add to the old ones.
        ResetTaskTable();
        ResetThreadTable();
        stages_.ForgetPackets();
    }

    // The two settings work together, and with NoLimitRetryQuan at 1 the limit does hold, whatever
    // its name suggests. The number counts attempts, not retries: 3 gives three connections with
    // two waits between them.
    static void LimitAttempts(int32_t attempts) {
        NoLimitRetryQuan = 1;
        MaxReConnQuan = attempts;
    }

    // Ends a connection's wait as the watchdog does.
    static void TimeOut(int32_t task, int32_t conn) {
        // The thread is there only while the connection runs, so a caller first waits for a log
        // line that shows the connection has reached its wait.
        auto thread = RunningThreadOf(task, conn);
        ASSERT_TRUE(thread);
        // The state is set before the wake, so that the woken connection finds the error and not a
        // state that still says running.
        SetConnState(g_DownTaskInfo.At(task).ZibDownLogs[static_cast<size_t>(conn - 1)],
                     CONN_STATE_NET_ERROR);
        thread->WakeComponent(ThreadComponent::Stream);
    }

    static int32_t ConnState(int32_t task, int32_t conn = 1) {
        return GetConnState(g_DownTaskInfo.At(task).ZibDownLogs[static_cast<size_t>(conn - 1)]);
    }

    // The stand-ins take the header of a fake serving `file`.
    void DescribeFile(const test::FakeMmsServer& server) {
        // The values come from the file as the server holds it, so the header stage and the
        // packets sent agree. Call it before Start; a test that needs another value, such as a
        // packet count of 0, has to set it after this call.
        stages_.PacketCount = static_cast<int32_t>(server.File().Packets.size());
        stages_.PacketSize = static_cast<int32_t>(server.File().PacketSize);
        stages_.HeaderLength = static_cast<int32_t>(server.File().Header.size());
    }

    test::TempDir dir_{"kvmms"};
    test::PostingWindowServices windows_;
    // stages_ must stay declared before sessions_, which is built with a reference to it. Members
    // are destroyed in reverse order, so sessions_ also goes first.
    test::StandInStages stages_;
    test::StandInWmSessions sessions_{stages_};
    ConnectionSessions* previous_ = nullptr;
};

// Runs one whole download for each kind of login and compares everything the server received. The
// same user and password stand in the URL in all cases, so the case without a challenge also shows
// that a login is not sent unasked.
TEST_F(MmsSessionTest, CommandsGoInOrderWithTheirSequenceNumbersForEachLogin) {
    struct Case {
        test::FakeMmsAuth auth;
        std::vector<uint16_t> commands;
        std::vector<uint32_t> sequences;
        const char* kind;
    };
    // The numbers skip 1: both opening commands carry 0 and 0x02 carries 2. A login answer does
    // not use up a number: with NTLM both 0x1A messages carry 4, and 0x15 after them carries 4
    // again, so the rest of the row matches the case without a login.
    const Case cases[] = {
        {test::FakeMmsAuth::None,
         {0x01, 0x18, 0x02, 0x05, 0x15, 0x33, 0x07},
         {0, 0, 2, 3, 4, 5, 6},
         nullptr},
        {test::FakeMmsAuth::Basic,
         {0x01, 0x18, 0x02, 0x05, 0x1A, 0x15, 0x33, 0x07},
         {0, 0, 2, 3, 4, 4, 5, 6},
         "encryption type: BASIC"},
        {test::FakeMmsAuth::Ntlm,
         {0x01, 0x18, 0x02, 0x05, 0x1A, 0x1A, 0x15, 0x33, 0x07},
         {0, 0, 2, 3, 4, 4, 4, 5, 6},
         "encryption type: NTLM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.auth));
        test::FakeMmsOptions options;
        options.Asf = AsfFile(40);
        options.Auth = c.auth;
        // Only the Basic case splits the server's writes, so that one row also covers messages
        // that arrive in pieces.
        options.SplitWrites = c.auth == test::FakeMmsAuth::Basic;
        test::FakeMmsServer server(options);
        DescribeFile(server);
        const int32_t task = AddTask(Url(server.port(), "user:secret@"));
        Start(task);
        ASSERT_TRUE(test::RunToEnd());
        const auto log = CurrentLogLines(task, 1);
        EXPECT_EQ(server.Commands(1), c.commands) << test::JoinedLog(log);
        std::vector<uint32_t> sequences;
        // Messages of all connections are taken together here, which works because each case has a
        // new server and makes a single connection.
        for (const auto& m : server.Messages())
            sequences.push_back(m.Sequence);
        EXPECT_EQ(sequences, c.sequences);
        // The general text is counted as well as the exact kind, so a second line naming another
        // encryption type would fail the test.
        EXPECT_EQ(CountContaining(log, "encryption type"), c.kind ? 1 : 0);
        if (c.kind) {
            EXPECT_EQ(CountContaining(log, c.kind), 1);
        }
        for (const auto& m : server.Messages()) {
            if (m.Command == 0x01) {
                EXPECT_EQ(m.Text, "NSPlayer/9.00.00.2980; {7E667F5D-A661-495E-A512-F55686DDA178}");
            }
            if (m.Command == 0x02) {
                // A find from the end limited to position 0 tests for a prefix; what follows
                // "TCP\" is left open.
                EXPECT_EQ(m.Text.rfind("\\\\127.0.0.1\\TCP\\", 0), 0u) << m.Text;
            }
            if (m.Command == 0x05) {
                EXPECT_EQ(m.Text, "x.asf");
            }
            if (m.Command == 0x1A && c.auth == test::FakeMmsAuth::Basic) {
                EXPECT_EQ(m.BasicLogin, "user:secret");
            }
            if (m.Command == 0x1A && c.auth == test::FakeMmsAuth::Ntlm) {
                EXPECT_TRUE(m.NtlmNegotiate);
            }
            if (m.Command == 0x07) {
                // A start at the first packet is asked for as 0xFFFFFFFF, not as 0. Other starts
                // are sent as the packet number itself.
                EXPECT_EQ(m.StartPacket, 0xFFFFFFFFu);
            }
            if (m.Command == 0x33) {
                EXPECT_EQ(m.StreamCount, 1u);
            }
        }
        EXPECT_EQ(stages_.PacketsOf(1).size(), 40u);
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(t.FileName, "x.asf");
        EXPECT_EQ(ConnState(task), CONN_STATE_DONE);
        EXPECT_EQ(CountContaining(log, "07 command success"), 1);
        EXPECT_EQ(CountContaining(log, "from 0 start download"), 1);
        NextCase();
    }
}

// With a single attempt the refusal goes straight to the final message, without a retry line. The
// header stage is never reached, so the file needs no describing.
TEST_F(MmsSessionTest, ARefusedFunnelLogsTheCommandErrorAndTheServersText) {
    LimitAttempts(1);
    test::FakeMmsOptions options;
    options.Asf = AsfFile(4);
    options.RefuseFunnel = 0xC00D000F;
    test::FakeMmsServer server(options);
    const int32_t task = AddTask(Url(server.port()));
    Start(task);
    ASSERT_TRUE(test::RunToEnd());
    const std::string log = test::JoinedLog(CurrentLogLines(task, 1));
    // The search runs over the joined log, so the three lines must stand directly one after
    // another and in this order.
    EXPECT_NE(log.find("02command return error\n"
                       "too many connected session to server exist, cannot connect\n"
                       "Connect host fail, Encountered maximum errors, Download stopped"),
              std::string::npos)
        << log;
    EXPECT_EQ(server.Commands(1), (std::vector<uint16_t>{0x01, 0x18, 0x02}));
}

// A challenge with result 2 is not answered: no 0x1A goes out and the step neither succeeds nor
// fails by itself. Two attempts are allowed, so the first timeout leads to a retry and the second
// ends the run.
TEST_F(MmsSessionTest, AChallengeOfResult2KeepsTheOpenFileStepWaiting) {
    LimitAttempts(2);
    test::FakeMmsOptions options;
    options.Asf = AsfFile(4);
    options.Auth = test::FakeMmsAuth::Basic;
    options.ChallengeResult = 2;
    test::FakeMmsServer server(options);
    const int32_t task = AddTask(Url(server.port()));
    Start(task);
    ASSERT_TRUE(Pump(
        [&] { return CountContaining(CurrentLogLines(task, 1), "start send command 05") == 1; }));
    // The challenge comes and is passed over; nothing ends the wait but the
    // watchdog.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ConnState(task), CONN_STATE_RUNNING);
    TimeOut(task, 1);
    // The second timeout has to wait for the second attempt to send its command. Given earlier, it
    // would not meet the wait it is meant to end.
    ASSERT_TRUE(Pump(
        [&] { return CountContaining(CurrentLogLines(task, 1), "start send command 05") == 2; }));
    TimeOut(task, 1);
    ASSERT_TRUE(test::RunToEnd());
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(CountContaining(log, "05 command success"), 0) << test::JoinedLog(log);
    EXPECT_EQ(CountContaining(log, "05 command fail, 1 second, retry"), 1);
    EXPECT_EQ(CountContaining(log, "Encountered maximum errors"), 1);
    for (int conn : {1, 2})
        EXPECT_EQ(server.Commands(conn), (std::vector<uint16_t>{0x01, 0x18, 0x02, 0x05}));
}

// Varies what comes between and together with the data packets. Each case must still deliver all
// 40 packets once and in order.
TEST_F(MmsSessionTest, DataAfterTheStartReportsAndAPingAreAllTaken) {
    struct Case {
        const char* name;
        bool late;
        bool merged;
        int ping;
    };
    // A ping of -1 means that none is sent; a value from 0 up is the number of packets after which
    // it comes.
    const Case cases[] = {
        {"late stream switch in one write with the packets", true, true, -1},
        {"ping among the packets", false, false, 5},
        {"ping in the first write", false, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeMmsOptions options;
        options.Asf = AsfFile(40);
        options.LateStreamSwitch = c.late;
        options.MergedWrites = c.merged;
        options.PingAfterPackets = c.ping;
        test::FakeMmsServer server(options);
        DescribeFile(server);
        const int32_t task = AddTask(Url(server.port()));
        Start(task);
        ASSERT_TRUE(test::RunToEnd());
        const auto log = CurrentLogLines(task, 1);
        std::vector<uint32_t> expected(40);
        for (uint32_t i = 0; i < 40; ++i)
            expected[i] = i;
        EXPECT_EQ(stages_.PacketsOf(1), expected) << test::JoinedLog(log);
        const auto commands = server.Commands(1);
        // The ping is answered by exactly one 0x1B on the same connection, and none is sent
        // without a ping.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x1B), c.ping >= 0 ? 1 : 0);
        EXPECT_EQ(ConnState(task), CONN_STATE_DONE);
        NextCase();
    }
}

TEST_F(MmsSessionTest, ARefusingServerIsTriedMaxReConnQuanTimes) {
    LimitAttempts(3);
    // Nothing listens on this port, so each attempt is refused at once. The log shows the Winsock
    // number 10061 for it.
    const uint16_t closed = test::FreeLoopbackPort();
    const int32_t task = AddTask(Url(closed));
    Start(task);
    ASSERT_TRUE(test::RunToEnd());
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(CountContaining(log, "Socket Error #10061, Connection refused by server"), 3)
        << test::JoinedLog(log);
    // One fewer than the attempts: the third failure is followed by the final message and not by
    // another wait.
    EXPECT_EQ(CountContaining(log, "Connect host fail, 1 second, reconnect"), 2);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("Connect host fail, Encountered maximum errors, Download stopped"),
              std::string::npos);
    EXPECT_EQ(ConnState(task), CONN_STATE_NET_ERROR);
}

// A fresh recording that names its file (from the URL, or with ".asf"
// added) is found by that local file afterwards, even when it gets no
// further than the connection.
TEST_F(MmsSessionTest, AFreshRecordingIsFoundByTheLocalFileItNames) {
    LimitAttempts(1);
    const struct {
        const char* fileName;
        // An empty name is taken from the URL, while a name without an extension keeps its own
        // text and gets ".asf".
        const char* named;
    } cases[] = {{"", "x.asf"}, {"talk", "talk.asf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const int32_t task = AddTask(Url(test::FreeLoopbackPort()));
        {
            // The lock covers both changes, so the name and the local file are never seen apart by
            // another holder of it.
            CoreLockGuard guard(g_TaskLock);
            DownTaskInfo& t = g_DownTaskInfo.At(task);
            t.FileName = c.fileName;
            if (!t.FileName.empty())
                g_DownTaskInfo.SetLocalFile(task, t.DownToPath + t.FileName);
        }
        Start(task);
        ASSERT_TRUE(test::RunToEnd());
        const std::string local = g_DownTaskInfo.At(task).LocalFile;
        EXPECT_EQ(plat::ExtractFileName(local), c.named);
        // In the "talk" case the file was entered without its extension before the start. The
        // lookup by the new path therefore works only if the table followed the change of name,
        // not just the task's own field.
        EXPECT_EQ(g_DownTaskInfo.TasksWithLocalFile(local), std::vector<int32_t>{task});
        NextCase();
    }
}

TEST_F(MmsSessionTest, AStopInTheRetryWaitEndsTheRunAtOnce) {
    // A wait unit of ten minutes cannot run out within the test. The run can end inside the 60
    // seconds checked below only if the stop cuts the wait short.
    g_RetryWaitUnitMs = 600000;
    const uint16_t closed = test::FreeLoopbackPort();
    const int32_t task = AddTask(Url(closed));
    const auto began = std::chrono::steady_clock::now();
    Start(task);
    // The stop is held back until the retry line is logged, so that it meets the wait and not the
    // connection attempt.
    ASSERT_TRUE(Pump([&] {
        return CountContaining(CurrentLogLines(task, 1), "second, reconnect") == 1;
    })) << test::JoinedLog(CurrentLogLines(task, 1));
    WMStopTask(task);
    ASSERT_TRUE(test::RunToEnd());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
    const auto log = CurrentLogLines(task, 1);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("user canceled download"), std::string::npos) << test::JoinedLog(log);
    EXPECT_EQ(ConnState(task), CONN_STATE_STOPPED);
}

// Connection 1 reads the header, then the packets are divided and two more connections join. The
// checks follow the blocks from the plan through the packets received to the start packets the
// server was asked for.
TEST_F(MmsSessionTest, PacketBlocksOverThreeConnections) {
    test::FakeMmsOptions options;
    options.Asf = AsfFile(1000, 500);
    test::FakeMmsServer server(options);
    DescribeFile(server);
    const int32_t task = AddTask(Url(server.port()), 3);
    Start(task);
    ASSERT_TRUE(test::RunToEnd());
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    ASSERT_EQ(t.RangeCount, 3) << test::JoinedLog(CurrentLogLines(task, 1));
    // One block 0..999, split by the planner into three that join up.
    std::vector<ZibDownRange> blocks(t.ZibDownRanges.begin(), t.ZibDownRanges.begin() + 3);
    // The order of the ranges in the task is not taken for granted, so they are sorted by start
    // before they are joined up.
    std::sort(blocks.begin(), blocks.end(),
              [](const ZibDownRange& a, const ZibDownRange& b) { return a.Start < b.Start; });
    uint32_t next = 0;
    for (const ZibDownRange& r : blocks) {
        EXPECT_EQ(r.Start, next);
        // End is the last packet of the block, not one past it. A block 0..333 holds 334 packets,
        // and the next must start at 334.
        next = r.End + 1;
        EXPECT_EQ(stages_.PacketsOf(r.ZibNo).size(), size_t{r.End - r.Start + 1});
    }
    EXPECT_EQ(next, 1000u);
    // Connections 2 and 3 were asked for in block mode and asked for none.
    EXPECT_EQ(ThreadQuan(), 3);
    for (int32_t slot : {2, 3})
        EXPECT_EQ(ThreadOfSlot(slot)->StartMode, START_MODE_BLOCK);
    EXPECT_EQ(server.connections(), 3);
    // Each asked for its block's first packet (the fake numbers connections
    // as they come).
    std::vector<uint32_t> asked, starts;
    for (const auto& m : server.Messages())
        if (m.Command == 0x07)
            asked.push_back(m.StartPacket);
    for (const ZibDownRange& r : blocks)
        starts.push_back(r.Start == 0 ? 0xFFFFFFFFu : r.Start);
    // Connections reach the server in no fixed order, so both lists are sorted. The 0xFFFFFFFF of
    // the first block then stands last in both.
    std::sort(asked.begin(), asked.end());
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(asked, starts);
}

// The site entry already counts one connection of one allowed. The task's first connection still
// runs and does the whole download, while the other two get a log line but neither a thread nor a
// connection.
TEST_F(MmsSessionTest, AtTheSiteLimitTheExtraConnectionsAreOnlyLogged) {
    TSiteManagerInfo site;
    site.Host = "mms://127.0.0.1/";
    site.Stream.LimitFlag = 1;
    site.Stream.MaxConnections = 1;
    site.Stream.ConnectionCount = 1;
    g_SiteManagerInfo.Append(site);
    test::FakeMmsOptions options;
    options.Asf = AsfFile(1000);
    test::FakeMmsServer server(options);
    DescribeFile(server);
    const int32_t task = AddTask(Url(server.port()), 3);
    Start(task);
    ASSERT_TRUE(Pump([&] { return ConnState(task) == CONN_STATE_DONE; }));
    ASSERT_TRUE(test::RunToEnd());
    EXPECT_EQ(ThreadQuan(), 1);
    EXPECT_EQ(server.connections(), 1);
    for (int32_t conn : {2, 3}) {
        const auto log = CurrentLogLines(task, conn);
        EXPECT_EQ(CountContaining(log, "Reached max connections of this site"), 1);
    }
}

// Three connections are asked for, but a broadcast has no known length to divide, so one block and
// one thread remain.
TEST_F(MmsSessionTest, ABroadcastHasOneBlockOfItsConnection) {
    test::FakeMmsOptions options;
    options.Asf = AsfFile(30);
    options.Live = true;
    test::FakeMmsServer server(options);
    DescribeFile(server);
    // This has to follow DescribeFile, which set the count to 30. A count of 0 is accepted for a
    // broadcast, while for a recording it leads to a retry.
    stages_.PacketCount = 0;
    const int32_t task = AddTask(Url(server.port()), 3);
    Start(task);
    ASSERT_TRUE(test::RunToEnd());
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(CountContaining(log, "This is a Live Broadcast"), 1) << test::JoinedLog(log);
    EXPECT_EQ(t.LiveStream, 1);
    EXPECT_EQ(t.RangeCount, 1);
    EXPECT_EQ(t.ZibDownRanges[0].ZibNo, 1);
    // RangeIndex counts from 1, so 1 means ZibDownRanges[0].
    EXPECT_EQ(t.ZibDownLogs[0].RangeIndex, 1);
    EXPECT_EQ(ThreadQuan(), 1);
    EXPECT_EQ(stages_.PacketsOf(1).size(), 30u);
}

TEST_F(MmsSessionTest, ABlockConnectionStoppedInTheDataPhaseCommitsItsPackets) {
    test::FakeMmsOptions options;
    options.Asf = AsfFile(2000, 450);
    // The server falls silent after 250 packets, which keeps the connection in its data phase
    // until the stop comes.
    options.StallAfterPackets = 250;
    test::FakeMmsServer server(options);
    DescribeFile(server);
    const int32_t task = AddTask(Url(server.port()));
    DownTaskInfo& t = g_DownTaskInfo.At(task);
    // A block start works on a range that already exists, so the state a fresh run would have left
    // is set by hand: the file name, one range, and the range and log pointing at each other.
    t.FileName = "x.asf";
    t.RangeCount = 1;
    t.ZibDownRanges.resize(1);
    t.ZibDownRanges[0].Start = 1000;
    t.ZibDownRanges[0].End = 1999;
    t.ZibDownRanges[0].ZibNo = 1;
    t.ZibDownLogs[0].RangeIndex = 1;
    Start(task, START_MODE_BLOCK);
    ASSERT_TRUE(Pump([&] { return stages_.PacketsOf(1).size() == 250; }));
    WMStopTask(task);
    ASSERT_TRUE(test::RunToEnd());
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(CountContaining(log, "user canceled download, 1250 packets"), 1)
        << test::JoinedLog(log);
    // The start moves past the packets received, 1000 + 250 = 1250, so a later run can go on from
    // there. The log line names this same position, not the 250 received in this run.
    EXPECT_EQ(t.ZibDownRanges[0].Start, 1250u);
    EXPECT_EQ(t.RangeCount, 1);
    EXPECT_EQ(ThreadQuan(), 1);
    EXPECT_EQ(stages_.PacketsOf(1).front(), 1000u);
}

TEST_F(MmsSessionTest, AQuitOfTheConnectionEndsTheDataPhaseByItsState) {
    test::FakeMmsOptions options;
    options.Asf = AsfFile(100);
    options.StallAfterPackets = 20;
    test::FakeMmsServer server(options);
    DescribeFile(server);
    const int32_t task = AddTask(Url(server.port()));
    Start(task);
    ASSERT_TRUE(Pump([&] { return stages_.PacketsOf(1).size() == 20; }));
    // The state is set before the quit: the connection ends by the state it finds, here as done
    // although only 20 of 100 packets came. One connection at the server shows that it did not
    // retry.
    SetConnState(g_DownTaskInfo.At(task).ZibDownLogs[0], CONN_STATE_DONE);
    WMQuitConnection(task, 1);
    ASSERT_TRUE(test::RunToEnd());
    EXPECT_EQ(ConnState(task), CONN_STATE_DONE);
    EXPECT_EQ(server.connections(), 1);
}

// The server closes each connection after 150 packets, so 400 packets take three: 0 to 149, 150 to
// 299 and 300 to 399. The last stays under 150 and ends normally, which leaves two retry lines.
// The total of 400 shows that no packet is lost or taken twice.
TEST_F(MmsSessionTest, AConnectionLostInTheDataPhaseGoesOnFromWhereItWas) {
    test::FakeMmsOptions options;
    options.Asf = AsfFile(400);
    options.CloseAfterPackets = 150;
    test::FakeMmsServer server(options);
    DescribeFile(server);
    const int32_t task = AddTask(Url(server.port()));
    Start(task);
    ASSERT_TRUE(test::RunToEnd());
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(CountContaining(log, "error, wait 1 second, retry"), 2) << test::JoinedLog(log);
    std::vector<uint32_t> asked;
    for (const auto& m : server.Messages())
        if (m.Command == 0x07)
            asked.push_back(m.StartPacket);
    EXPECT_EQ(asked, (std::vector<uint32_t>{0xFFFFFFFFu, 150, 300}));
    EXPECT_EQ(stages_.PacketsOf(1).size(), 400u);
    EXPECT_EQ(ConnState(task), CONN_STATE_DONE);
}

// The server works normally, but the header stage reports no packets for a file that is not live.
// That counts as a failed attempt, so with two allowed the second ends in a network error.
TEST_F(MmsSessionTest, AHeaderWithoutPacketCountIsRetried) {
    LimitAttempts(2);
    test::FakeMmsOptions options;
    options.Asf = AsfFile(10);
    test::FakeMmsServer server(options);
    DescribeFile(server);
    stages_.PacketCount = 0;
    const int32_t task = AddTask(Url(server.port()));
    Start(task);
    ASSERT_TRUE(test::RunToEnd());
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(CountContaining(log, "the base info of object is unknown, cannot download, 1 second, "
                                   "retry"),
              1)
        << test::JoinedLog(log);
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(ConnState(task), CONN_STATE_NET_ERROR);
}

TEST_F(MmsSessionTest, ALiveRecordingShortOfItsLengthIsContinued) {
    TLiveBroadcaseInfo entry;
    entry.ID = 7;
    entry.Location = "mms://127.0.0.1/live";
    // The entry stops by recorded length, and the task is tied to it by its category: "!7" goes
    // with ID 7.
    entry.EnableScheStop = 1;
    entry.StopAfterLength = 1;
    entry.StopRecordLength = 3600;
    const int32_t index = g_LiveBroadcastInfo.Append(entry);
    test::FakeMmsOptions options;
    options.Asf = AsfFile(10);
    options.Live = true;
    test::FakeMmsServer server(options);
    DescribeFile(server);
    const int32_t task = AddTask(Url(server.port()));
    g_DownTaskInfo.At(task).Category = "!7";
    // This counts as short of the 3600 set above, which fits milliseconds against seconds: 1200 of
    // 3600 seconds. The same value is carried over to the entry as its recorded time.
    g_DownTaskInfo.At(task).RecvDuration = 1200000;
    Start(task);
    ASSERT_TRUE(test::RunToEnd());
    EXPECT_EQ(g_LiveBroadcastInfo.At(index).RecordedTime, 1200000);
    // The count must be checked fatally, because the lines below read task 2, which exists only if
    // the continuation was added.
    ASSERT_EQ(g_TaskQuan, 2) << test::JoinedLog(CurrentLogLines(task, 1));
    EXPECT_EQ(g_DownTaskInfo.At(2).Category, "!7");
    EXPECT_EQ(g_DownTaskInfo.At(2).Memo, "Continue \"x.asf\"");
}

TEST(StreamLocalPortTest, PortsRunUpAndWrap) {
    struct Case {
        int32_t start;
        int32_t counter;
        std::vector<int32_t> ports;
    };
    // Each call gives the counter plus one. With a start of 5000, 29999 is followed by 5000; with
    // a start of 30000, the ports run to 65535 before going back. The last row shows that a
    // counter below the start is not moved up to it: 29999 gives 30000, not 40000.
    const Case cases[] = {
        {5000, 5000, {5001, 5002}},
        {5000, 29998, {29999, 5000, 5001}},
        {30000, 65534, {65535, 30000, 30001}},
        {40000, 29999, {30000, 30001}},
    };
    for (const Case& c : cases) {
        MmsLocalPortStart = c.start;
        g_NextLocalPort = c.counter;
        for (int32_t port : c.ports)
            EXPECT_EQ(NextStreamLocalPort(), port) << c.start << " " << c.counter;
    }
    // This test has no fixture to clean up after it, so it puts the settings back itself.
    ResetSettings();
}

TEST_F(MmsSessionTest, ALocalPortInUseIsReported) {
    LimitAttempts(1);
    test::FakeMmsOptions options;
    options.Asf = AsfFile(4);
    test::FakeMmsServer server(options);
    // The streaming socket takes the counter plus one, so this is the port the connection will
    // try. It has to be held before the task starts.
    const int32_t port = g_NextLocalPort + 1;
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // Bound on all addresses, so the port is taken whichever local address the connection uses.
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::listen(holder, 1);
    const int32_t task = AddTask(Url(server.port()));
    Start(task);
    ASSERT_TRUE(test::RunToEnd());
    ::close(holder);
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(CountContaining(log, "Socket Error #10048, address in used"), 1)
        << test::JoinedLog(log);
    // The failure comes from binding the local port, before any connection is made to the server.
    EXPECT_EQ(server.connections(), 0);
}

// Adds the proxy settings to the session tests. UseProxy only fills the table; a task goes through
// it because RunThrough sets the task's own flag as well.
class MmsProxyTest : public MmsSessionTest {
protected:
    void UseProxy(int32_t type, uint16_t port, const std::string& user = "",
                  const std::string& password = "") {
        KVProxyInfo proxy;
        proxy.Name = "streaming";
        proxy.Type = type;
        proxy.Server = "127.0.0.1";
        proxy.Port = port;
        // The login is switched on by a user name alone; a password without a user is stored but
        // not enabled.
        proxy.Authorization = user.empty() ? 0 : 1;
        proxy.User = user;
        proxy.Password = password;
        g_ProxyInfo.Append(proxy);
        // The default is chosen by name and every entry here has the same one, so a test that uses
        // a second proxy empties the table first.
        g_DefaultMmsProxy = "streaming";
    }
    // Runs one task through the proxy settings made; its first log.
    std::vector<std::string> RunThrough(const std::string& url, int32_t& task) {
        task = AddTask(url);
        // Set between adding and starting the task, since the connection is made once the task
        // runs.
        g_DownTaskInfo.At(task).UseProxyServer = 1;
        Start(task);
        // EXPECT and not ASSERT, because a fatal check cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(test::RunToEnd());
        return CurrentLogLines(task, 1);
    }
};

TEST_F(MmsProxyTest, SocksProxiesCarryTheirLogins) {
    test::FakeMmsOptions options;
    options.Asf = AsfFile(10);
    test::FakeMmsServer server(options);
    DescribeFile(server);
    int32_t task = 0;
    {
        test::Socks4aPeer socks("alice");
        // SOCKS4 sends a user name but has no field for a password, so only the name can be
        // checked at the proxy.
        UseProxy(PROXY_TYPE_SOCKS4, socks.port(), "alice", "unused");
        const auto log = RunThrough(Url(server.port()), task);
        EXPECT_EQ(ConnState(task), CONN_STATE_DONE) << test::JoinedLog(log);
        EXPECT_EQ(socks.last_user(), "alice");
    }
    if (test::DantePeer::Available() && test::DantePeer::LoginAvailable()) {
        test::DantePeer dante(true);
        const test::PeerLogin& login = test::DantePeer::Login();
        ResetProxyTable();
        UseProxy(PROXY_TYPE_SOCKS5, dante.port(), login.user, login.password);
        const auto log = RunThrough(Url(server.port()), task);
        EXPECT_EQ(ConnState(task), CONN_STATE_DONE) << test::JoinedLog(log);
    }
    EXPECT_EQ(server.connections(), test::DantePeer::Available() ? 2 : 1);
}

TEST_F(MmsProxyTest, AnMmsProxyTakesTheConnectionForTheMediaHost) {
    test::FakeMmsOptions options;
    options.Asf = AsfFile(10);
    options.Port = 8000;
    // Held by pointer so that the server can be built inside the try block and still live to the
    // end of the test.
    std::unique_ptr<test::FakeMmsServer> server;
    try {
        server = std::make_unique<test::FakeMmsServer>(options);
    } catch (const std::exception&) {
        // The port is fixed, so another program may hold it. The test is then skipped and not
        // failed.
        GTEST_SKIP() << "port 8000 is in use";
    }
    DescribeFile(*server);
    UseProxy(PROXY_TYPE_MMS, 8000);
    int32_t task = 0;
    // Names under .invalid never resolve, so the download can succeed only if the connection goes
    // to the proxy's address. The log still names the media host, with port 8000 and not the 1755
    // of the URL.
    const auto log = RunThrough(Url(1755, "", "media.invalid"), task);
    EXPECT_EQ(CountContaining(log, "Start connecting host(media.invalid:8000)"), 1)
        << test::JoinedLog(log);
    EXPECT_EQ(server->connections(), 1);
    EXPECT_EQ(ConnState(task), CONN_STATE_DONE);
}

// The task asks for a proxy but none has been entered. The run notes this in its log and reaches
// the server directly, without failing.
TEST_F(MmsProxyTest, WithoutAUsableProxyTheConnectionGoesDirect) {
    test::FakeMmsOptions options;
    options.Asf = AsfFile(10);
    test::FakeMmsServer server(options);
    DescribeFile(server);
    int32_t task = 0;
    const auto log = RunThrough(Url(server.port()), task);
    EXPECT_EQ(CountContaining(log, "have not found usable proxy server"), 1)
        << test::JoinedLog(log);
    EXPECT_EQ(server.connections(), 1);
}

} // namespace
} // namespace kv
