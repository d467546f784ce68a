// Deleting for good in the real window: downloads from nginx go into the
// recycle bin by the Delete command, and emptying the bin with "Also move
// downloaded file?" removes exactly their files.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <set>

#include "core/data_file.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_data_saves.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "engine/engine_sessions.h"
#include "platform/qt/ui_queue_pump.h"
#include "testsupport/debian_peers.h"
#include "testsupport/net_util.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/main/tests/window_downloads_test_env.h"
#include "ui/tasks/category_commands.h"
#include "ui/tasks/recycle_bin.h"
#include "ui/tasks/task_commands.h"
#include "ui/tasks/task_list.h"
#include "ui/tasks/task_list_fill.h"

namespace kv::ui {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Listing(const std::string& root) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        paths.insert(entry.path().string().substr(root.size()));
    return paths;
}

// Runs `act` once the modal window named `name` shows (inside its loop).
void WhenModalShows(const char* name, std::function<void(QWidget*)> act) {
    QTimer::singleShot(10, [name, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal->objectName() != QString::fromLatin1(name)) {
            WhenModalShows(name, act);
            return;
        }
        act(modal);
    });
}

class DeleteEndToEndTest : public WindowDownloadsTest {
protected:
    void ShowCategory(const std::string& key) {
        SelectCategoryKey(*window, key);
        QApplication::processEvents();
    }
    // Every row of the category listed afresh, all selected.
    static void SelectAllRows(const std::string& upperKey) {
        TaskList& list = *TaskListOf(TaskListKind::Downloads);
        list.Model().Clear();
        FillTaskTree(upperKey, list);
        list.View()->selectAll();
        QApplication::processEvents();
    }

};

TEST_F(DeleteEndToEndTest, EmptyingTheBinRemovesTheFinishedFileAndThePartialFileOnly) {
    if (!test::NginxPeer::Available())
        GTEST_SKIP() << "nginx is not installed";
    test::WriteRandomFile(www.File("done.bin"), 1024 * 1024, 51);
    test::WriteRandomFile(www.File("slow.bin"), 8 * 1024 * 1024, 52);
    test::NginxPeer nginx({www.path(), 128 * 1024});
    test::NginxPeer fast({www.path()});

    const int32_t done = Queue(fast.Url("/done.bin"));
    ASSERT_TRUE(
        qtp::ServeEventLoopUntil([&] { return !TaskRuns(done) && NoThreadRuns(); }, kRunLimitMs));
    ASSERT_EQ(g_DownTaskInfo.At(done).TaskStatus, TASK_STATUS_FINISHED);

    const int32_t slow = Queue(nginx.Url("/slow.bin"));
    ASSERT_TRUE(qtp::ServeEventLoopUntil(
        [&] { return g_DownTaskInfo.At(slow).RecvTotalBytes > 256 * 1024; }, kRunLimitMs));
    const DownTaskInfo& s = g_DownTaskInfo.At(slow);
    PostStopTask(slow, s.SubTaskID, 0, s.ZipEntryName);
    ASSERT_TRUE(
        qtp::ServeEventLoopUntil([&] { return !TaskRuns(slow) && NoThreadRuns(); }, kRunLimitMs));
    ASSERT_TRUE(fs::exists(s.LocalFile + ".@@@"));

    // A task that failed, with a partial file of its own that stays.
    ASSERT_TRUE(AddDownTask(fast.Url("/gone.bin"), "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const int32_t error = g_TaskQuan;
    {
        CoreLockGuard lock(g_TaskLock);
        g_DownTaskInfo.At(error).TaskStatus = TASK_STATUS_ERROR;
        ++g_ErrorTaskQuan;
    }
    const std::string errorPartial = g_DownTaskInfo.At(error).LocalFile + ".@@@";
    test::WriteRandomFile(errorPartial, 100, 53);
    test::WriteRandomFile(dest.File("bystander.bin"), 100, 54);

    // The finished task is listed under "Downloaded", the other two under
    // the unfinished ones.
    for (const auto& [key, rows] : {std::pair{"DOWNLOADED", 1u}, std::pair{"UNFINISH", 2u}}) {
        ShowCategory(key);
        SelectAllRows(key);
        ASSERT_EQ(SelectedTaskNumbers().size(), rows) << key;
        DeleteTasks(SelectedTaskNumbers());
    }
    for (int32_t n : {done, slow, error})
        EXPECT_EQ(g_DownTaskInfo.At(n).Category, "DELETED") << n;
    EXPECT_EQ(g_RecycledTaskQuan, 3);

    ShowCategory("DELETED");
    const std::set<std::string> before = Listing(dest.path());
    bool shown = false;
    WhenModalShows("DeleteWin", [&shown](QWidget* dialog) {
        shown = true;
        dialog->findChild<QCheckBox*>(QStringLiteral("chkDeleteFile"))->setChecked(true);
        dialog->findChild<QAbstractButton*>(QStringLiteral("ButtOK"))->click();
    });
    EmptyRecycleBin();
    ASSERT_TRUE(shown);

    EXPECT_EQ(g_DownTaskInfo.At(done).TaskStatus, TASK_STATUS_DELETED);
    EXPECT_EQ(g_DownTaskInfo.At(slow).TaskStatus, TASK_STATUS_DELETED);
    EXPECT_EQ(g_DownTaskInfo.At(error).TaskStatus, TASK_STATUS_ERROR);
    std::set<std::string> expected = before;
    expected.erase("/done.bin");
    expected.erase("/slow.bin.@@@");
    EXPECT_EQ(Listing(dest.path()), expected);
    EXPECT_EQ(g_RecycledTaskQuan, 1);
    EXPECT_EQ(g_TaskTotalQuan, 1);
    EXPECT_EQ(g_TaskDataChanged, 1);

    // A background save of the task changes may be writing: a save asked
    // for meanwhile is written by it after it, so wait for both.
    WaitForTaskChangeSaves();
    ASSERT_TRUE(SaveDataFile(g_DataFileName, false));
    WaitForTaskChangeSaves();
    ASSERT_TRUE(LoadDataFile(g_DataFileName));
    std::set<std::string> urls;
    for (int32_t n = 1; n <= g_TaskQuan; ++n)
        urls.insert(g_DownTaskInfo.At(n).Url);
    EXPECT_EQ(urls.count(fast.Url("/done.bin")), 0u);
    EXPECT_EQ(urls.count(nginx.Url("/slow.bin")), 0u);
    EXPECT_EQ(urls.count(fast.Url("/gone.bin")), 1u);
}

} // namespace
} // namespace kv::ui
