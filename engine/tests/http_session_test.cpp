// The HTTP session run by real connection threads against local servers:
// segmented downloads into the partial file, proxies, take-over, resume
// checks, redirects, retries and downloads without a size.
#include "engine/http_session.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

#include "core/connection_log.h"
#include "core/data_file.h"
#include "core/live_broadcast_records.h"
#include "core/proxy_records.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_creation.h"
#include "core/task_data_saves.h"
#include "core/task_run_lock.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "engine/tests/engine_test_env.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/ui_queue.h"
#include "testsupport/debian_peers.h"
#include "testsupport/http_file_peer.h"
#include "testsupport/net_util.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/tcp_peer.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

constexpr int kPumpLimitMs = 120000;

// The real HTTP session; an FTP hand-over is only recorded.
class Sessions : public ConnectionSessions {
public:
    std::atomic<int> completions{0};
    std::atomic<int> ftpRuns{0};
    std::atomic<int> ftpKind{-1};
    std::atomic<int> icy{-1};

    void RunHttpSession(TVuskThread& t) override { kv::RunHttpSession(t); }
    void RunFtpSession(TVuskThread& t) override {
        ++ftpRuns;
        ftpKind = t.ProtocolKind;
        t.CountDown();
        if (t.LastConnection == 1)
            CloseTaskRun(t);
    }
    void CompleteHttpTask(TVuskThread& t) override {
        icy = LastHttpIcyResponse();
        ++completions;
        ConnectionSessions::CompleteHttpTask(t);
    }
};

std::string TestBytes(size_t size, uint64_t seed) {
    std::string out(size, '\0');
    uint64_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        out[i] = static_cast<char>(x >> 56);
    }
    return out;
}

std::string Sha256(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    plat::ReadFileBytes(path, bytes);
    return bytes;
}

test::HttpFilePeer::Options PeerOptions(std::string body, int64_t rate = 0,
                                        bool ignoreRange = false,
                                        test::HttpFilePeer::Override reply = {}) {
    test::HttpFilePeer::Options o;
    o.body = std::move(body);
    o.rate_limit = rate;
    o.ignore_range = ignoreRange;
    o.override_reply = std::move(reply);
    return o;
}

test::HttpFilePeer::Options Replies(test::HttpFilePeer::Override reply) {
    return PeerOptions("", 0, false, std::move(reply));
}

// Reads a request and answers it with body's length and its first `first`
// bytes; the rest is the caller's to send.
bool SendTheHeadAndFirstBytes(int fd, const std::string& body, size_t first) {
    test::ReadUntil(fd, "\r\n\r\n");
    const std::string head =
        "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return test::WriteAll(fd, head) && test::WriteAll(fd, body.data(), first);
}

int CountWith(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const auto& l : lines)
        n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
}

class HttpSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetEngineState();
        previous_ = SetConnectionSessions(&sessions_);
        g_DataFileName = dir_.File("tasks.kvt");
        RetryWaitTime = 1;
        g_RetryWaitUnitMs = 10;
    }

    void TearDown() override {
        EXPECT_TRUE(Pump([] { return test::AllThreadsEnded(); }));
        test::EndConnectionTest(previous_);
        g_AllocateInSteps = 0;
    }

    static bool Pump(const std::function<bool()>& done) {
        return plat::UiQueue::Instance().ProcessUntil(done, kPumpLimitMs);
    }

    int32_t AddTask(const std::string& url, int32_t connections) {
        DownTaskInfo t;
        t.Url = url;
        t.ZibsQuan = connections;
        t.ZibDownLogs.resize(static_cast<size_t>(connections));
        t.Category = "UNFINISH";
        t.DownToPath = dir_.path() + "/";
        return g_DownTaskInfo.Append(std::move(t));
    }

    // Starts the task's first connection as the queue does and waits until
    // every connection thread has ended.
    static void RunTask(int32_t task, int32_t mode = START_MODE_FRESH) {
        ASSERT_TRUE(test::StartFirstConnection(task, mode));
        ASSERT_TRUE(Pump([] { return test::AllThreadsEnded(); }));
    }

    static std::vector<std::string> Log(int32_t task, int32_t conn) {
        return CurrentLogLines(task, conn);
    }

    static void UseProxy(int32_t task, int32_t type, uint16_t port) {
        KVProxyInfo proxy;
        proxy.Name = "local";
        proxy.Type = type;
        proxy.Server = "127.0.0.1";
        proxy.Port = port;
        ASSERT_GT(g_ProxyInfo.Append(proxy), 0);
        g_ProxyQuan = g_ProxyInfo.Count();
        g_DefaultHttpProxy = "local";
        g_DownTaskInfo.At(task).UseProxyServer = 1;
    }

    // A partial file holding `body` where the blocks are not, and a task
    // resumed from it with those blocks left (freed, as a rebuild leaves
    // them).
    int32_t AddResumedTask(const std::string& url, const std::string& body,
                           std::vector<std::pair<uint32_t, uint32_t>> blocks) {
        const int32_t task = AddTask(url, 1);
        DownTaskInfo& t = g_DownTaskInfo.At(task);
        t.FileName = "r.bin";
        t.LocalFile = t.DownToPath + t.FileName;
        t.Size = static_cast<uint32_t>(body.size());
        t.CreatedFileSize = t.Size;
        std::string partial = body;
        uint32_t missing = 0;
        for (const auto& [s, e] : blocks) {
            std::fill(partial.begin() + s, partial.begin() + e + 1, '\0');
            missing += e - s + 1;
            ZibDownRange r;
            r.Start = s;
            r.End = e;
            r.Length = static_cast<int32_t>(e - s + 1);
            t.ZibDownRanges.push_back(r);
        }
        t.RangeCount = static_cast<int32_t>(blocks.size());
        t.RecvTotalBytes = t.Size - missing;
        EXPECT_TRUE(plat::WriteFileBytes(t.LocalFile + ".@@@", partial));
        return task;
    }

    test::TempDir dir_{"kvhttps"};
    test::RecordingWindowServices windows_;
    Sessions sessions_;
    ConnectionSessions* previous_ = nullptr;
};

