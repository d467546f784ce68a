/*
 * Drives TWSocket and TFdWatch through the calling thread's message loop, against peers on
 * loopback. A typical case sets address, port and callbacks, starts an operation that returns
 * before it finishes, then pumps events in RunUntilQuit until a callback posts a quit. The
 * callbacks record error codes and bytes in locals or in an EchoClient, and the checks read them
 * once the loop has ended. Results start at -1 or false, so an event that never came can be told
 * from one that reported 0. Servers are created before the sockets that use them, since their port
 * numbers are needed for Connect.
 */
#include "platform/wsocket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/socket_errors.h"
#include "testsupport/debian_peers.h"
#include "testsupport/net_util.h"
#include "testsupport/tcp_peer.h"

namespace kv::plat {
namespace {

using namespace std::chrono_literals;

// Runs the thread's loop until a quit arrives or ten seconds pass; true
// when the quit came.
bool RunUntilQuit() {
    // The deadline turns a lost event into a failed check instead of a hung test run. Waiting in
    // slices of 100 lets the loop look at the clock again even when no event arrives.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ProcessMessages(100))
            return true;
    }
    return false;
}

// A client that sends a text on connect and collects what comes back until
// it has as many bytes as it sent, then quits the loop.
struct EchoClient {
    TWSocket sock;
    std::string payload;
    std::string received;
    // Event errors are uint16_t, so -1 cannot be delivered by a callback and means that the event
    // has not happened.
    int connect_error = -1;
    int closed_error = -1;
    int data_sent = 0;

    // The handlers capture this, so the object must stay at one address for as long as the socket
    // can raise events; a copy or move would leave them pointing at the old object.
    explicit EchoClient(std::string text) : payload(std::move(text)) {
        sock.OnSessionConnected = [this](TWSocket& s, uint16_t error) {
            connect_error = error;
            // A failed connect ends the loop here, because no data or close event will follow to
            // do it.
            if (error) {
                s.PostQuit();
                return;
            }
            // SendStr must accept the whole text at once, even when it exceeds what the kernel
            // takes in one write; the remainder goes out later while the loop runs.
            EXPECT_EQ(static_cast<int>(payload.size()), s.SendStr(payload));
        };
        sock.OnDataSent = [this](TWSocket&, uint16_t) { ++data_sent; };
        sock.OnDataAvailable = [this](TWSocket& s, uint16_t) {
            received += s.ReceiveStr();
            // The echo may arrive in several pieces, so the quit waits for the total size rather
            // than for the first event.
            if (received.size() >= payload.size())
                s.PostQuit();
        };
        sock.OnSessionClosed = [this](TWSocket& s, uint16_t error) {
            closed_error = error;
            s.PostQuit();
        };
    }
};

std::string BigText(size_t n) {
    std::string s(n, '\0');
    // Steps of 7 through 26 letters visit each letter once before repeating, as 7 and 26 share no
    // factor: a, h, o, v, c and so on. Neighbouring bytes therefore differ, and a lost or swapped
    // piece shows up in the comparison.
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i * 7) % 26);
    return s;
}

TEST(WSocket, SendsAndReceivesThroughEchoPeerAfterLookup) {
    test::EchoPeer echo;
    EchoClient c(BigText(300000)); // more than one socket buffer
    int lookup_error = -1;
    // The connect is started from inside the lookup event, so one run of the loop covers lookup,
    // connect, send and echo.
    c.sock.OnDnsLookupDone = [&](TWSocket& s, uint16_t error) {
        lookup_error = error;
        s.Addr = s.DnsResult();
        s.Port = std::to_string(echo.port());
        s.Connect();
    };
    c.sock.DnsLookup("localhost");
    ASSERT_TRUE(RunUntilQuit());
    EXPECT_EQ(0, lookup_error);
    EXPECT_EQ("127.0.0.1", c.sock.DnsResult());
    EXPECT_EQ(0, c.connect_error);
    EXPECT_EQ(c.payload, c.received);
    // One SendStr gives one OnDataSent, however many partial writes the 300000 bytes needed.
    EXPECT_EQ(1, c.data_sent);
    EXPECT_EQ(TSocketState::wsConnected, c.sock.State());
    EXPECT_EQ("127.0.0.1", c.sock.GetPeerAddr());
    EXPECT_EQ(std::to_string(echo.port()), c.sock.GetPeerPort());

    // Close must raise OnSessionClosed before it returns: no loop runs between this call and the
    // check that closed_error has changed from -1 to 0.
    c.sock.Close();
    EXPECT_EQ(0, c.closed_error);
    EXPECT_EQ(TSocketState::wsClosed, c.sock.State());
}

