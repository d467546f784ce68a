// kv-harness run as a user runs it, against nginx: killed at chosen moments
// (SIGKILL, as a crash or a power cut ends it), then loaded again or
// resumed; and its options for resuming, logging and answering questions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/data_file.h"
#include "core/task_records.h"
#include "core/task_table.h"
#include "engine/headless_runner.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "testsupport/child_process.h"
#include "testsupport/debian_peers.h"
#include "testsupport/fake_mms_server.h"
#include "testsupport/fake_mmsh_server.h"
#include "testsupport/fake_real_server.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/media_probe.h"
#include "testsupport/net_util.h"
#include "testsupport/rm_source_file.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

// The two exit statuses the tests tell apart. The failed one covers a timeout, a URL that is
// already a task, a question answered no, a damaged pack and a failed preview.
constexpr int kExitFinished = 0;
constexpr int kExitFailed = 1;
constexpr auto kWaitLimit = 60s;

// The condition is tested before the clock, so one that already holds succeeds whatever the limit.
// It may be called many times and must bear repeating. The limit can be overrun by one call and
// one 20 ms sleep.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A missing file gives -1 and not 0, so it can't be taken for an empty one.
int64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Each test runs the harness as a separate process, once or several times over the same install_
// folder, so kv.ini and tasks.kvt carry the state from run to run. The test then loads that data
// file into the global tables of its own process to look at it.
class HarnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running.
        if (!test::NginxPeer::Available())
            GTEST_SKIP() << "nginx is not installed";
        // The short retry wait keeps reconnects from using up the time limits. Downloaded expects
        // the files directly in dest_, with no folders made from the URL.
        install_.Write("kv.ini", "[General]\nRetryWaitTime=1\nMaxReConnQuan=60\n"
                                 "MaxDownTaskQuan=5\nConnectTimeout=5\nGetDataTimeOut=5\n"
                                 "CreatelocalfolderrefertoURL=0\n");
        ::mkdir(dest_.c_str(), 0755);
    }

    // The tables are globals of the test process and would otherwise carry LoadSaved's tasks into
    // the next test.
    void TearDown() override { ResetTaskTable(); }

    // nginx serving www_ at `rate` bytes per second per connection.
    void Serve(int64_t rate) {
        test::NginxPeer::Options o;
        o.root = www_.path();
        o.limit_rate = rate;
        nginx_ = std::make_unique<test::NginxPeer>(o);
    }

    // Serve must have run before, since nginx_ gives the URL. The original stays in www_, where
    // ExpectWhole compares it with the download.
    std::string MakeFile(const std::string& name, uint64_t size, uint32_t seed) const {
        test::WriteRandomFile(www_.File(name), size, seed);
        return nginx_->Url("/" + name);
    }

    // kv-harness with the installation folder, data file and download
    // folder of the test, and `args`; its output goes to harness.out.
    test::ChildProcess Start(std::vector<std::string> args) {
        std::vector<std::string> argv{
            KV_HARNESS, "--install-dir", install_.path(), "--data", DataFile(), "--dest", dest_};
        argv.insert(argv.end(), args.begin(), args.end());
        // Counted before Output() is asked for the name, so each run writes its own file and
        // OutputText() reads that of the latest run.
        ++runs_;
        return test::ChildProcess(argv, Output());
    }
    // Waits for the harness to end and gives its exit status.
    int Run(std::vector<std::string> args) { return Start(std::move(args)).Wait(); }

    std::string Output() const { return work_.File("harness" + std::to_string(runs_) + ".out"); }
    std::string OutputText() const { return test::ReadFileText(Output()); }
    std::string DataFile() const { return install_.File("tasks.kvt"); }
    std::string Downloaded(const std::string& name) const { return dest_ + "/" + name; }

    // The tables as the data file left by the last run holds them.
    void LoadSaved() {
        // Clearing first leaves just the file's tasks in the tables. A failed ASSERT here ends
        // this helper and not the test that called it.
        ResetTaskTable();
        ASSERT_TRUE(LoadDataFile(DataFile()));
    }

    void KillDuringADownloadAndResume(const std::string& url, const std::string& name,
                                      const std::string& offsetKey);

    // Whole means the same SHA-256 as the original and no ".@@@" file left beside the download.
    void ExpectWhole(const std::string& name) const {
        EXPECT_EQ(test::FileSha256(Downloaded(name)), test::FileSha256(www_.File(name))) << name;
        EXPECT_NE(::access((Downloaded(name) + ".@@@").c_str(), F_OK), 0) << name;
    }

    test::TempDir install_{"kvhinst"};
    test::TempDir www_{"kvhwww"};
    test::TempDir work_{"kvhwork"};
    // Initialised from work_, which therefore has to be declared above it.
    std::string dest_ = work_.File("downloads");
    // Declared after www_ and so destroyed before it: nginx is gone before its root folder is
    // removed.
    std::unique_ptr<test::NginxPeer> nginx_;
    int runs_ = 0;
};

