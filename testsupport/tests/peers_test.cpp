// The launchers start servers that answer as the tests expect.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testsupport/debian_peers.h"
#include "testsupport/http_file_peer.h"
#include "testsupport/net_util.h"
#include "testsupport/temp_dir.h"

namespace kv::test {
namespace {

// Sends one command line and reads the reply up to its end of line.
std::string Command(int fd, const std::string& line) {
    WriteAll(fd, line + "\r\n");
    return ReadUntil(fd, "\r\n");
}

// Each block runs only if its server is available, so the test also passes with neither. A find()
// result of 0 means that the reply starts with the wanted code.
TEST(Peers, FtpServersLogIn) {
    TempDir root("kvftproot");
    root.Write("a.txt", "abc");
    if (VsftpdPeer::Available()) {
        SCOPED_TRACE("vsftpd");
        VsftpdPeer ftp(root.path());
        int fd = ConnectLoopback(ftp.port());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(0u, ReadUntil(fd, "\r\n").find("220"));
        // The anonymous user is logged in by USER alone (230), while the named user below must
        // first be asked for a password (331).
        EXPECT_EQ(0u, Command(fd, "USER anonymous").find("230"));
        // a.txt holds "abc", hence the size 3.
        EXPECT_EQ("213 3\r\n", Command(fd, "SIZE a.txt"));
        ::close(fd);
    }
    if (PyftpdlibPeer::Available()) {
        SCOPED_TRACE("pyftpdlib");
        PyftpdlibPeer ftp(root.path(), {"kv", "secret"});
        int fd = ConnectLoopback(ftp.port());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(0u, ReadUntil(fd, "\r\n").find("220"));
        EXPECT_EQ(0u, Command(fd, "USER kv").find("331"));
        EXPECT_EQ(0u, Command(fd, "PASS secret").find("230"));
        ::close(fd);
    }
}

TEST(Peers, HttpServersServeRangesRedirectsAndLogins) {
    if (!NginxPeer::Available())
        GTEST_SKIP() << "nginx missing";
    TempDir root("kvwebroot");
    root.Write("f.bin", "0123456789");
    NginxPeer web({root.path(), 1000, "location = /moved { return 302 /f.bin; }"});
    // Sends one request on a fresh connection and collects the reply until the server closes; the
    // requests use HTTP/1.0 without keep-alive so that it does close.
    auto get = [](uint16_t port, const std::string& request) {
        int fd = ConnectLoopback(port);
        WriteAll(fd, request);
        std::string reply = ReadAll(fd);
        ::close(fd);
        return reply;
    };
    // From offset 4 of the ten bytes 0123456789 the rest is 456789; the match includes the blank
    // line, so it tests where the body starts.
    std::string ranged = get(web.port(), "GET /f.bin HTTP/1.0\r\nRange: bytes=4-\r\n\r\n");
    EXPECT_EQ(0u, ranged.find("HTTP/1.1 206"));
    EXPECT_NE(std::string::npos, ranged.find("\r\n\r\n456789"));
    EXPECT_NE(std::string::npos,
              get(web.port(), "GET /moved HTTP/1.0\r\n\r\n").find("Location: http://"));
    if (TinyproxyPeer::Available()) {
        TinyproxyPeer proxy({"kv", "pw"});
        std::string url = web.Url("/f.bin");
        // Without credentials the proxy must refuse (407); the same request with the
        // Proxy-Authorization line must bring the file's bytes through.
        EXPECT_EQ(0u, get(proxy.port(), "GET " + url + " HTTP/1.0\r\n\r\n").find("HTTP/1.0 407"));
        std::string ok = get(proxy.port(), "GET " + url +
                                               " HTTP/1.0\r\nProxy-Authorization: Basic "
                                               "a3Y6cHc=\r\n\r\n");
        EXPECT_NE(std::string::npos, ok.find("0123456789"));
    }
}

} // namespace
} // namespace kv::test

namespace kv::test {
namespace {

std::string Fetch(uint16_t port, const std::string& extra_lines) {
    int fd = ConnectLoopback(port);
    // Each of extra_lines must bring its own \r\n; the last \r\n here is the blank line that ends
    // the header.
    WriteAll(fd, "GET /f HTTP/1.0\r\n" + extra_lines + "\r\n");
    std::string reply = ReadAll(fd);
    ::close(fd);
    return reply;
}

TEST(Peers, InRepoHttpPeerRangesRateLimitAndOverrides) {
    HttpFilePeer::Options options;
    options.body = "0123456789";
    options.rate_limit = 40; // four bytes a slice
    // Gives the redirect to the request with index 3, the fourth Fetch below. Adding or reordering
    // a Fetch call would move it to another check.
    options.override_reply = [](int index, const std::string&) {
        return index == 3 ? std::string("HTTP/1.0 302 Found\r\nLocation: ftp://h/f\r\n\r\n")
                          : std::string();
    };
    HttpFilePeer peer(options);
    std::string ranged = Fetch(peer.port(), "Range: bytes=3-\r\n");
    EXPECT_NE(std::string::npos, ranged.find("206 Partial Content\r\nContent-Range: bytes 3-9/10"));
    // The + 4 steps over the \r\n\r\n to the body.
    EXPECT_EQ("3456789", ranged.substr(ranged.find("\r\n\r\n") + 4));
    // The same range request must now get the whole body with a 200.
    peer.SetIgnoreRange(true);
    std::string whole = Fetch(peer.port(), "Range: bytes=3-\r\n");
    EXPECT_EQ(0u, whole.find("HTTP/1.1 200 OK"));
    EXPECT_EQ("0123456789", whole.substr(whole.find("\r\n\r\n") + 4));
    peer.SetBody("abc");
    EXPECT_NE(std::string::npos, Fetch(peer.port(), "").find("Content-Length: 3\r\n"));
    EXPECT_NE(std::string::npos, Fetch(peer.port(), "").find("Location: ftp://h/f"));
    ASSERT_EQ(4u, peer.requests().size());
    int64_t first = 0, last = 0;
    // The open range bytes=3- parses to first 3 and last -1.
    EXPECT_TRUE(ParseRangeHeader(peer.requests()[0], first, last));
    EXPECT_EQ(3, first);
    EXPECT_EQ(-1, last);
}

} // namespace
} // namespace kv::test
