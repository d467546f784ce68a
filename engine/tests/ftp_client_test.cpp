/*
 * Checks the FTP client from login to the last byte, against vsftpd, pyftpdlib and a SOCKS proxy
 * where they are installed and against scripted loopback peers for replies such servers do not
 * give. A test builds a Session around one client, logs in or lets a multi-step request do so,
 * then sets the transfer mode, the host file and a local stream or file name before it asks for a
 * transfer. What happened is read from three sides: the client's own state (status code, counts,
 * sockets), the dialogue lines and request notices its handlers collect, and the bytes that
 * reached the local file.
 */
#include "engine/ftp_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/file_stream.h"
#include "platform/socket_errors.h"
#include "testsupport/debian_peers.h"
#include "testsupport/net_util.h"
#include "testsupport/tcp_peer.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

using test::TempDir;

// Bytes that differ at every offset, so a misplaced range shows.
std::string Pattern(size_t size) {
    // A linear congruential generator with a fixed start, so every run serves the same content.
    // The byte comes from bits 16 to 23 because the low bits of such a generator repeat after
    // short periods. The first step gives x = 3554416254, whose upper half is 54236, so the first
    // byte is 0xDC.
    std::string s(size, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

// A client on a loopback server whose dialogue lines are kept.
struct Session {
    TFtpClient ftp;
    std::vector<std::string> lines;
    std::vector<TFtpRequest> done;

    // The handlers capture this, so a Session has to stay at the address it was built at for as
    // long as its client runs. Nothing connects here; a test may still change the host, port,
    // timeout or connection type before its first request.
    explicit Session(uint16_t port) {
        ftp.MultiThreaded = true;
        ftp.HostName = "127.0.0.1";
        ftp.Port = std::to_string(port);
        ftp.Timeout = 10;
        ftp.OnDisplay = [this](TFtpClient&, std::string& msg) { lines.push_back(msg); };
        // Keeps the kind of each request that reported its end, in order. The tests read the last
        // entry to see which request the client named when a call returned.
        ftp.OnRequestDone = [this](TFtpClient&, TFtpRequest rq, uint16_t) { done.push_back(rq); };
    }
    bool Login(const std::string& user, const std::string& pass) {
        ftp.UserName = user;
        ftp.PassWord = pass;
        // Login stops at the first step that fails, and a greeting other than 220 counts as
        // failure.
        if (!ftp.Open() || ftp.StatusCode != 220 || !ftp.User())
            return false;
        // A 230 to USER means the server wants no password, so PASS is left out; ScriptedServer
        // answers that way. After any other accepted reply, PASS has to bring the 230.
        return ftp.StatusCode == 230 || (ftp.Pass() && ftp.StatusCode == 230);
    }
    bool Saw(const std::string& text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Owns the server of one case. Start fills exactly one of the two pointers when it returns true
// and none when it returns false, so port() may be called only after a successful Start.
struct FtpServer {
    std::unique_ptr<test::VsftpdPeer> vsftpd;
    std::unique_ptr<test::PyftpdlibPeer> pyftpd;
    uint16_t port() const { return vsftpd ? vsftpd->port() : pyftpd->port(); }
};

class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 2 * 1048576 + 777 = 2097929 bytes: enough for many chunks, and an odd length, so the
        // last chunk of a transfer cannot fill a buffer of even size.
        data_ = Pattern(2 * 1024 * 1024 + 777);
        root_.Write("data.bin", data_);
        root_.Write("small.txt", "hello\n");
    }
    // The server of a case; false when it is not installed.
    bool Start(bool vsftpd, FtpServer& server, const test::PeerLogin& login = {}) {
        // The login goes to pyftpdlib only; vsftpd is started without it, which is why its
        // sessions log in as anonymous.
        if (vsftpd) {
            if (!test::VsftpdPeer::Available())
                return false;
            server.vsftpd = std::make_unique<test::VsftpdPeer>(root_.path());
        } else {
            if (!test::PyftpdlibPeer::Available())
                return false;
            server.pyftpd = std::make_unique<test::PyftpdlibPeer>(root_.path(), login);
        }
        return true;
    }

    TempDir root_{"kvftproot"};
    TempDir work_{"kvftpwork"};
    // The served content kept in memory, the reference for what arrives in work_.
    std::string data_;
};

// Runs each server with each data connection direction through one session: SIZE, a range cut off
// by the progress handler, the rest of the file, then LIST. The later steps show that the earlier
// ones left the client usable.
TEST_F(FtpClientTest, SizeRangeRetrAndListOnBothServersPassiveAndActive) {
    struct Case {
        bool vsftpd;
        bool passive;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    // A missing server drops only its own two cases; the test is reported as skipped only when no
    // case ran at all.
    int ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vsftpd ? "vsftpd" : "pyftpdlib") +
                     (c.passive ? " passive" : " active"));
        FtpServer server;
        if (!Start(c.vsftpd, server, c.vsftpd ? test::PeerLogin{} : test::PeerLogin{"kv", "pw1"}))
            continue;
        ++ran;
        Session s(server.port());
        ASSERT_TRUE(c.vsftpd ? s.Login("anonymous", "guest@") : s.Login("kv", "pw1"));
        s.ftp.SetPassive(c.passive);
        s.ftp.SetBinary(true);
        ASSERT_TRUE(s.ftp.SendType());
        EXPECT_EQ(200, s.ftp.StatusCode);

        s.ftp.HostFileName = "data.bin";
        ASSERT_TRUE(s.ftp.Size());
        EXPECT_EQ(213, s.ftp.StatusCode);
        EXPECT_EQ(static_cast<int32_t>(data_.size()), s.ftp.RemoteSize);

        // A range: REST at an offset, stopped by the progress handler once
        // the range is in.
        const int32_t start = 100000, want = 300000;
        std::string part = work_.File("part.bin");
        {
            plat::TFileStream out(part, plat::FileMode::Create);
            // The file gets its full length first, so the range lands at its final offset and the
            // bytes around it read as zeros, which the check for bytes written too early relies
            // on.
            ASSERT_TRUE(out.SetSize(static_cast<int64_t>(data_.size())));
            s.ftp.SetLocalStream(&out);
            // ftpNoAutoResumeAt makes ResumePosition decide the offset. Without it ResumeGet goes
            // by the local file's size, and this file already has its full size.
            s.ftp.Options = ftpAcceptLF | ftpNoAutoResumeAt;
            s.ftp.ResumePosition = start;
            int32_t last_count = 0;
            // The count includes the resume offset, so the limit is 100000 + 300000 = 400000. The
            // handler is asked after data has come in, so the transfer may run somewhat past the
            // limit; the checks therefore ask for at least that much, not for an exact count.
            s.ftp.OnProgress = [&](TFtpClient&, int32_t count, bool& abort) {
                last_count = count;
                abort = count >= start + want;
            };
            s.ftp.ResumeGet();
            EXPECT_GE(last_count, start + want);
            EXPECT_EQ(last_count, start + s.ftp.TransferCount);
            // Fewer than 2097929 - 100000 = 1997929 bytes shows that the handler's abort, not the
            // end of the file, ended the transfer.
            EXPECT_LT(s.ftp.TransferCount, static_cast<int32_t>(data_.size()) - start);
            // The client uses the position up, so each further ResumeGet needs it set again, as
            // the second transfer below does.
            EXPECT_EQ(0, s.ftp.ResumePosition);
            // The handler refers to last_count and the client to out, and both end with this
            // block; they are detached first so that no later request reaches them.
            s.ftp.OnProgress = nullptr;
            s.ftp.SetLocalStream(nullptr);
        }
        std::string got = test::ReadFileText(part);
        ASSERT_EQ(data_.size(), got.size());
        EXPECT_TRUE(s.Saw("> REST 100000"));
        EXPECT_EQ(data_.substr(start, want), got.substr(start, want));
        EXPECT_EQ(std::string(start, '\0'), got.substr(0, start)); // nothing before the range

        // The connection goes on after the stopped transfer: the rest of the
        // file from the same offset, byte-exact.
        if (!s.ftp.Connected) {
            // When the stop has cost the control connection, only a fresh login is checked. The
            // old session stays unconnected, so the LIST part below is passed over as well.
            Session again(server.port());
            ASSERT_TRUE(c.vsftpd ? again.Login("anonymous", "guest@") : again.Login("kv", "pw1"));
        } else {
            plat::TFileStream out(part, plat::FileMode::OpenReadWrite);
            // A handler that counts the chunks as the connection thread
            // does sees every byte once, the last chunk included.
            int64_t counted = 0;
            // The handler takes LastChunkSize and sets it to zero, so a further call without new
            // data would add nothing. The sum has to equal TransferCount, 1997929 bytes here; a
            // last chunk that was not announced would leave it short.
            s.ftp.OnProgress = [&](TFtpClient& f, int32_t, bool&) {
                counted += f.LastChunkSize;
                f.LastChunkSize = 0;
            };
            s.ftp.SetLocalStream(&out);
            s.ftp.ResumePosition = start;
            EXPECT_TRUE(s.ftp.ResumeGet());
            EXPECT_EQ(226, s.ftp.StatusCode);
            EXPECT_EQ(static_cast<int32_t>(data_.size()) - start, s.ftp.TransferCount);
            EXPECT_EQ(s.ftp.TransferCount, counted);
            s.ftp.OnProgress = nullptr;
            out.Flush();
            got = test::ReadFileText(part);
            EXPECT_EQ(data_.substr(start), got.substr(start));
        }

        // LIST into the listing file, which the request creates.
        if (s.ftp.Connected) {
            std::string list = work_.File("tmp1000720002");
            s.ftp.SetLocalFileName(list);
            // With no host file name the request lists the login folder, so both served files have
            // to appear.
            s.ftp.HostFileName.clear();
            EXPECT_TRUE(s.ftp.Dir());
            EXPECT_EQ(226, s.ftp.StatusCode);
            std::string listing = test::ReadFileText(list);
            EXPECT_NE(std::string::npos, listing.find("data.bin"));
            EXPECT_NE(std::string::npos, listing.find("small.txt"));
            ASSERT_FALSE(s.done.empty());
            EXPECT_EQ(ftpDirAsync, s.done.back()); // the notice came before Dir returned
        }
        // Only the address part of PORT is compared, since the port numbers after it differ from
        // run to run.
        EXPECT_TRUE(s.Saw(c.passive ? "> PASV" : "> PORT 127,0,0,1,"));
    }
    if (ran == 0)
        GTEST_SKIP() << "no FTP server installed";
}