// The offsets of every log line holding `key` ("Range: bytes=", "REST ")
// that --log wrote.
std::vector<int64_t> LoggedOffsets(const std::string& output, const std::string& key) {
    std::vector<int64_t> offsets;
    // The number is read up to its first non-digit, so "Range: bytes=1048576-2097151" gives
    // 1048576. Text without a number after the key makes stoll throw.
    for (size_t at = output.find(key); at != std::string::npos; at = output.find(key, at + 1))
        offsets.push_back(std::stoll(output.substr(at + key.size())));
    return offsets;
}

TEST_F(HarnessTest, KilledRightAfterTheAddTheTaskIsInTheDataFile) {
    // At 64 KiB per second a single connection would need 64 seconds for the 4 MiB, which leaves
    // time to kill the harness in the middle of the download.
    Serve(64 * 1024);
    const std::string url = MakeFile("a.bin", 4 * 1024 * 1024, 1);
    test::ChildProcess harness = Start({"--add", url, "--log"});
    // The first log line of a connection comes after the add.
    ASSERT_TRUE(WaitFor([&] { return OutputText().find("\t1\t") != std::string::npos; }));
    // SIGKILL leaves no chance to save on the way out, so whatever LoadSaved finds was written
    // before this moment.
    harness.Kill();
    LoadSaved();
    ASSERT_EQ(g_DownTaskInfo.Count(), 1);
    EXPECT_EQ(g_DownTaskInfo.At(1).Url, url);
    // The stored path is converted to its POSIX form first, as the comparison is with a path of
    // this system.
    EXPECT_EQ(plat::ToPosixPath(g_DownTaskInfo.At(1).LocalFile), Downloaded("a.bin"));
}

// Killed after more than one save period of progress: the saved progress
// is kept, the resumed run asks only for what the save lacked (`offsetKey`
// begins the log lines of its requests), and the file ends whole.
void HarnessTest::KillDuringADownloadAndResume(const std::string& url, const std::string& name,
                                               const std::string& offsetKey) {
    // Two connections and a save period of 1 make sure that progress has been written before the
    // kill below.
    test::ChildProcess harness = Start({"--add", url, "--connections", "2", "--save-every", "1"});
    // Long enough for two save periods and too short to finish: two connections at 256 KiB per
    // second bring about 1.25 MiB of the 3 MiB by then.
    std::this_thread::sleep_for(2500ms);
    harness.Kill();
    LoadSaved();
    ASSERT_EQ(g_DownTaskInfo.Count(), 1);
    // Reads the task from this process's tables, which LoadSaved has just filled.
    const HeadlessTaskResult saved = HeadlessRunner::Result(1);
    // The task was downloading when the process died, yet after the load it has to stand as
    // stopped, ready for --resume.
    ASSERT_EQ(saved.Status, TASK_STATUS_STOPPED);
    // Two connections at 256 KiB/s for more than one period.
    EXPECT_GT(saved.Received, 256 * 1024);

    // No URL is given, so the task and its progress can come only from the data file.
    EXPECT_EQ(Run({"--resume", "--log"}), kExitFinished) << OutputText();
    ExpectWhole(name);
    const std::vector<int64_t> asked = LoggedOffsets(OutputText(), offsetKey);
    // Without a logged request the loop below would check nothing and pass.
    ASSERT_FALSE(asked.empty()) << OutputText();
    for (const int64_t start : asked) {
        // Each request begins at a saved block's start or later.
        bool fromSavedBlock = false;
        // The tables still hold the save made before the kill, because the resumed run was another
        // process and nothing has been loaded since. Loading again here would compare the requests
        // with the finished task instead. Both ends of a block count as inside.
        for (const ZibDownRange& b : g_DownTaskInfo.At(1).ZibDownRanges)
            fromSavedBlock |= start >= b.Start && start <= b.End;
        EXPECT_TRUE(fromSavedBlock) << start;
    }
}

