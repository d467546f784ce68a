#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "core/window_messages.h"
#include "platform/ui_queue.h"
#include "testsupport/debian_peers.h"
#include "testsupport/http_file_peer.h"
#include "testsupport/net_util.h"
#include "testsupport/tcp_peer.h"
#include "testsupport/temp_dir.h"
#include "tools/net/search_results.h"
#include "tools/net/verify_answers.h"
#include "tools/net/verify_queue.h"
#include "tools/net/verify_thread.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

TEST(VerifyAnswers, SizeOfHeadAnswer) {
    struct Case {
        int32_t status;
        std::vector<std::string> headers;
        int32_t size;
    };
    const std::vector<Case> cases{
        {200, {"HTTP/1.1 200 OK", "Content-Length: 1234"}, 1234},
        {200, {"HTTP/1.1 200 OK", "content-length:77 "}, 77},
        {200, {"HTTP/1.1 200 OK", "Content-Type: text/plain"}, 0},
        {200, {"HTTP/1.1 200 OK", "X-Content-Length-Note: 9"}, 0},
        {200, {"HTTP/1.1 200 OK", "Content-Length: 0"}, 0},
        {200, {"HTTP/1.1 200 OK", "Content-Length: abc"}, 0},
        {200, {"HTTP/1.1 200 OK", "Content-Length: -5"}, 0},
        {200, {"HTTP/1.1 200 OK", "Content-Length: 99999999999"}, 0},
        {206,
         {"HTTP/1.1 206 Partial", "Content-Length: 100", "Content-Range: bytes 0-99/5000"},
         5000},
        {206, {"HTTP/1.1 206 Partial", "Content-Range: bytes 0-99/*"}, 0},
        {206, {"HTTP/1.1 206 Partial", "Content-Length: 100"}, 0},
        {302, {"HTTP/1.1 302 Found", "Content-Length: 145"}, 0},
        {404, {"HTTP/1.1 404 Not Found", "Content-Length: 153"}, 0},
        {0, {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SizeOfHeadAnswer(c.status, c.headers), c.size)
            << c.status << " " << c.headers.back();
}

TEST(VerifyAnswers, FtpReplyLines) {
    EXPECT_EQ(FtpReplyCodeOf("< 213 4096"), 213);
    EXPECT_EQ(FtpSizeOfReply("< 213 4096"), 4096);
    EXPECT_EQ(FtpSizeOfReply("< 213  17 "), 17);
    EXPECT_EQ(FtpSizeOfReply("< 213 x"), 0);
    EXPECT_EQ(FtpSizeOfReply("< 213"), 0);
    EXPECT_EQ(FtpReplyCodeOf("< 550 No such file"), 550);
    EXPECT_EQ(FtpReplyCodeOf("> SIZE f.zip"), -1);
    EXPECT_EQ(FtpReplyCodeOf("< 21"), -1);
    EXPECT_EQ(FtpReplyCodeOf(""), -1);
}

TEST(VerifyAnswers, SplitUrlPath) {
    std::string folder = "F", name = "N";
    SplitUrlPath("nofolder", folder, name);
    EXPECT_EQ(folder, "F");
    EXPECT_EQ(name, "N");
    SplitUrlPath("/d/e/f.zip", folder, name);
    EXPECT_EQ(folder, "/d/e/");
    EXPECT_EQ(name, "f.zip");
    SplitUrlPath("/d/", folder, name);
    EXPECT_EQ(folder, "/d/");
    EXPECT_EQ(name, "");
}

// A scripted FTP server that notes every command and answers SIZE with
// `size`; with silent set it greets and then says nothing.
class ScriptedFtpPeer {
public:
    explicit ScriptedFtpPeer(bool silent = false)
        : peer_([this, silent](int fd) { Serve(fd, silent); }) {}
    uint16_t port() const { return peer_.port(); }
    std::vector<std::string> commands() const {
        std::lock_guard lock(mu_);
        return commands_;
    }

private:
    void Serve(int fd, bool silent) {
        test::WriteAll(fd, "220 ready\r\n");
        if (silent) {
            test::ReadAll(fd, 60s);
            return;
        }
        for (;;) {
            std::string line = test::ReadUntil(fd, "\r\n");
            if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0)
                return;
            line.resize(line.size() - 2);
            {
                std::lock_guard lock(mu_);
                commands_.push_back(line);
            }
            const std::string verb = line.substr(0, 4);
            std::string reply = "500 what\r\n";
            if (verb == "USER")
                reply = "331 password\r\n";
            else if (verb == "PASS")
                reply = "230 in\r\n";
            else if (verb == "CWD ")
                reply = "250 ok\r\n";
            else if (verb == "TYPE")
                reply = "200 type\r\n";
            else if (verb == "SIZE")
                reply = "213 4321\r\n";
            else if (verb == "QUIT")
                reply = "221 bye\r\n";
            test::WriteAll(fd, reply);
            if (verb == "QUIT")
                return;
        }
    }

    mutable std::mutex mu_;
    std::vector<std::string> commands_;
    test::TcpPeer peer_;
};

class VerifyThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        auto& queue = plat::UiQueue::Instance();
        queue.Reopen();
        queue.BindToCurrentThread();
        ClearSearchResults();
        g_SearchingQuan = 0;
        g_FilesVerityThreadQuan = 0;
    }
    void TearDown() override {
        EXPECT_TRUE(WaitForEnd()) << "verification threads still running";
        g_SearchingQuan = 0;
        plat::UiQueue::Instance().Reopen();
        ResetSettings();
    }
    static int32_t Add(const std::string& url) {
        TFilesSearchResult result;
        result.Url = url;
        result.FileName = url.substr(url.rfind('/') + 1);
        return AppendSearchResult(std::move(result));
    }
    // Queues the results and starts up to two threads.
    static void Verify(const std::vector<int32_t>& numbers) {
        const int32_t queued = QueueResultsForVerify(numbers);
        for (int32_t i = 0; i < queued; ++i)
            LaunchVerifyThread();
    }
    static bool WaitForEnd(int timeoutMs = 60000) {
        return plat::UiQueue::Instance().ProcessUntil([] { return RunningVerifyThreads() == 0; },
                                                      timeoutMs);
    }
    static bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
        return plat::UiQueue::Instance().ProcessUntil(done, timeoutMs);
    }
    static int32_t StateOf(int32_t number) { return g_SearchResults.At(number).State; }
    static int32_t SizeOf(int32_t number) { return g_SearchResults.At(number).Size; }
    static bool Verifying(int32_t number) {
        return g_SearchResults.At(number).State == RESULT_STATE_VERIFYING;
    }
};

