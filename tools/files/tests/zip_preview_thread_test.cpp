/*
 * Runs whole previews against local servers and compares the results with what unzip prints for
 * the same files. Archives makes the zip files once for the suite; a test adds a task, starts a
 * TKVDownThread on it and polls until the thread has finished. Results are then read from the
 * shared task table, the preview log and the server's access log. The table is shared with the
 * running threads, so tests that touch a task during a preview take g_TaskLock. Settings and table
 * are reset around each test.
 */
#include "tools/files/zip_preview_thread.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/date_time.h"
#include "testsupport/debian_peers.h"
#include "testsupport/http_file_peer.h"
#include "testsupport/tcp_peer.h"
#include "testsupport/temp_dir.h"
#include "tools/files/zip_preview_log.h"

namespace kv {
namespace {

using namespace std::chrono_literals;
using test::NginxPeer;

// Collects standard output only, in blocks until fread returns 0. A pipe that cannot be opened
// gives an empty string, just like a command that prints nothing.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

bool Sh(const std::string& command) {
    // The command sits between single quotes, so it must hold none itself. The quotes also leave
    // $i and $(...) for bash to expand, not the outer shell. Output is thrown away and only exit
    // status 0 is true.
    return std::system(("bash -c '" + command + "' >/dev/null 2>&1").c_str()) == 0;
}

// An entry as `unzip -Z -v` describes it.
struct Listed {
    std::string name;
    // -1 stays where unzip printed no such line, so a missing field shows up as a mismatch instead
    // of passing as 0.
    int64_t packed = -1, size = -1, offset = -1;
    std::string modified;
};

std::string Value(const std::string& line) {
    const size_t colon = line.find(':');
    // Without a colon, npos + 1 is 0 and the whole line is searched. A value of spaces only gives
    // an empty string.
    const size_t start = line.find_first_not_of(' ', colon + 1);
    return start == std::string::npos ? "" : line.substr(start);
}

// "2024 May 6 07:08:10" as "2024-05-06 07:08:10".
std::string DosText(const std::string& text) {
    static const std::map<std::string, int> months = {
        {"Jan", 1}, {"Feb", 2}, {"Mar", 3}, {"Apr", 4},  {"May", 5},  {"Jun", 6},
        {"Jul", 7}, {"Aug", 8}, {"Sep", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12}};
    std::istringstream in(text);
    std::string year, month, day, time;
    in >> year >> month >> day >> time;
    char out[32];
    // The day comes without a leading zero, so it goes through a number to be padded: "6" becomes
    // "06". A month outside the table makes at() throw.
    std::snprintf(out, sizeof out, "%s-%02d-%02d %s", year.c_str(), months.at(month),
                  std::stoi(day), time.c_str());
    return out;
}

// Reads the listing line by line: a heading opens an entry, the next line indented by two spaces
// is its name, and later lines fill the entry opened last. Lines before the first heading are
// skipped, as there is no entry yet to fill.
std::vector<Listed> UnzipListing(const std::string& archive) {
    std::vector<Listed> entries;
    std::istringstream in(Output("unzip -Z -v '" + archive + "'"));
    bool wantName = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Central directory entry #", 0) == 0) {
            entries.emplace_back();
            wantName = true;
        } else if (wantName && line.rfind("  ", 0) == 0) {
            // Only the two spaces of indent are cut, so spaces belonging to the name itself
            // survive.
            entries.back().name = line.substr(2);
            wantName = false;
        } else if (entries.empty()) {
            continue;
        } else if (line.find("offset of local header from start of archive:") !=
                   std::string::npos) {
            entries.back().offset = std::stoll(Value(line));
        } else if (line.find("file last modified on (DOS date/time):") != std::string::npos) {
            // The cut after the bracket leaves ": 2024 May 6 07:08:10", and Value() takes off the
            // first colon, not one inside the time.
            entries.back().modified = DosText(Value(line.substr(line.find(')') + 1)));
        } else if (line.find("  compressed size:") == 0) {
            // Must match at the start with its two spaces, so an "uncompressed size" line goes on
            // to the next branch.
            entries.back().packed = std::stoll(Value(line));
        } else if (line.find("  uncompressed size:") == 0) {
            entries.back().size = std::stoll(Value(line));
        }
    }
    return entries;
}

