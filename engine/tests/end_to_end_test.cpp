// Downloads from real servers through the headless runner: the settings and
// data file of an installation folder, the queue, the connection threads,
// the HTTP and FTP sessions and the completion, with the faults a user
// meets (a stop, a restart of the program, a server gone for a while, a
// full disk).
#include "engine/headless_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/proxy_records.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_records.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "engine/engine_sessions.h"
#include "platform/paths.h"
#include "testsupport/child_process.h"
#include "testsupport/debian_peers.h"
#include "testsupport/http_file_peer.h"
#include "testsupport/net_util.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

constexpr int kRunLimitMs = 120000;
constexpr uint64_t kFileSize = 3 * 1024 * 1024 + 12345;

// nginx on a port of the test's choosing, so that it can be stopped and
// started again where the tasks' URLs point.
class RestartableNginx {
public:
    RestartableNginx(const std::string& root, int64_t limitRate)
        : root_(root), limitRate_(limitRate), port_(test::FreeLoopbackPort()) {
        Start();
    }
    void Start() {
        const std::string& d = dir_.path();
        dir_.Write("nginx.conf",
                   "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                   "pid " +
                       d + "/nginx.pid;\nerror_log " + d +
                       "/error.log;\n"
                       "events { worker_connections 256; }\n"
                       "http {\n  access_log " +
                       d +
                       "/access.log;\n"
                       "  client_body_temp_path " +
                       d + "/body;\n  proxy_temp_path " + d + "/proxy;\n  fastcgi_temp_path " + d +
                       "/fastcgi;\n  uwsgi_temp_path " + d + "/uwsgi;\n  scgi_temp_path " + d +
                       "/scgi;\n"
                       "  default_type application/octet-stream;\n"
                       "  server {\n    listen 127.0.0.1:" +
                       std::to_string(port_) +
                       ";\n"
                       "    root " +
                       root_ + ";\n    limit_rate " + std::to_string(limitRate_) + ";\n  }\n}\n");
        proc_ = test::ChildProcess({"/usr/sbin/nginx", "-p", d, "-c", dir_.File("nginx.conf")},
                                   dir_.File("nginx.out"));
        ASSERT_TRUE(test::WaitForPort(port_));
    }
    void Stop() { proc_.Stop(); }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    test::TempDir dir_{"kve2enginx"};
    std::string root_;
    int64_t limitRate_;
    uint16_t port_;
    test::ChildProcess proc_;
};

// vsftpd serving a folder anonymously with a per-connection rate limit
// (bytes per second), so that a transfer can be caught part-way.
class ThrottledVsftpd {
public:
    ThrottledVsftpd(const std::string& root, int64_t maxRate) : port_(test::FreeLoopbackPort()) {
        const uint16_t pasv = test::FreeLoopbackPort();
        dir_.Write("vsftpd.conf",
                   "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" +
                       std::to_string(port_) +
                       "\nbackground=NO\nanonymous_enable=YES\nno_anon_password=YES\n"
                       "anon_root=" +
                       root +
                       "\nlocal_enable=NO\nwrite_enable=NO\n"
                       "pasv_enable=YES\npasv_address=127.0.0.1\npasv_min_port=" +
                       std::to_string(pasv) + "\npasv_max_port=" + std::to_string(pasv + 20) +
                       "\nport_enable=YES\nconnect_from_port_20=NO\n"
                       "seccomp_sandbox=NO\nsecure_chroot_dir=/var/run/vsftpd/empty\n"
                       "xferlog_enable=NO\nanon_max_rate=" +
                       std::to_string(maxRate) + "\n");
        proc_ = test::ChildProcess({"/usr/sbin/vsftpd", dir_.File("vsftpd.conf")},
                                   dir_.File("vsftpd.out"));
        ready_ = test::WaitForPort(port_);
    }
    bool ready() const { return ready_; }
    std::string Url(const std::string& path) const {
        return "ftp://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    test::TempDir dir_{"kve2eftpd"};
    uint16_t port_;
    test::ChildProcess proc_;
    bool ready_ = false;
};

// A small tmpfs mounted on a folder for the test's life (root only).
class SmallDisk {
public:
    explicit SmallDisk(const std::string& folder, const std::string& size) : folder_(folder) {
        mounted_ = geteuid() == 0 && test::RunProgram({"/bin/mount", "-t", "tmpfs", "-o",
                                                       "size=" + size, "tmpfs", folder_}) == 0;
    }
    ~SmallDisk() {
        if (mounted_)
            test::RunProgram({"/bin/umount", folder_});
    }
    bool mounted() const { return mounted_; }
    bool Resize(const std::string& size) const {
        return test::RunProgram({"/bin/mount", "-o", "remount,size=" + size, folder_}) == 0;
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::NginxPeer::Available())
            GTEST_SKIP() << "nginx is not installed";
        ResetAll();
        g_RetryWaitUnitMs = 100;
        mkdir(dest_.c_str(), 0755);
        WriteSettings("");
    }