TEST_F(HarnessTest, KilledDuringAnHttpDownloadResumesFromTheLastSave) {
    // Has to come before MakeFile, which needs the running nginx for the URL. The rate is the one
    // the timing in KillDuringADownloadAndResume is worked out for.
    Serve(256 * 1024);
    KillDuringADownloadAndResume(MakeFile("b.bin", 3 * 1024 * 1024 + 77, 2), "b.bin",
                                 "Range: bytes=");
}

TEST_F(HarnessTest, KilledDuringAnFtpDownloadResumesFromTheLastSave) {
    if (!test::VsftpdPeer::Available())
        GTEST_SKIP() << "vsftpd is not installed";
    // Written directly and not through MakeFile, as no nginx is started in this test. The file
    // still goes to www_, so ExpectWhole finds the original there.
    test::WriteRandomFile(www_.File("f.bin"), 3 * 1024 * 1024 + 99, 6);
    test::VsftpdPeer ftp(www_.path(), 256 * 1024);
    KillDuringADownloadAndResume("ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/f.bin",
                                 "f.bin", "REST ");
}

// A task that finished while another still runs is saved at its finish,
// long before the save period is over: killed then, it shows finished and
// its file is whole.  (The wait allows for a loaded disk's slow flushes.)
TEST_F(HarnessTest, KilledJustAfterATaskFinishedItShowsFinished) {
    // At 512 KiB per second the 300 KiB file takes about 0.6 seconds on one connection and the 16
    // MiB file 32, so the small task finishes while the big one is still far from its end.
    Serve(512 * 1024);
    const std::string small = MakeFile("small.bin", 300 * 1024, 3);
    const std::string big = MakeFile("big.bin", 16 * 1024 * 1024, 4);
    // The order of the --add options numbers the tasks: the big file is task 1 and the small one
    // task 2 in all the checks below.
    test::ChildProcess harness = Start({"--add", big, "--add", small});
    // The full size on disk only shows that the data has arrived. The finish reaches the data file
    // separately, so it gets a wait of its own.
    ASSERT_TRUE(WaitFor([&] { return FileSize(Downloaded("small.bin")) == 300 * 1024; }));
    const bool finishSaved = WaitFor(
        [&] {
            // Looks at the data file while the harness is still running. Every try starts from
            // empty tables, and a load that fails counts as not saved yet.
            ResetTaskTable();
            return LoadDataFile(DataFile()) && g_DownTaskInfo.Count() == 2 &&
                   g_DownTaskInfo.At(2).TaskStatus == TASK_STATUS_FINISHED;
        },
        5s);
    // Killed before the result is checked, so the process is gone whether or not the finish was
    // seen.
    harness.Kill();
    EXPECT_TRUE(finishSaved);
    // Loaded once more, since the polling may have ended on a failed try and the state that
    // matters is the one left by the kill.
    LoadSaved();
    ASSERT_EQ(g_DownTaskInfo.Count(), 2);
    EXPECT_EQ(g_DownTaskInfo.At(2).TaskStatus, TASK_STATUS_FINISHED);
    EXPECT_EQ(g_DownTaskInfo.At(1).TaskStatus, TASK_STATUS_STOPPED);
    ExpectWhole("small.bin");
}

