// The error counts as the window shows them after real runs: a download or
// a recording that fails for good (a file larger than a task can hold) joins
// its kind's count once, and the commands that start or delete it take it
// out again.
#include <gmock/gmock.h>

#include <QLabel>
#include <filesystem>
#include <fstream>

#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "engine/engine_sessions.h"
#include "engine/partial_file.h"
#include "engine/tests/engine_test_env.h"
#include "platform/qt/ui_queue_pump.h"
#include "testsupport/debian_peers.h"
#include "testsupport/net_util.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/tasks/category_tree_model.h"
#include "ui/tasks/recycle_bin.h"
#include "ui/tasks/task_commands.h"

namespace kv::ui {
namespace {

constexpr int kRunLimitMs = 60000;

// Nothing queued or running, and every connection thread ended.
bool AllRunsEnded() {
    return g_QueuedTaskQuan + g_RunningTaskQuan + g_LBQueuedQuan + g_LBRunningQuan == 0 &&
           test::AllThreadsEnded();
}

class RunErrorCountTest : public test::MainWindowTest {
protected:
    RunErrorCountTest() {
        DefaultDownToPath = dest.path() + "/";
        // One connection: its failure is the task's (a task fails when every
        // one of its connections has).
        DefaultZibsQuan = 1;
        MaxDownTaskQuan = 5;
        CreatelocalfolderrefertoURL = 0;
        DetailCategory = 1;
        // A refused request is tried once more, at once.
        MaxReConnQuan = 1;
        RetryWaitTime = 1;
        g_RetryWaitUnitMs = 10;
        window = std::make_unique<TSurnakelmain>();
        window->show();
        QApplication::processEvents();
    }
    ~RunErrorCountTest() override { window.reset(); }
    void SetUp() override {
        if (!test::NginxPeer::Available())
            GTEST_SKIP() << "nginx is not installed";
        test::NginxPeer::Options options;
        options.root = www.path();
        nginx = std::make_unique<test::NginxPeer>(options);
    }
    void TearDown() override {
        EXPECT_TRUE(qtp::ServeEventLoopUntil(test::AllThreadsEnded, kRunLimitMs));
        SetConnectionSessions(previousSessions);
    }

    // A file on the server larger than a task can hold (sparse: it takes no
    // room).
    void ServeTooLarge(const std::string& name) {
        const std::string path = www.File(name);
        std::ofstream(path).close();
        std::filesystem::resize_file(path, kMaxTaskFileSize + int64_t{1024});
    }
    // A task of `name` on the server under `key` ("" for a download), queued
    // at once as the add-task dialog's OK does.
    int32_t Queue(const std::string& name, const std::string& key = "") {
        EXPECT_TRUE(AddDownTask(nginx->Url("/" + name), key, "", 0, 0, 0, 0, 0, 1, 0, 0, 0));
        return g_TaskQuan;
    }
    static void WaitForRunEnd() {
        ASSERT_TRUE(qtp::ServeEventLoopUntil(AllRunsEnded, kRunLimitMs));
        QApplication::processEvents();
    }
    static std::string ErrorNodeText() {
        CategoryTreeModel& model = *CategoryModel();
        return model.IndexOf(model.FindKey("ERROR")).data().toString().toStdString();
    }
    std::string StatusPanel(const char* name) {
        return window->Control<QLabel>(name)->text().toStdString();
    }

    test::TempDir www{"kverrwww"};
    test::TempDir dest{"kverrdest"};
    std::unique_ptr<test::NginxPeer> nginx;
    EngineSessions sessions;
    ConnectionSessions* previousSessions = SetConnectionSessions(&sessions);
    std::unique_ptr<TSurnakelmain> window;
};

TEST_F(RunErrorCountTest, AFailedDownloadCountsOnceAndItsStartTakesItOutOfTheCount) {
    struct Case {
        const char* name;
        bool replacedBeforeStart;
        int32_t statusAfter;
        int32_t errorsAfter;
    };
    const Case cases[] = {
        {"replaced.bin", true, TASK_STATUS_FINISHED, 0},
        {"stays-too-large.bin", false, TASK_STATUS_ERROR, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServeTooLarge(c.name);
        const int32_t task = Queue(c.name);
        WaitForRunEnd();
        ASSERT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_ERROR);
        EXPECT_EQ(g_ErrorTaskQuan, 1);
        EXPECT_EQ(ErrorNodeText(), "Error(1)");
        EXPECT_THAT(StatusPanel("DorviskStatuBarPanel2"), testing::EndsWith(" 1 Error)"));

        if (c.replacedBeforeStart)
            test::WriteRandomFile(www.File(c.name), 300 * 1024, 5);
        ASSERT_EQ(g_ErrorTaskQuan, 1);
        StartTasks({task});
        EXPECT_EQ(g_ErrorTaskQuan, 0);
        WaitForRunEnd();
        EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, c.statusAfter);
        EXPECT_EQ(g_ErrorTaskQuan, c.errorsAfter);
        EXPECT_EQ(ErrorNodeText(), c.errorsAfter == 0 ? "Error" : "Error(1)");
    }
}

TEST_F(RunErrorCountTest, AFailedDownloadDeletedLeavesTheCount) {
    ServeTooLarge("huge.bin");
    const int32_t task = Queue("huge.bin");
    WaitForRunEnd();
    ASSERT_EQ(g_ErrorTaskQuan, 1);
    DeleteTasks({task});
    EXPECT_EQ(g_DownTaskInfo.At(task).Category, kDeletedCategory);
    EXPECT_EQ(g_ErrorTaskQuan, 0);
    EXPECT_EQ(ErrorNodeText(), "Error");
}

TEST_F(RunErrorCountTest, AFailedRecordingCountsAmongTheBroadcasts) {
    TLiveBroadcaseInfo channel;
    channel.Kind = LB_KIND_CHANNEL;
    channel.ID = 70;
    g_LiveBroadcastInfo.Append(channel);
    ServeTooLarge("huge.asf");
    const int32_t task = Queue("huge.asf", "!70");
    WaitForRunEnd();
    ASSERT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_ERROR);
    EXPECT_EQ(g_LBErrorQuan, 1);
    EXPECT_EQ(g_ErrorTaskQuan, 0);
    EXPECT_THAT(StatusPanel("DorviskStatuBarPanel3"), testing::EndsWith(" 1 Error)"));
}

} // namespace
} // namespace kv::ui