TEST(HttpSessionHelpers, RefererAndAgent) {
    EXPECT_EQ(RefererFromUrl("http://h:81/a/b/c.zip"), "http://h/a/b");
    EXPECT_EQ(RefererFromUrl("http://h/"), "http://h");
    EXPECT_EQ(RefererFromUrl("http://h"), "http://h");
    EXPECT_EQ(HttpAgentFor(0, "NSPlayer/9.0", false), "NSPlayer/9.0");
    EXPECT_EQ(HttpAgentFor(1, "", false), "Kestrovane");
    EXPECT_EQ(HttpAgentFor(7, "", false), "Opera 3.6");
    EXPECT_EQ(HttpAgentFor(2, "", true), "RMA/1.0 (compatible; RealMedia)");
    EXPECT_EQ(HttpAgentFor(9, "", false), "");
}

// 50 MB from nginx over four connections, directly and through an HTTP
// proxy and a SOCKS 5 server: the partial file is the document.
// The window a connection offers follows what its block still lacks, unless
// the response may run on usefully past the block.
TEST(HttpSessionHelpers, ReceiveWindowClampFollowsTheRestOfTheBlock) {
    constexpr uint32_t kMiB = 1 << 20;
    struct Case {
        const char* name;
        uint64_t left;
        uint32_t created;   // bytes of the partial file allocated
        uint32_t nextStart; // the other block's Start
        int32_t nextDone;   // and its DoneAmount
        int32_t clamp;
    };
    const Case cases[] = {
        {"half a MiB left", kMiB / 2, 4 * kMiB, 2 * kMiB, 0, static_cast<int32_t>(kMiB / 2)},
        {"too much left to matter", kWindowClampFrom, 4 * kMiB, 2 * kMiB, 0, 0},
        {"below the floor", kWindowClampFloor - 1, 4 * kMiB, 2 * kMiB, 0, 0},
        {"file not yet allocated", kMiB / 2, 2 * kMiB, 2 * kMiB, 0, 0},
        {"unbegun block right after", kMiB / 2, 4 * kMiB, kMiB, 0, 0},
        {"begun block right after", kMiB / 2, 4 * kMiB, kMiB, 100, static_cast<int32_t>(kMiB / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownTaskInfo task;
        task.Size = 4 * kMiB;
        task.CreatedFileSize = c.created;
        task.RangeCount = 2;
        task.ZibDownRanges.resize(2);
        task.ZibDownRanges[0].Start = 0;
        task.ZibDownRanges[0].End = kMiB - 1;
        task.ZibDownRanges[1].Start = c.nextStart;
        task.ZibDownRanges[1].End = 4 * kMiB - 1;
        task.ZibDownRanges[1].DoneAmount = c.nextDone;
        EXPECT_EQ(ReceiveWindowClamp(task, task.Size, task.ZibDownRanges[0], c.left), c.clamp);
    }
}

TEST_F(HttpSessionTest, FourConnectionsFetchTheDocumentIntoThePartialFile) {
    if (!test::NginxPeer::Available())
        GTEST_SKIP() << "nginx is not installed";
    test::TempDir root{"kvroot"};
    const std::string body = TestBytes(50u << 20, 7);
    ASSERT_TRUE(plat::WriteFileBytes(root.File("big.bin"), body));
    test::NginxPeer::Options options;
    options.root = root.path();
    test::NginxPeer nginx(options);

    enum class Route { Direct, HttpProxy, Socks5 };
    for (Route route : {Route::Direct, Route::HttpProxy, Route::Socks5}) {
        SCOPED_TRACE(static_cast<int>(route));
        std::unique_ptr<test::TinyproxyPeer> tinyproxy;
        std::unique_ptr<test::DantePeer> dante;
        ResetProxyTable();
        const int32_t task = AddTask(nginx.Url("/big.bin"), 4);
        if (route == Route::HttpProxy) {
            if (!test::TinyproxyPeer::Available())
                continue;
            tinyproxy = std::make_unique<test::TinyproxyPeer>();
            UseProxy(task, PROXY_TYPE_HTTP, tinyproxy->port());
        } else if (route == Route::Socks5) {
            if (!test::DantePeer::Available())
                continue;
            dante = std::make_unique<test::DantePeer>();
            UseProxy(task, PROXY_TYPE_SOCKS5, dante->port());
        }
        const int before = sessions_.completions;
        RunTask(task);
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(t.Size, body.size());
        EXPECT_EQ(t.FinishRate, 100);
        EXPECT_EQ(sessions_.completions, before + 1);
        const std::string got = ReadFile(t.LocalFile + ".@@@");
        EXPECT_EQ(got.size(), body.size());
        EXPECT_TRUE(Sha256(got) == Sha256(body));
        for (int32_t c = 1; c <= 4; ++c) {
            const auto log = Log(task, c);
            // Each connection was started; one may have been taken over
            // before its response began.
            EXPECT_GE(CountWith(log, "Connect Download object: (127.0.0.1:"), 1)
                << "connection " << c;
            if (route != Route::Direct) {
                EXPECT_GE(CountWith(log, "Connecting proxy server(127.0.0.1:"), 1);
            }
        }
        if (tinyproxy) {
            EXPECT_NE(tinyproxy->Log().find("big.bin"), std::string::npos);
        }
        plat::DeleteFile(t.LocalFile + ".@@@");
    }
}

// The first request asks for the whole document from byte 0; the log shows
// the request without the login, and a redirect to another host gets no
// login at all, neither when the client follows it nor on the retry after
// that host failed once.
TEST_F(HttpSessionTest, RequestRangeLoggedLoginAndNoLoginForAnotherHost) {
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 3;
    const std::string body = TestBytes(3000, 3);
    test::HttpFilePeer target(PeerOptions(body, 0, false, [](int index, const std::string&) {
        return index == 0 ? std::string("HTTP/1.0 500 Server Error\r\nContent-Length: 0\r\n\r\n")
                          : std::string();
    }));
    test::HttpFilePeer first(Replies([&](int, const std::string&) {
        return "HTTP/1.0 302 Found\r\nLocation: http://localhost:" + std::to_string(target.port()) +
               "/dl/moved.bin\r\n\r\n";
    }));
    const int32_t task = AddTask(first.Url("/a.bin"), 1);
    DownTaskInfo& t = g_DownTaskInfo.At(task);
    t.Authentication = 1;
    t.AuthName = "user";
    t.AuthPassword = "secret";
    RunTask(task);

    ASSERT_EQ(first.requests().size(), 1u);
    const std::string sent = first.requests()[0];
    EXPECT_NE(sent.find("Range: bytes=0-\r\n"), std::string::npos);
    EXPECT_NE(sent.find("Authorization: Basic " + EncodeText(1, "user:secret")), std::string::npos);
    ASSERT_EQ(target.requests().size(), 2u);
    for (const std::string& r : target.requests())
        EXPECT_EQ(r.find("Authorization"), std::string::npos) << r;
    // The retry is a request of its own, with its range.
    EXPECT_NE(target.requests()[1].find("Range: bytes=0-\r\n"), std::string::npos);
    const auto log = Log(task, 1);
    EXPECT_EQ(CountWith(log, "Authorization: Basic ********"), 1);
    EXPECT_EQ(CountWith(log, EncodeText(1, "user:secret")), 0);
    EXPECT_EQ(t.FileName, "moved.bin");
    EXPECT_EQ(ReadFile(t.LocalFile + ".@@@"), body);
    EXPECT_EQ(sessions_.completions, 1);
}

// A zip entry: the requests start at the entry's first byte, and the
// partial file holds the entry's bytes from its offset 0, nothing after.
TEST_F(HttpSessionTest, ZipEntryFillsThePartialFileFromItsStart) {
    MinDataBlock = 1;
    const std::string body = TestBytes(20000, 31);
    // Slow enough that the first connection cannot fetch the whole entry
    // before the second one asks for its block.
    test::HttpFilePeer peer(PeerOptions(body, 5000));
    const int32_t task = AddTask(peer.Url("/z.zip"), 2);
    DownTaskInfo& t = g_DownTaskInfo.At(task);
    t.ZipEntryName = "e.bin";
    t.DownloadFrom = 101;
    t.DownloadTo = 5100;
    RunTask(task);
    ASSERT_GE(peer.requests().size(), 2u);
    EXPECT_NE(peer.requests()[0].find("Range: bytes=100-\r\n"), std::string::npos);
    EXPECT_EQ(t.Size, body.size());
    EXPECT_EQ(t.FinishRate, 100);
    EXPECT_EQ(sessions_.completions, 1);
    EXPECT_EQ(ReadFile(t.LocalFile + ".@@@"), body.substr(100, 5000));
}

// A partial file made in steps: the plan covers the first step, and the
// connections enlarge the file as their blocks reach its end.
TEST_F(HttpSessionTest, PartialFileGrowsInSteps) {
    g_AllocateInSteps = 1;
    MinCreateFileSizeUnit = 1;
    const std::string body = TestBytes(3 * 1024 * 1024 + 512 * 1024, 19);
    test::HttpFilePeer peer(PeerOptions(body));
    const int32_t task = AddTask(peer.Url("/g.bin"), 2);
    RunTask(task);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.CreatedFileSize, body.size());
    EXPECT_EQ(t.FinishRate, 100);
    EXPECT_EQ(sessions_.completions, 1);
    EXPECT_TRUE(Sha256(ReadFile(t.LocalFile + ".@@@")) == Sha256(body));
}

// A site at its connection limit: the connections planned beyond it are not
// started, each has the notice in its own log, and the others take their
// blocks over.
TEST_F(HttpSessionTest, SiteLimitLeavesPlannedConnectionsUnstarted) {
    const std::string body = TestBytes(2 * 1024 * 1024, 23);
    test::HttpFilePeer peer(PeerOptions(body));
    TSiteManagerInfo site;
    site.Host = "http://127.0.0.1";
    site.Http.LimitFlag = 1;
    site.Http.MaxConnections = 2;
    site.Http.ConnectionCount = 1; // the first connection, counted by the queue start
    ASSERT_GT(g_SiteManagerInfo.Append(site), 0);
    g_SiteManagerQuan = g_SiteManagerInfo.Count();
    const int32_t task = AddTask(peer.Url("/l.bin"), 4);
    RunTask(task);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(ReadFile(t.LocalFile + ".@@@"), body);
    EXPECT_EQ(sessions_.completions, 1);
    EXPECT_EQ(CountWith(Log(task, 2), "Reached max connections of this site"), 0);
    for (int32_t c : {3, 4}) {
        const auto log = Log(task, c);
        ASSERT_EQ(log.size(), 1u) << "connection " << c;
        EXPECT_EQ(CountWith(log, "Reached max connections of this site"), 1);
    }
    EXPECT_EQ(ThreadQuan(), 2);
}

// The agent and the streaming identification: a player agent sends its
// Pragma lines; a streaming request identifies itself as the player and
// keeps those lines out of the log.  A streaming server's ICY status line
// is noted for the completion, and its document without a size completes.
TEST_F(HttpSessionTest, AgentStreamingLinesAndIcyResponse) {
    struct Case {
        int32_t agentList;
        const char* userAgent;
        uint8_t rtsp;
        const char* statusLine;
        std::vector<const char*> sent;
        std::vector<const char*> notLogged;
        int icy;
    } cases[] = {
        {0,
         "NSPlayer/9.0",
         0,
         "HTTP/1.0 200 OK",
         {"User-Agent: NSPlayer/9.0\r\n",
          "Pragma: xClientGUID={3300AD50-2C39-46c0-AE0A-881BA7497004}", "stream-time=0"},
         {},
         0},
        {2,
         "",
         1,
         "ICY 200 OK",
         {"User-Agent: RMA/1.0 (compatible; RealMedia)\r\n", "Connection: Keep-Alive",
          "ClientID: WinNT_5.0_6.0.11.853_RealPlayer_RN10PD_en-US_686", "Icy-MetaData: 1"},
         {"Keep-Alive", "ClientID", "Icy-MetaData", "GUID:", "Bandwidth:", "RegionData",
          "SupportsMaximumASMBandwidth"},
         1},
    };
    const std::string body = TestBytes(5000, 29);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusLine);
        AgentList = c.agentList;
        UserDefineAgent = c.userAgent;
        const std::string reply = std::string(c.statusLine) + "\r\n\r\n" + body;
        test::HttpFilePeer peer(Replies([reply](int, const std::string&) { return reply; }));
        const int32_t task = AddTask(peer.Url("/radio"), 1);
        g_DownTaskInfo.At(task).RtspHttpStream = c.rtsp;
        const int before = sessions_.completions;
        RunTask(task);
        ASSERT_EQ(peer.requests().size(), 1u);
        const std::string sent = peer.requests()[0];
        for (const char* line : c.sent)
            EXPECT_NE(sent.find(line), std::string::npos) << line << "\n" << sent;
        const auto log = Log(task, 1);
        for (const char* part : c.notLogged)
            EXPECT_EQ(CountWith(log, part), 0) << part;
        EXPECT_EQ(CountWith(log, "GET /radio HTTP/1.0"), 1);
        EXPECT_EQ(sessions_.completions, before + 1);
        EXPECT_EQ(sessions_.icy, c.icy);
        EXPECT_EQ(ReadFile(g_DownTaskInfo.At(task).LocalFile + ".@@@"), body);
    }
}