// A run that timed out stops its task; --resume with the same URL on --add
// goes on with that task and completes it.
TEST_F(HarnessTest, ResumeCompletesAStoppedTaskNamedAgainByItsUrl) {
    Serve(512 * 1024);
    const std::string url = MakeFile("c.bin", 2 * 1024 * 1024 + 5, 5);
    // One connection needs 4 seconds for these 2 MiB at 512 KiB per second, so the timeout of 1
    // strikes in the middle and the run counts as failed.
    EXPECT_EQ(Run({"--add", url, "--timeout", "1"}), kExitFailed);
    EXPECT_EQ(Run({"--add", url}), kExitFailed); // known, and not resumed
    EXPECT_NE(OutputText().find("already a task"), std::string::npos) << OutputText();
    // The same arguments as the refused run plus --resume, which turns the known URL from an error
    // into the task to go on with.
    EXPECT_EQ(Run({"--add", url, "--resume"}), kExitFinished) << OutputText();
    ExpectWhole("c.bin");
    LoadSaved();
    // A second entry would mean that the URL had been added again instead of resumed.
    EXPECT_EQ(g_DownTaskInfo.Count(), 1);
    EXPECT_EQ(g_DownTaskInfo.At(1).TaskStatus, TASK_STATUS_FINISHED);
}

// A data file of version 7 is upgraded only when the question is answered.
TEST_F(HarnessTest, YesLetsDumpLoadAnOlderDataFile) {
    // The image is built from empty tables, so the test needs no task data.
    ResetTaskTable();
    std::string image;
    ASSERT_TRUE(BuildDataFileImage(&image, false));
    // Only the version byte is changed. Everything else stays as BuildDataFileImage wrote it.
    image[11] = 7;
    install_.Write("tasks.kvt", image);
    // Without --yes the harness answers the upgrade question with no, and the dump fails.
    EXPECT_EQ(Run({"--dump"}), kExitFailed);
    EXPECT_NE(OutputText().find("question (answered no)"), std::string::npos) << OutputText();
    EXPECT_EQ(Run({"--dump", "--yes"}), kExitFinished) << OutputText();
    EXPECT_NE(OutputText().find("\"table\":\"categories\""), std::string::npos) << OutputText();
}

// Most significant byte first: 258 becomes the bytes 0, 0, 1, 2.
std::string Be32(uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}
// A two-byte length, high byte first, then the text: "Jazz" is 0, 4 and its four letters, and an
// empty text is two zero bytes. The text must be shorter than 65,536 bytes.
std::string PackText(const std::string& t) {
    return std::string{static_cast<char>(t.size() >> 8), static_cast<char>(t.size())} + t;
}
// A live-broadcast pack of the given records.
std::string Pack(const std::vector<std::string>& records) {
    // The header is 58 bytes long: the four letters, 50 zero bytes and the number of records. The
    // records follow without any separator.
    std::string pack = "LBDA" + std::string(50, '\0') + Be32(static_cast<uint32_t>(records.size()));
    for (const auto& r : records)
        pack += r;
    return pack;
}
// One record with an empty bit rate and memo.
std::string PackRecord(uint8_t kind, uint32_t number, uint32_t parent, const std::string& name,
                       const std::string& parentName, const std::string& url) {
    // In the record the parent's name stands before the entry's own name, the reverse of the
    // parameter order.
    return std::string(1, static_cast<char>(kind)) + Be32(number) + Be32(parent) +
           PackText(parentName) + PackText(name) + PackText("") + PackText(url) + PackText("");
}

