// RealMedia connections of connection threads against the in-repo fake
// RealMedia server on loopback: the request sequence, logins, refusals,
// retries and stops, time blocks over several connections and the end of a
// pass.  The description and data steps are stand-ins
// (real_stand_in_stages.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "core/connection_log.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/proxy_records.h"
#include "core/proxy_table.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_queue_start.h"
#include "engine/tests/engine_test_env.h"
#include "streaming/rm/streaming_sessions.h"
#include "streaming/rm/tests/real_connection_test_env.h"
#include "streaming/rm/tests/real_stand_in_stages.h"
#include "streaming/wm/stream_socket.h"
#include "streaming/wm/tests/stand_in_stages.h"
#include "testsupport/debian_peers.h"
#include "testsupport/fake_real_server.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/net_util.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

int CountContaining(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

// A RealMedia file of one RealAudio 14.4 stream with packets at the given
// times.
std::string AudioFile(const std::vector<uint32_t>& times) {
    test::RmHeadSegmentSpec spec;
    spec.Streams.push_back(test::RmFixtureStream{});
    for (uint32_t t : times)
        spec.Packets.push_back({0, t, std::string(20, 'a'), 2});
    spec.Duration = times.empty() ? 0 : times.back() + 1;
    return test::BuildRmHeadSegment(spec).Bytes;
}

std::vector<uint32_t> Every(uint32_t step, uint32_t last) {
    std::vector<uint32_t> times;
    for (uint32_t t = 0; t <= last; t += step)
        times.push_back(t);
    return times;
}

class RealSessionTest : public test::RealConnectionTest {
protected:
    RealSessionTest() : RealConnectionTest(sessions_) {}

    std::string Serve(const std::vector<uint32_t>& times,
                      test::FakeRealServerOptions options = {}) {
        const std::string path = dir_.File("served.rm");
        dir_.Write("served.rm", AudioFile(times));
        server_ = std::make_unique<test::FakeRealServer>(path, options);
        return server_->Url();
    }

    static std::vector<std::string> Log(int32_t task, int32_t conn = 1) {
        return CurrentLogLines(task, conn);
    }

    std::vector<std::string> Methods() const {
        std::vector<std::string> methods;
        for (const std::string& r : server_->requests())
            methods.push_back(r.substr(0, r.find(' ')));
        return methods;
    }

    test::StandInStages mmsStages_;
    test::RealStandInStages stages_;
    StreamingSessions sessions_{mmsStages_, stages_};
    std::unique_ptr<test::FakeRealServer> server_;
};

TEST_F(RealSessionTest, RequestsGoInOrderWithRisingSequenceNumbersAndTheHeadIsFixed) {
    const std::string url = Serve(Every(500, 3000));
    const int32_t task = AddTask(url);
    Start(task);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Methods(),
              (std::vector<std::string>{"OPTIONS", "DESCRIBE", "SETUP", "SET_PARAMETER", "PLAY"}));
    const auto requests = server_->requests();
    for (size_t i = 0; i < requests.size(); ++i) {
        const std::string seq = std::to_string(i + 1);
        EXPECT_TRUE(requests[i].find("CSeq: " + seq + "\r\n") != std::string::npos ||
                    requests[i].find("Cseq: " + seq + "\r\n") != std::string::npos)
            << requests[i];
    }
    EXPECT_NE(requests[2].find("If-Match: 31527-1"), std::string::npos); // the OPTIONS session
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(GetConnState(t.ZibDownLogs[0]), CONN_STATE_DONE);
    EXPECT_EQ(stages_.FramesOf(1), 7);
    const auto log = Log(task);
    EXPECT_EQ(CountContaining(log, "Connect host ok(127.0.0.1:"), 1);
    EXPECT_EQ(CountContaining(log, "Start recieving data..."), 1);
    ASSERT_EQ(t.Stream().RtspLocalFiles.size(), 1u);
    EXPECT_EQ(t.Stream().RtspLocalFiles[0].End, 3000);
    // The head segment got its index and its packet-length file.
    const std::string head = test::ReadFileText(t.LocalFile + ".@@@1");
    EXPECT_NE(head.find("INDX"), std::string::npos);
    EXPECT_EQ(test::ReadFileText(t.LocalFile + ".ffi").size(), 4u);
}