TEST_F(FtpClientTest, RefusedPasswordEndsPassWithTheServersCode) {
    FtpServer server;
    if (!Start(false, server, {"kv", "right"}))
        GTEST_SKIP() << "pyftpdlib missing";
    // A multi-step login: connect, USER (331), PASS refused.
    Session m(server.port());
    m.ftp.UserName = "kv";
    m.ftp.PassWord = "wrong";
    // Connect runs the greeting, USER and PASS as one request. Its notice therefore names
    // ftpConnectAsync, although PASS was the step that failed.
    EXPECT_FALSE(m.ftp.Connect());
    EXPECT_EQ(530, m.ftp.StatusCode);
    // Position 0 means that the message begins with the server's code.
    EXPECT_EQ(0u, m.ftp.ErrorMessage().find("530"));
    EXPECT_TRUE(m.Saw("> USER kv"));
    EXPECT_TRUE(m.Saw("< 331"));
    ASSERT_FALSE(m.done.empty());
    EXPECT_EQ(ftpConnectAsync, m.done.back());
}

// The abort comes from a second thread while Get is blocked in the first. Get has to return false
// with 426 and both sockets closed, and the same client object has to be able to open a new
// session.
TEST_F(FtpClientTest, AbortFromAnotherThreadStopsATransferAndLeavesTheClientReady) {
    FtpServer server;
    if (!Start(false, server))
        GTEST_SKIP() << "pyftpdlib missing";
    Session s(server.port());
    ASSERT_TRUE(s.Login("anonymous", "guest@"));
    s.ftp.SetPassive(true);
    s.ftp.HostFileName = "data.bin";
    std::string part = work_.File("part.bin");
    plat::TFileStream out(part, plat::FileMode::Create);
    s.ftp.SetLocalStream(&out);
    std::thread stopper;
    s.ftp.OnProgress = [&](TFtpClient& f, int32_t count, bool&) {
        // Waits for the first data so that the abort hits a running transfer. The joinable test
        // lets only one thread start: assigning to a std::thread that is still joinable ends the
        // process. The thread gets a copy of the window handle and does not touch the client
        // itself.
        if (count > 0 && !stopper.joinable())
            stopper = std::thread([w = f.WindowHandle()] { TFtpClient::PostAbort(w); });
    };
    EXPECT_FALSE(s.ftp.Get());
    stopper.join();
    EXPECT_EQ(426, s.ftp.StatusCode);
    EXPECT_EQ(FTP_STATE_READY, s.ftp.State);
    EXPECT_FALSE(s.ftp.Connected);
    EXPECT_LT(s.ftp.TransferCount, static_cast<int32_t>(data_.size()));
    EXPECT_EQ(plat::TSocketState::wsClosed, s.ftp.ControlSocket.State());
    EXPECT_EQ(plat::TSocketState::wsClosed, s.ftp.DataSocket.State());

    // Abort with nothing open returns at once; a new session can start.
    EXPECT_TRUE(s.ftp.Abort());
    EXPECT_TRUE(s.ftp.Open());
    EXPECT_EQ(220, s.ftp.StatusCode);
}

