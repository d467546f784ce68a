// Downloads from nginx that push the engine's limits: connections running
// into each other's blocks never fetch a range twice nor wait to retry,
// descriptors follow the running connections, so a low descriptor limit
// holds any number of tasks, and a name the file system refuses ends its
// task at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/task_data_saves.h"
#include "core/task_records.h"
#include "core/task_table.h"
#include "engine/engine_sessions.h"
#include "engine/headless_runner.h"
#include "engine/tests/engine_test_env.h"
#include "testsupport/debian_peers.h"
#include "testsupport/descriptor_limits.h"
#include "testsupport/net_util.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

constexpr int kRunLimitMs = 120000;

class DownloadLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::NginxPeer::Available())
            GTEST_SKIP() << "nginx is not installed";
        test::ResetEngineTables();
        mkdir(dest_.c_str(), 0755);
    }

    void TearDown() override {
        runner_.reset();
        test::ResetEngineTables();
    }

    // kv.ini with the lines of `extra` under [General]; files are saved
    // straight into the download folder.
    void Load(const std::string& extra, HeadlessRunner::Sink sink = nullptr) {
        install_.Write("kv.ini", "[General]\n" + extra +
                                     "ConnectTimeout=5\nGetDataTimeOut=5\n"
                                     "CreatelocalfolderrefertoURL=0\n"
                                     "[Default]\nDefaultDownToPath=" +
                                     dest_ + "/\n");
        runner_.reset();
        runner_ = std::make_unique<HeadlessRunner>(&sessions_, std::move(sink));
        ASSERT_TRUE(runner_->Load(install_.path()));
    }

    void ExpectFinishedCopy(int32_t task, const std::string& name) const {
        const HeadlessTaskResult r = HeadlessRunner::Result(task);
        std::string log;
        for (const std::string& line : HeadlessRunner::TaskLog(task))
            log += line.substr(0, 200) + "\n";
        EXPECT_EQ(r.Status, TASK_STATUS_FINISHED) << name << ":\n" << log;
        EXPECT_EQ(test::FileSha256(dest_ + "/" + name), test::FileSha256(www_.File(name))) << name;
    }

    test::TempDir install_{"kvliminst"};
    test::TempDir www_{"kvlimwww"};
    test::TempDir work_{"kvlimdest"};
    std::string dest_ = work_.File("downloads");
    EngineSessions sessions_;
    std::unique_ptr<HeadlessRunner> runner_;
};

