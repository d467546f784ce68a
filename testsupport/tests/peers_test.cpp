// The launchers start servers that answer as the tests expect.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testsupport/debian_peers.h"
#include "testsupport/net_util.h"
#include "testsupport/temp_dir.h"

namespace kv::test {
namespace {

// Sends one command line and reads the reply up to its end of line.
std::string Command(int fd, const std::string& line) {
    WriteAll(fd, line + "\r\n");
    return ReadUntil(fd, "\r\n");
}

TEST(Peers, FtpServersLogIn) {
    TempDir root("kvftproot");
    root.Write("a.txt", "abc");
    if (VsftpdPeer::Available()) {
        SCOPED_TRACE("vsftpd");
        VsftpdPeer ftp(root.path());
        int fd = ConnectLoopback(ftp.port());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(0u, ReadUntil(fd, "\r\n").find("220"));
        EXPECT_EQ(0u, Command(fd, "USER anonymous").find("230"));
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
    auto get = [](uint16_t port, const std::string& request) {
        int fd = ConnectLoopback(port);
        WriteAll(fd, request);
        std::string reply = ReadAll(fd);
        ::close(fd);
        return reply;
    };
    std::string ranged = get(web.port(), "GET /f.bin HTTP/1.0\r\nRange: bytes=4-\r\n\r\n");
    EXPECT_EQ(0u, ranged.find("HTTP/1.1 206"));
    EXPECT_NE(std::string::npos, ranged.find("\r\n\r\n456789"));
    EXPECT_NE(std::string::npos,
              get(web.port(), "GET /moved HTTP/1.0\r\n\r\n").find("Location: http://"));
    if (TinyproxyPeer::Available()) {
        TinyproxyPeer proxy({"kv", "pw"});
        std::string url = web.Url("/f.bin");
        EXPECT_EQ(0u, get(proxy.port(), "GET " + url + " HTTP/1.0\r\n\r\n").find("HTTP/1.0 407"));
        std::string ok = get(proxy.port(), "GET " + url +
                                               " HTTP/1.0\r\nProxy-Authorization: Basic "
                                               "a3Y6cHc=\r\n\r\n");
        EXPECT_NE(std::string::npos, ok.find("0123456789"));
    }
}

} // namespace
} // namespace kv::test
