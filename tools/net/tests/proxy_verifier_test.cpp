// The proxy verifier against real proxies and small peers on 127.0.0.1:
// verdicts of each kind of test, the log, the pool and the stops.
#include "tools/net/proxy_verifier.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/core_lock.h"
#include "core/proxy_records.h"
#include "core/proxy_verifier_stop.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/socket_errors.h"
#include "platform/wsocket.h"
#include "testsupport/debian_peers.h"
#include "testsupport/net_util.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/tcp_peer.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::DantePeer;
using test::MicrosocksPeer;
using test::NginxPeer;
using test::PeerLogin;
using test::SquidPeer;
using test::TinyproxyPeer;

// Kept small because tests against silent peers wait it out in full.
constexpr int32_t kShortTimeout = 3; // seconds for silent peers

// Fixture for the verifier pool, whose table, queue, settings and threads are all global. A test
// adds entries, queues them and starts the pool, mostly through Verify(), then reads verdicts from
// the table and log lines from services_, which records the calls made to the window.
class ProxyVerifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pool ends before the table is reset, since its threads read and write the entries.
        // TearDown keeps the same order.
        StopProxyVerifierPool();
        ResetProxyTable();
        SimuVerifyProxyConnections = 5;
        // Saved here and put back in TearDown, as several tests raise the timeout to 60 seconds.
        savedConnectTimeout_ = ConnectTimeout;
        ConnectTimeout = kShortTimeout;
        g_ProxyFtpVerifyTimeout = kShortTimeout;
        HTTPProxyVerifyURL = "";
        SOCKSProxyVerifyURL = "";
    }
    void TearDown() override {
        StopProxyVerifierPool();
        ConnectTimeout = savedConnectTimeout_;
        g_ProxyFtpVerifyTimeout = 60;
        HTTPProxyVerifyURL = "";
        SOCKSProxyVerifyURL = "";
        // One test installs a resolver of its own, which must not reach the tests after it.
        plat::SetResolver(nullptr);
        ResetProxyTable();
    }

    static int32_t Add(const std::string& name, int32_t type, uint16_t port,
                       const PeerLogin& login = {}, const std::string& server = "127.0.0.1") {
        // Authorization follows from the user name alone: a login of {"wanted", ""} still switches
        // it on, with an empty password. The returned entry number is what the other helpers take.
        KVProxyInfo p;
        p.Name = name;
        p.Type = type;
        p.Server = server;
        p.Port = port;
        p.Authorization = login.user.empty() ? 0 : 1;
        p.User = login.user;
        p.Password = login.password;
        return g_ProxyInfo.Append(p);
    }
    static int32_t StateOf(int32_t entry) {
        // Verifier threads change State while a test looks on, so it is read under their lock.
        std::lock_guard lock(g_ProxyVerifyLock);
        return g_ProxyInfo.At(entry).State;
    }
    // Queues the entries, starts the pool and waits until it has ended.
    static void Verify(const std::vector<int32_t>& entries) {
        // Everything is queued before the start, so the first verifiers already find the whole
        // list and take it in this order.
        for (int32_t e : entries)
            QueueProxyVerification(e);
        StartProxyVerifiers();
        WaitForPool();
    }
    // Polls the number of running verifiers until it is 0. On a timeout it returns false and
    // leaves the pool running; TearDown then stops it.
    static bool WaitForPool(std::chrono::milliseconds limit = 60s) {
        const auto end = Clock::now() + limit;
        for (;;) {
            {
                // Held for the check only. Verifiers need the same lock to make progress, so it
                // must be free during the sleep and before the pool is joined.
                std::lock_guard lock(g_ProxyVerifyLock);
                if (g_ProxyVerifierQuan == 0)
                    break;
            }
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        StopProxyVerifierPool(); // joins the ended threads
        return true;
    }
    // The logged texts (the time stamp and its four blanks taken off).
    std::vector<std::string> LogTexts() const {
        std::vector<std::string> texts;
        for (const std::string& call : services_.CallsStartingWith("AddProxyLog ")) {
            // "AddProxyLog " is 12 characters long, and so is the stamp with its blanks.
            // "AddProxyLog 23:59:58    1. Get Proxy: rtsp" thus becomes "1. Get Proxy: rtsp". A
            // line with nothing after the stamp is kept as an empty text.
            const std::string line = call.substr(12);
            texts.push_back(line.size() > 12 ? line.substr(12) : std::string());
        }
        return texts;
    }
    // Compares whole texts, so a line that merely contains the wanted words does not count.
    bool Logged(const std::string& text) const {
        for (const std::string& t : LogTexts())
            if (t == text)
                return true;
        return false;
    }
    static std::string Fetchable(const NginxPeer& nginx) {
        return "127.0.0.1:" + std::to_string(nginx.port());
    }

    test::RecordingWindowServices services_;

private:
    int32_t savedConnectTimeout_ = 60;
};

