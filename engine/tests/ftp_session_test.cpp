// FTP transfers of connection threads against Debian's FTP servers on
// loopback: segmented downloads with REST per block, login retries, folder
// listings and the reuse of a control connection for the next task.
#include "engine/ftp_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "core/connection_log.h"
#include "core/connection_request.h"
#include "core/proxy_records.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_queue_start.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_messages.h"
#include "engine/connection_threads.h"
#include "engine/tests/engine_test_env.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/ui_queue.h"
#include "testsupport/debian_peers.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/tcp_peer.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// Limits one wait in Pump to two minutes, so that a transfer that hangs fails its test and does
// not block the run.
constexpr int kPumpLimitMs = 120000;

// The standard fixes the sequence of std::mt19937, so the same length and seed give the same bytes
// on each call. A test can therefore build the expected content a second time and need not keep
// it, as the check of second.bin does. Different seeds keep one file from passing for another.
std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen());
    return s;
}

// Counts lines and not occurrences, so a line that holds the text twice counts once. The text may
// stand anywhere in the line: "PASS" also counts the lines with "PASS ********".
int CountContaining(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// A scripted FTP server for one file.  Breaks: the first RETR breaks off
// after `cut` bytes with 426.  Silent: the first RETR sends nothing and
// stays silent.  SlowBlocks: a RETR from offset 0 runs at full speed, every
// other one slowly.  ClosesAtType: TYPE is answered 421 and the control
// connection closed.  Other RETRs honour REST and send the rest.
class ScriptedFtpPeer {
public:
    // NoRest answers REST with 202 (not taken) and sends every file whole.
    enum class Mode { Breaks, Silent, SlowBlocks, ClosesAtType, NoRest };
    // Only Breaks uses cut, and the other modes ignore it. Each flag stands for one mode, so at
    // most one of them is set; Breaks has none and is what remains when all are false.
    ScriptedFtpPeer(std::string data, size_t cut, Mode mode)
        : data_(std::move(data)), cut_(cut), silent_(mode == Mode::Silent),
          slow_(mode == Mode::SlowBlocks), closesAtType_(mode == Mode::ClosesAtType),
          noRest_(mode == Mode::NoRest), peer_([this](int fd) { Serve(fd); }) {}
    // The body runs before the members are destroyed, so the flag is already set when peer_ goes.
    // ReadLine sees it after at most one poll of 100 ms, and a silent RETR after one sleep of 50
    // ms.
    ~ScriptedFtpPeer() { stop_ = true; }
    uint16_t port() const { return peer_.port(); }
    int retrievals() const { return retrievals_.load(); }
    // Runs on the peer's thread at each RETR; set before the session starts.
    std::function<void()> OnRetr;

private:
    // One send may take only part of the data, so this loops until all of it has gone.
    // MSG_NOSIGNAL turns a closed connection into an error return, where SIGPIPE would end the
    // whole test process. Errors are dropped, also those for a data socket of -1 after a failed
    // accept; a closed control connection is noticed at the next ReadLine.
    static void Send(int fd, const std::string& s) {
        size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    // Takes one byte at a time, so nothing behind the end of the line is lost to the next call.
    // The line is returned without \r and \n. False means that the peer is stopping or the
    // connection has ended, and it ends Serve.
    bool ReadLine(int fd, std::string& line) {
        line.clear();
        char c;
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            // A timeout is no error here; it only gives the loop a chance to look at stop_ again.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            if (::recv(fd, &c, 1, 0) != 1)
                return false;
            if (c == '\n')
                return true;
            if (c != '\r')
                line += c;
        }
        return false;
    }
    // Runs one control connection from the greeting to its end. The offset of the last REST and
    // the listener of the last PASV belong to this connection and start afresh after a new login.
    // retrievals_ belongs to the whole peer, so a client that breaks off and logs in again finds
    // the first RETR already used up.
    void Serve(int fd) {
        Send(fd, "220 scripted\r\n");
        std::string line;
        int listener = -1;
        size_t rest = 0;
        while (ReadLine(fd, line)) {
            // For a command without an argument, such as PASV, find gives npos and substr returns
            // the whole line.
            const std::string cmd = line.substr(0, line.find(' '));
            if (cmd == "USER") {
                Send(fd, "331 ok\r\n");
            } else if (cmd == "PASS") {
                Send(fd, "230 ok\r\n");
            } else if (cmd == "TYPE" && closesAtType_) {
                Send(fd, "421 closing\r\n");
                return;
            } else if (cmd == "TYPE") {
                Send(fd, "200 ok\r\n");
            } else if (cmd == "SIZE") {
                Send(fd, "213 " + std::to_string(data_.size()) + "\r\n");
            } else if (cmd == "REST" && noRest_) {
                // rest stays 0, so the next RETR sends from the first byte, whatever offset the
                // client wanted.
                Send(fd, "202 REST not supported\r\n");
            } else if (cmd == "REST") {
                // Skips the five characters of "REST ", so "REST 40000" gives 40000. std::stoul
                // throws if no number follows.
                rest = std::stoul(line.substr(5));
                Send(fd, "350 ok\r\n");
            } else if (cmd == "PASV") {
                // The address is zeroed, and port 0 lets the system pick a free port, which
                // getsockname reads back for the reply. Each PASV opens a listener of its own, and
                // the RETR that follows closes it.
                listener = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                socklen_t len = sizeof a;
                ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
                ::listen(listener, 1);
                ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
                const int port = ntohs(a.sin_port);
                // The reply gives the port as two numbers, the high byte first. Port 50000 becomes
                // 195,80, since 195 * 256 + 80 = 50000.
                Send(fd, "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) +
                             "," + std::to_string(port % 256) + ")\r\n");
            } else if (cmd == "RETR") {
                // Taken from the atomic counter in one step, so two connections that ask at the
                // same time cannot both be round 1.
                const int round = ++retrievals_;
                if (OnRetr)
                    OnRetr();
                // Waits up to 5 seconds for the client to open the data connection. Without one,
                // data is -1 and the sends on it fail at once, so the control connection still
                // gets its replies.
                pollfd p{listener, POLLIN, 0};
                const int data =
                    ::poll(&p, 1, 5000) > 0 ? ::accept(listener, nullptr, nullptr) : -1;
                ::close(listener);
                Send(fd, "150 sending\r\n");
                if (slow_) {
                    // std::min keeps substr from throwing when the offset lies past the end of the
                    // file; the part is then empty.
                    const std::string part = data_.substr(std::min(rest, data_.size()));
                    bool sent = true;
                    // The fast transfer begins once the slow ones run.
                    if (rest == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    // Sends chunks of 1000 bytes, and with an offset it pauses 5 ms after each,
                    // which allows at most about 200 KB a second. The peer does not know where a
                    // client's block ends and goes on to the end of the file, so a failed send, as
                    // after the client has closed the data connection, must also end the loop.
                    for (size_t at = 0; at < part.size() && sent && !stop_; at += 1000) {
                        const std::string chunk = part.substr(at, 1000);
                        sent = ::send(data, chunk.data(), chunk.size(), MSG_NOSIGNAL) ==
                               static_cast<ssize_t>(chunk.size());
                        if (rest != 0)
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    ::close(data);
                    Send(fd, "226 done\r\n");
                    // A REST holds for one RETR only. Without this reset, the next RETR on the
                    // same control connection would start at the old offset.
                    rest = 0;
                    continue;
                }
                if (round == 1 && silent_) {
                    // Stays silent for up to 200 times 50 ms, 10 seconds in all, which is well
                    // above the 1 second timeout that one of the tests sets. The client has its
                    // 150 reply by then but gets no byte and no closing reply.
                    for (int i = 0; i < 200 && !stop_; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                } else if (round == 1 && !noRest_) {
                    // cut_ is a position in the file and not a length, so the offset is taken off
                    // it to get the number of bytes to send.
                    Send(data, data_.substr(rest, cut_ - rest));
                    ::close(data);
                    Send(fd, "426 Connection closed; transfer aborted.\r\n");
                    rest = 0;
                    continue;
                } else {
                    Send(data, data_.substr(std::min(rest, data_.size())));
                    ::close(data);
                    Send(fd, "226 done\r\n");
                    rest = 0;
                    continue;
                }
                // Only the silent round comes here; the other branches have closed the data socket
                // and gone on to the next command.
                if (data >= 0)
                    ::close(data);
            } else if (cmd == "QUIT") {
                Send(fd, "221 bye\r\n");
                return;
            } else {
                // A LIST gets this answer too, so this peer offers no listing. The tests that use
                // it set the task's Size beforehand.
                Send(fd, "502 no\r\n");
            }
        }
    }

    std::string data_;
    size_t cut_;
    bool silent_;
    bool slow_;
    bool closesAtType_;
    bool noRest_;
    // Written by the thread that destroys the peer and read on the threads that serve connections,
    // hence atomic.
    std::atomic<bool> stop_{false};
    std::atomic<int> retrievals_{0};
    // Must stay the last member. Members are built in order, so the data, flags and counters exist
    // before the first connection can call Serve, and they are destroyed in reverse, so they
    // outlive peer_.
    test::TcpPeer peer_;
};

// Runs real connection threads against servers on loopback. Settings, tables and counters are
// globals: SetUp gives them known values, and TearDown has to wait for the threads before it puts
// the sessions back. A test usually writes files under srv, adds a task, starts it, pumps the UI
// queue until the task ends, and then compares the task, its log and the file under dest.
class FtpSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before anything global is changed, because GTEST_SKIP leaves SetUp at once.
        if (!test::PyftpdlibPeer::Available())
            GTEST_SKIP() << "pyftpdlib not installed";
        test::ResetEngineState(test::QueueRouting::StartQueuedTasks);
        // The sessions that were installed before are kept so that TearDown can hand them back.
        previous_ = SetConnectionSessions(&sessions_);
        g_InstallDir = dir_.path();
        g_DataFileName = dir_.File("tasks.kvt");
        // A small unit together with RetryWaitTime 1 keeps the tests short in which a connection
        // has to wait and try again.
        g_RetryWaitUnitMs = 10;
        RetryWaitTime = 1;
        PassiveMode = 1;
        MaxDownTaskQuan = 5;
        plat::CreateDir(dir_.File("srv"));
        plat::CreateDir(dir_.File("dest"));
        ready_ = true;
    }

    void TearDown() override {
        // GoogleTest calls TearDown even after SetUp has skipped the test. Nothing has been set up
        // then, so there is nothing to end or put back.
        if (!ready_)
            return;
        // Threads that still run use sessions_ and the files in dir_, which are destroyed after
        // this. They have to be gone before the earlier sessions are put back.
        EXPECT_TRUE(Pump([] { return test::AllThreadsEnded(); }));
        test::EndConnectionTest(previous_);
        // Undoes the change of the tests that set their own timeout, so that a later test does not
        // inherit 1 second.
        g_FtpClientTimeout = 60;
    }

    // Handles the messages of the UI queue while it waits. A plain sleep would leave them lying,
    // and queued tasks would not start. The result has to be checked, since false means that the
    // time ran out.
    static bool Pump(const std::function<bool()>& done) {
        return plat::UiQueue::Instance().ProcessUntil(done, kPumpLimitMs);
    }

    // A SOCKS 5 proxy without a login, the default proxy of FTP tasks.
    static void UseSocksProxy(uint16_t port) {
        KVProxyInfo proxy;
        proxy.Name = "socks";
        proxy.Type = PROXY_TYPE_SOCKS5;
        proxy.Server = "127.0.0.1";
        proxy.Port = port;
        proxy.Authorization = 0;
        // The table counts from 1, so the first proxy added is g_ProxyInfo.At(1), which a later
        // test reads.
        g_ProxyInfo.Append(proxy);
        // The default proxy is given by name, so this text has to match proxy.Name.
        g_DefaultFtpProxy = "socks";
    }

    // Adds a task without starting it and returns its number. There is one log for each
    // connection, so the size of ZibDownLogs has to follow ZibsQuan. Connections count from 1 but
    // logs from 0: connection 1 writes to ZibDownLogs[0].
    int32_t AddTask(const std::string& url, int32_t connections) {
        DownTaskInfo t;
        t.Url = url;
        t.ProtocolType = URL_PROTO_FTP;
        t.ZibsQuan = connections;
        t.ZibDownLogs.resize(static_cast<size_t>(connections));
        t.Category = "DOWNLOAD";
        // The slash at the end is needed because file names are appended to this path as they are.
        t.DownToPath = dir_.File("dest") + "/";
        return g_DownTaskInfo.Append(std::move(t));
    }

    void Start(int32_t task, int32_t mode = START_MODE_FRESH) {
        started_ = true;
        // Set before the connection starts, because RunToEnd takes any other status for the end of
        // the task.
        g_DownTaskInfo.At(task).TaskStatus = TASK_STATUS_DOWNLOADING;
        // A failed ASSERT leaves only this helper. The failure is recorded, but the calling test
        // goes on to its next line.
        ASSERT_TRUE(test::StartFirstConnection(task, mode));
    }

    // True means that the task has ended, not that it succeeded, so the status is checked
    // separately. The status can change before the last thread is gone, so both conditions are
    // needed. The lock covers each look while threads may still write; afterwards the tests read
    // the task and its log without it.
    bool RunToEnd(int32_t task) {
        return Pump([task] {
            CoreLockGuard guard(g_TaskLock);
            const DownTaskInfo& t = g_DownTaskInfo.At(task);
            return t.TaskStatus != TASK_STATUS_DOWNLOADING && test::AllThreadsEnded();
        });
    }

    // The login is inserted as it stands and has to bring its own @, as in "user1:wrong@". The
    // path has to begin with a slash.
    std::string Url(uint16_t port, const std::string& path, const std::string& login = "") const {
        return "ftp://" + login + "127.0.0.1:" + std::to_string(port) + path;
    }

    void CheckSegmentedDownload(uint16_t port, const std::string& data, int passive);

    // A task resumed from a partial file "dest/<name>.@@@" that holds `data`
    // where the blocks (first and last byte) are not.
    int32_t AddResumedTask(const std::string& url, const std::string& name, const std::string& data,
                           int32_t connections,
                           const std::vector<std::pair<uint32_t, uint32_t>>& blocks) {
        const int32_t task = AddTask(url, connections);
        DownTaskInfo& t = g_DownTaskInfo.At(task);
        t.Size = static_cast<uint32_t>(data.size());
        t.CreatedFileSize = t.Size;
        t.FileName = name;
        t.LocalFile = t.DownToPath + t.FileName;
        std::string partial = data;
        uint32_t missing = 0;
        for (const auto& [from, to] : blocks) {
            // The block includes its last byte, while std::fill stops before its end, hence to +
            // 1. The zeros make a block that is never fetched show up when the file is compared.
            std::fill(partial.begin() + from, partial.begin() + to + 1, '\0');
            ZibDownRange block;
            block.Start = from;
            block.End = to;
            // Both ends belong to the block: 30000 to 59999 gives 59999 - 30000 + 1 = 30000 bytes.
            block.Length = static_cast<int32_t>(to - from + 1);
            t.ZibDownRanges.push_back(block);
            missing += to - from + 1;
        }
        t.RangeCount = static_cast<int32_t>(blocks.size());
        // Counts what the partial file already holds. With 100000 bytes and one missing block of
        // 30000 this is 70000.
        t.RecvTotalBytes = t.Size - missing;
        dir_.Write("dest/" + name + ".@@@", partial);
        return task;
    }

    test::TempDir dir_{"kvftps"};
    // Keeps the window calls made during a test, so that the test can look them up afterwards.
    test::PostingWindowServices windows_;
    FtpConnectionSessions sessions_;
    ConnectionSessions* previous_ = nullptr;
    bool started_ = false;
    // True once SetUp has got past the skip and changed the globals; TearDown does its work only
    // then.
    bool ready_ = false;
};

// One download over four connections; `passive` sets PassiveMode.
void FtpSessionTest::CheckSegmentedDownload(uint16_t port, const std::string& data, int passive) {
    PassiveMode = passive;
    const int32_t task = AddTask(Url(port, "/big.bin"), 4);
    Start(task);
    ASSERT_TRUE(RunToEnd(task));
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    const auto log1 = CurrentLogLines(task, 1);
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED) << Joined(log1);
    EXPECT_EQ(t.FinishRate, 100);
    EXPECT_EQ(t.Size, data.size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch, which
    // here means megabytes of binary data.
    EXPECT_TRUE(test::ReadFileText(t.LocalFile) == data);
    EXPECT_FALSE(plat::FileExists(t.LocalFile + ".@@@"));
    // Connection 1 may log in again for a block it takes over; a password
    // never shows.
    EXPECT_GE(CountContaining(log1, "PASS ********"), 1) << Joined(log1);
    // Each line that mentions PASS has to be the masked one. If the counts differ, some line shows
    // the command with something other than the asterisks.
    EXPECT_EQ(CountContaining(log1, "PASS ********"), CountContaining(log1, "PASS"));
    EXPECT_EQ(CountContaining(log1, Text(TextId::g_String1_9)), 1);
    int rest = 0;
    // The blocks of connections 2 to 4 start behind byte 0, so each needs a REST, which makes at
    // least 3 in sum. Connection 1 starts at the first byte and is left out.
    for (int32_t c = 2; c <= 4; ++c)
        rest += CountContaining(CurrentLogLines(task, c), "REST ");
    EXPECT_GE(rest, 3);
    char listFile[32];
    // %04d pads the task number to four digits, so task 1 gives /tmp1000120001. A file of this
    // name must not be left in the install folder.
    std::snprintf(listFile, sizeof listFile, "/tmp1%04d20001", task);
    EXPECT_FALSE(plat::FileExists(g_InstallDir + listFile));
    EXPECT_GT(g_NotifyQuan.load(), 0);
    // The vsftpd test downloads big.bin twice. A file left here would occupy the name that the
    // second round expects to use.
    plat::DeleteFile(t.LocalFile);
}

TEST_F(FtpSessionTest, SegmentedDownloadFromPyftpdlib) {
    // The extra 123 bytes make 8388731 bytes, which is not a multiple of four, so the four blocks
    // cannot all have the same length.
    const std::string data = RandomBytes(8 * 1024 * 1024 + 123, 7);
    dir_.Write("srv/big.bin", data);
    test::PyftpdlibPeer server(dir_.File("srv"));
    CheckSegmentedDownload(server.port(), data, 1);
}

TEST_F(FtpSessionTest, SegmentedDownloadFromVsftpdPassiveAndActive) {
    if (!test::VsftpdPeer::Available())
        GTEST_SKIP() << "vsftpd not installed";
    const std::string data = RandomBytes(50 * 1024 * 1024 + 7, 9);
    dir_.Write("srv/big.bin", data);
    ::chmod(dir_.File("srv").c_str(), 0755);
    ::chmod(dir_.File("srv/big.bin").c_str(), 0644);
    // The folder (0755) and the file (0644) are readable for every user by now, which matters when
    // the server reads them under another account than the test's.
    test::VsftpdPeer server(dir_.File("srv"));
    // In active mode the server opens the data connection to the client, so the second round
    // covers the client's listening side, which the passive round does not use.
    for (int passive : {1, 0}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        CheckSegmentedDownload(server.port(), data, passive);
    }
}

TEST_F(FtpSessionTest, RefusedPasswordIsTriedMaxReConnQuanTimes) {
    dir_.Write("srv/f.bin", "abc");
    test::PyftpdlibPeer server(dir_.File("srv"), {"user1", "right"});
    // With these two values the connection logs in three times and no more, and the task then ends
    // as stopped and not as an error.
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 3;
    const int32_t task = AddTask(Url(server.port(), "/f.bin", "user1:wrong@"), 1);
    Start(task);
    ASSERT_TRUE(RunToEnd(task));
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(CountContaining(log, "Password "), 3) << Joined(log);
    EXPECT_EQ(CountContaining(log, "PASS ********"), 3);
    // The password is part of the task's URL, so this also fails if a line logs the URL unmasked.
    EXPECT_EQ(CountContaining(log, "wrong"), 0);
    EXPECT_EQ(CountContaining(log, Text(TextId::g_String1_18)), 1);
    EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(GetConnState(g_DownTaskInfo.At(task).ZibDownLogs[0]), CONN_STATE_STOPPED);
}

TEST_F(FtpSessionTest, FolderUrlBecomesAFolderTaskWhoseChildrenLandInItsFolders) {
    plat::CreateDir(dir_.File("srv/pub"));
    plat::CreateDir(dir_.File("srv/pub/sub"));
    plat::CreateDir(dir_.File("srv/pub/empty"));
    dir_.Write("srv/pub/a.txt", "0123456789");
    dir_.Write("srv/pub/b.bin", std::string(20, 'b'));
    dir_.Write("srv/pub/sub/c.bin", std::string(30, 'c'));
    test::PyftpdlibPeer server(dir_.File("srv"));
    const int32_t task = AddTask(Url(server.port(), "/pub/"), 2);
    Start(task);
    // The queue starts the children, and the sub-folder's child in turn.
    ASSERT_TRUE(Pump([] {
        // The end of the first task is not enough, because its children run after it. The counters
        // cover tasks that wait or run, and the thread check covers connections that are still
        // closing.
        CoreLockGuard guard(g_TaskLock);
        return g_QueuedTaskQuan == 0 && g_RunningTaskQuan == 0 && test::AllThreadsEnded();
    }));
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(t.SubTaskType, SUBTASK_CHILDREN) << Joined(log);
    // a.txt, b.bin, sub and empty make 4 entries. c.bin lies one level deeper and does not count
    // here.
    EXPECT_EQ(t.Size, 4u);
    // A folder task ends as stopped, not as finished. The two checks below show that its own
    // connection fetched nothing and asked for no size.
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(CountContaining(log, "RETR"), 0);
    EXPECT_EQ(CountContaining(log, "SIZE"), 0);
    // The folder, its four entries and c.bin inside sub make 6 tasks.
    ASSERT_EQ(g_DownTaskInfo.Count(), 6);
    const std::string dest = dir_.File("dest") + "/";
    EXPECT_EQ(test::ReadFileText(dest + "a.txt"), "0123456789");
    EXPECT_EQ(test::ReadFileText(dest + "b.bin"), std::string(20, 'b'));
    EXPECT_EQ(test::ReadFileText(dest + "sub/c.bin"), std::string(30, 'c'));
    for (int32_t n = 2; n <= 6; ++n) {
        const DownTaskInfo& c = g_DownTaskInfo.At(n);
        SCOPED_TRACE(c.Url);
        // The parent's number is used as an index in the next statement, so a task without a
        // parent has to end the test here.
        ASSERT_GT(c.ParentTaskID, 0);
        EXPECT_EQ(g_DownTaskInfo.At(c.ParentTaskID).Url,
                  c.Url.ends_with("c.bin") ? Url(server.port(), "/pub/sub/") : t.Url);
        if (c.Url.ends_with("/")) {
            EXPECT_EQ(c.SubTaskType, SUBTASK_CHILDREN);
        } else {
            EXPECT_EQ(c.TaskStatus, TASK_STATUS_FINISHED) << Joined(CurrentLogLines(n, 1));
        }
    }
}

TEST_F(FtpSessionTest, ARefusedListingLeavesAFolderUrlAPlainTask) {
    test::PyftpdlibPeer server(dir_.File("srv"));
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 1;
    const int32_t task = AddTask(Url(server.port(), "/missing/"), 1);
    Start(task);
    ASSERT_TRUE(RunToEnd(task));
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(CountContaining(log, Text(TextId::g_String1_87) + ", " + Text(TextId::g_String1_79)),
              1)
        << Joined(log);
    // The URL ends in a slash, and an empty listing would turn such a task into a folder. A
    // refused listing says nothing about the content, so the task keeps its type.
    EXPECT_EQ(g_DownTaskInfo.At(task).SubTaskType, SUBTASK_NONE);
    EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_STOPPED);
}

TEST_F(FtpSessionTest, PlainFileUrlTakesItsSizeFromTheListing) {
    dir_.Write("srv/one.bin", std::string(100000, 'x'));
    test::PyftpdlibPeer server(dir_.File("srv"));
    const int32_t task = AddTask(Url(server.port(), "/one.bin"), 1);
    Start(task);
    ASSERT_TRUE(RunToEnd(task));
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_FINISHED) << Joined(log);
    // The listing has already given the size, so no SIZE is sent, and a single block from byte 0
    // needs no REST.
    EXPECT_EQ(CountContaining(log, "SIZE"), 0);
    EXPECT_EQ(CountContaining(log, "REST"), 0);
    EXPECT_EQ(CountContaining(log, "TYPE A"), 1);
    EXPECT_TRUE(test::ReadFileText(g_DownTaskInfo.At(task).LocalFile) == std::string(100000, 'x'));
}