// The archives every test serves, made once by Debian's zip.
class Archives {
public:
    Archives() {
        const std::string& d = dir.path();
        // The steps are joined by &&, so the first failure stops the rest and leaves `ok` false
        // for SetUp to report. Random bytes stored with -0 keep twenty.zip above 1000000 bytes.
        // cut.zip loses the directory, short.zip the last 10 bytes of its end record, and
        // comment.zip differs from small.zip by its comment.
        ok = Sh("cd " + d + " && mkdir -p small/d && cd small && printf %0100d 0 > d/a.txt && " +
                "head -c 1500 /dev/urandom > s.bin && seq 1 300 > c.txt && " +
                "zip -q ../small.zip d/ d/a.txt c.txt && zip -q -0 ../small.zip s.bin") &&
             Sh("cd " + d + " && mkdir twenty && cd twenty && for i in $(seq 1 20); do " +
                "head -c 50000 /dev/urandom > f$i.bin; done && zip -q -0 ../twenty.zip *.bin") &&
             Many("tenk", 10000) && Many("seventyk", 70000) &&
             Sh("cd " + d +
                " && cp small.zip comment.zip && echo a-comment | zip -q -z comment.zip") &&
             Sh("cd " + d + " && head -c 500000 twenty.zip > cut.zip") &&
             Sh("cd " + d +
                " && head -c $(( $(stat -c %s twenty.zip) - 10 )) twenty.zip > short.zip");
    }
    std::string Path(const std::string& name) const { return dir.File(name); }
    test::TempDir dir{"kvzipfiles"};
    bool ok = false;

private:
    bool Many(const std::string& name, int count) {
        // find also prints the directory m, so the archive holds count + 1 entries. Names go in
        // through standard input because so many could exceed the limit on a command line. The
        // 70001 entries of seventyk do not fit a 16-bit count, which calls for zip64 records.
        return Sh("cd " + dir.path() + " && mkdir -p " + name + "/m && cd " + name +
                  " && for i in $(seq 1 " + std::to_string(count) + "); do echo $i > m/$i; done" +
                  " && find m | zip -q ../" + name + ".zip -@");
    }
};

class ZipPreviewThreadTest : public ::testing::Test {
protected:
    // Made once for the suite, since writing and packing 80000 files for each test would be slow.
    // The tests only read them.
    static void SetUpTestSuite() { archives_ = new Archives(); }
    static void TearDownTestSuite() {
        delete archives_;
        archives_ = nullptr;
    }
    void SetUp() override {
        if (!NginxPeer::Available())
            GTEST_SKIP() << "nginx is not installed";
        ASSERT_TRUE(archives_->ok) << "zip could not make the archives";
        ResetSettings();
        ResetTaskTable();
    }
    void TearDown() override {
        ResetTaskTable();
        ResetSettings();
    }

    static int32_t AddTask(const std::string& url) {
        DownTaskInfo t;
        t.Url = url;
        t.Category = "Downloaded";
        return g_DownTaskInfo.Append(t);
    }
    // The thread gets the task's URL as it is now; a later change in the table is what the
    // changed-URL test relies on. The caller keeps the pointer to ask Finished() or to call
    // Stop().
    static std::shared_ptr<TKVDownThread> Start(int32_t task) {
        auto thread = std::make_shared<TKVDownThread>(g_DownTaskInfo.At(task).Url, task);
        thread->Resume();
        return thread;
    }
    static bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
        // Measured on the real steady clock, so the limit still works while a test has a manual
        // clock in place. The condition is tried before the first sleep.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    static uint8_t StateOf(int32_t task) {
        // The preview thread changes the state while tests read it, hence the lock.
        CoreLockGuard lock(g_TaskLock);
        return g_DownTaskInfo.At(task).ZipPreviewState;
    }
    // Runs a preview of `url` to its end; the task.
    static int32_t Preview(const std::string& url, std::vector<TDispZipPriview> before = {}) {
        const int32_t task = AddTask(url);
        // Old entries go in before the thread starts, so no lock is needed here.
        g_DownTaskInfo.At(task).ZipEntries = std::move(before);
        auto thread = Start(task);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void.
        EXPECT_TRUE(WaitFor([&] { return thread->Finished(); })) << url;
        return task;
    }
    static std::string LastLog(int32_t task) {
        const std::vector<std::string> lines = ZipPreviewLogLines(task);
        return lines.empty() ? "" : lines.back();
    }
    static std::vector<std::string> WaitForLog(const NginxPeer& peer, size_t lines) {
        // The server may write its log line after the client already has the reply, so the log is
        // polled for up to 5 seconds. A shortfall is not reported here: the caller checks the
        // count.
        WaitFor([&] { return peer.AccessLog().size() >= lines; }, 5s);
        return peer.AccessLog();
    }

    static Archives* archives_;
};