// One table of entries, verified in one run of the pool.
struct Expected {
    // The entry number that Add returned.
    int32_t entry;
    // CheckVerdicts also derives the expected VerifyResult from this state.
    int32_t state;
};

// Checks entries whose test has run to a verdict. Any state but VERIFIED is paired with a failed
// result and a stamp is required, so entries that were never tested or were deleted need checks of
// their own.
void CheckVerdicts(const std::vector<Expected>& expected) {
    // Matches a full stamp such as 2024/02/29 23:59:58. An empty one, as an untested entry has,
    // does not match.
    const std::regex stamp(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})");
    std::lock_guard lock(g_ProxyVerifyLock);
    for (const Expected& e : expected) {
        const KVProxyInfo& p = g_ProxyInfo.At(e.entry);
        SCOPED_TRACE(p.Name);
        EXPECT_EQ(p.State, e.state);
        EXPECT_EQ(p.VerifyResult,
                  e.state == PROXY_STATE_VERIFIED ? VERIFY_RESULT_OK : VERIFY_RESULT_FAILED);
        EXPECT_TRUE(std::regex_match(p.LastVerifyTime, stamp)) << p.LastVerifyTime;
        // Zero means that no verifier holds the entry any longer.
        EXPECT_EQ(p.VerifierNo, 0);
    }
}

// Runs accepted, refused and wrongly authorized SOCKS logins together in one pool, so that a
// failing entry is also shown not to disturb its neighbours.
TEST_F(ProxyVerifierTest, SocksProxiesPassWhenTheyConnectAndFailOtherwise) {
    if (!DantePeer::Available() || !MicrosocksPeer::Available() || !NginxPeer::Available())
        GTEST_SKIP() << "dante, microsocks or nginx missing";
    test::TempDir root("kvverifyroot");
    NginxPeer::Options options;
    options.root = root.path();
    NginxPeer nginx(options);
    // The target that the proxies are asked to connect to. The served directory stays empty,
    // because the verdict hangs on the connection and not on a page.
    SOCKSProxyVerifyURL = "http://" + Fetchable(nginx) + "/";
    DantePeer dante;
    const PeerLogin login{"kvuser", "kvpass"};
    MicrosocksPeer microsocks;
    MicrosocksPeer microsocksLogin(login);
    // Accepts the user "wanted". The two socks4 entries differ only in that name, so it alone
    // decides between pass and failure.
    test::Socks4aPeer socks4User("wanted");
    // Nobody listens on this port, which produces the refused connection looked for in the log
    // below.
    const uint16_t refused = test::FreeLoopbackPort();

    // A braced list is evaluated from left to right, so the entries are numbered in the order
    // written here.
    std::vector<Expected> expected = {
        {Add("dante4", PROXY_TYPE_SOCKS4, dante.port()), PROXY_STATE_VERIFIED},
        {Add("dante5", PROXY_TYPE_SOCKS5, dante.port()), PROXY_STATE_VERIFIED},
        {Add("micro", PROXY_TYPE_SOCKS5, microsocks.port()), PROXY_STATE_VERIFIED},
        {Add("micro-login", PROXY_TYPE_SOCKS5, microsocksLogin.port(), login),
         PROXY_STATE_VERIFIED},
        {Add("micro-wrong", PROXY_TYPE_SOCKS5, microsocksLogin.port(), {"kvuser", "nope"}),
         PROXY_STATE_FAILED},
        {Add("socks4-user", PROXY_TYPE_SOCKS4, socks4User.port(), {"wanted", ""}),
         PROXY_STATE_VERIFIED},
        {Add("socks4-other", PROXY_TYPE_SOCKS4, socks4User.port(), {"other", ""}),
         PROXY_STATE_FAILED},
        {Add("refused", PROXY_TYPE_SOCKS5, refused), PROXY_STATE_FAILED},
    };
    // Declared outside the condition so that the peer is still running when Verify connects to it.
    std::unique_ptr<DantePeer> danteLogin;
    if (DantePeer::LoginAvailable()) {
        danteLogin = std::make_unique<DantePeer>(true);
        expected.push_back(
            {Add("dante-login", PROXY_TYPE_SOCKS5, danteLogin->port(), DantePeer::Login()),
             PROXY_STATE_VERIFIED});
        expected.push_back({Add("dante-wrong", PROXY_TYPE_SOCKS5, danteLogin->port(),
                                {DantePeer::Login().user, "wrong"}),
                            PROXY_STATE_FAILED});
    }
    std::vector<int32_t> entries;
    for (const Expected& e : expected)
        entries.push_back(e.entry);
    Verify(entries);
    CheckVerdicts(expected);
    // 10061 is the Winsock number for a refused connection; the log uses Winsock numbers on this
    // platform too.
    EXPECT_TRUE(Logged("Socket Error #10061, " + Text(TextId::g_String1_87)));
    EXPECT_TRUE(
        Logged(Text(TextId::g_String1_59) + "(127.0.0.1:" + std::to_string(dante.port()) + ")"));
    EXPECT_TRUE(Logged(Text(TextId::g_String1_60)));
    EXPECT_TRUE(Logged(Text(TextId::g_String1_61)));
}