TEST(WSocket, ConnectFailuresComeAsSessionConnectedErrors) {
    // Refused: nothing listens on a free port.
    {
        EchoClient c("x");
        c.sock.Addr = "127.0.0.1";
        c.sock.Port = std::to_string(test::FreeLoopbackPort());
        // Connect itself does not report the refusal; the error comes later as an event, which the
        // EchoClient handler turns into a quit.
        c.sock.Connect();
        ASSERT_TRUE(RunUntilQuit());
        EXPECT_EQ(WSAECONNREFUSED, c.connect_error);
        EXPECT_EQ(-1, c.closed_error); // no close event after a failed connect
        EXPECT_EQ(TSocketState::wsClosed, c.sock.State());
    }
    // The local port is taken by a listening socket.
    {
        // Two peers are needed: the target accepts connections, so the failure can come only from
        // binding to the port that the second peer is holding.
        test::EchoPeer echo;
        test::EchoPeer other;
        EchoClient c("x");
        c.sock.Addr = "127.0.0.1";
        c.sock.Port = std::to_string(echo.port());
        c.sock.LocalPort = std::to_string(other.port());
        c.sock.Connect();
        ASSERT_TRUE(RunUntilQuit());
        EXPECT_EQ(WSAEADDRINUSE, c.connect_error);
    }
}

TEST(WSocket, BindsTheRequestedLocalPort) {
    test::EchoPeer echo;
    EchoClient c("ping");
    uint16_t local = test::FreeLoopbackPort();
    c.sock.Addr = "127.0.0.1";
    c.sock.Port = std::to_string(echo.port());
    // LocalPort has to be set before Connect, as the socket is bound before it connects. GetXPort
    // then reports this local end, whereas GetPeerPort reports the remote one.
    c.sock.LocalPort = std::to_string(local);
    c.sock.Connect();
    ASSERT_TRUE(RunUntilQuit());
    EXPECT_EQ(0, c.connect_error);
    EXPECT_EQ(std::to_string(local), c.sock.GetXPort());
}

// The receive window clamp is set on a connected socket only.
TEST(WSocket, ClampsTheReceiveWindowOfAConnectedSocket) {
    TWSocket idle;
    // An unconnected socket answers false and does not throw.
    EXPECT_FALSE(idle.ClampReceiveWindow(16384));
    test::EchoPeer echo;
    EchoClient c("ping");
    c.sock.Addr = "127.0.0.1";
    c.sock.Port = std::to_string(echo.port());
    c.sock.Connect();
    ASSERT_TRUE(RunUntilQuit());
    ASSERT_EQ(0, c.connect_error);
    EXPECT_TRUE(c.sock.ClampReceiveWindow(16384));
    // The socket is still connected here, so this false is due to the zero size and not to the
    // state.
    EXPECT_FALSE(c.sock.ClampReceiveWindow(0));
}

// Bad settings raise an exception straight from the call, unlike network failures, which arrive as
// events. Each step corrects the previous setting before it spoils another, so one cause is tested
// at a time.
TEST(WSocket, BadArgumentsRaise) {
    TWSocket s;
    s.Addr = "127.0.0.1";
    s.Port = "http";
    EXPECT_THROW(s.Connect(), ESocketException);
    // Numeric, but above 65535, the highest port number.
    s.Port = "70000";
    EXPECT_THROW(s.Connect(), ESocketException);
    s.Port = "80";
    s.Proto = "udp";
    EXPECT_THROW(s.Connect(), ESocketException);
    EXPECT_THROW(s.DnsLookup(""), ESocketException);
    // Sending without a connection does not throw: it returns -1 and leaves the reason in
    // LastError.
    EXPECT_EQ(-1, s.SendStr("x")); // not connected
    EXPECT_EQ(WSAENOTCONN, s.LastError());
}