struct HttpCase {
    std::string url;
    int32_t state;
    int32_t size;
};

TEST_F(VerifyThreadTest, HttpAnswers) {
    if (!test::NginxPeer::Available())
        GTEST_SKIP() << "nginx not installed";
    test::TempDir root{"kvverify"};
    root.Write("big.bin", std::string(70000, 'b'));
    root.Write("empty.bin", "");
    test::NginxPeer::Options options;
    options.root = root.path();
    options.extra_server = "location = /moved { return 302 /big.bin; }\n"
                           "location = /loop { return 302 /loop; }\n";
    test::NginxPeer nginx(options);

    test::HttpFilePeer::Options peerOptions;
    peerOptions.override_reply = [](int, const std::string& request) -> std::string {
        if (request.find("/nolength") != std::string::npos)
            return "HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\n\r\n";
        if (request.find("/partial") != std::string::npos)
            return "HTTP/1.0 206 Partial Content\r\nContent-Length: 100\r\n"
                   "Content-Range: bytes 0-99/5000\r\n\r\n";
        if (request.find("/note") != std::string::npos)
            return "HTTP/1.0 200 OK\r\nX-Content-Length-Note: 9\r\n\r\n";
        return "";
    };
    test::HttpFilePeer peer(peerOptions);
    test::SilentPeer silent;
    const uint16_t closed = test::SilentPeer().port(); // nobody listens there any more
    ConnectTimeout = 10;

    const std::vector<HttpCase> cases{
        {nginx.Url("/big.bin"), RESULT_STATE_OK, 70000},
        {nginx.Url("/empty.bin"), RESULT_STATE_FAILED, 0},
        {nginx.Url("/missing.bin"), RESULT_STATE_FAILED, 0},
        {nginx.Url("/moved"), RESULT_STATE_OK, 70000},
        {nginx.Url("/loop"), RESULT_STATE_FAILED, 0},
        {peer.Url("/nolength.zip"), RESULT_STATE_FAILED, 0},
        {peer.Url("/partial.zip"), RESULT_STATE_OK, 5000},
        {peer.Url("/note.zip"), RESULT_STATE_FAILED, 0},
        {"http://127.0.0.1:" + std::to_string(silent.port()) + "/silent.zip", RESULT_STATE_FAILED,
         0},
        {"http://127.0.0.1:" + std::to_string(closed) + "/closed.zip", RESULT_STATE_FAILED, 0},
        {"mms://127.0.0.1/stream.asf", RESULT_STATE_FAILED, 0},
        {"/relative/x.zip", RESULT_STATE_FAILED, 0},
    };
    std::vector<int32_t> numbers;
    for (const HttpCase& c : cases)
        numbers.push_back(Add(c.url));
    const auto started = std::chrono::steady_clock::now();
    Verify(numbers);
    EXPECT_EQ(g_FilesVerityThreadQuan.load(), 2);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(StateOf(numbers[i]), cases[i].state) << cases[i].url;
        EXPECT_EQ(SizeOf(numbers[i]), cases[i].size) << cases[i].url;
        EXPECT_EQ(g_SearchResults.At(numbers[i]).VerifyThreadNo.load(), 0);
    }
    EXPECT_TRUE(g_VerifyingList.empty());
    EXPECT_TRUE(g_VerifyQueue.empty());
    EXPECT_EQ(g_FilesVerityThreadQuan.load(), 0);
}