    void TearDown() override {
        runner_.reset();
        ResetAll();
        plat::ResetDriveMappings();
        g_RetryWaitUnitMs = 1000;
    }

    static void ResetAll() {
        ResetThreadTable();
        ResetTaskTable();
        ResetSettings();
        ResetSiteTables();
        ResetProxyTable();
    }

    // kv.ini with short waits, files saved straight into the download
    // folder, and the lines of `extra` under [General].
    void WriteSettings(const std::string& extra) const {
        install_.Write("kv.ini", "[General]\n" + extra +
                                     "RetryWaitTime=1\nMaxReConnQuan=60\nMaxDownTaskQuan=5\n"
                                     "ConnectTimeout=5\nGetDataTimeOut=5\n"
                                     "CreatelocalfolderrefertoURL=0\n"
                                     "[Default]\nDefaultDownToPath=" +
                                     destSetting_ + "\n");
    }

    HeadlessRunner& Runner() {
        if (!runner_) {
            runner_ = std::make_unique<HeadlessRunner>(
                &sessions_, [this](const std::string& line) { messages_.push_back(line); });
        }
        return *runner_;
    }

    // A fresh program: the tables emptied, settings and data file loaded.
    void Restart() {
        runner_.reset();
        ResetAll();
        ASSERT_TRUE(Runner().Load(install_.path()));
    }

    std::vector<std::string> MakeFiles(const std::string& prefix, int count, uint32_t seed) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back(prefix + std::to_string(i) + ".bin");
            test::WriteRandomFile(www_.File(names.back()), kFileSize + static_cast<uint64_t>(i),
                                  seed + static_cast<uint32_t>(i));
        }
        return names;
    }

    // Files for vsftpd: a world-readable folder the ftp user cannot write.
    static std::vector<std::string> MakeFtpFiles(const test::TempDir& root, int count,
                                                 uint32_t seed) {
        chmod(root.path().c_str(), 0755);
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back("f" + std::to_string(i) + ".bin");
            test::WriteRandomFile(root.File(names.back()), kFileSize + 7 * static_cast<uint64_t>(i),
                                  seed + static_cast<uint32_t>(i));
            chmod(root.File(names.back()).c_str(), 0644);
        }
        return names;
    }

    void StopAndResume(const std::vector<std::string>& urls, const std::vector<std::string>& names,
                       const test::TempDir* source);

    // Every task finished with its file byte-identical to the server's.
    void ExpectFinishedCopies(const std::vector<int32_t>& tasks,
                              const std::vector<std::string>& names,
                              const test::TempDir* source = nullptr) {
        ASSERT_EQ(tasks.size(), names.size());
        for (size_t i = 0; i < tasks.size(); ++i) {
            const HeadlessTaskResult r = HeadlessRunner::Result(tasks[i]);
            EXPECT_EQ(r.Status, TASK_STATUS_FINISHED) << names[i] << ":\n" << LogText(tasks[i]);
            EXPECT_EQ(test::FileSha256(dest_ + "/" + names[i]),
                      test::FileSha256((source != nullptr ? source : &www_)->File(names[i])))
                << names[i];
            EXPECT_FALSE(access((dest_ + "/" + names[i] + ".@@@").c_str(), F_OK) == 0) << names[i];
            // An HTTP or FTP task never makes the stream recordings' data.
            EXPECT_EQ(g_DownTaskInfo.At(tasks[i]).ExistingStream(), nullptr) << names[i];
        }
    }

    static std::string LogText(int32_t task) {
        std::string text;
        for (const auto& line : HeadlessRunner::TaskLog(task))
            text += line + "\n";
        return text;
    }

    static bool LogHas(int32_t task, const std::string& text) {
        for (const auto& line : HeadlessRunner::TaskLog(task))
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Serves the queue until the engine has received `bytes` more bytes.
    bool RunUntilReceived(int64_t bytes) {
        const int64_t target = g_TotalRecvBytes + bytes;
        return Runner().RunUntil([&] { return g_TotalRecvBytes >= target; }, kRunLimitMs);
    }

    test::TempDir install_{"kve2einst"};
    test::TempDir www_{"kve2ewww"};
    test::TempDir work_{"kve2edest"};
    std::string dest_ = work_.File("downloads");
    // The download folder as kv.ini names it.
    std::string destSetting_ = dest_ + "/";
    EngineSessions sessions_;
    std::vector<std::string> messages_;
    std::unique_ptr<HeadlessRunner> runner_;
};