// A resolver that blocks until released, to hold a look-up open.  Its state
// is shared with the look-up thread, which may outlive the test's scope.
class BlockingResolver {
public:
    BlockingResolver() : state_(std::make_shared<State>()) {
        // The lambda holds its own copy of the shared_ptr, so the mutex and flags stay alive for a
        // lookup thread that is still inside the resolver after this object is gone.
        SetResolver([st = state_](const std::string&, std::string& ip) {
            std::unique_lock<std::mutex> lock(st->mu);
            st->entered = true;
            st->cv.notify_all();
            // The wait gives up the mutex, which lets WaitEntered and the destructor take it. The
            // limit of 10 seconds frees the thread even if nobody releases it.
            st->cv.wait_for(lock, 10s, [&] { return st->released; });
            ip = "127.0.0.1";
            return 0;
        });
    }
    ~BlockingResolver() {
        // The resolver is taken out before the waiting thread is released, so that a later lookup
        // does not enter this one.
        SetResolver(nullptr);
        std::lock_guard<std::mutex> lock(state_->mu);
        state_->released = true;
        state_->cv.notify_all();
    }
    // Returns at once if the lookup thread has already entered, because the flag is tested before
    // waiting. After 10 seconds it returns anyway, without telling the caller.
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(state_->mu);
        state_->cv.wait_for(lock, 10s, [this] { return state_->entered; });
    }

private:
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        bool entered = false, released = false;
    };
    std::shared_ptr<State> state_;
};

TEST(WSocket, QuitFromAnotherThreadEndsLoopWaitingInLookup) {
    // Declared before the socket and so destroyed after it: the lookup is still blocked when it is
    // cancelled and when the socket goes away.
    BlockingResolver resolver;
    TWSocket s;
    bool lookup_done = false;
    s.OnDnsLookupDone = [&](TWSocket&, uint16_t) { lookup_done = true; };
    s.DnsLookup("slow.example");
    // The handle is taken on the loop's own thread, and the other thread then uses just the
    // handle, not the socket.
    TWindowHandle h = s.Handle();
    std::thread stopper([&] {
        // Waiting for the resolver to be entered makes sure the quit arrives while the lookup is
        // open, which is the situation under test.
        resolver.WaitEntered();
        h.PostQuit();
    });
    bool quit = RunUntilQuit();
    // Joined before any check, as the thread refers to locals of this test and must not outlive
    // them.
    stopper.join();
    EXPECT_TRUE(quit);
    EXPECT_FALSE(lookup_done);
    s.CancelDnsLookup();
}

TEST(WSocket, QuitFromAnotherThreadEndsLoopWaitingInConnect) {
    // A SOCKS server that accepts and never answers: the connect stays open.
    test::TcpPeer silent([](int fd) { test::ReadAll(fd, 10s); });
    TWSocket s;
    bool connected = false;
    s.OnSessionConnected = [&](TWSocket&, uint16_t) { connected = true; };
    s.SocksServer = "127.0.0.1";
    s.SocksPort = std::to_string(silent.port());
    s.Addr = "127.0.0.1";
    s.Port = "80";
    s.Connect();
    TWindowHandle h = s.Handle();
    std::thread stopper([&] {
        // Waits at most 1000 times 5 ms, about 5 seconds, for the server to accept. That is
        // shorter than the 10 seconds of RunUntilQuit, so the quit is posted before the loop gives
        // up.
        for (int i = 0; i < 1000 && silent.accepted() == 0; ++i)
            std::this_thread::sleep_for(5ms);
        h.PostQuit();
    });
    bool quit = RunUntilQuit();
    stopper.join();
    EXPECT_TRUE(quit);
    EXPECT_FALSE(connected);
    // The TCP connection to the proxy exists, but the socket counts as connecting until the SOCKS
    // exchange is complete.
    EXPECT_EQ(TSocketState::wsConnecting, s.State());
    s.Abort();
}

TEST(WSocket, QuitToADestroyedSocketIsDropped) {
    // Declared outside the block so that the handle outlives the socket it came from.
    TWindowHandle h;
    {
        TWSocket s;
        h = s.Handle();
        // This quit is still pending when the socket is destroyed, and must disappear with it;
        // otherwise the next pass of the loop would report a quit meant for a dead socket.
        h.PostQuit();
    }
    EXPECT_FALSE(ProcessMessages(0));
    EXPECT_TRUE(h.PostQuit()); // the thread's loop still takes posts
    EXPECT_FALSE(ProcessMessages(0));
}