TEST_F(VerifyThreadTest, FtpCommandsAndDefaults) {
    ScriptedFtpPeer anonymous, named;
    const std::string port1 = std::to_string(anonymous.port());
    const std::string port2 = std::to_string(named.port());
    const int32_t a = Add("ftp://127.0.0.1:" + port1 + "/pub/a.zip");
    const int32_t b = Add("ftp://u:p@127.0.0.1:" + port2 + "/d/f.zip");
    Verify({a, b});
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(StateOf(a), RESULT_STATE_OK);
    EXPECT_EQ(SizeOf(a), 4321);
    EXPECT_EQ(StateOf(b), RESULT_STATE_OK);
    const std::vector<std::string> first = anonymous.commands();
    ASSERT_GE(first.size(), 5u);
    EXPECT_EQ(first[0], "USER anonymous");
    EXPECT_EQ(first[1], std::string("PASS ") + kVerifyAnonymousPassword);
    EXPECT_EQ(
        std::vector<std::string>(first.begin(), first.begin() + 5),
        (std::vector<std::string>{"USER anonymous", std::string("PASS ") + kVerifyAnonymousPassword,
                                  "CWD /pub/", "TYPE I", "SIZE a.zip"}));
    const std::vector<std::string> second = named.commands();
    ASSERT_GE(second.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(second.begin(), second.begin() + 5),
              (std::vector<std::string>{"USER u", "PASS p", "CWD /d/", "TYPE I", "SIZE f.zip"}));
}

TEST_F(VerifyThreadTest, FtpServers) {
    if (!test::VsftpdPeer::Available() || !test::PyftpdlibPeer::Available())
        GTEST_SKIP() << "vsftpd or pyftpdlib not installed";
    test::TempDir root{"kvverifyftp"};
    ::mkdir((root.path() + "/d").c_str(), 0755);
    root.Write("d/f.zip", std::string(3000, 'z'));
    root.Write("top.zip", std::string(1234, 't'));
    ::chmod(root.path().c_str(), 0755);
    test::VsftpdPeer vsftpd(root.path());
    const test::PeerLogin login{"u", "p"};
    test::PyftpdlibPeer pyftpd(root.path(), login);
    const std::string v = "ftp://127.0.0.1:" + std::to_string(vsftpd.port());
    const std::string p = "ftp://127.0.0.1:" + std::to_string(pyftpd.port());
    const std::vector<HttpCase> cases{
        {v + "/top.zip", RESULT_STATE_OK, 1234},
        {v + "/d/f.zip", RESULT_STATE_OK, 3000},
        {v + "/d/none.zip", RESULT_STATE_FAILED, 0},
        {"ftp://u:p@127.0.0.1:" + std::to_string(pyftpd.port()) + "/d/f.zip", RESULT_STATE_OK,
         3000},
        {"ftp://u:wrong@127.0.0.1:" + std::to_string(pyftpd.port()) + "/d/f.zip",
         RESULT_STATE_FAILED, 0},
        {"ftp://u:p@127.0.0.1:" + std::to_string(pyftpd.port()) + "/d/gone.zip",
         RESULT_STATE_FAILED, 0},
    };
    std::vector<int32_t> numbers;
    for (const HttpCase& c : cases)
        numbers.push_back(Add(c.url));
    Verify(numbers);
    ASSERT_TRUE(WaitForEnd());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(StateOf(numbers[i]), cases[i].state) << cases[i].url;
        EXPECT_EQ(SizeOf(numbers[i]), cases[i].size) << cases[i].url;
    }
}