Archives* ZipPreviewThreadTest::archives_ = nullptr;

// The Range of an access-log line ("-" without one).
std::string RangeOf(const std::string& line) {
    // The range is the last field after a tab.
    return line.substr(line.rfind('\t') + 1);
}

TEST_F(ZipPreviewThreadTest, ArchivesOfEverySizeAreListedWithTheFewestRequests) {
    NginxPeer peer({archives_->dir.path()});
    const int64_t twentySize =
        static_cast<int64_t>(test::ReadFileText(archives_->Path("twenty.zip")).size());
    struct Case {
        std::string file;
        size_t requests;
        std::string secondRange;
    };
    // small.zip is done with the first request. twenty.zip needs its last 8192 bytes too. The
    // directories of the other two are longer than that, so a third request fetches the part in
    // front.
    const std::vector<Case> cases = {
        {"small.zip", 1, ""},
        {"twenty.zip", 2, "bytes=" + std::to_string(twentySize - 8192) + "-"},
        {"tenk.zip", 3, ""},
        {"seventyk.zip", 3, ""},
    };
    // All cases share one access log, so this keeps where the current case's lines begin.
    size_t logged = 0;
    for (const Case& c : cases) {
        const int32_t task = Preview(peer.Url("/" + c.file));
        EXPECT_EQ(StateOf(task), ZIP_PREVIEW_DONE) << c.file << ": " << LastLog(task);
        const std::vector<std::string> log = WaitForLog(peer, logged + c.requests);
        ASSERT_EQ(log.size(), logged + c.requests) << c.file;
        EXPECT_EQ(RangeOf(log[logged]), "-") << c.file;
        if (!c.secondRange.empty())
            EXPECT_EQ(RangeOf(log[logged + 1]), c.secondRange);
        if (c.requests == 3) {
            const int64_t size =
                static_cast<int64_t>(test::ReadFileText(archives_->Path(c.file)).size());
            const std::string third = RangeOf(log[logged + 2]);
            // The third range stops just before the tail already held: for a size of 1000000 it
            // ends in "-991807". Its start is not compared, only the text from the dash on.
            EXPECT_EQ(third.substr(third.find('-')), "-" + std::to_string(size - 8192 - 1))
                << c.file;
        }
        logged = log.size();

        const std::vector<Listed> expected = UnzipListing(archives_->Path(c.file));
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        ASSERT_EQ(t.ZipEntries.size(), expected.size()) << c.file;
        EXPECT_EQ(t.ZipEntryCount, static_cast<int32_t>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            const TDispZipPriview& got = t.ZipEntries[i];
            // Entries are matched by position, so the order of the directory must be kept. A wrong
            // name stops the test, as the fields after it would then belong to different members.
            ASSERT_EQ(got.Name, expected[i].name) << c.file << " #" << i;
            EXPECT_EQ(got.PackedSize, expected[i].packed) << got.Name;
            EXPECT_EQ(got.UncompressedSize, expected[i].size) << got.Name;
            EXPECT_EQ(got.LocalHeaderOffset, expected[i].offset) << got.Name;
            EXPECT_EQ(got.OffsetText, std::to_string(expected[i].offset)) << got.Name;
            EXPECT_EQ(got.DateText, expected[i].modified) << got.Name;
            EXPECT_EQ(got.Ratio, ZipRatio(expected[i].size, expected[i].packed)) << got.Name;
        }
    }
}