// Several MB of text with LF line ends.
std::string TextWithLineFeeds(size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "line " + std::to_string(line) + ": the quick brown fox jumps over the dog\n";
    // The loop runs past the wanted size. Cutting to size - 1 and adding a line feed gives exactly
    // size bytes that end in a line end. The size has to be at least 1, or size - 1 would wrap.
    text.resize(size - 1);
    return text + "\n";
}

// A text file on the ASCII list ("txt") comes in binary from servers that
// convert line ends in ASCII mode: over four connections, and resumed with
// REST from a partial file, it ends byte-identical.
TEST_F(FtpSessionTest, TextFilesOnTheAsciiListEndByteIdentical) {
    // If the name were not on the list, a binary transfer would be normal and the rest of the test
    // would prove nothing.
    ASSERT_TRUE(IsFtpAsciiFileType("notes.txt"));
    const std::string text = TextWithLineFeeds(6 * 1024 * 1024 + 11);
    dir_.Write("srv/notes.txt", text);
    std::vector<std::string> servers{"pyftpdlib"};
    if (test::ProftpdPeer::Available())
        servers.emplace_back("proftpd");
    else
        std::cerr << "proftpd is not unpacked (scripts/setup): only pyftpdlib is tried\n";
    for (const std::string& name : servers) {
        SCOPED_TRACE(name);
        // One of the two is filled in each round, and its server ends with the round.
        std::unique_ptr<test::PyftpdlibPeer> pyftpdlib;
        std::unique_ptr<test::ProftpdPeer> proftpd;
        if (name == "proftpd")
            proftpd = std::make_unique<test::ProftpdPeer>(dir_.File("srv"));
        else
            pyftpdlib = std::make_unique<test::PyftpdlibPeer>(dir_.File("srv"));
        const uint16_t port = proftpd ? proftpd->port() : pyftpdlib->port();

        const int32_t fresh = AddTask(Url(port, "/notes.txt"), 4);
        g_DownTaskInfo.At(fresh).FileName = "notes.txt"; // named by its URL, as an add names it
        Start(fresh);
        ASSERT_TRUE(RunToEnd(fresh));
        const DownTaskInfo& f = g_DownTaskInfo.At(fresh);
        EXPECT_EQ(f.TaskStatus, TASK_STATUS_FINISHED) << Joined(CurrentLogLines(fresh, 1));
        EXPECT_TRUE(test::ReadFileText(f.LocalFile) == text);
        // Frees the name notes.txt for the resumed task below.
        plat::DeleteFile(f.LocalFile);

        // Two holes left by a stop, fetched again from their offsets.
        const uint32_t size = static_cast<uint32_t>(text.size());
        const int32_t resumed = AddResumedTask(Url(port, "/notes.txt"), "notes.txt", text, 2,
                                               {{1000003, 2500000}, {4000001, size - 1}});
        const DownTaskInfo& r = g_DownTaskInfo.At(resumed);
        Start(resumed, START_MODE_RESUME);
        ASSERT_TRUE(RunToEnd(resumed));
        EXPECT_EQ(r.TaskStatus, TASK_STATUS_FINISHED) << Joined(CurrentLogLines(resumed, 1));
        // If the server converted line ends, its offsets would no longer match positions in the
        // file, and the fetched bytes would land shifted in the holes.
        EXPECT_TRUE(test::ReadFileText(r.LocalFile) == text);
        // The first hole goes to connection 1, which has to ask for exactly its first byte.
        EXPECT_EQ(CountContaining(CurrentLogLines(resumed, 1), "REST 1000003"), 1);
        plat::DeleteFile(r.LocalFile);
    }
}

