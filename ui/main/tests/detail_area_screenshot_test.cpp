// A picture of the detail area with a running download's block map, grabbed
// from a real display.
#include <QTreeView>

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/qt/screenshot.h"
#include "ui/main/block_map_refresh.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"

namespace kv::ui {
namespace {

class DetailAreaScreenshotTest : public test::MainWindowTest {};

TEST_F(DetailAreaScreenshotTest, BlockMapScreenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display (run by the screenshots test)";
    BlockSize = 4096;
    DispBlockMode = 0;
    BlockCellWidth = 10;
    BlockCellHeight = 10;
    DownTaskInfo t;
    t.Url = "http://127.0.0.1:9/running.iso";
    t.TaskStatus = TASK_STATUS_DOWNLOADING;
    t.Category = "UNFINISH";
    t.Size = 8 * 1024 * 1024;
    t.CreatedFileSize = 6 * 1024 * 1024;
    t.ZibsQuan = 4;
    t.ZibDownLogs.resize(4);
    for (int i = 0; i < 4; ++i) {
        t.ZibDownLogs[static_cast<size_t>(i)].ZibDownOK = CONN_STATE_RUNNING;
        ZibDownRange block;
        block.Start = static_cast<uint32_t>(i) * 2 * 1024 * 1024;
        block.End = block.Start + 2 * 1024 * 1024 - 1;
        block.DoneAmount = (i + 1) * 300 * 1024;
        t.ZibDownRanges.push_back(block);
    }
    t.RangeCount = 4;
    g_DownTaskInfo.Append(std::move(t));

    TSurnakelmain window;
    window.resize(1100, 700);
    window.show();
    QApplication::processEvents();
    // The first show lists the task under UNFINISH.
    auto* tasks = window.Control<QTreeView>("DorviskTaskVST");
    tasks->selectionModel()->select(tasks->model()->index(0, 0),
                                    QItemSelectionModel::ClearAndSelect |
                                        QItemSelectionModel::Rows);
    g_BlockMapRefreshRequested = 1;
    RefreshBlockMap();
    QApplication::processEvents();
    EXPECT_FALSE(qtp::SaveScreenshot(&window, "detail_area_block_map").empty());
}

} // namespace
} // namespace kv::ui