TEST_F(FtpClientTest, ThroughSocks5TheDataConnectionIsPassive) {
    if (!test::DantePeer::Available())
        GTEST_SKIP() << "dante-server missing";
    FtpServer server;
    // pyftpdlib is tried only when vsftpd is not installed.
    if (!Start(true, server) && !Start(false, server))
        GTEST_SKIP() << "no FTP server installed";
    test::DantePeer socks;
    Session s(server.port());
    s.ftp.SetConnectionType(TFtpConnectionType::ftpSocks5);
    s.ftp.SetSocksServer("127.0.0.1");
    s.ftp.SetSocksPort(std::to_string(socks.port()));
    // Active mode is asked for after the SOCKS type is set, and the client keeps passive: in
    // active mode the server would have to connect back to the client, past the proxy.
    s.ftp.SetPassive(false);
    EXPECT_TRUE(s.ftp.PassiveData);
    EXPECT_EQ(plat::TSocksAuthentication::socksAuthenticateUsercode,
              s.ftp.DataSocket.SocksAuthentication);
    ASSERT_TRUE(s.Login("anonymous", "guest@"));
    s.ftp.HostFileName = "data.bin";
    std::string part = work_.File("via_socks.bin");
    {
        plat::TFileStream out(part, plat::FileMode::Create);
        s.ftp.SetLocalStream(&out);
        EXPECT_TRUE(s.ftp.Get());
        EXPECT_EQ(226, s.ftp.StatusCode);
    }
    // Compared inside EXPECT_TRUE, so a mismatch does not print two megabytes of binary data.
    EXPECT_TRUE(test::ReadFileText(part) == data_);
    EXPECT_TRUE(s.Saw("> PASV"));
}