// A SIZE past what a task can hold ends the task at once, with the size in
// its log line and no further attempt.
TEST_F(FtpSessionTest, AFileTooLargeForATaskIsRefusedAtOnce) {
    const int fd = ::open(dir_.File("srv/huge.iso").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The length is above 2147483647, the largest signed 32-bit value. ftruncate sets it without
    // writing any content, so the test does not fill the disk.
    ASSERT_EQ(::ftruncate(fd, 3000000000), 0); // sparse
    ::close(fd);
    test::PyftpdlibPeer server(dir_.File("srv"));
    const int32_t task = AddTask(Url(server.port(), "/huge.iso"), 4);
    Start(task);
    ASSERT_TRUE(RunToEnd(task));
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_ERROR) << Joined(log);
    EXPECT_EQ(g_ErrorTaskQuan, 1);
    EXPECT_EQ(CountContaining(log, "213 3000000000"), 1) << Joined(log);
    EXPECT_EQ(CountContaining(log, "file size 3000000000 bytes is too large"), 1) << Joined(log);
    // The size in the 213 reply already decides the case, so no data is asked for.
    EXPECT_EQ(CountContaining(log, "RETR"), 0);
    EXPECT_EQ(CountContaining(log, "PASS"), 1); // no second attempt
    EXPECT_EQ(g_DownTaskInfo.At(task).Size, 0u);
}