TEST_F(EndToEndTest, HttpTasksCompleteByteIdentical) {
    const auto httpNames = MakeFiles("h", 10, 100);
    RestartableNginx http(www_.path(), 0);
    ASSERT_TRUE(Runner().Load(install_.path()));
    std::vector<int32_t> tasks;
    for (size_t i = 0; i < httpNames.size(); ++i)
        tasks.push_back(
            Runner().AddUrl(http.Url("/" + httpNames[i]), 1 + static_cast<int32_t>(i % 8), ""));
    ASSERT_TRUE(Runner().RunUntilIdle(kRunLimitMs));
    ExpectFinishedCopies(tasks, httpNames);
}

TEST_F(EndToEndTest, FtpTasksCompleteByteIdentical) {
    if (!test::VsftpdPeer::Available())
        GTEST_SKIP() << "vsftpd is not installed";
    test::TempDir ftpRoot{"kve2eftp"};
    const auto ftpNames = MakeFtpFiles(ftpRoot, 5, 300);
    test::VsftpdPeer ftp(ftpRoot.path());
    ASSERT_TRUE(Runner().Load(install_.path()));
    std::vector<int32_t> tasks;
    for (size_t i = 0; i < ftpNames.size(); ++i)
        tasks.push_back(
            Runner().AddUrl("ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/" + ftpNames[i],
                            1 + static_cast<int32_t>(i % 4), ""));
    ASSERT_TRUE(Runner().RunUntilIdle(kRunLimitMs));
    ExpectFinishedCopies(tasks, ftpNames, &ftpRoot);
}

// Apache redirects a folder's URL without its final "/" to the one with
// it, built from the request's Host line: the redirect stays on the
// server's port and the folder's document arrives whole.
TEST_F(EndToEndTest, FolderUrlRedirectedByApacheCompletesByteIdentical) {
    if (!test::ApachePeer::Available())
        GTEST_SKIP() << "apache2 is not installed";
    ::mkdir(www_.File("dir").c_str(), 0755);
    test::WriteRandomFile(www_.File("dir/index.html"), kFileSize, 42);
    test::ApachePeer apache(www_.path());
    ASSERT_TRUE(Runner().Load(install_.path()));
    const int32_t task = Runner().AddUrl(apache.Url("/dir"), 4, "");
    ASSERT_TRUE(Runner().RunUntilIdle(kRunLimitMs));
    const HeadlessTaskResult r = HeadlessRunner::Result(task);
    ASSERT_EQ(r.Status, TASK_STATUS_FINISHED) << LogText(task);
    EXPECT_TRUE(LogHas(task, "Location: " + apache.Url("/dir/"))) << LogText(task);
    EXPECT_EQ(test::FileSha256(plat::ToPosixPath(r.LocalFile)),
              test::FileSha256(www_.File("dir/index.html")));
}

// A document larger than a task can hold ends its task in error at once.
TEST_F(EndToEndTest, DocumentTooLargeForATaskEndsItAtOnce) {
    test::HttpFilePeer::Options o;
    o.override_reply = [](int, const std::string&) {
        return std::string("HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\n");
    };
    test::HttpFilePeer peer(o);
    ASSERT_TRUE(Runner().Load(install_.path()));
    const int32_t task = Runner().AddUrl(peer.Url("/huge.iso"), 4, "");
    ASSERT_TRUE(Runner().RunUntilIdle(kRunLimitMs));
    EXPECT_EQ(HeadlessRunner::Result(task).Status, TASK_STATUS_ERROR) << LogText(task);
    EXPECT_TRUE(LogHas(task, "file size 3000000000 bytes is too large")) << LogText(task);
    EXPECT_EQ(peer.requests().size(), 1u);
}

// Stopped part-way, then resumed in the same run and after a save and a
// fresh load of the data file: the blocks already written are kept.
void EndToEndTest::StopAndResume(const std::vector<std::string>& urls,
                                 const std::vector<std::string>& names,
                                 const test::TempDir* source) {
    ASSERT_TRUE(Runner().Load(install_.path()));
    std::vector<int32_t> tasks;
    for (const auto& url : urls)
        tasks.push_back(Runner().AddUrl(url, 4, ""));

    // The added tasks start at once; after the first stop they are queued
    // again in the same run, after the second in a freshly loaded program.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first part" : "second part");
        ASSERT_TRUE(RunUntilReceived(1024 * 1024));
        for (int32_t task : tasks)
            Runner().StopTask(task);
        ASSERT_TRUE(Runner().RunUntil(HeadlessRunner::Idle, kRunLimitMs));
        for (int32_t task : tasks) {
            const HeadlessTaskResult r = HeadlessRunner::Result(task);
            EXPECT_NE(r.Status, TASK_STATUS_FINISHED);
            EXPECT_LT(r.Received, static_cast<int64_t>(r.Size));
        }
        if (round == 0) {
            for (int32_t task : tasks)
                ASSERT_TRUE(Runner().QueueTask(task));
        } else {
            ASSERT_TRUE(Runner().Save());
            Restart();
        }
    }
    for (int32_t task : tasks)
        ASSERT_TRUE(Runner().QueueTask(task));
    ASSERT_TRUE(Runner().RunUntilIdle(kRunLimitMs));
    ExpectFinishedCopies(tasks, names, source);
}