// A server that greets with several lines (an empty one among them) and
// then says nothing more.
TEST(FtpClient, SilentServerEndsTheCallWithTimeout) {
    test::TcpPeer peer([](int fd) {
        // In a multi-line reply "220-" opens and "220 " with a space closes, so Open must read
        // past the first line and the empty one. The size less one leaves out the string's final
        // zero byte.
        const char banner[] = "220-first line\r\n\r\n220 last line\r\n";
        ::send(fd, banner, sizeof banner - 1, MSG_NOSIGNAL);
        char c;
        // Reads and drops what the client sends until it closes, which keeps the connection open
        // without an answer.
        while (::recv(fd, &c, 1, 0) > 0) {
        }
    });
    Session s(peer.port());
    s.ftp.Timeout = 1;
    ASSERT_TRUE(s.ftp.Open());
    EXPECT_EQ(220, s.ftp.StatusCode);
    EXPECT_TRUE(s.Saw("< 220-first line"));
    EXPECT_TRUE(s.Saw("< 220 last line"));
    s.ftp.UserName = "anonymous";
    // USER gets no reply, so the 426 below is the client's own and not one from the server.
    EXPECT_FALSE(s.ftp.User());
    EXPECT_EQ("426 Timeout", s.ftp.ErrorMessage());
    EXPECT_EQ(426, s.ftp.StatusCode);
    EXPECT_EQ(FTP_STATE_READY, s.ftp.State);
    EXPECT_FALSE(s.ftp.Connected);
}