TEST_F(HarnessTest, LivePacksAreImportedSavedAndExported) {
    const std::string in = work_.File("in.kvl");
    const std::string out = work_.File("out.kvl");
    // Record 1 is a group (kind 0, no URL) directly under the root, whose number is 0. Record 2 is
    // a broadcast (kind 1) inside that group.
    ASSERT_TRUE(plat::WriteFileBytes(
        in, Pack({PackRecord(0, 1, 0, "Jazz", "Live Broadcast", ""),
                  PackRecord(1, 2, 1, "Late", "Jazz", "mms://127.0.0.1/late")})));
    EXPECT_EQ(Run({"--import-live-pack", in, "--group", "Radio"}), kExitFinished) << OutputText();
    // This run is given no pack to read, so finding the entries here shows that the import was
    // saved in the data file.
    EXPECT_EQ(Run({"--export-live-pack", out, "--dump"}), kExitFinished) << OutputText();
    EXPECT_NE(OutputText().find("\"Name\":\"Late\""), std::string::npos) << OutputText();
    // The new group Radio takes number 1 and moves the imported records down by one: Jazz goes
    // from 1 to 2, Late from 2 to 3, and their parent numbers follow.
    EXPECT_EQ(test::ReadFileText(out),
              Pack({PackRecord(0, 1, 0, "Radio", "Live Broadcast", ""),
                    PackRecord(0, 2, 1, "Jazz", "Radio", ""),
                    PackRecord(1, 3, 2, "Late", "Jazz", "mms://127.0.0.1/late")}));

    // A damaged pack fails the run and leaves the data file as it was.
    const std::string saved = test::ReadFileText(DataFile());
    // The pack has a single record, and that record names number 2 as its parent, which does not
    // exist.
    ASSERT_TRUE(plat::WriteFileBytes(in, Pack({PackRecord(1, 1, 2, "x", "", "")})));
    EXPECT_EQ(Run({"--import-live-pack", in}), kExitFailed);
    EXPECT_NE(OutputText().find("names the parent 2"), std::string::npos) << OutputText();
    // Compared byte for byte, so even a save with the same contents but a different layout would
    // fail.
    EXPECT_EQ(test::ReadFileText(DataFile()), saved);
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// A byte-built ASF file of 30 audio packets and its header.
std::string ThirtyPacketAsf(test::AsfFixture& fixture) {
    test::AsfFixtureSpec spec;
    spec.Live = false;
    fixture = test::BuildAsfRecordingHeader(spec);
    // A copy is patched. The caller's fixture keeps the header as it was built and serves for its
    // length and its field positions.
    std::string asf = fixture.Header;
    // The packet count is an eight-byte little-endian number at offset 56 of the file properties.
    // It has to agree with the 30 packets appended below.
    for (int i = 0; i < 8; ++i)
        asf[static_cast<size_t>(fixture.FilePropertiesPos) + 56 + static_cast<size_t>(i)] =
            i == 0 ? 30 : 0;
    // The last argument rises in steps of 50, from 0 for the first packet to 1450 for the last.
    for (int i = 0; i < 30; ++i)
        asf += test::BuildAsfDataPacket(spec, 1, i, static_cast<uint32_t>(i * 50));
    return asf;
}

TEST_F(HarnessTest, ZipPreviewPrintsTheEntriesAndTheStateWithTheLog) {
    Serve(0);
    www_.Write("a.txt", std::string(100, 'a'));
    // The -j option drops the folders, so the entry is called plain "a.txt", as the check below
    // expects.
    ASSERT_EQ(
        test::RunProgram({"/usr/bin/zip", "-q", "-j", www_.File("a.zip"), www_.File("a.txt")}), 0);
    const std::string out = work_.File("preview.out");
    // Started directly and not through Start, since the preview needs no installation folder, data
    // file or download folder.
    EXPECT_EQ(test::ChildProcess({KV_HARNESS, "--zip-preview", nginx_->Url("/a.zip")}, out).Wait(),
              kExitFinished);
    std::string text = test::ReadFileText(out);
    EXPECT_NE(text.find("a.txt\t"), std::string::npos) << text;
    // The 100 is the unpacked size of the file written above.
    EXPECT_NE(text.find("\t100\t0\t"), std::string::npos) << text;
    EXPECT_NE(text.find("state\tZip Preview success\n"), std::string::npos) << text;

    // Writes to the same output file as the first preview, which is why the text is read again
    // afterwards.
    EXPECT_EQ(
        test::ChildProcess({KV_HARNESS, "--zip-preview", nginx_->Url("/none.zip")}, out).Wait(),
        kExitFailed);
    text = test::ReadFileText(out);
    EXPECT_NE(text.find("state\tZip Preview Failed\n"), std::string::npos) << text;
    EXPECT_NE(text.find("the server answered 404"), std::string::npos) << text;
}

// Needs no nginx and so no fixture: the server runs inside the test process and hands out the
// byte-built file.
TEST(HarnessMmsTest, AnMmsUrlIsRecordedIntoAFinishedAsfFile) {
    test::AsfFixture fixture;
    const std::string asf = ThirtyPacketAsf(fixture);
    test::FakeMmsOptions options;
    options.Asf = asf;
    test::FakeMmsServer server(options);
    test::TempDir install("kvhmms");
    install.Write("kv.ini", "[General]\nRetryWaitTime=1\nCreatelocalfolderrefertoURL=0\n");
    const std::string dest = install.File("out");
    ::mkdir(dest.c_str(), 0755);
    const std::string url = "mms://127.0.0.1:" + std::to_string(server.port()) + "/rec.asf";
    test::ChildProcess harness({KV_HARNESS, "--install-dir", install.path(), "--add", url,
                                "--connections", "3", "--dest", dest, "--timeout", "60"},
                               install.File("harness.out"));
    ASSERT_EQ(harness.Wait(), kExitFinished) << test::ReadFileText(install.File("harness.out"));
    const std::string written = test::ReadFileText(dest + "/rec.asf");
    ASSERT_GE(written.size(), asf.size());
    // Only the packets are compared byte for byte. The header is left out, because the recorder
    // may write its own values there. Its packet count is checked below.
    EXPECT_EQ(written.compare(fixture.Header.size(), asf.size() - fixture.Header.size(), asf,
                              fixture.Header.size()),
              0);
    EXPECT_EQ(test::Le64At(written, fixture.FilePropertiesPos + 56), 30u);
}

TEST(HarnessMmsTest, WithWmStreamsAnHttpUrlIsRecordedOverMmsOverHttp) {
    test::AsfFixture fixture;
    test::FakeMmshOptions options;
    options.Asf = ThirtyPacketAsf(fixture);
    test::FakeMmshServer server(options);
    test::TempDir install("kvhmmsh");
    install.Write("kv.ini", "[General]\nRetryWaitTime=1\nCreatelocalfolderrefertoURL=0\n");
    const std::string dest = install.File("out");
    ::mkdir(dest.c_str(), 0755);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/rec.asf";
    test::ChildProcess harness({KV_HARNESS, "--install-dir", install.path(), "--wm-streams",
                                "--add", url, "--dest", dest, "--timeout", "60"},
                               install.File("harness.out"));
    ASSERT_EQ(harness.Wait(), kExitFinished) << test::ReadFileText(install.File("harness.out"));
    // The describe answer, then the stream; every packet came whole.
    const auto requests = server.Requests();
    // More than two requests would mean a reconnect, which could hide a stream that broke off.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].Play);
    // Here the whole file has to match, header included, unlike in the recording over plain MMS.
    EXPECT_EQ(test::ReadFileText(dest + "/rec.asf"), options.Asf);
}

// kv-harness --analyse on a file; its standard output, its exit status.
struct Analysis {
    int Exit = -1;
    std::string Out;
};

// Each call writes the same analyse.out in dir, so the output is copied into the result before
// another call replaces it.
Analysis Analyse(const test::TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{KV_HARNESS};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ChildProcess harness(argv, dir.File("analyse.out"));
    Analysis result;
    result.Exit = harness.Wait();
    result.Out = test::ReadFileText(dir.File("analyse.out"));
    return result;
}

std::string LastLines(const std::string& text, size_t count) {
    size_t at = text.size();
    // Goes back one newline more than count, because the first one found ends the last line
    // itself. For "a\nb\n" and count 1 it finds positions 3 and 1 and returns "b\n". A text with
    // fewer lines is returned whole.
    for (size_t i = 0; i <= count && at != std::string::npos && at > 0; ++i)
        at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at + 1);
}