// Lines of the first response: a cookie is kept and sent on the redirected
// request, a content-disposition names the file, a Content-Location is
// neither a redirect nor a size, a length that is no number fails the
// attempt, which is retried after the wait.
TEST_F(HttpSessionTest, ResponseHeaderLines) {
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 2;
    const std::string body = "0123456789";
    struct Case {
        std::string first;    // the reply to the first request
        const char* fileName; // expected local name
        size_t requests;
        const char* logged; // a line the log must show
    } cases[] = {
        {"HTTP/1.0 302 Found\r\nSet-Cookie: a=1; path=/\r\nLocation: /b.bin\r\n\r\n", "b.bin", 2,
         "Set-Cookie: a=1"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\ncontent-disposition: attachment; "
         "filename=\"x y.zip\"\r\n\r\n" +
             body,
         "x y.zip", 1, "Start recieving data..."},
        {"HTTP/1.0 200 OK\r\nContent-Location: http://127.0.0.1:1/c.bin\r\nContent-Length: "
         "10\r\n\r\n" +
             body,
         "c2.bin", 1, "Start recieving data..."},
        {"HTTP/1.0 200 OK\r\nContent-Length: 1O\r\n\r\n" + body, "c3.bin", 2, "retry"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.first);
        const std::string first = c.first;
        test::HttpFilePeer peer(PeerOptions(body, 0, false, [first](int index, const std::string&) {
            return index == 0 ? first : std::string();
        }));
        const int32_t task = AddTask(peer.Url("/c" + std::to_string(i) + ".bin"), 1);
        RunTask(task);
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(t.FileName, c.fileName);
        EXPECT_EQ(ReadFile(t.LocalFile + ".@@@"), body);
        ASSERT_EQ(peer.requests().size(), c.requests);
        EXPECT_GE(CountWith(Log(task, 1), c.logged), 1);
        if (c.requests == 2 && std::string(c.fileName) == "b.bin") {
            EXPECT_EQ(t.Cookie, "a=1");
            EXPECT_NE(peer.requests()[1].find("Cookie: a=1\r\n"), std::string::npos);
        }
    }
}