TEST(WSocket, PauseHoldsDataEventsUntilResume) {
    test::TcpPeer banner([](int fd) {
        test::WriteAll(fd, "220 hello\r\n");
        test::ReadAll(fd, 10s);
    });
    TWSocket s;
    int data_events = 0;
    std::string got;
    s.OnSessionConnected = [&](TWSocket& sock, uint16_t) {
        // Pausing inside the connected event puts the hold in place before the loop can deliver
        // the banner.
        sock.Pause();
        sock.PostQuit();
    };
    s.OnDataAvailable = [&](TWSocket& sock, uint16_t) {
        ++data_events;
        got += sock.ReceiveStr();
        sock.PostQuit();
    };
    s.Addr = "127.0.0.1";
    s.Port = std::to_string(banner.port());
    s.Connect();
    ASSERT_TRUE(RunUntilQuit());
    // Five passes of 40 give the banner about 200 ms to arrive while the loop keeps running, so a
    // data event that slipped through would be counted.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(ProcessMessages(40));
    EXPECT_EQ(0, data_events);
    // The bytes have reached the socket and can be counted; just the event is held back.
    EXPECT_GT(s.RcvdCount(), 0);
    // No further bytes come from the peer, so Resume has to bring about the event for data that
    // was already waiting.
    s.Resume();
    ASSERT_TRUE(RunUntilQuit());
    EXPECT_EQ(1, data_events);
    EXPECT_EQ("220 hello\r\n", got);
}

TEST(WSocket, PeerCloseAndHandlerExceptionsEndTheConnectionOnly) {
    // The same peer serves both connections: it writes three bytes and its handler returns.
    test::TcpPeer closer([](int fd) { test::WriteAll(fd, "bye"); });
    // The peer closes after "bye": OnSessionClosed(0) follows the data.
    {
        TWSocket s;
        std::string got;
        int closed = -1;
        // This handler posts no quit, so the loop can end only through the close event, by which
        // time all data must have been handed over.
        s.OnDataAvailable = [&](TWSocket& sock, uint16_t) { got += sock.ReceiveStr(); };
        s.OnSessionClosed = [&](TWSocket& sock, uint16_t error) {
            closed = error;
            sock.PostQuit();
        };
        s.Addr = "127.0.0.1";
        s.Port = std::to_string(closer.port());
        s.Connect();
        ASSERT_TRUE(RunUntilQuit());
        EXPECT_EQ("bye", got);
        EXPECT_EQ(0, closed);
    }
    // A handler that throws: the socket reports it and aborts the connection.
    {
        TWSocket s;
        std::string reported;
        bool closed = false;
        // The exception must not escape through the loop: it goes to OnBgException, and
        // OnSessionClosed still follows, which is what ends RunUntilQuit.
        s.OnDataAvailable = [](TWSocket&, uint16_t) { throw std::runtime_error("bad reply"); };
        s.OnBgException = [&](TWSocket&, const std::exception& e, bool&) { reported = e.what(); };
        s.OnSessionClosed = [&](TWSocket& sock, uint16_t) {
            closed = true;
            sock.PostQuit();
        };
        s.Addr = "127.0.0.1";
        s.Port = std::to_string(closer.port());
        s.Connect();
        ASSERT_TRUE(RunUntilQuit());
        EXPECT_EQ("bad reply", reported);
        EXPECT_TRUE(closed);
        EXPECT_EQ(TSocketState::wsClosed, s.State());
    }
}

TEST(WSocket, LookupFailureIsReported) {
    // The resolver's return value becomes the error of OnDnsLookupDone, and the untouched output
    // string leaves DnsResult empty.
    SetResolver([](const std::string&, std::string&) { return WSAHOST_NOT_FOUND; });
    TWSocket s;
    int error = -1;
    s.OnDnsLookupDone = [&](TWSocket& sock, uint16_t e) {
        error = e;
        sock.PostQuit();
    };
    s.DnsLookup("nowhere.invalid");
    bool quit = RunUntilQuit();
    // The resolver is reset before the assertion, because a failed ASSERT leaves the function at
    // once and would keep the failing resolver in place for later tests.
    SetResolver(nullptr);
    ASSERT_TRUE(quit);
    EXPECT_EQ(WSAHOST_NOT_FOUND, error);
    EXPECT_EQ("", s.DnsResult());
    EXPECT_EQ("Host not found", WSocketErrorDesc(error));
}