TEST(HarnessAnalyseTest, AnAsfRecordingOfTheFakeMmsServerGivesItsRecordedMemo) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir install("kvhana");
    ASSERT_TRUE(test::MakeWmvFile(install.File("source.wmv")));
    test::FakeMmsOptions options;
    options.Asf = test::ReadFileText(install.File("source.wmv"));
    test::FakeMmsServer server(options);
    install.Write("kv.ini", "[General]\nRetryWaitTime=1\nCreatelocalfolderrefertoURL=0\n");
    const std::string dest = install.File("out");
    ::mkdir(dest.c_str(), 0755);
    const std::string url = "mms://127.0.0.1:" + std::to_string(server.port()) + "/rec.asf";
    test::ChildProcess harness({KV_HARNESS, "--install-dir", install.path(), "--add", url, "--dest",
                                dest, "--timeout", "60"},
                               install.File("harness.out"));
    ASSERT_EQ(harness.Wait(), kExitFinished) << test::ReadFileText(install.File("harness.out"));
    const Analysis analysis = Analyse(install, {"--analyse", dest + "/rec.asf"});
    EXPECT_EQ(analysis.Exit, 0) << analysis.Out;
    // The whole output is compared with a stored text, so a change in the analysis's wording or in
    // the recorded file needs a new memo.
    EXPECT_EQ(analysis.Out,
              test::ReadFileText(std::string(KV_BENCH_TEST_DATA) + "/mms_recording.memo"));
}