TEST_F(FtpSessionTest, AFullConnectionLogIsEmptiedBeforeTheTransferPhase) {
    dir_.Write("srv/one.bin", std::string(1000, 'x'));
    test::PyftpdlibPeer server(dir_.File("srv"));
    // The login alone writes more than three lines, so the log is full before the transfer begins.
    ShowDownloadLogLines = 3;
    const int32_t task = AddTask(Url(server.port(), "/one.bin"), 1);
    Start(task);
    ASSERT_TRUE(RunToEnd(task));
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_FINISHED) << Joined(log);
    // The login's lines are gone; the log starts again at the first TYPE.
    EXPECT_EQ(CountContaining(log, "USER"), 0) << Joined(log);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find("TYPE A"), std::string::npos) << Joined(log);
    const auto clears = windows_.CallsStartingWith("ClearConnectionLogView");
    ASSERT_FALSE(clears.empty());
    // The view counts tasks and connections from 0: for task 1 and connection 1 the call ends in
    // "0 0".
    for (const auto& call : clears)
        EXPECT_EQ(call, "ClearConnectionLogView " + std::to_string(task - 1) + " 0");
}

TEST_F(FtpSessionTest, NextQueuedTaskOfTheHostRunsOnTheSameControlConnection) {
    dir_.Write("srv/first.bin", RandomBytes(50000, 1));
    dir_.Write("srv/second.bin", RandomBytes(60000, 2));
    test::PyftpdlibPeer server(dir_.File("srv"));
    // The first round leaves room for the second task, so the connection may go on with it. In the
    // second round the limit is already used up, and the task has to stay in the queue although
    // its host matches.
    for (int limit : {5, 1}) {
        SCOPED_TRACE(limit);
        MaxDownTaskQuan = limit;
        const int32_t first = AddTask(Url(server.port(), "/first.bin"), 1);
        const int32_t second = AddTask(Url(server.port(), "/second.bin"), 1);
        {
            CoreLockGuard guard(g_TaskLock);
            // Status, queue entry and counter describe the same fact, so they are changed together
            // under the lock.
            g_DownTaskInfo.At(second).TaskStatus = TASK_STATUS_QUEUED_NEW;
            g_TaskQueue.Add(second);
            ++g_QueuedTaskQuan;
        }
        if (limit == 1) {
            // Another download holds the one place.
            CoreLockGuard guard(g_TaskLock);
            // No task has the number 99; the entry and the counter only make the limit look
            // reached.
            g_RunningTasks.Add(99);
            ++g_RunningTaskQuan;
        }
        // The queue itself must not start the second task meanwhile.
        plat::UiQueue::Instance().SetHandler(WM_START_QUEUED_TASKS,
                                             [](uint64_t, int64_t) -> int64_t { return 0; });
        Start(first);
        ASSERT_TRUE(RunToEnd(first));
        ASSERT_TRUE(Pump([] { return test::AllThreadsEnded(); }));
        EXPECT_EQ(g_DownTaskInfo.At(first).TaskStatus, TASK_STATUS_FINISHED);
        const auto log2 = CurrentLogLines(second, 1);
        if (limit == 5) {
            EXPECT_EQ(g_DownTaskInfo.At(second).TaskStatus, TASK_STATUS_FINISHED) << Joined(log2);
            ASSERT_FALSE(log2.empty());
            // The login stands in the log of the first task, so the log of the second begins with
            // the TYPE for its own transfer.
            EXPECT_NE(log2.front().find("TYPE"), std::string::npos) << Joined(log2);
            EXPECT_EQ(CountContaining(log2, "USER"), 0);
            EXPECT_EQ(CountContaining(log2, "PASS"), 0);
            EXPECT_TRUE(test::ReadFileText(g_DownTaskInfo.At(second).LocalFile) ==
                        RandomBytes(60000, 2));
            EXPECT_EQ(g_QueuedTaskQuan, 0);
            EXPECT_EQ(g_RunningTaskQuan, 0);
        } else {
            EXPECT_TRUE(log2.empty()) << Joined(log2);
            EXPECT_EQ(g_DownTaskInfo.At(second).TaskStatus, TASK_STATUS_QUEUED_NEW);
            // The one left is the invented task 99, so the first task has given its place back.
            EXPECT_EQ(g_RunningTaskQuan, 1);
        }
        {
            CoreLockGuard guard(g_TaskLock);
            // After the round with limit 1 the second task is still queued and is taken out here,
            // so that nothing can start it later.
            g_TaskQueue.Clear();
            g_QueuedTaskQuan = 0;
        }
        plat::DeleteFile(g_DownTaskInfo.At(first).LocalFile);
        plat::DeleteFile(g_DownTaskInfo.At(second).LocalFile);
    }
}