TEST_F(VerifyThreadTest, AtMostTwoThreadsAndNumbersAreReused) {
    test::SilentPeer silent;
    ScriptedFtpPeer quiet(true);
    ConnectTimeout = 0;
    const int32_t http = Add("http://127.0.0.1:" + std::to_string(silent.port()) + "/a.zip");
    const int32_t ftp = Add("ftp://127.0.0.1:" + std::to_string(quiet.port()) + "/b.zip");
    const int32_t later = Add("http://127.0.0.1:" + std::to_string(silent.port()) + "/c.zip");
    ASSERT_EQ(QueueResultsForVerify({http, ftp}), 2);
    auto first = LaunchVerifyThread();
    auto second = LaunchVerifyThread();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(LaunchVerifyThread());
    EXPECT_EQ(first->ThreadNo(), 1);
    EXPECT_EQ(second->ThreadNo(), 2);
    ASSERT_TRUE(WaitFor([&] { return Verifying(http) && Verifying(ftp); }));
    std::this_thread::sleep_for(300ms);
    // Verify on a result already verifying, or waiting, does nothing.
    EXPECT_EQ(QueueResultsForVerify({http, ftp}), 0);
    EXPECT_EQ(QueueResultsForVerify({later}), 1);
    EXPECT_EQ(QueueResultsForVerify({later}), 0);
    EXPECT_EQ(StateOf(later), RESULT_STATE_WAITING);
    // Stop Verify All: the waiting one is new again, both checks fail.
    StopVerifyAll({http, ftp, later});
    EXPECT_EQ(StateOf(later), RESULT_STATE_NEW);
    ASSERT_TRUE(WaitForEnd(10000));
    EXPECT_EQ(StateOf(http), RESULT_STATE_FAILED);
    EXPECT_EQ(StateOf(ftp), RESULT_STATE_FAILED);
    EXPECT_EQ(g_FilesVerityThreadQuan.load(), 0);
    // A failed result can be queued again; the numbers are free again.
    ASSERT_EQ(QueueResultsForVerify({http}), 1);
    auto again = LaunchVerifyThread();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ThreadNo(), 1);
    ASSERT_TRUE(WaitFor([&] { return Verifying(http); }));
    StopVerifyResults({http});
    ASSERT_TRUE(WaitForEnd(10000));
    EXPECT_EQ(StateOf(http), RESULT_STATE_FAILED);
}

TEST_F(VerifyThreadTest, IdleThreadsWaitWhileASearchRuns) {
    test::HttpFilePeer peer({std::string(10, 'x'), 0, false, {}});
    g_SearchingQuan = 1;
    auto thread = LaunchVerifyThread();
    ASSERT_TRUE(thread);
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(thread->Finished());
    const int32_t number = Add(peer.Url("/late.zip"));
    ASSERT_EQ(QueueResultsForVerify({number}), 1);
    ASSERT_TRUE(WaitFor([&] { return StateOf(number) == RESULT_STATE_OK; }));
    EXPECT_EQ(SizeOf(number), 10);
    EXPECT_FALSE(thread->Finished());
    g_SearchingQuan = 0;
    EXPECT_TRUE(WaitForEnd(5000));
}

TEST_F(VerifyThreadTest, DeleteAndANewSearchDuringACheck) {
    // Every answer comes after 500 ms.
    test::HttpFilePeer::Options options;
    options.body = std::string(50, 'y');
    options.override_reply = [](int, const std::string&) -> std::string {
        std::this_thread::sleep_for(500ms);
        return "HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\n";
    };
    test::HttpFilePeer peer(options);
    const int32_t deleted = Add(peer.Url("/deleted.zip"));
    Verify({deleted});
    ASSERT_TRUE(WaitFor([&] { return Verifying(deleted); }));
    DeleteResults({deleted});
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(StateOf(deleted), RESULT_STATE_DELETED);
    EXPECT_EQ(SizeOf(deleted), 0);

    const int32_t old = Add(peer.Url("/old.zip"));
    Verify({old});
    ASSERT_TRUE(WaitFor([&] { return Verifying(old); }));
    // The new search's first result takes the number of the old one.
    ClearSearchResults();
    const int32_t fresh = Add("http://127.0.0.1:1/fresh.zip");
    ASSERT_EQ(fresh, 1);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(StateOf(fresh), RESULT_STATE_NEW);
    EXPECT_EQ(SizeOf(fresh), 0);
    EXPECT_TRUE(g_VerifyingList.empty());
}

} // namespace
} // namespace kv