TEST_F(ZipPreviewThreadTest, BrokenArchivesAndRepliesFailWithALogLineAndKeepTheOldEntries) {
    NginxPeer peer({archives_->dir.path()});
    // With max_ranges 0 nginx ignores the Range header and sends the whole file with status 200
    // where the preview needs a part.
    NginxPeer noRanges({archives_->dir.path(), 0, "    max_ranges 0;\n"});
    const std::string small = test::ReadFileText(archives_->Path("small.zip"));
    test::HttpFilePeer noLength({small, 0, false, [&](int, const std::string&) {
                                     return "HTTP/1.0 200 OK\r\n\r\n" + small;
                                 }});
    // 2147483648 is 2^31, just above what a signed 32-bit length can hold. The body is short, so
    // the refusal has to come from the header.
    test::HttpFilePeer tooLong({small, 0, false, [&](int, const std::string&) {
                                    return std::string("HTTP/1.0 200 OK\r\n"
                                                       "Content-Length: 2147483648\r\n\r\n") +
                                           small;
                                }});
    // Stands for the result of an earlier preview, which a failed one must leave alone.
    TDispZipPriview old;
    old.Name = "old.txt";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {peer.Url("/comment.zip"), "end record"},   {peer.Url("/cut.zip"), "end record"},
        {peer.Url("/short.zip"), "end record"},     {noRanges.Url("/twenty.zip"), "status 200"},
        {noLength.Url("/a.zip"), "Content-Length"}, {tooLong.Url("/a.zip"), "2147483648"},
    };
    for (const auto& [url, reason] : cases) {
        const int32_t task = Preview(url, {old});
        EXPECT_EQ(StateOf(task), ZIP_PREVIEW_FAILED) << url;
        const std::string line = LastLog(task);
        // substr(14) throws on a shorter line, so the length is asserted first.
        ASSERT_GE(line.size(), 14u) << url;
        EXPECT_EQ(line[0], '4') << line;
        EXPECT_NE(line.substr(14).find(reason), std::string::npos) << url << ": " << line;
        ASSERT_EQ(g_DownTaskInfo.At(task).ZipEntries.size(), 1u) << url;
        EXPECT_EQ(g_DownTaskInfo.At(task).ZipEntries[0].Name, "old.txt");
    }
}

TEST_F(ZipPreviewThreadTest, EntriesKnowTheirTasksAndAChangedUrlKeepsTheTaskAsItWas) {
    NginxPeer peer({archives_->dir.path()});
    const int32_t archive = AddTask(peer.Url("/small.zip"));
    DownTaskInfo member;
    member.Url = peer.Url("/small.zip");
    member.Category = "Downloaded";
    // Differs from the member c.txt in case only: the entry must still find this task through the
    // same URL and take over its finished status.
    member.ZipEntryName = "C.TXT";
    member.TaskStatus = TASK_STATUS_FINISHED;
    g_DownTaskInfo.Append(member);
    auto thread = Start(archive);
    ASSERT_TRUE(WaitFor([&] { return thread->Finished(); }));
    for (const TDispZipPriview& e : g_DownTaskInfo.At(archive).ZipEntries)
        EXPECT_EQ(e.State, e.Name == "c.txt" ? TASK_STATUS_FINISHED : 0) << e.Name;

    // The task was pointed elsewhere while its preview ran: nothing is put in.
    const std::string small = test::ReadFileText(archives_->Path("small.zip"));
    test::HttpFilePeer slow({small, 0, false, [&](int, const std::string&) {
                                 // The delay leaves time to change the URL below before the reply
                                 // arrives.
                                 std::this_thread::sleep_for(300ms);
                                 return "HTTP/1.0 200 OK\r\nContent-Length: " +
                                        std::to_string(small.size()) + "\r\n\r\n" + small;
                             }});
    const int32_t moved = AddTask(slow.Url("/small.zip"));
    auto second = Start(moved);
    {
        CoreLockGuard lock(g_TaskLock);
        // The thread still works with the URL it was given, so at the end it finds another one in
        // the task and drops its entries.
        g_DownTaskInfo.SetUrl(moved, slow.Url("/other.zip"));
    }
    ASSERT_TRUE(WaitFor([&] { return second->Finished(); }));
    EXPECT_TRUE(g_DownTaskInfo.At(moved).ZipEntries.empty());
    EXPECT_NE(LastLog(moved).find("no longer holds"), std::string::npos) << LastLog(moved);
}