TEST_F(FtpSessionTest, AConnectionReusedThroughAProxyGivesItsProxyBackOnce) {
    if (!test::DantePeer::Available())
        GTEST_SKIP() << "dante-server not installed";
    dir_.Write("srv/first.bin", RandomBytes(30000, 1));
    dir_.Write("srv/second.bin", RandomBytes(40000, 2));
    test::PyftpdlibPeer server(dir_.File("srv"));
    test::DantePeer socks;
    UseSocksProxy(socks.port());
    const int32_t first = AddTask(Url(server.port(), "/first.bin"), 1);
    const int32_t second = AddTask(Url(server.port(), "/second.bin"), 1);
    for (int32_t n : {first, second})
        g_DownTaskInfo.At(n).UseProxyServer = 1;
    {
        CoreLockGuard guard(g_TaskLock);
        g_DownTaskInfo.At(second).TaskStatus = TASK_STATUS_QUEUED_NEW;
        g_TaskQueue.Add(second);
        ++g_QueuedTaskQuan;
    }
    plat::UiQueue::Instance().SetHandler(WM_START_QUEUED_TASKS,
                                         [](uint64_t, int64_t) -> int64_t { return 0; });
    Start(first);
    ASSERT_TRUE(RunToEnd(first));
    ASSERT_TRUE(Pump([] { return test::AllThreadsEnded(); }));
    const auto log2 = CurrentLogLines(second, 1);
    EXPECT_EQ(g_DownTaskInfo.At(second).TaskStatus, TASK_STATUS_FINISHED) << Joined(log2);
    EXPECT_EQ(CountContaining(log2, "USER"), 0) << Joined(log2);
    // Two tasks ran over one proxied connection. If both gave the proxy back the count would drop
    // below 0, and if neither did it would stay above.
    EXPECT_EQ(g_ProxyInfo.At(1).InUseCount, 0);
}