// Records a small RealMedia file from the fake server through the harness once per test. The tests
// then analyse that recording and not the ffmpeg source.
class HarnessAnalyseRealTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveFfmpegTools())
            GTEST_SKIP() << "ffmpeg is not installed";
        const std::string source = install_.File("source.rm");
        ASSERT_TRUE(test::MakeRmFixtureWithFfmpeg(source, "rv20", "real_144", 2));
        server_ = std::make_unique<test::FakeRealServer>(source);
        ASSERT_TRUE(server_->ok());
        install_.Write("kv.ini", "[General]\nRetryWaitTime=1\nCreatelocalfolderrefertoURL=0\n");
        const std::string dest = install_.File("out");
        ::mkdir(dest.c_str(), 0755);
        test::ChildProcess harness({KV_HARNESS, "--install-dir", install_.path(), "--add",
                                    server_->Url(), "--dest", dest, "--timeout", "60"},
                                   install_.File("harness.out"));
        ASSERT_EQ(harness.Wait(), kExitFinished)
            << test::ReadFileText(install_.File("harness.out"));
        // The file name comes from the server's URL, as --dest names only the folder.
        recording_ = dest + "/x.rm";
        bytes_ = test::ReadFileText(recording_);
        // An empty recording would make the searches in bytes_ fail later with less clear
        // messages.
        ASSERT_FALSE(bytes_.empty());
    }

    test::TempDir install_{"kvhanr"};
    std::unique_ptr<test::FakeRealServer> server_;
    std::string recording_;
    std::string bytes_;
};

TEST_F(HarnessAnalyseRealTest, WithTheIndexReadTheRecordingEndsOk) {
    // The packet limit is far above what the short recording holds, so it can't cut the listing
    // short.
    const Analysis analysis =
        Analyse(install_, {"--analyse", recording_, "--packets", "999999", "--read-index"});
    EXPECT_EQ(analysis.Exit, 0) << analysis.Out;
    EXPECT_EQ(LastLines(analysis.Out, 1), "analysis RTSP file OK\n") << analysis.Out;
    // Every packet the server sent is listed.
    size_t listed = 0;
    // Counts the packet lines by their " Pos = " mark, going one character on after each hit.
    for (size_t at = analysis.Out.find(" Pos = "); at != std::string::npos;
         at = analysis.Out.find(" Pos = ", at + 1))
        ++listed;
    EXPECT_EQ(listed, server_->source().Packets.size());
    EXPECT_NE(analysis.Out.find("Index Section Header(INDX) Size = "), std::string::npos);
}