TEST_F(ZipPreviewThreadTest, TwoPreviewsAtOnceBothEndListed) {
    NginxPeer peer({archives_->dir.path()});
    const int32_t a = AddTask(peer.Url("/tenk.zip"));
    const int32_t b = AddTask(peer.Url("/twenty.zip"));
    auto first = Start(a);
    auto second = Start(b);
    ASSERT_TRUE(WaitFor([&] { return first->Finished() && second->Finished(); }));
    EXPECT_EQ(StateOf(a), ZIP_PREVIEW_DONE) << LastLog(a);
    EXPECT_EQ(StateOf(b), ZIP_PREVIEW_DONE) << LastLog(b);
    // 10000 files and the entry for the directory m.
    EXPECT_EQ(g_DownTaskInfo.At(a).ZipEntries.size(), 10001u);
    EXPECT_EQ(g_DownTaskInfo.At(b).ZipEntries.size(), 20u);
}

TEST_F(ZipPreviewThreadTest, ASilentPeerFailsEveryAttemptUntilTheUserCancels) {
    test::TcpPeer silent([](int fd) {
        char buffer[512];
        // Takes the request and never answers; the loop ends when the client closes the
        // connection.
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    });
    // The counter starts 5000 short of 2^32, so the first step of 10000 carries it past the 32-bit
    // limit and the timeout has to survive that.
    plat::ManualClock clock(45000.0, (uint64_t{1} << 32) - 5000);
    plat::ScopedClock scoped(clock);
    ConnectTimeout = 10;
    const int32_t task = AddTask("http://127.0.0.1:" + std::to_string(silent.port()) + "/a.zip");
    auto thread = Start(task);
    ASSERT_TRUE(WaitFor([&] { return silent.accepted() == 1; }, 10s));
    EXPECT_EQ(StateOf(task), ZIP_PREVIEW_READING);
    for (int attempt = 2; attempt <= 3; ++attempt) {
        // Time moves only here, by as much as the 10-second ConnectTimeout, so each step ends one
        // attempt and the next connection proves the retry.
        clock.AdvanceMs(10000);
        ASSERT_TRUE(WaitFor([&] { return silent.accepted() == attempt; }, 10s)) << attempt;
        // The state stays failed during a retry; it does not go back to reading.
        EXPECT_EQ(StateOf(task), ZIP_PREVIEW_FAILED);
        EXPECT_EQ(LastLog(task).substr(0, 1), "2") << "a new attempt is logged";
    }
    {
        CoreLockGuard lock(g_TaskLock);
        // Cancelling is no more than this state set under the lock. The thread must notice it
        // without the clock moving.
        g_DownTaskInfo.At(task).ZipPreviewState = ZIP_PREVIEW_CANCELLED;
    }
    ASSERT_TRUE(WaitFor([&] { return thread->Finished(); }, 10s));
    EXPECT_EQ(StateOf(task), ZIP_PREVIEW_CANCELLED);
    EXPECT_EQ(LastLog(task).substr(14), "User Cancel");

    // Stop (the exit) ends a running preview as well.
    const int32_t other = AddTask("http://127.0.0.1:" + std::to_string(silent.port()) + "/b.zip");
    auto stopped = Start(other);
    // The first task made three connections, so the fourth is this one's, and Stop() meets a
    // preview that is waiting for its reply.
    ASSERT_TRUE(WaitFor([&] { return silent.accepted() == 4; }, 10s));
    stopped->Stop();
    EXPECT_TRUE(WaitFor([&] { return stopped->Finished(); }, 10s));
}

} // namespace
} // namespace kv