// Eight connections per task: the first one's open-ended response runs into
// the blocks of connections that are still starting.  Those connections
// take the take-over's way (another block, or their work is over) instead of
// asking again for what the task has, so no range is requested twice and
// no connection waits before a retry.
TEST_F(DownloadLimitsTest, EightConnectionsPerTaskFetchEveryRangeOnceWithoutRetries) {
    constexpr int kTasks = 4;
    std::vector<std::string> names;
    for (int i = 0; i < kTasks; ++i) {
        names.push_back("big" + std::to_string(i) + ".bin");
        test::WriteRandomFile(www_.File(names.back()), 16u * 1024 * 1024, 40 + i);
    }
    test::NginxPeer nginx({www_.path()});
    Load("RetryWaitTime=10\nMaxDownTaskQuan=4\n");
    std::vector<int32_t> tasks;
    for (const std::string& name : names)
        tasks.push_back(runner_->AddUrl(nginx.Url("/" + name), 8, ""));
    ASSERT_TRUE(runner_->RunUntilIdle(kRunLimitMs));
    for (int i = 0; i < kTasks; ++i) {
        ExpectFinishedCopy(tasks[static_cast<size_t>(i)], names[static_cast<size_t>(i)]);
        for (const std::string& line : HeadlessRunner::TaskLog(tasks[static_cast<size_t>(i)]))
            EXPECT_EQ(line.find("error, wait"), std::string::npos) << line;
    }
    std::map<std::string, std::set<std::string>> rangesByRequest;
    for (const std::string& line : nginx.AccessLog()) {
        const size_t tab = line.rfind('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string range = line.substr(tab + 1);
        const std::string request = line.substr(0, line.find('\t'));
        EXPECT_TRUE(rangesByRequest[request].insert(range).second)
            << request << " asked twice for " << range;
    }
}

// Many small downloads under a descriptor limit far below their number:
// every one finishes, and at the end the process holds the descriptors it
// held before (the server's idle connections are closed by then).
TEST_F(DownloadLimitsTest, ManySmallDownloadsUnderALowDescriptorLimitAllFinish) {
    constexpr int kTasks = 300;
    std::vector<std::string> names;
    for (int i = 0; i < kTasks; ++i) {
        names.push_back("s" + std::to_string(i) + ".bin");
        test::WriteRandomFile(www_.File(names.back()), 4096, 1000 + i);
    }
    test::NginxPeer nginx({www_.path()});
    Load("MaxDownTaskQuan=8\n");
    const int before = test::OpenDescriptorCount();
    test::ScopedDescriptorLimit limit(static_cast<rlim_t>(before + 64));
    ASSERT_TRUE(limit.applied());
    std::vector<int32_t> tasks;
    for (const std::string& name : names)
        tasks.push_back(runner_->AddUrl(nginx.Url("/" + name), 1, ""));
    ASSERT_TRUE(runner_->RunUntilIdle(kRunLimitMs));
    for (int i = 0; i < kTasks; ++i)
        ExpectFinishedCopy(tasks[static_cast<size_t>(i)], names[static_cast<size_t>(i)]);
    // The finishes' last save may still be writing the data file.
    WaitForTaskChangeSaves();
    EXPECT_EQ(test::OpenDescriptorCount(), before);
}

// A URL of 3,800 characters fits the task's record: the task is saved,
// loaded again and downloaded, and later saves go on succeeding.  One of
// 5,000 characters is refused with its message and adds nothing.
TEST_F(DownloadLimitsTest, ALongUrlIsSavedLoadedAndDownloadedAndATooLongOneIsRefused) {
    test::WriteRandomFile(www_.File("long.bin"), 300 * 1024, 9);
    test::NginxPeer nginx({www_.path()});
    std::vector<std::string> messages;
    Load("", [&](const std::string& line) { messages.push_back(line); });
    const std::string base = nginx.Url("/long.bin?");
    const std::string longUrl = base + std::string(3800 - base.size(), 'q');
    const std::string tooLong = base + std::string(5000 - base.size(), 'q');
    EXPECT_EQ(runner_->AddUrl(tooLong, 1, ""), 0);
    EXPECT_EQ(g_DownTaskInfo.Count(), 0);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find("too long"), std::string::npos) << messages.back();

    const int32_t task = runner_->AddUrl(longUrl, 1, "");
    ASSERT_GT(task, 0);
    ASSERT_TRUE(runner_->RunUntilIdle(kRunLimitMs));
    ExpectFinishedCopy(task, "long.bin");
    ASSERT_TRUE(runner_->Save());
    // A fresh program reads it back, and saves again.
    runner_.reset();
    test::ResetEngineTables();
    Load("");
    EXPECT_EQ(g_DownTaskInfo.At(task).Url, longUrl);
    EXPECT_EQ(HeadlessRunner::Result(task).Status, TASK_STATUS_FINISHED);
    EXPECT_TRUE(runner_->Save());
}

// A final name of 253 bytes that is taken already: the numbered name (and
// the partial file's) is longer than the file system allows.  The task ends
// in error at once, without waiting for a retry, and its log says which
// path could not be made and why.
TEST_F(DownloadLimitsTest, ANameTheFileSystemRefusesEndsTheTaskInErrorAtOnce) {
    const std::string name = std::string(249, 'n') + ".bin";
    test::WriteRandomFile(www_.File(name), 4096, 7);
    test::WriteRandomFile(dest_ + "/" + name, 10, 8);
    test::NginxPeer nginx({www_.path()});
    Load("RetryWaitTime=600\n");
    const int32_t task = runner_->AddUrl(nginx.Url("/" + name), 2, "");
    ASSERT_TRUE(runner_->RunUntilIdle(kRunLimitMs));
    EXPECT_EQ(HeadlessRunner::Result(task).Status, TASK_STATUS_ERROR);
    bool logged = false;
    for (const std::string& line : HeadlessRunner::TaskLog(task)) {
        EXPECT_EQ(line.find("error, wait"), std::string::npos) << line;
        logged = logged || (line.find(dest_ + "/" + name.substr(0, 240)) != std::string::npos &&
                            line.find(std::strerror(ENAMETOOLONG)) != std::string::npos);
    }
    EXPECT_TRUE(logged);
}

} // namespace
} // namespace kv