TEST_F(FtpSessionTest, BrokenRetrievalWaitsLogsInAgainAndResumesWithRest) {
    const std::string data = RandomBytes(100000, 3);
    ScriptedFtpPeer server(data, 40000, ScriptedFtpPeer::Mode::Breaks);
    const int32_t task = AddTask(Url(server.port(), "/f.bin"), 1);
    g_DownTaskInfo.At(task).Size = static_cast<uint32_t>(data.size());
    Start(task);
    ASSERT_TRUE(RunToEnd(task));
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_FINISHED) << Joined(log);
    EXPECT_TRUE(test::ReadFileText(g_DownTaskInfo.At(task).LocalFile) == data);
    // The first RETR brings bytes 0 to 39999 and then the 426. The client logs in again, asks for
    // REST 40000 and gets the other 60000 bytes, which makes two logins, one REST and two RETRs.
    EXPECT_EQ(CountContaining(log, "426 Connection closed"), 1);
    EXPECT_EQ(CountContaining(log, "PASS ********"), 2);
    EXPECT_EQ(CountContaining(log, "REST 40000"), 1);
    EXPECT_EQ(server.retrievals(), 2);
}

// A server that refuses REST sends the file from its first byte: only the
// bytes at the block's own place count, so a middle block is not taken as
// done before its bytes have arrived.
TEST_F(FtpSessionTest, RefusedRestCountsOnlyTheBytesAtTheBlocksPlace) {
    const std::string data = RandomBytes(100000, 21);
    ScriptedFtpPeer server(data, data.size(), ScriptedFtpPeer::Mode::NoRest);
    const int32_t task =
        AddResumedTask(Url(server.port(), "/f.bin"), "f.bin", data, 1, {{30000, 59999}});
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    Start(task, START_MODE_RESUME);
    ASSERT_TRUE(RunToEnd(task));
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED) << Joined(CurrentLogLines(task, 1));
    // The server sends 30000 bytes that lie before the block, just as many as the block is long.
    // If they were counted, the block would be full before its first own byte came, and the zeros
    // in the partial file would remain.
    EXPECT_TRUE(test::ReadFileText(t.LocalFile) == data);
    // 70000 bytes from the start plus the 30000 of the block. The bytes outside the block must not
    // be added, or the sum would exceed the size.
    EXPECT_EQ(t.RecvTotalBytes, t.Size);
}