// The add-task dialog presets the Windows-Media RTSP mark from the default
// for every URL; on an rtsp:// task it must not send the connection to the
// Windows-Media RTSP port.
TEST_F(RealSessionTest, ATaskWithTheWindowsMediaRtspMarkConnectsToItsOwnUrlsPort) {
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 1;
    SetWmRtspServerPortForTests(test::FreeLoopbackPort());
    const std::string url = Serve(Every(500, 1000));
    const int32_t task = AddTask(url);
    g_DownTaskInfo.At(task).MmsRTSPStream = 1;
    Start(task);
    const bool ended = RunToEnd();
    SetWmRtspServerPortForTests(0);
    ASSERT_TRUE(ended);
    EXPECT_EQ(CountContaining(Log(task), "Socket Error #10061"), 0);
    EXPECT_EQ(Methods(),
              (std::vector<std::string>{"OPTIONS", "DESCRIBE", "SETUP", "SET_PARAMETER", "PLAY"}));
    EXPECT_EQ(GetConnState(g_DownTaskInfo.At(task).ZibDownLogs[0]), CONN_STATE_DONE);
}

TEST_F(RealSessionTest, RefusedConnectionsAreRetriedUpToTheLimit) {
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 3;
    const uint16_t closed = test::FreeLoopbackPort();
    const int32_t task = AddTask("rtsp://127.0.0.1:" + std::to_string(closed) + "/x.rm");
    Start(task);
    ASSERT_TRUE(RunToEnd());
    const auto log = Log(task);
    EXPECT_EQ(CountContaining(log, "Socket Error #10061"), 3);
    EXPECT_EQ(CountContaining(log, "Connect host fail, 1 second, reconnect"), 2);
    EXPECT_EQ(
        CountContaining(log, "Connect host fail, Encountered maximum errors, Download stopped"), 1);
}

TEST_F(RealSessionTest, FailedOptionsWaitsWithItsOwnMessage) {
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 2;
    test::FakeRealServerOptions options;
    options.DropOptions = true;
    const int32_t task = AddTask(Serve(Every(500, 1000), options));
    Start(task);
    // A dropped OPTIONS leaves the step waiting: end each wait as the
    // watchdog does.
    ASSERT_TRUE(Pump([&] {
        if (auto thread = RunningThreadOf(task, 1);
            thread && thread->Stage() == STAGE_REAL_OPTIONS) {
            SetConnState(g_DownTaskInfo.At(task).ZibDownLogs[0], CONN_STATE_NET_ERROR);
            thread->WakeComponent(ThreadComponent::Stream);
        }
        return test::AllThreadsEnded();
    }));
    const auto log = Log(task);
    EXPECT_EQ(CountContaining(log, "Options command failed, wait 1 second, reconnect"), 1);
    EXPECT_EQ(CountContaining(log, "Encountered maximum errors"), 1);
}

TEST_F(RealSessionTest, ADescriptionWithoutRoomOnDiskGivesUpAtOnce) {
    stages_.DiskFull = true;
    const int32_t task = AddTask(Serve(Every(500, 1000)));
    Start(task);
    ASSERT_TRUE(RunToEnd());
    const auto log = Log(task);
    EXPECT_EQ(CountContaining(log, "Encountered maximum errors, Download stopped"), 1);
    EXPECT_EQ(CountContaining(log, "second, reconnect"), 0);
    EXPECT_EQ(server_->connections(), 1);
    EXPECT_EQ(g_DownTaskInfo.At(task).ZibDownLogs[0].RangeIndex, 0);
}

TEST_F(RealSessionTest, StopEndsTheRetryWait) {
    NoLimitRetryQuan = 0;
    RetryWaitTime = 60;
    g_RetryWaitUnitMs = 1000;
    const uint16_t closed = test::FreeLoopbackPort();
    const int32_t task = AddTask("rtsp://127.0.0.1:" + std::to_string(closed) + "/x.rm");
    Start(task);
    ASSERT_TRUE(Pump([&] {
        auto thread = RunningThreadOf(task, 1);
        return thread && thread->WaitingRetry == 1;
    }));
    auto thread = RunningThreadOf(task, 1);
    SetConnState(g_DownTaskInfo.At(task).ZibDownLogs[0], CONN_STATE_STOPPED);
    thread->RetryEvent.Set();
    ASSERT_TRUE(Pump([] { return test::AllThreadsEnded(); }, 10000));
    EXPECT_EQ(CountContaining(Log(task), "user canceled download"), 1);
}

TEST_F(RealSessionTest, UnauthorizedDescribeIsRepeatedInTheSameAttempt) {
    for (const char* kind : {"RN5", "Basic"}) {
        SCOPED_TRACE(kind);
        test::FakeRealServerOptions options;
        options.AuthKind = kind;
        const int32_t task = AddTask(Serve(Every(500, 1000), options));
        g_DownTaskInfo.At(task).Authentication = 1;
        g_DownTaskInfo.At(task).AuthName = "user";
        g_DownTaskInfo.At(task).AuthPassword = "pw";
        Start(task);
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(Methods(), (std::vector<std::string>{"OPTIONS", "DESCRIBE", "DESCRIBE", "SETUP",
                                                       "SET_PARAMETER", "PLAY"}));
        EXPECT_EQ(server_->connections(), 1);
        const std::string second = server_->requests()[2];
        EXPECT_NE(second.find(std::string("Authorization: ") + (kind[0] == 'R' ? "RN5" : "Basic")),
                  std::string::npos);
        server_.reset();
    }
}