// A scripted server for what Debian's servers do not do: a PASV reply
// naming a foreign address, a data connection from a foreign address in
// active mode, a size beyond 32 bits, a refused REST.  It keeps the command
// lines it gets.
class ScriptedServer {
public:
    // The peer hands each connection to Serve, so what a session does with PASV or PORT is kept
    // per connection, while the command list is shared by them all.
    ScriptedServer() : peer_([this](int fd) { Serve(fd); }) {}
    uint16_t port() const { return peer_.port(); }
    std::vector<std::string> commands() const {
        // Gives out a copy taken under the lock, because Serve may be adding lines while the test
        // reads.
        std::lock_guard<std::mutex> lock(mu_);
        return commands_;
    }

private:
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; a SIGPIPE would end
    // the whole test program.
    static void Send(int fd, const std::string& s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
    // A connection from `from` to 127.0.0.1:port carrying `text`.
    static void DataFrom(const char* from, int port, const std::string& text) {
        int d = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(d, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::connect(d, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
            Send(d, text);
        ::close(d);
    }
    void Serve(int fd) {
        Send(fd, "220 scripted\r\n");
        // Holds received bytes not yet used as a line: a command may arrive in pieces, or several
        // in one read.
        std::string buf;
        int port_arg = 0;
        int pasv_fd = -1;
        char chunk[512];
        for (;;) {
            size_t eol;
            // The break inside leaves only this inner loop, with eol still npos; the test after it
            // then ends the session. That is how a closed connection gets out of both loops.
            while ((eol = buf.find("\r\n")) == std::string::npos) {
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                buf.append(chunk, static_cast<size_t>(n));
            }
            if (eol == std::string::npos)
                break;
            std::string line = buf.substr(0, eol);
            buf.erase(0, eol + 2);
            {
                std::lock_guard<std::mutex> lock(mu_);
                commands_.push_back(line);
            }
            // Exact lines come before the prefixes that would also match them: "USER drop", "SIZE
            // big" and "REST 7" would otherwise get the ordinary answers.
            if (line == "USER drop") {
                break; // goes away without a reply
            } else if (line.rfind("USER", 0) == 0) {
                Send(fd, "230 in\r\n");
            } else if (line == "SIZE big") {
                Send(fd, "213 3000000000\r\n");
            } else if (line == "SIZE missing") {
                Send(fd, "550 no such file\r\n");
            } else if (line.rfind("SIZE", 0) == 0) {
                Send(fd, "213 123456\r\n");
            } else if (line == "REST 7") {
                Send(fd, "501 not here\r\n");
            } else if (line.rfind("REST", 0) == 0) {
                Send(fd, "350 restarting\r\n");
            } else if (line == "QUIT") {
                Send(fd, "221 bye\r\n");
                break;
            } else if (line.rfind("PORT ", 0) == 0) {
                int h[6] = {};
                std::sscanf(line.c_str() + 5, "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3],
                            &h[4], &h[5]);
                // The last two numbers are the port's high and low byte: "PORT 127,0,0,1,195,80"
                // gives 195 * 256 + 80 = 50000. The address in the command is not used.
                port_arg = h[4] * 256 + h[5];
                Send(fd, "200 ok\r\n");
            } else if (line == "PASV") {
                pasv_fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
                ::bind(pasv_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
                ::listen(pasv_fd, 1);
                socklen_t len = sizeof a;
                ::getsockname(pasv_fd, reinterpret_cast<sockaddr*>(&a), &len);
                int p = ntohs(a.sin_port);
                Send(fd, "227 Entering Passive Mode (10,1,2,3," + std::to_string(p >> 8) + "," +
                             std::to_string(p & 255) + ")\r\n");
            } else if (line.rfind("RETR", 0) == 0) {
                Send(fd, "150 here it comes\r\n");
                if (pasv_fd >= 0) {
                    int d = ::accept(pasv_fd, nullptr, nullptr);
                    Send(d, "passive data");
                    ::close(d);
                    ::close(pasv_fd);
                    // Marks the listener as used, so the clean-up at the end does not close it
                    // twice and a RETR after a later PORT goes the active way.
                    pasv_fd = -1;
                } else {
                    // The foreign connection comes first, so the client has to refuse it and go on
                    // waiting for the server's own.
                    DataFrom("127.0.0.2", port_arg, "foreign data");
                    DataFrom("127.0.0.1", port_arg, "server data");
                }
                Send(fd, "226 done\r\n");
            } else {
                Send(fd, "500 unknown\r\n");
            }
        }
        // Reached with an open listener when the session ended after PASV without a RETR.
        if (pasv_fd >= 0)
            ::close(pasv_fd);
    }
    mutable std::mutex mu_;
    std::vector<std::string> commands_;
    // Declared last on purpose of order: its handler uses mu_ and commands_, which must exist
    // before the peer is built and outlive it.
    test::TcpPeer peer_;
};

TEST(FtpClient, DataConnectionsGoOnlyToAndFromTheControlServer) {
    ScriptedServer server;
    TempDir work("kvftpwork");
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        Session s(server.port());
        ASSERT_TRUE(s.Login("anonymous", "x"));
        s.ftp.SetPassive(passive);
        s.ftp.HostFileName = "f";
        s.ftp.SetLocalFileName(work.File("f"));
        EXPECT_TRUE(s.ftp.Get());
        EXPECT_EQ(226, s.ftp.StatusCode);
        EXPECT_EQ(passive ? "passive data" : "server data", test::ReadFileText(work.File("f")));
        if (!passive) {
            EXPECT_TRUE(s.Saw("! Data connection from 127.0.0.2 refused"));
        }

        // A size beyond a signed 32-bit number is no size.
        s.ftp.HostFileName = "big";
        EXPECT_TRUE(s.ftp.Size());
        EXPECT_EQ(213, s.ftp.StatusCode);
        EXPECT_EQ(0, s.ftp.RemoteSize);
    }
}

TEST(FtpClient, FetchSizeRestoresTheSizeReplyAfterQuitAndStopsAtARefusal) {
    ScriptedServer server;
    {
        Session s(server.port());
        s.ftp.UserName = "anonymous";
        s.ftp.HostFileName = "f";
        // One call that connects, logs in, asks for the size and quits.
        EXPECT_TRUE(s.ftp.FetchSize());
        EXPECT_EQ(123456, s.ftp.RemoteSize);
        // The last reply on the wire was the 221 to QUIT, yet the caller finds the code and text
        // of the SIZE reply.
        EXPECT_EQ(213, s.ftp.StatusCode);
        EXPECT_EQ("213 123456", s.ftp.LastReply);
        EXPECT_TRUE(s.Saw("< 221 bye"));
        EXPECT_FALSE(s.ftp.Connected);
        EXPECT_EQ(ftpSizeAsync, s.done.back());
    }
    {
        Session s(server.port());
        s.ftp.UserName = "anonymous";
        s.ftp.HostFileName = "missing";
        // A refused SIZE ends the request before QUIT, which keeps the 550 as the status and
        // leaves closing the connection to the caller.
        EXPECT_FALSE(s.ftp.FetchSize());
        EXPECT_EQ(550, s.ftp.StatusCode);
        EXPECT_FALSE(s.Saw("> QUIT"));
        EXPECT_TRUE(s.ftp.Connected); // open until Abort
        EXPECT_TRUE(s.ftp.Abort());
        EXPECT_FALSE(s.ftp.Connected);
    }
}

TEST(FtpClient, ResumeGetSendsRestOnlyForAPositionAndStopsAtARefusedRest) {
    ScriptedServer server;
    TempDir work("kvftpwork");
    struct Case {
        int32_t position;
        bool ok;
        const char* rest; // the REST line sent, "" none
        const char* content;
    } cases[] = {
        {0, true, "", "xxpassive data"}, // written at the stream's own position
        {4, true, "REST 4", "xxxxpassive data"},
        {7, false, "REST 7", "xx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        Session s(server.port());
        ASSERT_TRUE(s.Login("anonymous", "x"));
        s.ftp.SetPassive(true);
        s.ftp.HostFileName = "f";
        std::string path = work.File("r" + std::to_string(c.position));
        work.Write("r" + std::to_string(c.position), c.position == 4 ? "xxxx" : "xx");
        plat::TFileStream out(path, plat::FileMode::OpenReadWrite);
        // The stream stands at 2 in each case. Without a position the data goes there, after "xx".
        // With position 4 it lands after "xxxx", so ResumeGet has moved the stream itself. With 7
        // the 501 stops the request before RETR and the file keeps its two bytes.
        out.Seek(2, plat::SeekOrigin::Begin);
        s.ftp.SetLocalStream(&out);
        s.ftp.Options = ftpAcceptLF | ftpNoAutoResumeAt;
        s.ftp.ResumePosition = c.position;
        EXPECT_EQ(c.ok, s.ftp.ResumeGet());
        EXPECT_EQ(c.ok ? 226 : 501, s.ftp.StatusCode);
        EXPECT_EQ(*c.rest != 0, s.Saw("> REST"));
        if (*c.rest) {
            EXPECT_TRUE(s.Saw(std::string("> ") + c.rest));
        }
        EXPECT_EQ(c.ok, s.Saw("> RETR f"));
        EXPECT_EQ(c.content, test::ReadFileText(path));
    }
}

TEST(FtpClient, ResumeGetWithoutTheOptionResumesAtTheLocalFilesSize) {
    ScriptedServer server;
    TempDir work("kvftpwork");
    Session s(server.port());
    ASSERT_TRUE(s.Login("anonymous", "x"));
    s.ftp.SetPassive(true);
    s.ftp.HostFileName = "f";
    work.Write("local", "abc");
    s.ftp.SetLocalFileName(work.File("local"));
    s.ftp.ResumePosition = 1; // not used: the local file's size is
    // The local file holds 3 bytes, hence REST 3 and data appended after "abc". Had the position 1
    // counted, the file would read "apassive data".
    EXPECT_TRUE(s.ftp.ResumeGet());
    EXPECT_TRUE(s.Saw("> REST 3"));
    EXPECT_EQ("abcpassive data", test::ReadFileText(work.File("local")));
}

TEST(FtpClient, AServerGoingAwayWithoutAReplyFailsTheCommand) {
    ScriptedServer server;
    Session s(server.port());
    ASSERT_TRUE(s.ftp.Open());
    s.ftp.UserName = "drop";
    // The server closes instead of answering. The client makes up the 500 itself and still sends
    // the request's end notice, so a caller waiting for that notice is not left hanging.
    EXPECT_FALSE(s.ftp.User());
    EXPECT_EQ(500, s.ftp.StatusCode);
    EXPECT_FALSE(s.ftp.Connected);
    ASSERT_FALSE(s.done.empty());
    EXPECT_EQ(ftpUserAsync, s.done.back());
}

TEST(FtpClient, ConnectFailuresEndOpenWithTheirReplies) {
    {
        SCOPED_TRACE("name not found");
        plat::SetResolver([](const std::string&, std::string&) { return plat::WSAHOST_NOT_FOUND; });
        Session s(21);
        s.ftp.HostName = "ftp.example.invalid";
        bool opened = s.ftp.Open();
        // The replaced resolver is taken out again before the checks, so the cases that follow
        // look names up in the usual way.
        plat::SetResolver(nullptr);
        EXPECT_FALSE(opened);
        EXPECT_EQ(500, s.ftp.StatusCode);
        EXPECT_EQ(0u, s.ftp.LastReply.find("500 "));
        // 11001 is Winsock's number for an unknown host and 10061 below the one for a refused
        // connection; the reply text carries these numbers on this platform too.
        EXPECT_NE(std::string::npos, s.ftp.LastReply.find("(Winsock error #11001)"));
        EXPECT_EQ(FTP_STATE_READY, s.ftp.State);
    }
    {
        SCOPED_TRACE("refused");
        Session s(test::FreeLoopbackPort());
        EXPECT_FALSE(s.ftp.Open());
        EXPECT_EQ(500, s.ftp.StatusCode);
        EXPECT_NE(std::string::npos, s.ftp.LastReply.find("(Winsock error #10061)"));
        EXPECT_FALSE(s.ftp.Connected);
    }
    {
        SCOPED_TRACE("greeting other than 220");
        test::TcpPeer busy([](int fd) {
            const char reply[] = "421 too many users\r\n";
            ::send(fd, reply, sizeof reply - 1, MSG_NOSIGNAL);
        });
        Session s(busy.port());
        EXPECT_FALSE(s.ftp.Open());
        // Here the server did answer, so its own code is kept, unlike the 500 the client gives
        // when no reply came.
        EXPECT_EQ(421, s.ftp.StatusCode);
        EXPECT_EQ("421 too many users", s.ftp.ErrorMessage());
        EXPECT_FALSE(s.ftp.Connected);
        EXPECT_TRUE(s.Saw("< 421 too many users"));
    }
}

TEST(FtpClient, ThroughAnFtpProxyTheUserNameCarriesTheTargetHost) {
    ScriptedServer proxy;
    // The port given here is replaced below. The client connects to ProxyServer and ProxyPort, and
    // the target host appears only inside the USER line, so its name needs no lookup.
    Session s(1);
    s.ftp.HostName = "ftp.example.com";
    s.ftp.Port = "2121";
    s.ftp.SetConnectionType(TFtpConnectionType::ftpProxy);
    s.ftp.ProxyServer = "127.0.0.1";
    s.ftp.ProxyPort = std::to_string(proxy.port());
    s.ftp.UserName = "anonymous";
    EXPECT_TRUE(s.ftp.Connect());
    EXPECT_EQ(230, s.ftp.StatusCode);
    EXPECT_TRUE(s.ftp.PassiveData);
    auto commands = proxy.commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ("USER anonymous@ftp.example.com:2121", commands[0]);
    EXPECT_FALSE(s.Saw("> PASS")); // 230 asked for no password
}

TEST(FtpClient, AbortDuringAMultiStepRequestEndsItWith426) {
    test::TcpPeer peer([](int fd) {
        const char banner[] = "220 hello\r\n";
        ::send(fd, banner, sizeof banner - 1, MSG_NOSIGNAL);
        char c;
        while (::recv(fd, &c, 1, 0) > 0) {
        }
    });
    Session s(peer.port());
    s.ftp.UserName = "anonymous";
    // Replaces the Session's own display handler, so it has to collect the lines itself. The abort
    // is posted while Connect is at its USER step, and the peer never answers USER.
    s.ftp.OnDisplay = [&](TFtpClient& f, std::string& msg) {
        s.lines.push_back(msg);
        if (msg.rfind("> USER", 0) == 0)
            f.PostAbort();
    };
    EXPECT_FALSE(s.ftp.Connect());
    EXPECT_EQ(426, s.ftp.StatusCode);
    // A timeout would give 426 as well; the text tells the two apart.
    EXPECT_EQ("426 Operation aborted.", s.ftp.ErrorMessage());
    EXPECT_EQ(FTP_STATE_READY, s.ftp.State);
    // One notice for the whole request: the steps inside Connect do not report their own ends.
    ASSERT_EQ(1u, s.done.size());
    EXPECT_EQ(ftpConnectAsync, s.done.back());
}

TEST(FtpClient, PassCommandsAreMaskedForTheLog) {
    struct {
        const char* line;
        const char* logged;
    } cases[] = {
        {"PASS secret", "PASS ********"},     {"pass secret", "PASS ********"},
        {"PaSs a b", "PASS ********"},        {"PASV", "PASV"},
        {"USER anonymous", "USER anonymous"},
    };
    // The command is matched in any letter case, and everything after it becomes eight asterisks,
    // so not even the password's length shows. PASV shares its first three letters with PASS and
    // must pass unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(c.logged, FtpLogLine(c.line)) << c.line;
}

TEST(FtpClient, LocalRefusalsGiveFalseWithoutTouchingTheStatus) {
    TFtpClient ftp;
    // A marker value: if it is still there after the calls, the refusals came before the client
    // set any status.
    ftp.StatusCode = 77;
    EXPECT_FALSE(ftp.User()); // not connected, no user name
    ftp.UserName = "u";
    EXPECT_FALSE(ftp.User());
    EXPECT_FALSE(ftp.Dir());
    EXPECT_EQ(77, ftp.StatusCode);
    EXPECT_EQ(FTP_STATE_READY, ftp.State);
    // Through an FTP proxy the data connection is passive whatever is asked.
    ftp.SetConnectionType(TFtpConnectionType::ftpProxy);
    ftp.SetPassive(false);
    EXPECT_TRUE(ftp.PassiveData);
}

} // namespace
} // namespace kv