// The final name taken meanwhile, and its numbered form by a folder: the
// task keeps the name that finds its partial file.
TEST_F(FtpSessionTest, AFailedFinalRenameKeepsTheNameOfThePartialFile) {
    const std::string data = RandomBytes(20000, 23);
    ScriptedFtpPeer server(data, data.size(), ScriptedFtpPeer::Mode::NoRest);
    // Runs during the transfer, so the name is still free when the task starts and is taken when
    // the finished file is to be renamed.
    server.OnRetr = [this] {
        dir_.Write("dest/f.bin", "older");
        plat::CreateDir(dir_.File("dest/f[1].bin"));
    };
    const int32_t task = AddTask(Url(server.port(), "/f.bin"), 1);
    g_DownTaskInfo.At(task).Size = static_cast<uint32_t>(data.size());
    Start(task);
    ASSERT_TRUE(RunToEnd(task));
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_ERROR) << Joined(CurrentLogLines(task, 1));
    EXPECT_EQ(g_ErrorTaskQuan, 1);
    EXPECT_EQ(t.FileName, "f.bin");
    // All bytes have arrived and only the rename has failed, so the partial file holds the whole
    // content and FileName has to go on matching it.
    EXPECT_TRUE(test::ReadFileText(t.LocalFile + ".@@@") == data);
}

TEST_F(FtpSessionTest, SilentServerTimesOutAndStartOversAreBounded) {
    // Has to stay below the 10 seconds for which the peer keeps silent, or no timeout would occur.
    g_FtpClientTimeout = 1;
    NoLimitRetryQuan = 1;
    const std::string data = RandomBytes(5000, 4);
    for (int32_t attempts : {1, 2}) {
        SCOPED_TRACE(attempts);
        MaxReConnQuan = attempts;
        // Each round needs a new peer, because only the first RETR of a peer is silent. With two
        // attempts allowed, the second RETR gets the file.
        ScriptedFtpPeer server(data, 0, ScriptedFtpPeer::Mode::Silent);
        const int32_t task = AddTask(Url(server.port(), "/f.bin"), 1);
        g_DownTaskInfo.At(task).Size = static_cast<uint32_t>(data.size());
        Start(task);
        ASSERT_TRUE(RunToEnd(task));
        const auto log = CurrentLogLines(task, 1);
        EXPECT_EQ(server.retrievals(), attempts) << Joined(log);
        if (attempts == 1) {
            // The one failed round allowed ends the connection.
            EXPECT_EQ(CountContaining(log, Text(TextId::g_String1_18)), 1);
            EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_STOPPED);
        } else {
            EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_FINISHED);
            EXPECT_TRUE(test::ReadFileText(g_DownTaskInfo.At(task).LocalFile) == data);
        }
        ASSERT_TRUE(Pump([] { return test::AllThreadsEnded(); }));
    }
}