// The verdict comes from the status line the proxy sends back, whether the proxy itself wrote it,
// as with 407, or passed on the page's, as with 302 and 404.
TEST_F(ProxyVerifierTest, HttpProxiesPassBelowStatus400) {
    if (!TinyproxyPeer::Available() || !NginxPeer::Available())
        GTEST_SKIP() << "tinyproxy or nginx missing";
    test::TempDir root("kvverifyroot");
    root.Write("index.html", "hello");
    NginxPeer::Options options;
    options.root = root.path();
    // Gives a status between 200 and 400 that is no plain success, for the redirect check at the
    // end.
    options.extra_server = "location = /moved { return 302 /index.html; }\n";
    NginxPeer nginx(options);
    TinyproxyPeer tinyproxy;
    // The entry for this proxy carries no login, so the answer is 407 and the test fails.
    TinyproxyPeer tinyproxyLogin({"kvuser", "kvpass"});
    std::unique_ptr<SquidPeer> squid, squidDenying;
    if (SquidPeer::Available()) {
        squid = std::make_unique<SquidPeer>();
        // The variant that denies requests, so its entry must fail although it can be reached.
        squidDenying = std::make_unique<SquidPeer>(true);
    }

    HTTPProxyVerifyURL = nginx.Url("/index.html");
    std::vector<Expected> expected = {
        {Add("tiny", PROXY_TYPE_HTTP, tinyproxy.port()), PROXY_STATE_VERIFIED},
        {Add("tiny-407", PROXY_TYPE_HTTP, tinyproxyLogin.port()), PROXY_STATE_FAILED},
    };
    if (squid) {
        expected.push_back({Add("squid", PROXY_TYPE_HTTP, squid->port()), PROXY_STATE_VERIFIED});
        expected.push_back(
            {Add("squid-deny", PROXY_TYPE_HTTP, squidDenying->port()), PROXY_STATE_FAILED});
    }
    std::vector<int32_t> entries;
    for (const Expected& e : expected)
        entries.push_back(e.entry);
    Verify(entries);
    CheckVerdicts(expected);
    // Shows that the page was really asked for through the proxy; a verdict alone would not tell.
    EXPECT_NE(tinyproxy.Log().find("index.html"), std::string::npos);

    // The remaining checks need squid. Leaving here keeps the results so far, where a skip would
    // mark the whole test as skipped.
    if (!squid)
        return;
    EXPECT_NE(squid->AccessLog().find("/index.html"), std::string::npos);
    // The page's own status through the proxy: a redirect passes, a
    // missing page fails.
    const int32_t viaSquid = Add("via-squid", PROXY_TYPE_HTTP, squid->port());
    // The URL may change here because Verify has waited for the pool to end. The same entry is
    // tested twice, which also shows that a finished entry can be queued again and that a later
    // failure replaces its pass.
    HTTPProxyVerifyURL = nginx.Url("/moved");
    Verify({viaSquid});
    CheckVerdicts({{viaSquid, PROXY_STATE_VERIFIED}});
    HTTPProxyVerifyURL = nginx.Url("/missing.html");
    Verify({viaSquid});
    CheckVerdicts({{viaSquid, PROXY_STATE_FAILED}});
}

