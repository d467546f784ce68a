// Live capture on the loopback device of a network namespace the test makes
// for itself, so that no other test's traffic is seen.  Needs root; skipped
// otherwise.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "testsupport/child_process.h"
#include "testsupport/debian_peers.h"
#include "testsupport/network_namespace.h"
#include "tools/net/capture_sniffer.h"
#include "tools/net/tests/capture_test_env.h"

namespace kv {
namespace {

// An RTSP server that answers OPTIONS and takes the DESCRIBE that follows.
class RtspAnswerer {
public:
    // Port 0 lets the kernel pick a free port, which getsockname then reads back. The socket
    // listens before the thread starts, so a client may connect as soon as the constructor
    // returns.
    RtspAnswerer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 4);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // The shutdown wakes a thread still blocked in accept, so the join returns even if no client
    // came. The descriptor is closed after the join, when the thread can no longer use it.
    ~RtspAnswerer() {
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }
    uint16_t port() const { return port_; }

private:
    // Serves a single connection and takes each successful recv as one request, which suits a
    // client that waits for every reply before it sends more.
    void Serve() {
        const int c = ::accept(listen_, nullptr, nullptr);
        if (c < 0)
            return;
        char buf[4096];
        for (int request = 0; request < 2; ++request) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            // The 200 leads the client on to its DESCRIBE; the 404 then ends the session, as there
            // is no stream to play.
            const char* reply = request == 0
                                    ? "RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: DESCRIBE\r\n\r\n"
                                    : "RTSP/1.0 404 Not Found\r\nCSeq: 2\r\n\r\n";
            ::send(c, reply, std::strlen(reply), MSG_NOSIGNAL);
        }
        ::close(c);
    }

    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

class LiveCaptureTest : public ::testing::Test {
protected:
    // A reason instead of an empty string skips the test. TearDown runs even then, so it has to
    // cope with a sniffer that was not started.
    void SetUp() override {
        const std::string why = test::EnterOwnNetworkNamespace();
        if (!why.empty())
            GTEST_SKIP() << why;
        g_SelectedAdapterName = "lo";
    }
    // Stop asks the capture to end and WaitForCapture waits for it, so no capture is left when the
    // next test enters its own namespace.
    void TearDown() override {
        sniffer.Stop();
        sniffer.WaitForCapture();
        g_SelectedAdapterName.clear();
    }
    // Results reach the window through the queue, so the wait has to process messages rather than
    // sleep. The match is on the whole URL; false means that `ms` milliseconds passed without it.
    bool Found(const std::string& url, int ms) {
        return plat::UiQueue::Instance().ProcessUntil(
            [&] {
                for (const auto& u : env.window.added)
                    if (u == url)
                        return true;
                return false;
            },
            ms);
    }

    // Declared before the sniffer and so destroyed after it: the window and the spool folder
    // outlive the sniffer that uses them.
    test::CaptureTestEnv env;
    PacketSniffer sniffer;
};

TEST_F(LiveCaptureTest, FindsCurlsAndFfmpegsUrlsWithinTwoSeconds) {
    if (!test::NginxPeer::Available())
        GTEST_SKIP() << "nginx is not installed";
    test::TempDir site("kvsite");
    site.Write("a.wmv", std::string(4000, 'w'));
    test::NginxPeer nginx({site.path()});
    ASSERT_EQ(sniffer.Start(), SnifferStart::Started);
    // Capture is set up once a probe request is seen.
    const std::string probe = nginx.Url("/probe.wmv");
    bool ready = false;
    // Start can return before the device is open, and a request sent in that gap would be lost. Up
    // to 25 probes with a wait of 200 ms each give capture about five seconds to come up.
    for (int i = 0; i < 25 && !ready; ++i) {
        test::RunProgram({"/usr/bin/curl", "-s", "-o", "/dev/null", probe});
        ready = Found(probe, 200);
    }
    ASSERT_TRUE(ready) << "the capture on lo saw no request";

    const std::string url = nginx.Url("/a.wmv");
    EXPECT_EQ(test::RunProgram({"/usr/bin/curl", "-s", "-o", "/dev/null", url}), 0);
    EXPECT_TRUE(Found(url, 2000)) << url;

    RtspAnswerer rtsp;
    const std::string rtspUrl = "rtsp://127.0.0.1:" + std::to_string(rtsp.port()) + "/f.rm";
    // The exit status is not checked, because the server's 404 makes ffmpeg fail by design.
    test::RunProgram({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "quiet", "-rtsp_transport", "tcp",
                      "-i", rtspUrl, "-f", "null", "-"});
    EXPECT_TRUE(Found(rtspUrl, 2000)) << rtspUrl;
    EXPECT_TRUE(env.window.failures.empty());
}

TEST_F(LiveCaptureTest, ListsTheNetworkInterfacesOnly) {
    std::vector<plat::CaptureDevice> devices;
    std::string error;
    ASSERT_TRUE(plat::ListCaptureDevices(devices, error)) << error;
    bool loopback = false;
    for (const auto& d : devices) {
        // "any" and the nflog devices are libpcap's pseudo-devices, not interfaces a user could
        // pick. rfind with position 0 is a prefix test: a result of 0 means that the name starts
        // with "nflog".
        EXPECT_NE(d.Name, "any");
        EXPECT_NE(d.Name.rfind("nflog", 0), 0u) << d.Name;
        if (d.Name == "lo") {
            loopback = true;
            EXPECT_EQ(d.Description, "Loopback, 127.0.0.1");
        }
    }
    EXPECT_TRUE(loopback);
}

TEST_F(LiveCaptureTest, TheStopEndsCaptureOnAnIdleLoopbackQuickly) {
    ASSERT_EQ(sniffer.Start(), SnifferStart::Started);
    // Gives the capture thread time to open the device and settle into waiting for packets, so
    // that the stop is measured against an idle read and not against the set-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto begin = std::chrono::steady_clock::now();
    sniffer.Stop();
    sniffer.WaitForCapture();
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, std::chrono::milliseconds(200));
    // A failure would still sit in the queue; it has to be processed before the empty list means
    // anything.
    plat::UiQueue::Instance().ProcessMessages();
    EXPECT_TRUE(env.window.failures.empty());
    EXPECT_TRUE(env.SpoolFilesLeft().empty());
}

TEST_F(LiveCaptureTest, AnUnprivilegedUserGetsThePermissionMessage) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Privileges are dropped in a child because the change cannot be undone, and the tests after
    // this one need root in the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // The group goes first: once the user is no longer root, setgid would be refused. Exit
        // status 2 tells the parent that the drop itself failed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const plat::CaptureOpenResult r = plat::OpenLiveCapture("lo");
        // One character for the flag, then the message, so a denied open arrives as "1" followed
        // by its text.
        const std::string out = (r.PermissionDenied ? "1" : "0") + r.Error;
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its own write end, so the reads below return 0 once the child exits.
    // Reading to the end before waitpid also keeps the child from blocking on a full pipe.
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], '1') << out;
    // More than the flag came through, so there was a message as well.
    EXPECT_GT(out.size(), 1u);
}

} // namespace
} // namespace kv