// A server that first sets a cookie and sends the client back to the same
// URL: the document that answers the followed redirect is taken, in the
// same attempt.
TEST_F(HttpSessionTest, RedirectBackToTheSameUrlTakesTheDocument) {
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 1;
    const std::string body = "0123456789";
    test::HttpFilePeer peer(PeerOptions(body, 0, false, [](int, const std::string& request) {
        return request.find("Cookie: s=1\r\n") == std::string::npos
                   ? std::string(
                         "HTTP/1.0 302 Found\r\nSet-Cookie: s=1\r\nLocation: /a.bin\r\n\r\n")
                   : std::string();
    }));
    const int32_t task = AddTask(peer.Url("/a.bin"), 1);
    RunTask(task);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(sessions_.completions, 1);
    EXPECT_EQ(t.FileName, "a.bin");
    EXPECT_EQ(t.RedirectUrl, "");
}

// A length below 0 is no size: the attempt fails as for a length that is no
// number, and no partial file is made of it.
TEST_F(HttpSessionTest, NegativeLengthFailsTheAttempt) {
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 2;
    const std::string body = "0123456789";
    test::HttpFilePeer peer(PeerOptions(body, 0, false, [&body](int index, const std::string&) {
        return index == 0 ? "HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n" + body : std::string();
    }));
    const int32_t task = AddTask(peer.Url("/n.bin"), 1);
    RunTask(task);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(peer.requests().size(), 2u);
    EXPECT_EQ(CountWith(Log(task, 1), "Error occured"), 1);
    EXPECT_EQ(t.Size, body.size());
    EXPECT_EQ(plat::FileSizeOf(t.LocalFile + ".@@@"), static_cast<int64_t>(body.size()));
    EXPECT_EQ(sessions_.completions, 1);
}