TEST_F(HarnessAnalyseRealTest, WithoutTheIndexTheWalkStopsAtTheFirstIndexChunk) {
    const Analysis analysis = Analyse(install_, {"--analyse", recording_, "--packets", "999999"});
    EXPECT_EQ(analysis.Exit, kExitFailed);
    // The recording's DATA size runs over its index chunks to the end of
    // the file; the first index chunk follows the last packet.
    const size_t data = bytes_.find("DATA");
    ASSERT_NE(data, std::string::npos);
    // The chunk's size stands four bytes after its tag, high byte first, and is counted from the
    // tag. Position plus size therefore gives the chunk's end.
    EXPECT_EQ(data + test::Be32At(bytes_, static_cast<int64_t>(data) + 4), bytes_.size());
    // The search starts at DATA, so it finds the index chunk after the packets.
    const auto index = static_cast<int64_t>(bytes_.find("INDX", data));
    EXPECT_EQ(LastLines(analysis.Out, 2),
              "The file has an error, the analysis stops\nanalysis RTSP file error, pos = " +
                  std::to_string(index) + "\n")
        << analysis.Out;
}

TEST_F(HarnessAnalyseRealTest, TheRecordingCutsLikeAFileFfmpegMade) {
    // ffmpeg stamps every real_144 packet 0, so the cut starts at 0.
    const std::string cut = install_.File("cut.rm");
    const Analysis analysis =
        Analyse(install_, {"--analyse", recording_, "--packets", "100000", "--read-index", "--cut",
                           cut, "--from", "0", "--to", "1000"});
    EXPECT_EQ(analysis.Exit, 0) << analysis.Out;
    EXPECT_NE(analysis.Out.find("Write to file: " + cut + "\n"), std::string::npos);
    const test::RmSourceFile source = test::ParseRmSource(bytes_);
    ASSERT_TRUE(source.Ok) << source.Error;
    // What the cut should hold is worked out here from the recording alone, independently of the
    // harness, and then compared packet by packet.
    std::vector<test::RmSourcePacket> expected;
    bool started = false;
    uint32_t duration = 0;
    for (const auto& p : source.Packets) {
        const bool inRange = p.TimeStamp <= 1000;
        // The cut begins at the first packet in range with a flag set. Packets before it are
        // dropped even when their time fits, and from then on flags no longer matter.
        started = started || (inRange && p.Flags != 0);
        if (started && inRange) {
            expected.push_back(p);
            // The duration is the largest time stamp copied, which need not be that of the last
            // packet.
            duration = std::max(duration, p.TimeStamp);
        }
    }
    ASSERT_FALSE(expected.empty());
    const std::string cutBytes = test::ReadFileText(cut);
    const test::RmSourceFile cutFile = test::ParseRmSource(cutBytes);
    ASSERT_TRUE(cutFile.Ok) << cutFile.Error;
    ASSERT_EQ(cutFile.Packets.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(cutFile.Packets[i].Stream, expected[i].Stream) << i;
        EXPECT_EQ(cutFile.Packets[i].TimeStamp, expected[i].TimeStamp) << i;
        EXPECT_EQ(cutFile.Packets[i].Payload, expected[i].Payload) << i;
    }
    // The header's packet count at byte 44 and duration at byte 48 must describe the cut and not
    // the recording it came from.
    EXPECT_EQ(test::Be32At(cutBytes, 44), expected.size());
    EXPECT_EQ(test::Be32At(cutBytes, 48), duration);
    // The file ends in an index chunk of 20 bytes (0x14), which is just its header and no entries.
    // The explicit length 4 keeps the zero bytes in the string.
    EXPECT_EQ(cutBytes.substr(cutBytes.size() - 20, 8), "INDX" + std::string("\0\0\0\x14", 4));
    const test::ProbedMedia probed = test::ProbeMedia(cut);
    ASSERT_TRUE(probed.Ok) << probed.Errors;
    // All streams of the recording must still be declared in the cut.
    EXPECT_EQ(probed.StreamCount, static_cast<int>(source.Streams.size()));
    const test::DecodeResult decoded = test::DecodeMedia(cut);
    EXPECT_EQ(decoded.ExitCode, 0) << decoded.Errors;
    // The cut goes through the harness's own analysis as well, so it must be readable by ffmpeg
    // and by the program that wrote it.
    const Analysis again =
        Analyse(install_, {"--analyse", cut, "--packets", "999999", "--read-index"});
    EXPECT_EQ(again.Exit, 0) << again.Out;
    EXPECT_EQ(LastLines(again.Out, 1), "analysis RTSP file OK\n");
}

} // namespace
} // namespace kv