TEST_F(ProxyVerifierTest, EmptyTargetFetchesTheConstantHost) {
    // Answers 200 and keeps the request it was sent, so the exact request text can be examined.
    test::CapturePeer capture("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    const int32_t entry = Add("capture", PROXY_TYPE_HTTP, capture.port());
    Verify({entry});
    CheckVerdicts({{entry, PROXY_STATE_VERIFIED}});
    const std::vector<std::string> requests = capture.requests();
    // One verification sends one request. The assertion also guards the access to requests[0].
    ASSERT_EQ(requests.size(), 1u);
    // The setting's place is taken by the host's name alone.
    EXPECT_EQ(requests[0].rfind(std::string("GET http://") + kProxyVerifyHost + " HTTP/1.0\r\n", 0),
              0u)
        << requests[0];
    EXPECT_NE(requests[0].find(std::string("\r\nHost: ") + kProxyVerifyHost + "\r\n"),
              std::string::npos);
    // The status line is logged without its line end, as Logged compares the whole text.
    EXPECT_TRUE(Logged("HTTP/1.0 200 OK"));
}

// An FTP proxy is judged by its greeting: 421 fails, while vsftpd's 220 passes. MMS, RTSP and
// direct entries fail without a connection.
TEST_F(ProxyVerifierTest, FtpProxyPassesOnGreeting220) {
    test::TempDir root("kvverifyftp");
    ::chmod(root.path().c_str(), 0755);
    // Four entries share this peer, so its count of accepted connections tells which types connect
    // at all. Only ftp-421 should, which makes the count 1.
    test::GreetingPeer closing421("421 Too many users\r\n");
    std::vector<Expected> expected = {
        {Add("ftp-421", PROXY_TYPE_FTP, closing421.port()), PROXY_STATE_FAILED},
        {Add("mms", PROXY_TYPE_MMS, closing421.port()), PROXY_STATE_FAILED},
        {Add("rtsp", PROXY_TYPE_RTSP, closing421.port()), PROXY_STATE_FAILED},
        {Add("direct", PROXY_TYPE_DIRECT, closing421.port()), PROXY_STATE_FAILED},
    };
    std::unique_ptr<test::VsftpdPeer> vsftpd;
    if (test::VsftpdPeer::Available()) {
        vsftpd = std::make_unique<test::VsftpdPeer>(root.path());
        expected.push_back({Add("vsftpd", PROXY_TYPE_FTP, vsftpd->port()), PROXY_STATE_VERIFIED});
    }
    std::vector<int32_t> entries;
    for (const Expected& e : expected)
        entries.push_back(e.entry);
    Verify(entries);
    CheckVerdicts(expected);
    // Only the FTP entries were connected to.
    EXPECT_EQ(closing421.accepted(), 1);
}

// Covers the ways a proxy can be useless: it stays silent, sends nonsense, has no address or
// refuses. Each must end as a failure and not hold up the run.
TEST_F(ProxyVerifierTest, SilentGarbageAndUnresolvableProxiesFailInTime) {
    test::SilentPeer silent;
    test::GreetingPeer garbage(std::string("\x05\xff\x01garbage\r\n\x00\x13", 13), false);
    test::GreetingPeer garbageClosing("zzzz\r\nnot http\r\n\r\n");
    // Only proxy.invalid is answered here, so the outcome does not depend on the machine's name
    // server. Other hosts go to the system's resolver.
    plat::SetResolver([](const std::string& host, std::string& ip) {
        if (host == "proxy.invalid")
            return plat::WSAHOST_NOT_FOUND;
        return plat::SystemResolve(host, ip);
    });
    // No peer here gets as far as contacting a target, so nothing has to listen at these
    // addresses.
    SOCKSProxyVerifyURL = "127.0.0.1:9";
    HTTPProxyVerifyURL = "http://127.0.0.1:9/";
    const uint16_t refused = test::FreeLoopbackPort();
    const std::vector<Expected> expected = {
        {Add("silent-socks", PROXY_TYPE_SOCKS5, silent.port()), PROXY_STATE_FAILED},
        {Add("silent-http", PROXY_TYPE_HTTP, silent.port()), PROXY_STATE_FAILED},
        {Add("silent-ftp", PROXY_TYPE_FTP, silent.port()), PROXY_STATE_FAILED},
        {Add("garbage-socks", PROXY_TYPE_SOCKS5, garbage.port()), PROXY_STATE_FAILED},
        {Add("garbage-http", PROXY_TYPE_HTTP, garbageClosing.port()), PROXY_STATE_FAILED},
        {Add("unresolvable", PROXY_TYPE_SOCKS5, 1080, {}, "proxy.invalid"), PROXY_STATE_FAILED},
        {Add("refused-http", PROXY_TYPE_HTTP, refused), PROXY_STATE_FAILED},
        {Add("refused-ftp", PROXY_TYPE_FTP, refused), PROXY_STATE_FAILED},
    };
    std::vector<int32_t> entries;
    for (const Expected& e : expected)
        entries.push_back(e.entry);
    const auto start = Clock::now();
    Verify(entries);
    // Three peers are silent for 3 seconds each. With five verifiers they are waited for side by
    // side, which fits into the 5 seconds; two of them in a row would already take 6.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(kShortTimeout + 2));
    CheckVerdicts(expected);
    // 10060 is the Winsock number for a timed-out connection, here standing for a peer that
    // accepts but never answers.
    EXPECT_TRUE(Logged("Socket Error #10060, " + Text(TextId::g_String1_62)));
    // The number the resolver returned must appear unchanged.
    EXPECT_TRUE(Logged("DNS failure. Error #" + std::to_string(plat::WSAHOST_NOT_FOUND)));
    // A first line that is no status line is still logged as it came.
    EXPECT_TRUE(Logged("zzzz"));
}

TEST_F(ProxyVerifierTest, TheStampAndTheLogTimeComeFromTheClock) {
    // This clock stands still unless it is moved, so the table's stamp and the log's time can be
    // compared with fixed text.
    plat::ManualClock clock(plat::EncodeDateTime({2024, 2, 29, 23, 59, 58, 0}));
    plat::ScopedClock scoped(clock);
    const int32_t entry = Add("rtsp", PROXY_TYPE_RTSP, 9); // no test: fails at once
    Verify({entry});
    {
        std::lock_guard lock(g_ProxyVerifyLock);
        EXPECT_EQ(g_ProxyInfo.At(entry).LastVerifyTime, "2024/02/29 23:59:58");
        EXPECT_EQ(g_ProxyInfo.At(entry).State, PROXY_STATE_FAILED);
        EXPECT_EQ(g_ProxyInfo.At(entry).VerifyResult, VERIFY_RESULT_FAILED);
    }
    const auto calls = services_.CallsStartingWith("AddProxyLog ");
    ASSERT_FALSE(calls.empty());
    // Whole-string check of the format the log helpers above rely on: time, four blanks, text. The
    // entry appears by name.
    EXPECT_EQ(calls.front(), "AddProxyLog 23:59:58    1. Get Proxy: rtsp");
}

// A line is first recognized as a status line or not; only then does its number count. Numbers
// below 400 pass, and a recognized line without a readable number fails instead of being passed
// over.
TEST(ProxyStatusLineTest, StatusFromCharactersNineToTwelve) {
    struct Case {
        const char* line;
        ProxyStatusVerdict verdict;
    };
    // 399 and 400 mark the two sides of the limit, and the lower-case line shows that case does
    // not matter. "HTTP/1.1 20" passes because 20 is a number below 400. The line starting with xx
    // is still taken for a status line, but its shifted text gives no valid number.
    const Case cases[] = {
        {"HTTP/1.0 200 OK", ProxyStatusVerdict::Pass},
        {"HTTP/1.1 302 Found", ProxyStatusVerdict::Pass},
        {"http/1.1 399", ProxyStatusVerdict::Pass},
        {"HTTP/1.0 400 Bad Request", ProxyStatusVerdict::Fail},
        {"HTTP/1.1 407 Proxy Authentication Required", ProxyStatusVerdict::Fail},
        {"HTTP/1.1 2x0 OK", ProxyStatusVerdict::Fail},
        {"HTTP/1.1", ProxyStatusVerdict::Fail},
        {"HTTP/1.1 ", ProxyStatusVerdict::Fail},
        {"HTTP/1.1 20", ProxyStatusVerdict::Pass},
        {"xxHTTP/1.0 200", ProxyStatusVerdict::Fail}, // characters 9..12 are "/1.0"
        {"Server: nginx", ProxyStatusVerdict::NotStatus},
        {"", ProxyStatusVerdict::NotStatus},
        {"HTTP/2 200", ProxyStatusVerdict::NotStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ProxyStatusOfLine(c.line), c.verdict);
    }
}

TEST(ProxyTargetTest, HostPortOrUrl) {
    struct Case {
        const char* setting;
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        {"", kProxyVerifyHost, "80"},
        {"web.example", "web.example", "80"},
        {"web.example:8081", "web.example", "8081"},
        {"http://web.example:8082/page", "web.example", "8082"},
        {"http://web.example/page", "web.example", "80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Fresh strings for each case, so a value left from the case before cannot pass for a
        // result.
        std::string host, port;
        SocksVerifyTarget(c.setting, host, port);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST(ProxyLogTest, LinesAreStampedCutAndFreeOfControlCharacters) {
    // Creating the recorder is enough for it to receive the calls made below.
    test::RecordingWindowServices services;
    // The text has 305 characters, three of them control characters, so it exercises both the cut
    // and the replacement.
    AddProxyLog(std::string("a\x01\tb\x7f") + std::string(300, 'x'));
    const auto calls = services.CallsStartingWith("AddProxyLog ");
    ASSERT_EQ(calls.size(), 1u);
    const std::string line = calls[0].substr(12);
    EXPECT_TRUE(std::regex_match(line.substr(0, 12), std::regex(R"(\d{2}:\d{2}:\d{2}    )")));
    // Each control character becomes one question mark, so the characters after it keep their
    // places.
    EXPECT_EQ(line.substr(12, 6), "a??b?x");
    // 12 characters of stamp and blanks plus 200 of text: the limit applies to the text alone.
    EXPECT_EQ(line.size(), 12u + 200u);
}

// --- the pool -------------------------------------------------------------

// An HTTP proxy that answers after a pause, so that every verifier of a
// pool is busy at once.
class SlowProxy {
public:
    // The pause is captured by value because the handler runs after the constructor has returned.
    explicit SlowProxy(std::chrono::milliseconds pause)
        : peer_([pause](int fd) {
              // Reads up to the blank line that ends the request headers, so the answer never
              // comes before the question.
              test::ReadUntil(fd, "\r\n\r\n");
              std::this_thread::sleep_for(pause);
              test::WriteAll(fd, "HTTP/1.0 200 OK\r\n\r\n");
          }) {}
    uint16_t port() const { return peer_.port(); }

private:
    test::TcpPeer peer_;
};

// With 300 ms for each answer, two verifiers take p1 and p2 together, and then each fetches the
// next entry as it becomes free. The log's wording separates a verifier's first entry from its
// later ones.
TEST_F(ProxyVerifierTest, TwoVerifiersTakeFiveEntriesInQueueOrder) {
    SlowProxy slow(300ms);
    SimuVerifyProxyConnections = 2;
    HTTPProxyVerifyURL = "http://127.0.0.1:9/";
    std::vector<int32_t> entries;
    for (const char* name : {"p1", "p2", "p3", "p4", "p5"})
        entries.push_back(Add(name, PROXY_TYPE_HTTP, slow.port()));
    // The count goes on rising across pools, so only the difference tells how many verifiers this
    // run started.
    const int32_t before = ProxyVerifierCount();
    Verify(entries);
    EXPECT_EQ(ProxyVerifierCount() - before, 2);

    std::vector<std::string> first, next, exits;
    for (const std::string& t : LogTexts()) {
        // Calling rfind with position 0 tests for a prefix. The numbers 14 and 21 are the lengths
        // of the two prefixes, so what remains is the entry's name.
        if (t.rfind("1. Get Proxy: ", 0) == 0)
            first.push_back(t.substr(14));
        else if (t.rfind("2. Get Verify Proxy: ", 0) == 0)
            next.push_back(t.substr(21));
        else if (t.rfind("Exit Verify Thread, ThreadsQuan = ", 0) == 0)
            exits.push_back(t);
    }
    // Either thread may log first, so the first two names are sorted. The later names are left as
    // they came, since their order is what is being checked.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(next, (std::vector<std::string>{"p3", "p4", "p5"}));
    EXPECT_EQ(exits, (std::vector<std::string>{"Exit Verify Thread, ThreadsQuan = 1",
                                               "Exit Verify Thread, ThreadsQuan = 0"}));
    // The last verifier's exit must also be the last line of the whole log.
    EXPECT_EQ(LogTexts().back(), "Exit Verify Thread, ThreadsQuan = 0");
    for (int32_t e : entries)
        EXPECT_EQ(StateOf(e), PROXY_STATE_VERIFIED);
    // More than five refreshes for five entries: the list is redrawn for more than the final
    // verdicts.
    EXPECT_GT(services_.CallsStartingWith("RefreshProxyList").size(), 5u);
}

// A second start while both verifiers are busy must add none, yet the entry queued meanwhile still
// has to be tested by them.
TEST_F(ProxyVerifierTest, QueueingWhileVerifiersRunStartsNoSecondPool) {
    SlowProxy slow(300ms);
    SimuVerifyProxyConnections = 2;
    HTTPProxyVerifyURL = "http://127.0.0.1:9/";
    const int32_t before = ProxyVerifierCount();
    QueueProxyVerification(Add("a", PROXY_TYPE_HTTP, slow.port()));
    QueueProxyVerification(Add("b", PROXY_TYPE_HTTP, slow.port()));
    StartProxyVerifiers();
    const int32_t c = Add("c", PROXY_TYPE_HTTP, slow.port());
    QueueProxyVerification(c);
    QueueProxyVerification(c); // queued already: left alone
    StartProxyVerifiers();
    ASSERT_TRUE(WaitForPool());
    // Still 2 after two calls to StartProxyVerifiers.
    EXPECT_EQ(ProxyVerifierCount() - before, 2);
    // SetUp emptied the table, so a, b and c are entries 1 to 3.
    for (int32_t e = 1; e <= 3; ++e)
        EXPECT_EQ(StateOf(e), PROXY_STATE_VERIFIED);
    EXPECT_EQ(services_.CallsStartingWith("AddProxyLog").size() > 0, true);
}

// The valid range is 1 to 5. Above it the count falls to 5, but 0 and negative values become 2 and
// not 1. The queue is empty, so the verifiers leave at once.
TEST_F(ProxyVerifierTest, VerifierCountOutOfRangeIsBroughtBack) {
    // Spelling out the first pair gives the list its element type; the bare braces after it rely
    // on that.
    for (const auto& [setting, started] : {std::pair{0, 2}, {9, 5}, {-3, 2}, {1, 1}, {5, 5}}) {
        SCOPED_TRACE(setting);
        SimuVerifyProxyConnections = setting;
        const int32_t before = ProxyVerifierCount();
        StartProxyVerifiers();
        // Each pool must be gone before the next round, or the next start would find verifiers
        // still running.
        ASSERT_TRUE(WaitForPool());
        EXPECT_EQ(ProxyVerifierCount() - before, started);
    }
}

// Three silent peers keep all three verifiers busy, one for each kind of test, while a fourth
// entry waits. This allows stops to be tried on running, queued and idle entries.
TEST_F(ProxyVerifierTest, StopsEndQueuedAndRunningTestsOnly) {
    test::SilentPeer silent;
    // With 60 seconds on the tests, an end within 5 seconds can come only from the stop and not
    // from a timeout.
    ConnectTimeout = 60;
    g_ProxyFtpVerifyTimeout = 60;
    SimuVerifyProxyConnections = 3;
    SOCKSProxyVerifyURL = "127.0.0.1:9";
    HTTPProxyVerifyURL = "http://127.0.0.1:9/";
    const int32_t socks = Add("socks", PROXY_TYPE_SOCKS5, silent.port());
    const int32_t http = Add("http", PROXY_TYPE_HTTP, silent.port());
    const int32_t ftp = Add("ftp", PROXY_TYPE_FTP, silent.port());
    const int32_t queued = Add("queued", PROXY_TYPE_HTTP, silent.port());
    const int32_t loaded = Add("loaded-verifying", PROXY_TYPE_HTTP, silent.port());
    g_ProxyInfo.At(loaded).State = PROXY_STATE_VERIFYING; // as a data file may hold it
    for (int32_t e : {socks, http, ftp, queued, loaded})
        QueueProxyVerification(e);
    StartProxyVerifiers();
    // Wait until the three tests have connected.
    const auto end = Clock::now() + 10s;
    while (silent.accepted() < 3 && Clock::now() < end)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(silent.accepted(), 3);

    // Stopping an entry that still waits takes it off the queue and sets it back to unverified at
    // once.
    StopProxyVerification(queued);
    EXPECT_EQ(StateOf(queued), PROXY_STATE_UNVERIFIED);
    {
        std::lock_guard lock(g_ProxyVerifyLock);
        // An empty queue proves two things: the stopped entry was removed, and the entry loaded as
        // verifying was never accepted into the queue.
        EXPECT_TRUE(g_ProxyVerifyQueue.empty());
    }
    // No verifier is working on this entry, so the stop finds nothing to end and its state stays.
    StopProxyVerification(loaded);
    EXPECT_EQ(StateOf(loaded), PROXY_STATE_VERIFYING);

    const auto stopped = Clock::now();
    for (int32_t e : {socks, http, ftp})
        StopProxyVerification(e);
    ASSERT_TRUE(WaitForPool(10s));
    EXPECT_LT(Clock::now() - stopped, 5s);
    // A running test that is stopped counts as failed, complete with stamp and result, unlike the
    // queued entry.
    CheckVerdicts(
        {{socks, PROXY_STATE_FAILED}, {http, PROXY_STATE_FAILED}, {ftp, PROXY_STATE_FAILED}});
    // Looked at again after the pool has ended, to show that no freed verifier picked it up.
    EXPECT_EQ(StateOf(queued), PROXY_STATE_UNVERIFIED);
}

// The single verifier is held by the silent peer while the second entry waits, so one deletion
// hits a running test and the other a queued one.
TEST_F(ProxyVerifierTest, DeletedEntriesAreDroppedAndKeepTheirState) {
    test::SilentPeer silent;
    ConnectTimeout = 60;
    SimuVerifyProxyConnections = 1;
    HTTPProxyVerifyURL = "http://127.0.0.1:9/";
    const int32_t running = Add("running", PROXY_TYPE_HTTP, silent.port());
    // An MMS entry fails without connecting, so if the verifier did take it up, the traces would
    // appear at once.
    const int32_t waiting = Add("waiting", PROXY_TYPE_MMS, silent.port());
    QueueProxyVerification(running);
    QueueProxyVerification(waiting);
    StartProxyVerifiers();
    const auto end = Clock::now() + 10s;
    while (silent.accepted() < 1 && Clock::now() < end)
        std::this_thread::sleep_for(5ms);
    {
        // As the Proxy page deletes: under both locks.
        std::lock_guard lock(g_ProxyVerifyLock);
        // Taken second, after the verify lock. Code that needs both must keep to one order, or two
        // threads can block each other.
        CoreLockGuard table(g_TaskLock);
        g_ProxyInfo.At(running).State = PROXY_STATE_DELETED;
        g_ProxyInfo.At(waiting).State = PROXY_STATE_DELETED;
    }
    // Ends the running test long before its 60 seconds and waits for the thread, so the fields
    // read below no longer change.
    StopProxyVerifierPool();
    for (int32_t e : {running, waiting}) {
        std::lock_guard lock(g_ProxyVerifyLock);
        const KVProxyInfo& p = g_ProxyInfo.At(e);
        EXPECT_EQ(p.State, PROXY_STATE_DELETED);
        // No stamp and no result: a test that ends after its entry was deleted must write nothing
        // into it.
        EXPECT_EQ(p.LastVerifyTime, "");
        EXPECT_EQ(p.VerifyResult, VERIFY_RESULT_NONE);
    }
    EXPECT_FALSE(Logged("Start Verify Proxy: waiting"));
}

// Aims at the moment when the last verifier has found the queue empty but still counts as running.
// A start at that moment may add no verifier, and the new entry must be tested all the same.
TEST_F(ProxyVerifierTest, QueueingAsTheLastVerifierLeavesStrandsNothing) {
    SimuVerifyProxyConnections = 1;
    std::vector<int32_t> entries;
    for (int round = 0; round < 1000; ++round) {
        // MMS entries fail at once, so the pool empties again and again and the thousand rounds
        // get many chances to hit that moment.
        const int32_t e = Add("mms" + std::to_string(round), PROXY_TYPE_MMS, 9);
        entries.push_back(e);
        QueueProxyVerification(e);
        StartProxyVerifiers();
    }
    ASSERT_TRUE(WaitForPool());
    // A stranded entry would lack the failed state. ASSERT stops at the first one and prints its
    // number.
    for (int32_t e : entries)
        ASSERT_EQ(StateOf(e), PROXY_STATE_FAILED) << e;
    std::lock_guard lock(g_ProxyVerifyLock);
    EXPECT_TRUE(g_ProxyVerifyQueue.empty());
    EXPECT_EQ(g_ProxyVerifierQuan, 0);
}

// Four silent tests fill four verifiers and a fifth entry waits. Stopping all must end both kinds
// and leave no thread that could write into the table that comes next.
TEST_F(ProxyVerifierTest, StopAllWaitsForSilentTestsAndLeavesTheNextTableAlone) {
    test::SilentPeer silent;
    ConnectTimeout = 60;
    HTTPProxyVerifyURL = "http://127.0.0.1:9/";
    SOCKSProxyVerifyURL = "127.0.0.1:9";
    // Even numbers are SOCKS5 and odd ones HTTP, so both kinds of waiting are interrupted.
    for (int i = 0; i < 4; ++i)
        QueueProxyVerification(Add("s" + std::to_string(i),
                                   i % 2 ? PROXY_TYPE_HTTP : PROXY_TYPE_SOCKS5, silent.port()));
    QueueProxyVerification(Add("waiting", PROXY_TYPE_HTTP, silent.port()));
    SimuVerifyProxyConnections = 4;
    StartProxyVerifiers();
    const auto end = Clock::now() + 10s;
    // Stopping earlier could catch verifiers that have not connected yet, which would be a
    // different case.
    while (silent.accepted() < 4 && Clock::now() < end)
        std::this_thread::sleep_for(5ms);

    // What Open, New, the wizard and the exit call first.
    const ProxyVerifierStop previous = SetProxyVerifierStop({});
    // Installs the hook through which StopAllProxyVerifiers reaches the pool; the one found before
    // is put back afterwards.
    InstallProxyVerifierStop();
    // Returns only when the pool has ended, which the count of 0 below relies on.
    StopAllProxyVerifiers();
    SetProxyVerifierStop(previous);
    {
        std::lock_guard lock(g_ProxyVerifyLock);
        EXPECT_EQ(g_ProxyVerifierQuan, 0);
        // Entry 5 is "waiting", which never ran and so goes back to unverified instead of failed.
        EXPECT_EQ(g_ProxyInfo.At(5).State, PROXY_STATE_UNVERIFIED);
    }
    // The table of the next data file.
    ResetProxyTable();
    // The emptied table hands out number 1 again, which belonged to a stopped test before. A late
    // write by that test would land in this entry.
    const int32_t fresh = Add("fresh", PROXY_TYPE_HTTP, silent.port());
    // Gives such a late write time to happen before the entry is checked.
    std::this_thread::sleep_for(200ms);
    std::lock_guard lock(g_ProxyVerifyLock);
    EXPECT_EQ(g_ProxyInfo.Count(), 1);
    EXPECT_EQ(g_ProxyInfo.At(fresh).State, PROXY_STATE_UNVERIFIED);
    EXPECT_EQ(g_ProxyInfo.At(fresh).LastVerifyTime, "");
}

} // namespace
} // namespace kv