TEST(WSocket, ListensAndAcceptsAConnection) {
    TWSocket server, accepted, client;
    server.Addr = "127.0.0.1";
    // Port 0 lets the system choose a free port. GetXPort gives the real number once Listen has
    // run, so the client's port is set after that.
    server.Port = "0";
    server.Listen();
    std::string got;
    server.OnSessionAvailable = [&](TWSocket& srv, uint16_t) {
        // Accept yields a bare descriptor, and Dup attaches it to a second socket object; the
        // listening socket stays as it is. All three sockets are served by this one thread's loop.
        int fd = srv.Accept();
        ASSERT_GE(fd, 0);
        accepted.Dup(fd);
    };
    accepted.OnDataAvailable = [&](TWSocket& sock, uint16_t) {
        got += sock.ReceiveStr();
        // The text is compared as a whole because a stream may deliver it in several pieces.
        if (got == "over the data port")
            sock.PostQuit();
    };
    client.OnSessionConnected = [](TWSocket& sock, uint16_t error) {
        ASSERT_EQ(0, error);
        sock.SendStr("over the data port");
    };
    client.Addr = "127.0.0.1";
    client.Port = server.GetXPort();
    client.Connect();
    ASSERT_TRUE(RunUntilQuit());
    EXPECT_EQ("over the data port", got);
}

// SOCKS connections to the echo peer through each server and level.
struct SocksCase {
    // Becomes the suffix of the test's name, so it must be unique and consist of letters and
    // digits.
    const char* name;
    enum Server { kDante, kDanteLogin, kMicrosocks, kMicrosocksLogin, kSocks4a } server;
    const char* level;
    const char* target; // host given to the SOCKS server
};

class WSocketSocks : public ::testing::TestWithParam<SocksCase> {};

TEST_P(WSocketSocks, ReachesTheEchoPeer) {
    const SocksCase& c = GetParam();
    // The servers are held at function scope so that the one created in the switch lives until the
    // transfer is over. The two pointers not chosen stay null, which the check at the end relies
    // on.
    std::unique_ptr<test::DantePeer> dante;
    std::unique_ptr<test::MicrosocksPeer> micro;
    std::unique_ptr<test::Socks4aPeer> socks4a;
    uint16_t port = 0;
    test::PeerLogin login;
    switch (c.server) {
    case SocksCase::kDante:
    case SocksCase::kDanteLogin:
        if (!test::DantePeer::Available())
            GTEST_SKIP() << "danted missing";
        if (c.server == SocksCase::kDanteLogin) {
            if (!test::DantePeer::LoginAvailable())
                GTEST_SKIP() << "cannot create the SOCKS login user";
            login = test::DantePeer::Login();
        }
        dante = std::make_unique<test::DantePeer>(c.server == SocksCase::kDanteLogin);
        port = dante->port();
        break;
    case SocksCase::kMicrosocks:
    case SocksCase::kMicrosocksLogin:
        if (!test::MicrosocksPeer::Available())
            GTEST_SKIP() << "microsocks missing";
        // Without this assignment the login stays empty, and the server is started with no user or
        // password.
        if (c.server == SocksCase::kMicrosocksLogin)
            login = {"kvuser", "kv secret"};
        micro = std::make_unique<test::MicrosocksPeer>(login);
        port = micro->port();
        break;
    case SocksCase::kSocks4a:
        socks4a = std::make_unique<test::Socks4aPeer>("kvuser");
        // SOCKS 4A carries a user name but has no password field, so the password stays empty.
        login = {"kvuser", ""};
        port = socks4a->port();
        break;
    }
    test::EchoPeer echo;
    EchoClient client("through the proxy");
    client.sock.SocksServer = "127.0.0.1";
    client.sock.SocksPort = std::to_string(port);
    client.sock.SocksLevel = c.level;
    // Authentication is switched on only for cases with a user; the others offer no login to the
    // server.
    if (!login.user.empty()) {
        client.sock.SocksAuthentication = TSocksAuthentication::socksAuthenticateUsercode;
        client.sock.SocksUsercode = login.user;
        client.sock.SocksPassword = login.password;
    }
    int socks_connected = -1;
    client.sock.OnSocksConnected = [&](TWSocket&, uint16_t e) { socks_connected = e; };
    client.sock.Addr = c.target;
    client.sock.Port = std::to_string(echo.port());
    client.sock.Connect();
    ASSERT_TRUE(RunUntilQuit());
    EXPECT_EQ(0, client.connect_error) << WSocketErrorDesc(client.connect_error);
    EXPECT_EQ(0, socks_connected);
    EXPECT_EQ(client.payload, client.received);
    // The server must have received the name itself and not an address, which shows that the
    // client left the lookup to the proxy.
    if (socks4a) {
        EXPECT_EQ("localhost", socks4a->last_host());
        EXPECT_EQ("kvuser", socks4a->last_user());
    }
}