// A length past what a task can hold ends the task at once: the header
// line and the size are logged, and no second request follows.  The
// largest that fits is tried as usual (here the body never comes).
TEST_F(HttpSessionTest, LengthPastTheLargestTaskSizeIsRefusedAtOnce) {
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 3;
    g_AllocateInSteps = 1; // the accepted size needs no room on the disk
    struct Case {
        int64_t length;
        bool refused;
    };
    for (const Case c : {Case{2147483647, false}, Case{2147483648, true}, Case{3000000000, true},
                         Case{4294967295, true}}) {
        const std::string length = std::to_string(c.length);
        SCOPED_TRACE(length);
        test::HttpFilePeer peer(Replies([length](int, const std::string&) {
            return "HTTP/1.0 200 OK\r\nContent-Length: " + length + "\r\n\r\n";
        }));
        const int32_t task = AddTask(peer.Url("/big.iso"), 1);
        const int32_t errorsBefore = g_ErrorTaskQuan;
        RunTask(task);
        const auto log = Log(task, 1);
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(CountWith(log, "Content-Length: " + length), c.refused ? 1 : 3);
        EXPECT_EQ(CountWith(log, "file size " + length + " bytes is too large"), c.refused ? 1 : 0);
        EXPECT_EQ(peer.requests().size(), c.refused ? 1u : 3u);
        EXPECT_EQ(g_ErrorTaskQuan - errorsBefore, c.refused ? 1 : 0);
        if (c.refused) {
            EXPECT_EQ(t.TaskStatus, TASK_STATUS_ERROR);
            EXPECT_FALSE(plat::FileExists(t.LocalFile + ".@@@"));
        }
        plat::DeleteFile(t.LocalFile + ".@@@");
    }
}

// A task without a name takes the document's: what would name a folder in
// it is dropped, so the file stays in the task's folder.
TEST_F(HttpSessionTest, DocumentNameFromTheUrlNamesNoFolder) {
    const std::string body = "0123456789";
    test::HttpFilePeer peer(PeerOptions(body));
    const int32_t task = AddTask(peer.Url("/get/a\\b.bin"), 1);
    RunTask(task);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.FileName, "ab.bin");
    EXPECT_EQ(t.LocalFile, dir_.path() + "/ab.bin");
    EXPECT_EQ(ReadFile(dir_.File("ab.bin.@@@")), body);
}

// The size is the one of the response whose document starts: a length
// that came with a redirect or with a failed attempt's error page does not
// size a document that comes without one.
TEST_F(HttpSessionTest, LengthOfAnEarlierResponseSizesNoDocument) {
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 2;
    const std::string body = TestBytes(3000, 31);
    for (const char* first : {"HTTP/1.0 302 Found\r\nLocation: /b.bin\r\nContent-Length: 5\r\n\r\n",
                              "HTTP/1.0 500 Error\r\nContent-Length: 5\r\n\r\nerror"}) {
        SCOPED_TRACE(first);
        const std::string reply = first;
        test::HttpFilePeer peer(Replies([reply, &body](int index, const std::string&) {
            return index == 0 ? reply : "HTTP/1.0 200 OK\r\n\r\n" + body;
        }));
        const int before = sessions_.completions;
        const int32_t task = AddTask(peer.Url("/a.bin"), 1);
        RunTask(task);
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(t.CanResume, 0);
        EXPECT_EQ(t.Size, body.size());
        EXPECT_EQ(sessions_.completions, before + 1);
    }
}