TEST_F(RealSessionTest, EachPlannedBlockGetsAConnection) {
    const int32_t task = AddTask(Serve(Every(250, 30000)), 3);
    Start(task);
    ASSERT_TRUE(RunToEnd());
    EXPECT_GE(server_->connections(), 3);
    EXPECT_GT(stages_.FramesOf(2), 0);
    EXPECT_GT(stages_.FramesOf(3), 0);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.RangeCount, 3);
    // Each block connection asks for its block from five seconds before it.
    int fromBlock = 0;
    for (const std::string& r : server_->requests())
        if (r.rfind("PLAY ", 0) == 0 && r.find("Range: npt=0-") == std::string::npos)
            ++fromBlock;
    EXPECT_GE(fromBlock, 2);
}

TEST_F(RealSessionTest, AtTheSiteLimitTheExtraBlocksAreOnlyLogged) {
    TSiteManagerInfo site;
    site.Host = "rtsp://127.0.0.1/";
    site.Stream.LimitFlag = 1;
    site.Stream.MaxConnections = 1;
    site.Stream.ConnectionCount = 1;
    g_SiteManagerInfo.Append(site);
    const int32_t task = AddTask(Serve(Every(250, 3000)), 3);
    Start(task);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(ThreadQuan(), 1);
    // The one connection takes over the other blocks when its own is done.
    EXPECT_EQ(server_->connections(), 3);
    for (int32_t conn : {2, 3})
        EXPECT_EQ(CountContaining(Log(task, conn), "Reached max connections of this site"), 1);
}

TEST_F(RealSessionTest, ASegmentIsKeptOnlyWhenItHoldsMoreThanEightSeconds) {
    struct Case {
        uint32_t failAt;
        bool kept;
    };
    for (const Case& c : {Case{8000, false}, Case{8001, true}}) {
        SCOPED_TRACE(c.failAt);
        NoLimitRetryQuan = 1;
        MaxReConnQuan = 1;
        stages_.FailAfterMs = c.failAt;
        std::vector<uint32_t> times = Every(1000, 8000);
        times.push_back(8001);
        times.push_back(20000);
        const int32_t task = AddTask(Serve(times));
        Start(task);
        // The first pass fails in its data; stop the restarted pass.
        ASSERT_TRUE(Pump([&] {
            if (server_->connections() >= 2)
                if (auto thread = RunningThreadOf(task, 1)) {
                    SetConnState(g_DownTaskInfo.At(task).ZibDownLogs[0], CONN_STATE_STOPPED);
                    thread->WakeComponent(ThreadComponent::Stream);
                    thread->RetryEvent.Set();
                }
            return test::AllThreadsEnded();
        }));
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        ASSERT_GE(t.Stream().RtspLocalFiles.size(), 1u);
        EXPECT_EQ(t.Stream().RtspLocalFiles[0].Deleted, c.kept ? 0 : 1);
        if (c.kept) {
            EXPECT_EQ(t.Stream().RtspLocalFiles[0].Start, 0);
            EXPECT_EQ(t.Stream().RtspLocalFiles[0].End, 8001);
            EXPECT_EQ(t.ZibDownRanges[0].Start, 8002u);
        }
        stages_.FailAfterMs = 0;
        server_.reset();
    }
}

} // namespace
} // namespace kv