TEST_F(EndToEndTest, StoppedHttpTasksResumeInTheSameRunAndAfterAFreshLoad) {
    const auto names = MakeFiles("s", 2, 500);
    RestartableNginx http(www_.path(), 512 * 1024);
    std::vector<std::string> urls;
    for (const auto& name : names)
        urls.push_back(http.Url("/" + name));
    StopAndResume(urls, names, nullptr);
}

TEST_F(EndToEndTest, StoppedFtpTasksResumeInTheSameRunAndAfterAFreshLoad) {
    if (!test::VsftpdPeer::Available())
        GTEST_SKIP() << "vsftpd is not installed";
    test::TempDir ftpRoot{"kve2eftp"};
    const auto names = MakeFtpFiles(ftpRoot, 2, 600);
    ThrottledVsftpd ftp(ftpRoot.path(), 512 * 1024);
    ASSERT_TRUE(ftp.ready());
    std::vector<std::string> urls;
    for (const auto& name : names)
        urls.push_back(ftp.Url("/" + name));
    StopAndResume(urls, names, &ftpRoot);
}

TEST_F(EndToEndTest, ConnectionsRetryWhileTheServerIsDownAndTheFileCompletes) {
    const auto names = MakeFiles("k", 1, 700);
    RestartableNginx http(www_.path(), 1024 * 1024);
    ASSERT_TRUE(Runner().Load(install_.path()));
    const int32_t task = Runner().AddUrl(http.Url("/" + names[0]), 4, "");
    ASSERT_TRUE(RunUntilReceived(512 * 1024));
    http.Stop();
    // Some connection notices the loss and waits to retry.
    ASSERT_TRUE(Runner().RunUntil(
        [&] {
            for (int32_t c = 1; c <= 4; ++c) {
                auto t = RunningThreadOf(task, c);
                if (t && t->WaitingRetry)
                    return true;
            }
            return false;
        },
        kRunLimitMs));
    http.Start();
    ASSERT_TRUE(Runner().RunUntil(HeadlessRunner::Idle, kRunLimitMs));
    ExpectFinishedCopies({task}, names);
}

// The download folder on a disk too small for the file: the task ends,
// unfinished, with its error line (its connections' states make it
// "stopped"), the data file stays readable, and the task completes once
// there is room.
TEST_F(EndToEndTest, FullDiskEndsTheTaskWithItsLogLineAndItResumesOnceThereIsRoom) {
    struct Case {
        const char* name;
        const char* settings;
        int32_t inSteps;
        const char* logLine;
        int32_t status;
    };
    // The full-size file is created without a free-space check (sparse on
    // tmpfs) and a write fails; stepwise allocation checks the space first.
    const Case cases[] = {
        {"full size", "MaxReConnQuan=3\n", 0, "Error occured", TASK_STATUS_STOPPED},
        {"stepwise", "", 1, "need disk space:", TASK_STATUS_STOPPED},
    };
    const auto names = MakeFiles("d", 1, 900);
    RestartableNginx http(www_.path(), 0);
    // The small disk is drive d:, the download folder its root.
    plat::SetDriveFolder('d', dest_);
    destSetting_ = "d:\\";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rmdir(dest_.c_str());
        mkdir(dest_.c_str(), 0755);
        SmallDisk disk(dest_, "1m");
        if (!disk.mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        WriteSettings(c.settings);
        unlink(install_.File("default.kvt").c_str());
        unlink(install_.File("default.kvt.bak").c_str());
        Restart();
        g_AllocateInSteps = c.inSteps;
        const int32_t task = Runner().AddUrl(http.Url("/" + names[0]), 2, "");
        ASSERT_TRUE(Runner().RunUntilIdle(kRunLimitMs));
        HeadlessTaskResult r = HeadlessRunner::Result(task);
        EXPECT_EQ(r.Status, c.status) << LogText(task);
        EXPECT_TRUE(LogHas(task, c.logLine)) << LogText(task);
        ASSERT_TRUE(Runner().Save());
        // The saved tables load again in a fresh program.
        Restart();
        g_AllocateInSteps = c.inSteps;
        ASSERT_EQ(HeadlessRunner::Result(task).Status, c.status);

        // Room again: the same disk made larger, its files kept.
        ASSERT_TRUE(disk.Resize("64m"));
        ASSERT_TRUE(Runner().QueueTask(task));
        ASSERT_TRUE(Runner().RunUntilIdle(kRunLimitMs));
        ExpectFinishedCopies({task}, names);
        runner_.reset();
    }
}

} // namespace
} // namespace kv