TEST_F(FtpSessionTest, AControlConnectionClosedAtTypeIsNotAskedAgain) {
    NoLimitRetryQuan = 1;
    // 20 attempts would be allowed, so the single Type line below shows that the closed connection
    // ends the work and not the limit.
    MaxReConnQuan = 20;
    ScriptedFtpPeer server("data", 0, ScriptedFtpPeer::Mode::ClosesAtType);
    const int32_t task = AddTask(Url(server.port(), "/f.bin"), 1);
    g_DownTaskInfo.At(task).Size = 4;
    Start(task);
    ASSERT_TRUE(RunToEnd(task));
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(CountContaining(log, "Type I "), 1) << Joined(log);
    EXPECT_EQ(CountContaining(log, Text(TextId::g_String1_18)), 1);
    EXPECT_EQ(GetConnState(g_DownTaskInfo.At(task).ZibDownLogs[0]), CONN_STATE_STOPPED);
}

TEST_F(FtpSessionTest, StopDuringARetrievalEndsItAtOnce) {
    // Long enough that the stop, and not a timeout, is what ends the retrieval.
    g_FtpClientTimeout = 60;
    const std::string data = RandomBytes(5000, 6);
    ScriptedFtpPeer server(data, 0, ScriptedFtpPeer::Mode::Silent);
    const int32_t task = AddTask(Url(server.port(), "/f.bin"), 1);
    g_DownTaskInfo.At(task).Size = static_cast<uint32_t>(data.size());
    Start(task);
    // The stop may only come once the client has the 150 reply; earlier it would hit the login and
    // not the retrieval.
    ASSERT_TRUE(
        Pump([&] { return CountContaining(CurrentLogLines(task, 1), "150 sending") == 1; }));
    WMStopTask(task);
    ASSERT_TRUE(RunToEnd(task));
    const auto log = CurrentLogLines(task, 1);
    // The 0 between the two texts fits a transfer in which the peer has sent no byte.
    EXPECT_EQ(
        CountContaining(log, Text(TextId::g_String1_37) + ", 0 " + Text(TextId::g_String1_38)), 1)
        << Joined(log);
    EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(server.retrievals(), 1);
}

TEST_F(FtpSessionTest, FinishedConnectionTakesOverPartOfASlowBlock) {
    const std::string data = RandomBytes(400000, 8);
    MinDataBlock = 10; // KB: the slow blocks are worth splitting
    ScriptedFtpPeer server(data, 0, ScriptedFtpPeer::Mode::SlowBlocks);
    // Split evenly, the blocks have 100000 bytes and start at 0, 100000, 200000 and 300000. Only
    // the first is sent without pauses. Each of the others takes 100 chunks with 5 ms between
    // them, at least half a second, so there is still something to take over when connection 1 is
    // done.
    const int32_t task = AddTask(Url(server.port(), "/f.bin"), 4);
    g_DownTaskInfo.At(task).Size = static_cast<uint32_t>(data.size());
    Start(task);
    ASSERT_TRUE(RunToEnd(task));
    const auto log1 = CurrentLogLines(task, 1);
    EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_FINISHED) << Joined(log1);
    EXPECT_TRUE(test::ReadFileText(g_DownTaskInfo.At(task).LocalFile) == data);
    // Connection 1 fetched block 1 at once, then logged in again to fetch
    // the second half of a slow block from its middle.
    EXPECT_GE(CountContaining(log1, "PASS ********"), 2) << Joined(log1);
    EXPECT_GE(CountContaining(log1, "REST "), 1);
}

TEST_F(FtpSessionTest, DownloadThroughSocks5Proxy) {
    if (!test::DantePeer::Available())
        GTEST_SKIP() << "dante-server not installed";
    const std::string data = RandomBytes(300000, 5);
    dir_.Write("srv/s.bin", data);
    test::PyftpdlibPeer server(dir_.File("srv"));
    test::DantePeer socks;
    UseSocksProxy(socks.port());
    PassiveMode = 0; // SOCKS forces passive
    const int32_t task = AddTask(Url(server.port(), "/s.bin"), 2);
    g_DownTaskInfo.At(task).UseProxyServer = 1;
    Start(task);
    ASSERT_TRUE(RunToEnd(task));
    const auto log = CurrentLogLines(task, 1);
    EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_FINISHED) << Joined(log);
    EXPECT_TRUE(test::ReadFileText(g_DownTaskInfo.At(task).LocalFile) == data);
    EXPECT_EQ(CountContaining(log, Text(TextId::g_String1_74) +
                                       "(127.0.0.1:" + std::to_string(socks.port()) + ")" +
                                       Text(TextId::g_String1_75)),
              1);
    EXPECT_GE(CountContaining(log, "PASV"), 1);
}

TEST_F(FtpSessionTest, Socks5ProxyWithoutLoginOffersNoAuthentication) {
    // A SOCKS 5 server that keeps the client's greeting and accepts no
    // method.
    std::mutex mutex;
    std::vector<std::string> greetings;
    // Declared after mutex and greetings, which its handler uses, so it is destroyed before them.
    test::TcpPeer socks([&](int fd) {
        std::string got;
        char buf[16];
        // The greeting may arrive in pieces, so this collects until it has three bytes, for at
        // most 20 waits of 100 ms.
        for (int i = 0; i < 20 && got.size() < 3; ++i) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        {
            // The handler runs on the peer's thread while the list is read on the test's thread.
            std::lock_guard lock(mutex);
            greetings.push_back(got);
        }
        // Version 5 and method 0xFF, which in SOCKS 5 means that none of the offered methods is
        // accepted, so the client has to give up.
        const char refuse[2] = {5, static_cast<char>(0xFF)};
        ::send(fd, refuse, sizeof refuse, MSG_NOSIGNAL);
    });
    UseSocksProxy(socks.port());
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 1;
    // Nothing has to listen on port 21, because the proxy refuses before the client can ask for a
    // connection to it.
    const int32_t task = AddTask(Url(21, "/f.bin"), 1);
    g_DownTaskInfo.At(task).UseProxyServer = 1;
    Start(task);
    ASSERT_TRUE(RunToEnd(task));
    std::lock_guard lock(mutex);
    ASSERT_EQ(greetings.size(), 1u) << Joined(CurrentLogLines(task, 1));
    // Version 5, one method offered, and method 0, which is no authentication. The length is given
    // because the last byte is zero, at which a plain C string would end.
    EXPECT_EQ(greetings[0], std::string("\x05\x01\x00", 3));
}

} // namespace
} // namespace kv