namespace kv {
namespace {

TEST_F(RealSessionTest, ALimitedLiveRecordingThatFailsEarlyIsContinued) {
    TLiveBroadcaseInfo entry;
    entry.Kind = LB_KIND_CHANNEL;
    entry.ID = 20;
    entry.ParentID = LB_ID_LIVE_BROADCAST;
    entry.Name = "channel";
    entry.EnableScheStop = 1;
    entry.StopAfterLength = 1;
    entry.StopRecordLength = 600;
    stages_.FailAfterMs = 200000;
    test::FakeRealServerOptions options;
    options.Live = true;
    const std::string url = Serve(Every(1000, 300000), options);
    entry.Location = url;
    const int32_t lb = g_LiveBroadcastInfo.Append(entry);
    const int32_t task = AddTask(url);
    g_DownTaskInfo.At(task).Category = "!20";
    Start(task);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(GetConnState(g_DownTaskInfo.At(task).ZibDownLogs[0]), CONN_STATE_STOPPED);
    EXPECT_EQ(g_LiveBroadcastInfo.At(lb).RecordedTime, 200000);
    ASSERT_EQ(g_TaskQuan, 2);
    const DownTaskInfo& next = g_DownTaskInfo.At(2);
    EXPECT_EQ(next.Memo, "Continue \"x.rm\"");
    EXPECT_EQ(next.RecordTimeLength, 600);
    EXPECT_EQ(next.Category, "!20");
    EXPECT_EQ(next.ContinueState, 1);
    EXPECT_EQ(server_->connections(), 1);
}

TEST_F(RealSessionTest, PingsAmongTheFramesAreAnsweredWithTheServersNumber) {
    test::FakeRealServerOptions options;
    options.PingEvery = 2;
    options.BehindShortPacket = true;
    const int32_t task = AddTask(Serve(Every(500, 2500), options));
    Start(task);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(stages_.FramesOf(1), 6);
    std::vector<std::string> pongs;
    for (const std::string& r : server_->requests())
        if (r.rfind("SET_PARAMETER * RTSP/1.0", 0) == 0)
            pongs.push_back(r);
    // The block ends at the sixth frame, before the third ping; the answer
    // to the second may still be on its way when the connection closes.
    ASSERT_GE(pongs.size(), 1u);
    ASSERT_LE(pongs.size(), 2u);
    EXPECT_EQ(pongs[0], "SET_PARAMETER * RTSP/1.0\r\nCseq: 102\r\nPing: Pong\r\n\r\n");
}

TEST_F(RealSessionTest, AnRtspProxyTakesTheConnectionForTheMediaHost) {
    Serve(Every(500, 1000));
    KVProxyInfo proxy;
    proxy.Name = "streaming";
    proxy.Type = PROXY_TYPE_RTSP;
    proxy.Server = "127.0.0.1";
    proxy.Port = server_->port();
    g_ProxyInfo.Append(proxy);
    g_DefaultRtspProxy = "streaming";
    g_DefaultMmsProxy = "streaming";
    const int32_t task = AddTask("rtsp://media.invalid:7070/x.rm");
    g_DownTaskInfo.At(task).UseProxyServer = 1;
    Start(task);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(GetConnState(g_DownTaskInfo.At(task).ZibDownLogs[0]), CONN_STATE_DONE);
    ASSERT_FALSE(server_->requests().empty());
    EXPECT_EQ(server_->requests()[0].rfind("OPTIONS rtsp://media.invalid:7070/x.rm RTSP/1.0", 0),
              0u);
    EXPECT_EQ(CountContaining(Log(task), "through proxy 127.0.0.1:" +
                                             std::to_string(server_->port()) + " download"),
              1);
}

// A SOCKS 5 proxy that asks for a login (dante-server with a system user,
// microsocks with its own) takes the connection at level 5 with the RFC 1929
// login; the log names the proxy it goes through and never its password.
TEST_F(RealSessionTest, Socks5WithALoginStaysAtLevelFiveAndIsLoggedWithoutItsPassword) {
    const test::PeerLogin microsocksLogin{"kvreal", "s3cret-Pw"};
    for (const std::string peer : {"dante", "microsocks"}) {
        SCOPED_TRACE(peer);
        std::unique_ptr<test::DantePeer> dante;
        std::unique_ptr<test::MicrosocksPeer> microsocks;
        test::PeerLogin login = microsocksLogin;
        uint16_t port = 0;
        if (peer == "dante") {
            if (!test::DantePeer::Available() || !test::DantePeer::LoginAvailable())
                continue;
            dante = std::make_unique<test::DantePeer>(true);
            login = test::DantePeer::Login();
            port = dante->port();
        } else {
            if (!test::MicrosocksPeer::Available())
                continue;
            microsocks = std::make_unique<test::MicrosocksPeer>(login);
            port = microsocks->port();
        }
        ResetProxyTable();
        KVProxyInfo proxy;
        proxy.Name = "streaming";
        proxy.Type = PROXY_TYPE_SOCKS5;
        proxy.Server = "127.0.0.1";
        proxy.Port = port;
        proxy.Authorization = 1;
        proxy.User = login.user;
        proxy.Password = login.password;
        g_ProxyInfo.Append(proxy);
        g_DefaultRtspProxy = "streaming";
        g_DefaultMmsProxy = "streaming";
        const int32_t task = AddTask(Serve(Every(500, 2000)));
        g_DownTaskInfo.At(task).UseProxyServer = 1;
        Start(task);
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(GetConnState(g_DownTaskInfo.At(task).ZibDownLogs[0]), CONN_STATE_DONE);
        EXPECT_EQ(server_->connections(), 1);
        const auto log = Log(task);
        EXPECT_EQ(CountContaining(log, "through proxy 127.0.0.1:" + std::to_string(port) +
                                           " download"),
                  1);
        EXPECT_EQ(CountContaining(log, login.password), 0);
    }
}

} // namespace
} // namespace kv