// The plain level 4 row uses a numeric target, since that protocol has no field for a host name;
// names are used with levels 5 and 4A.
INSTANTIATE_TEST_SUITE_P(
    Servers, WSocketSocks,
    ::testing::Values(SocksCase{"Dante5", SocksCase::kDante, "5", "127.0.0.1"},
                      SocksCase{"Dante5Name", SocksCase::kDante, "5", "localhost"},
                      SocksCase{"Dante4", SocksCase::kDante, "4", "127.0.0.1"},
                      SocksCase{"Dante5Login", SocksCase::kDanteLogin, "5", "127.0.0.1"},
                      SocksCase{"Microsocks5", SocksCase::kMicrosocks, "5", "127.0.0.1"},
                      SocksCase{"Microsocks5Login", SocksCase::kMicrosocksLogin, "5", "127.0.0.1"},
                      SocksCase{"Peer4A", SocksCase::kSocks4a, "4A", "localhost"}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused login must surface as the error of OnSessionConnected, because that is what makes
// EchoClient post the quit. If it did not, RunUntilQuit would time out.
TEST(WSocketSocksErrors, WrongPasswordOrUserIsAnErrorNotAHang) {
    if (!test::DantePeer::Available() || !test::MicrosocksPeer::Available() ||
        !test::DantePeer::LoginAvailable())
        GTEST_SKIP() << "SOCKS servers or their login user missing";
    test::PeerLogin dante_login = test::DantePeer::Login();
    test::DantePeer dante(true);
    test::MicrosocksPeer micro({"kvuser", "right"});
    test::Socks4aPeer socks4a("kvuser");
    test::EchoPeer echo;
    struct Row {
        const char* name;
        uint16_t port;
        const char* level;
        std::string user, password;
        int expected;
    } rows[] = {
        {"dante wrong password", dante.port(), "5", dante_login.user, "wrong",
         socksAuthenticationFailed},
        {"dante without login", dante.port(), "5", "", "", socksAuthMethodError},
        {"microsocks wrong password", micro.port(), "5", "kvuser", "wrong",
         socksAuthenticationFailed},
        {"4A peer wrong user", socks4a.port(), "4A", "intruder", "", socksRejectedOrFailed},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EchoClient client("x");
        std::string socks_msg;
        client.sock.OnSocksError = [&](TWSocket&, uint16_t, const std::string& msg) {
            socks_msg = msg;
        };
        client.sock.SocksServer = "127.0.0.1";
        client.sock.SocksPort = std::to_string(r.port);
        client.sock.SocksLevel = r.level;
        // An empty user leaves authentication off. Against the server that demands a login, this
        // gives a method error rather than a failed password.
        if (!r.user.empty()) {
            client.sock.SocksAuthentication = TSocksAuthentication::socksAuthenticateUsercode;
            client.sock.SocksUsercode = r.user;
            client.sock.SocksPassword = r.password;
        }
        client.sock.Addr = "127.0.0.1";
        client.sock.Port = std::to_string(echo.port());
        client.sock.Connect();
        ASSERT_TRUE(RunUntilQuit());
        EXPECT_EQ(r.expected, client.connect_error);
        // The message handed to OnSocksError must be the description of the same code that the
        // connect event carries.
        EXPECT_EQ(WSocketErrorDesc(r.expected), socks_msg);
        EXPECT_EQ(TSocketState::wsClosed, client.sock.State());
    }
}

// A SOCKS 5 server whose reply carries the target's whole answer and its
// close in one piece, as a relay does when the target speaks first.
TEST(WSocket, TargetBytesWithTheSocksReplyAreAllReadBeforeTheClose) {
    const std::string answer = "220 the whole greeting of the target";
    // The lambda refers to answer, which is declared first and therefore outlives the peer that
    // uses it.
    test::TcpPeer proxy([&](int fd) {
        // Three bytes hold the version, the method count and one method. The request takes ten:
        // four of header, four of IPv4 address and two of port.
        char greeting[3];
        char request[10];
        if (!test::ReadExact(fd, greeting, sizeof greeting))
            return;
        // The explicit length is needed because the text contains a zero byte; without it the
        // string would end after the first byte.
        test::WriteAll(fd, std::string("\x05\x00", 2));
        if (!test::ReadExact(fd, request, sizeof request))
            return;
        test::WriteAll(fd, std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x15", 10) + answer);
    });
    // One small read per event, as the protocol clients read; and a
    // socket whose owner reads nothing still sees the close.
    for (bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "reading" : "not reading");
        TWSocket s;
        std::string got;
        int closed = -1;
        if (reads)
            s.OnDataAvailable = [&](TWSocket& sock, uint16_t) {
                // The answer has 36 bytes, so four at a time takes nine reads. With one read per
                // event, the socket must keep raising data events while bytes are left, and hold
                // the close back until the last is read.
                char buf[4];
                int n = sock.Receive(buf, sizeof buf);
                if (n > 0)
                    got.append(buf, static_cast<size_t>(n));
            };
        s.OnSessionClosed = [&](TWSocket& sock, uint16_t error) {
            closed = error;
            sock.PostQuit();
        };
        s.SocksServer = "127.0.0.1";
        s.SocksPort = std::to_string(proxy.port());
        s.Addr = "127.0.0.1";
        s.Port = "21";
        s.Connect();
        ASSERT_TRUE(RunUntilQuit());
        // Without a data handler nothing is collected, yet the close must still arrive with error
        // 0.
        EXPECT_EQ(reads ? answer : "", got);
        EXPECT_EQ(0, closed);
    }
}

// Two ready descriptors in one pass: the first callback replaces the other
// watch's descriptor by a new one under the same number, which has had no
// readiness yet, so the second callback must not run on the old one's.
TEST(SocketLoop, ReadinessOfAReplacedDescriptorIsNotHandedOn) {
    int a[2], b[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, a));
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, b));
    // A byte written to one end makes the other end readable, so both watched descriptors are
    // ready before the loop polls.
    ASSERT_EQ(1, ::write(a[1], "x", 1));
    ASSERT_EQ(1, ::write(b[1], "x", 1));
    int calls = 0;
    int fresh_peer = -1;
    // Filled in after the watches exist: the lambda needs to reach both of them, but is itself
    // needed to build them.
    TFdWatch* watches[2] = {};
    auto replace_other = [&](int self) {
        // Whichever watch is called first does the replacement, so the test does not depend on the
        // order in which the loop serves them.
        if (++calls != 1)
            return;
        TFdWatch& other = *watches[1 - self];
        const int fd = other.fd();
        // The watch is detached before its descriptor number is given a new meaning, and set again
        // afterwards.
        other.Set(-1, 0);
        int c[2];
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, c));
        // dup2 closes the old socket and puts the new one under the same number, so the number
        // alone cannot show the loop that anything changed.
        ASSERT_EQ(fd, ::dup2(c[0], fd));
        ::close(c[0]);
        // Kept open and silent: a written byte or a close at this end would make the new
        // descriptor ready.
        fresh_peer = c[1];
        other.Set(fd, POLLIN);
    };
    TFdWatch wa([&](short) { replace_other(0); });
    TFdWatch wb([&](short) { replace_other(1); });
    watches[0] = &wa;
    watches[1] = &wb;
    wa.Set(a[0], POLLIN);
    wb.Set(b[0], POLLIN);
    ProcessMessages(1000);
    EXPECT_EQ(1, calls);
    // Both watches let go of their descriptors before these are closed below.
    wa.Set(-1, 0);
    wb.Set(-1, 0);
    // One of a[0] and b[0] now names the replacement socket, so closing by number covers it as
    // well.
    for (int fd : {a[0], a[1], b[0], b[1], fresh_peer})
        ::close(fd);
}

} // namespace
} // namespace kv::plat