// A stop while data flows writes what was received and logs the place.
TEST_F(HttpSessionTest, StopWritesTheBufferAndLogsThePosition) {
    const std::string body = TestBytes(400 * 1024, 17);
    RecieveBufSize = 1000; // nothing written before the stop
    std::atomic<int32_t> task{0};
    std::atomic<bool> stopped{false};
    test::TcpPeer peer([&](int fd) {
        if (!SendTheHeadAndFirstBytes(fd, body, 100 * 1024))
            return;
        // The rest only after the stop: the connection is gone by then.
        for (int i = 0; i < 500 && !stopped; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        test::WriteAll(fd, body.data() + 100 * 1024, body.size() - 100 * 1024);
    });
    task = AddTask("http://127.0.0.1:" + std::to_string(peer.port()) + "/s.bin", 1);
    ASSERT_TRUE(test::StartFirstConnection(task));
    ASSERT_TRUE(Pump([&] {
        if (!stopped && std::atomic_ref<uint32_t>(g_DownTaskInfo.At(task).RecvTotalBytes).load() >=
                            100 * 1024) {
            WMStopTask(task);
            stopped = true;
        }
        return stopped && test::AllThreadsEnded();
    }));
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(CountWith(Log(task, 1), "user canceled download, 102400 bytes downloaded"), 1);
    EXPECT_EQ(ReadFile(t.LocalFile + ".@@@").substr(0, 100 * 1024), body.substr(0, 100 * 1024));
    EXPECT_EQ(sessions_.completions, 0);
    ASSERT_GE(t.RangeCount, 1);
    EXPECT_EQ(t.ZibDownRanges[0].Start, 100u * 1024);
}

// Two connections, the second one served slowly: the first, once its block
// is full and the second is receiving, takes over the second half of the
// rest of the second one's block on a new request from inside it.
TEST_F(HttpSessionTest, FinishedConnectionTakesOverPartOfASlowerOne) {
    const std::string body = TestBytes(96 * 1024, 5);
    MinDataBlock = 4;
    std::mutex mu;
    std::vector<int64_t> starts;
    std::atomic<int32_t> task{0};
    // The second block has begun to arrive at its connection.
    auto secondReceiving = [&] {
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        std::shared_ptr<CoreCriticalSection> rangeLock;
        {
            CoreLockGuard guard(g_TaskLock);
            rangeLock = t.RangeLock;
        }
        if (!rangeLock)
            return false;
        CoreLockGuard guard(*rangeLock);
        return t.RangeCount >= 2 &&
               std::atomic_ref<const int32_t>(t.ZibDownRanges[1].DoneAmount).load() > 0;
    };
    test::TcpPeer peer([&](int fd) {
        const std::string request = test::ReadUntil(fd, "\r\n\r\n");
        int64_t first = 0, last = -1;
        if (!test::ParseRangeHeader(request, first, last))
            return;
        size_t index;
        {
            std::lock_guard<std::mutex> lock(mu);
            index = starts.size();
            starts.push_back(first);
        }
        const int64_t total = static_cast<int64_t>(body.size());
        const std::string head =
            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
            std::to_string(total - 1) + "/" + std::to_string(total) +
            "\r\nContent-Length: " + std::to_string(total - first) + "\r\n\r\n";
        if (!test::WriteAll(fd, head))
            return;
        int64_t pos = first;
        if (index == 0) {
            // One chunk starts the document (and the second connection);
            // the rest follows once the second block is arriving.
            if (!test::WriteAll(fd, body.data() + pos, 1024))
                return;
            pos += 1024;
            for (int i = 0; i < 500 && !secondReceiving(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const int64_t slice = index == 1 ? 2048 : total;
        while (pos < total) {
            const int64_t n = std::min(slice, total - pos);
            if (!test::WriteAll(fd, body.data() + pos, static_cast<size_t>(n)))
                return;
            pos += n;
            if (index == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    task = AddTask("http://127.0.0.1:" + std::to_string(peer.port()) + "/t.bin", 2);
    RunTask(task);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(ReadFile(t.LocalFile + ".@@@"), body);
    EXPECT_EQ(sessions_.completions, 1);
    EXPECT_GE(CountWith(Log(task, 1), "this thread is finished"), 1);
    std::lock_guard<std::mutex> lock(mu);
    ASSERT_GE(starts.size(), 3u);
    EXPECT_EQ(starts[0], 0);
    EXPECT_EQ(starts[1], 48 * 1024);
    // The taken-over range lies inside the second block.
    EXPECT_GT(starts[2], 48 * 1024);
    EXPECT_LT(starts[2], 96 * 1024);
}

// A resumed connection that finishes its block while a free block waits
// goes on with that block.
TEST_F(HttpSessionTest, ResumedConnectionContinuesWithAFreeBlock) {
    const std::string body = TestBytes(300000, 9);
    test::HttpFilePeer peer(PeerOptions(body));
    const int32_t task =
        AddResumedTask(peer.Url("/r.bin"), body, {{1000, 99999}, {200000, 299999}});
    RunTask(task, START_MODE_RESUME);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    const auto log = Log(task, 1);
    EXPECT_EQ(CountWith(log, "this thread is finished"), 2);
    EXPECT_EQ(CountWith(log, "continue download, from 200000 to 299999"), 1);
    ASSERT_EQ(peer.requests().size(), 2u);
    EXPECT_NE(peer.requests()[0].find("Range: bytes=1000-\r\n"), std::string::npos);
    EXPECT_NE(peer.requests()[1].find("Range: bytes=200000-\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile(t.LocalFile + ".@@@"), body);
    EXPECT_EQ(t.FinishRate, 100);
    EXPECT_EQ(sessions_.completions, 1);
}

// One chunk that fills the block and all of the block after it: the
// connection goes on past both, and the download completes on that one
// request.
TEST_F(HttpSessionTest, ChunkCoveringTheFollowingBlockFinishesBoth) {
    const std::string body = TestBytes(3000, 37);
    test::HttpFilePeer peer(PeerOptions(body));
    const int32_t task = AddResumedTask(peer.Url("/r.bin"), body, {{1000, 1999}, {2000, 2999}});
    RunTask(task, START_MODE_RESUME);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(ReadFile(t.LocalFile + ".@@@"), body);
    EXPECT_EQ(t.RecvTotalBytes, body.size());
    EXPECT_EQ(sessions_.completions, 1);
}

// A save that waits for the connections' buffers has each chunk written as
// it comes: what was received before the save is in the partial file and
// recorded by the block's Start, though the buffer's size was not reached.
TEST_F(HttpSessionTest, ASaveWaitingForTheBuffersHasTheReceivedBytesWritten) {
    const std::string body = TestBytes(400 * 1024, 23);
    RecieveBufSize = 1000; // nothing written before the save
    std::atomic<bool> saving{false};
    std::atomic<bool> done{false};
    test::TcpPeer peer([&](int fd) {
        if (!SendTheHeadAndFirstBytes(fd, body, 100 * 1024))
            return;
        for (int i = 0; i < 1000 && !saving && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The rest in pieces, while the save waits.
        for (size_t at = 100 * 1024; at < body.size() && !done; at += 4096) {
            if (!test::WriteAll(fd, body.data() + at, 4096))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const int32_t task = AddTask("http://127.0.0.1:" + std::to_string(peer.port()) + "/s.bin", 1);
    ASSERT_TRUE(test::StartFirstConnection(task));
    DownTaskInfo& t = g_DownTaskInfo.At(task);
    ASSERT_TRUE(
        Pump([&] { return std::atomic_ref<uint32_t>(t.RecvTotalBytes).load() >= 100 * 1024; }));
    const auto start = [&] {
        return UnderTaskRunLock(t, [&] { return t.ZibDownRanges.at(0).Start; });
    };
    EXPECT_EQ(start(), 0u);
    saving = true;
    SaveDataFileTimerTick();
    WaitForTaskChangeSaves();
    EXPECT_FALSE(WritesBeforeSaveWanted());
    EXPECT_GE(start(), 100u * 1024);
    EXPECT_EQ(ReadFile(t.LocalFile + ".@@@").substr(0, 100 * 1024), body.substr(0, 100 * 1024));
    done = true;
    WMStopTask(task);
}

// A resume that the server cannot serve ends the connection without a retry.
TEST_F(HttpSessionTest, ResumeRefusedWhenRangeIgnoredOrSizeChanged) {
    const std::string body = TestBytes(50000, 11);
    struct Case {
        bool ignoreRange;
        size_t servedSize;
        const char* text;
    } cases[] = {
        {true, body.size(), "the server cannot resume,the thread closed,the thread closed"},
        {false, body.size() + 10, "The downloaded object has changed, please download it again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::HttpFilePeer peer(PeerOptions(TestBytes(c.servedSize, 11), 0, c.ignoreRange));
        const int32_t task = AddResumedTask(peer.Url("/r.bin"), body, {{100, 49999}});
        const std::string before = ReadFile(g_DownTaskInfo.At(task).LocalFile + ".@@@");
        RunTask(task, START_MODE_RESUME);
        EXPECT_EQ(CountWith(Log(task, 1), c.text), 1);
        EXPECT_EQ(peer.requests().size(), 1u);
        EXPECT_EQ(sessions_.completions, 0);
        EXPECT_EQ(ReadFile(g_DownTaskInfo.At(task).LocalFile + ".@@@"), before);
    }
}

// A resumed task keeps the name of its partial file whatever name the
// server now gives (a redirect to another name, a content-disposition).
TEST_F(HttpSessionTest, ResumeKeepsTheNameOfItsPartialFile) {
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 2;
    const std::string body = TestBytes(50000, 37);
    const auto disposition = [&body](int, const std::string& request) {
        int64_t first = 0, last = 0;
        if (!test::ParseRangeHeader(request, first, last))
            return std::string();
        return "HTTP/1.0 206 Partial Content\r\nContent-Length: " +
               std::to_string(body.size() - first) + "\r\nContent-Range: bytes " +
               std::to_string(first) + "-" + std::to_string(body.size() - 1) + "/" +
               std::to_string(body.size()) +
               "\r\nContent-Disposition: attachment; filename=other.bin\r\n\r\n" +
               body.substr(static_cast<size_t>(first));
    };
    const auto redirect = [](int index, const std::string&) {
        return index == 0 ? std::string("HTTP/1.0 302 Found\r\nLocation: /m/other.bin\r\n\r\n")
                          : std::string();
    };
    for (const test::HttpFilePeer::Override& reply :
         {test::HttpFilePeer::Override(disposition), test::HttpFilePeer::Override(redirect)}) {
        test::HttpFilePeer peer(PeerOptions(body, 0, false, reply));
        const int before = sessions_.completions;
        const int32_t task = AddResumedTask(peer.Url("/r.bin"), body, {{100, 49999}});
        RunTask(task, START_MODE_RESUME);
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(t.FileName, "r.bin");
        EXPECT_TRUE(ReadFile(t.LocalFile + ".@@@") == body);
        EXPECT_EQ(sessions_.completions, before + 1);
    }
}

// A name from the server that the data file could not hold with the task's
// record is not taken: the task keeps its own.
TEST_F(HttpSessionTest, AServerNameTheDataFileCouldNotHoldIsNotTaken) {
    const std::string body = TestBytes(5000, 41);
    const std::string name = std::string(200, 'n') + ".bin";
    test::HttpFilePeer peer(Replies([&](int, const std::string&) {
        return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nContent-Disposition: attachment; filename=" + name + "\r\n\r\n" + body;
    }));
    const int32_t task = AddTask(peer.Url("/d.bin"), 1);
    DownTaskInfo& t = g_DownTaskInfo.At(task);
    t.FileName = "d.bin";
    t.LocalFile = t.DownToPath + t.FileName;
    test::FillRecordToTheLimit(t);
    RunTask(task);
    EXPECT_EQ(t.FileName, "d.bin");
    EXPECT_EQ(t.LocalFile, dir_.File("d.bin"));
    EXPECT_EQ(CountWith(Log(task, 1), TaskKeepsNameLine(dir_.File(name))), 1);
    std::string image;
    EXPECT_TRUE(BuildDataFileImage(&image, false));
}

// Data that cannot be written to the partial file (here past the process's
// file size limit) does not count as received, however often it is fetched.
TEST_F(HttpSessionTest, UnwrittenDataDoesNotCountAsReceived) {
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 2;
    RecieveBufSize = 1;
    const std::string body = TestBytes(50000, 41);
    test::HttpFilePeer peer(PeerOptions(body));
    const int32_t task = AddResumedTask(peer.Url("/r.bin"), body, {{100, 49999}});
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 20000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    RunTask(task, START_MODE_RESUME);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, oldHandler);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    uint64_t missing = 0;
    for (int32_t b = 0; b < t.RangeCount; ++b)
        missing += t.ZibDownRanges[static_cast<size_t>(b)].Start >
                           t.ZibDownRanges[static_cast<size_t>(b)].End
                       ? 0
                       : t.ZibDownRanges[static_cast<size_t>(b)].End -
                             t.ZibDownRanges[static_cast<size_t>(b)].Start + 1;
    EXPECT_GT(missing, 0u);
    EXPECT_EQ(uint64_t{t.RecvTotalBytes}, body.size() - missing);
    EXPECT_EQ(sessions_.completions, 0);
}

// A resume whose first block has nothing written yet asks for the range
// from byte 0, and the whole file is the right answer to it.
TEST_F(HttpSessionTest, ResumeFromTheFirstByteTakesTheWholeDocument) {
    const std::string body = TestBytes(50000, 13);
    test::HttpFilePeer peer(PeerOptions(body));
    const int32_t task = AddResumedTask(peer.Url("/r.bin"), body, {{0, 24999}, {25000, 49999}});
    RunTask(task, START_MODE_RESUME);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(CountWith(Log(task, 1), "the server cannot resume"), 0);
    EXPECT_NE(peer.requests()[0].find("Range: bytes=0-\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile(t.LocalFile + ".@@@"), body);
    EXPECT_EQ(sessions_.completions, 1);
}

// A record whose partial file is larger than the document has no range left
// to ask for: the connection fails once instead of asking again and again.
TEST_F(HttpSessionTest, PartialFileLargerThanTheDocumentFailsTheResume) {
    const std::string body = TestBytes(5000, 17);
    test::HttpFilePeer peer(PeerOptions(body));
    const int32_t task = AddResumedTask(peer.Url("/r.bin"), body, {});
    DownTaskInfo& t = g_DownTaskInfo.At(task);
    t.CreatedFileSize = t.Size + 1000;
    t.RecvTotalBytes = 0;
    RunTask(task, START_MODE_RESUME);
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_EQ(sessions_.completions, 0);
}

// A redirect to ftp:// hands the task to a new FTP connection 1.
TEST_F(HttpSessionTest, RedirectToFtpHandsTheTaskOver) {
    test::HttpFilePeer peer(Replies([](int, const std::string&) {
        return std::string("HTTP/1.0 302 Found\r\nLocation: ftp://127.0.0.1:1/pub/x.zip"
                           "\r\nContent-Length: 0\r\n\r\n");
    }));
    const int32_t task = AddTask(peer.Url("/a.bin"), 1);
    RunTask(task);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.RedirectUrl, "ftp://127.0.0.1:1/pub/x.zip");
    EXPECT_EQ(t.FileName, "x.zip");
    EXPECT_EQ(sessions_.ftpRuns, 1);
    EXPECT_EQ(sessions_.ftpKind, URL_PROTO_FTP);
    EXPECT_EQ(peer.requests().size(), 1u);
}

// With the retry limit on, a server that always fails gets exactly the
// limit's number of attempts, each followed by the wait, whether it answers
// with an error or with nothing to download.
TEST_F(HttpSessionTest, RetryLimitGivesExactlyThatManyAttemptsEachWaited) {
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 3;
    for (const char* reply : {"HTTP/1.0 500 Server Error\r\nContent-Length: 0\r\n\r\n",
                              "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n"}) {
        SCOPED_TRACE(reply);
        const std::string text = reply;
        test::HttpFilePeer peer(Replies([text](int, const std::string&) { return text; }));
        const int32_t task = AddTask(peer.Url("/a.bin"), 1);
        RunTask(task);
        EXPECT_EQ(peer.requests().size(), 3u);
        const std::string wait = Text(TextId::g_String1_20);
        EXPECT_EQ(CountWith(Log(task, 1), wait), 3);
        EXPECT_EQ(sessions_.completions, 0);
    }
}

// A redirect loop ends at the cap, with no further attempts.
TEST_F(HttpSessionTest, RedirectLoopEndsAtTheCap) {
    test::HttpFilePeer peer(Replies([](int index, const std::string&) {
        return "HTTP/1.0 302 Found\r\nLocation: /loop" + std::to_string(index % 2) + "\r\n\r\n";
    }));
    const int32_t task = AddTask(peer.Url("/a.bin"), 1);
    RunTask(task);
    EXPECT_EQ(peer.requests().size(), static_cast<size_t>(THttpCli::kMaxRedirects + 1));
    EXPECT_EQ(g_DownTaskInfo.At(task).ZibDownLogs[0].ZibDownOK, CONN_STATE_STOPPED);
    EXPECT_EQ(sessions_.completions, 0);
}

// A document without a size streams into the partial file; only a clean
// end completes it.
TEST_F(HttpSessionTest, UnsizedDownloadCompletesOnlyOnACleanEnd) {
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 1;
    const std::string body = TestBytes(20000, 13);
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        test::TcpPeer peer([&](int fd) {
            test::ReadUntil(fd, "\r\n\r\n");
            test::WriteAll(fd,
                           "HTTP/1.0 200 OK\r\n\r\n" + body.substr(0, reset ? 5000 : body.size()));
            if (reset) {
                linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
        });
        const int before = sessions_.completions;
        const int32_t task =
            AddTask("http://127.0.0.1:" + std::to_string(peer.port()) + "/u.bin", 2);
        RunTask(task);
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(t.CanResume, 0);
        EXPECT_EQ(CountWith(Log(task, 1), "the server cannot resume,the thread closed"), 1);
        EXPECT_TRUE(Log(task, 2).empty()); // no further connection
        if (!reset) {
            EXPECT_EQ(t.Size, body.size());
            EXPECT_EQ(sessions_.completions, before + 1);
            EXPECT_EQ(ReadFile(t.LocalFile + ".@@@"), body);
        } else {
            EXPECT_EQ(sessions_.completions, before);
            EXPECT_NE(t.FinishRate, 100);
        }
    }
}

// A recording without a size ends with what it recorded, however its stream
// ends: at its scheduled end, and when the connection breaks.
TEST_F(HttpSessionTest, RecordingEndsWithWhatItRecorded) {
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 1;
    const std::string body = TestBytes(20000, 29);
    for (bool scheduled : {true, false}) {
        SCOPED_TRACE(scheduled);
        TLiveBroadcaseInfo entry;
        entry.Kind = LB_KIND_CHANNEL;
        entry.ID = scheduled ? 901 : 902;
        entry.ParentID = LB_ID_LIVE_BROADCAST;
        entry.ScheduleKind = scheduled ? SCHEDULE_KIND_ONCE : SCHEDULE_KIND_NONE;
        entry.EndTime = "00:00:00"; // passed at any time of day
        g_LiveBroadcastInfo.Append(entry);
        test::TcpPeer peer([&](int fd) {
            test::ReadUntil(fd, "\r\n\r\n");
            test::WriteAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + body);
            if (scheduled) {
                test::ReadAll(fd, std::chrono::seconds(10)); // open until the client ends
            } else {
                linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
        });
        const int before = sessions_.completions;
        const int32_t task =
            AddTask("http://127.0.0.1:" + std::to_string(peer.port()) + "/live.mp3", 1);
        g_DownTaskInfo.At(task).Category = "!" + std::to_string(entry.ID);
        RunTask(task);
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(sessions_.completions, before + 1);
        EXPECT_GT(t.Size, 0u);
        EXPECT_EQ(CountWith(Log(task, 1), ", Record Data Size: "), scheduled ? 1 : 0);
        EXPECT_EQ(CountWith(Log(task, 1), Text(TextId::g_String1_20)), 0); // no retry
    }
    ResetLiveBroadcastTable();
}

} // namespace
} // namespace kv
