// Pictures of the detail area with a running download (its block map and
// its base information) and of the task list's pop-up menu, grabbed from a
// real display.
#include <QMenu>
#include <QTest>
#include <QTreeView>

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/qt/screenshot.h"
#include "ui/detail/block_map_refresh.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"

namespace kv::ui {
namespace {

class DetailAreaScreenshotTest : public test::MainWindowTest {
protected:
    // The skip stands in SetUp because it then keeps the test body from running; window_ stays
    // null in that case.
    void SetUp() override {
        if (!qtp::OnRealDisplay())
            GTEST_SKIP() << "needs an X display (run by the screenshots test)";
        BlockSize = 4096;
        DispBlockMode = 0;
        BlockCellWidth = 10;
        BlockCellHeight = 10;
        DownTaskInfo t;
        t.Url = "http://127.0.0.1:9/downloads/2026/running.iso";
        t.LocalFile = "C:\\Downloads\\running.iso";
        t.TaskStatus = TASK_STATUS_DOWNLOADING;
        t.Category = "UNFINISH";
        t.Size = 8 * 1024 * 1024;
        t.CreatedFileSize = 6 * 1024 * 1024;
        t.ZibsQuan = 4;
        t.ZibDownLogs.resize(4);
        for (int i = 0; i < 4; ++i) {
            t.ZibDownLogs[static_cast<size_t>(i)].ZibDownOK = CONN_STATE_RUNNING;
            ZibDownRange block;
            // Four blocks of 2 MiB cover the 8 MiB file. For i = 1 the start is 2097152, the end
            // 4194303 and the amount done 600 KiB.
            block.Start = static_cast<uint32_t>(i) * 2 * 1024 * 1024;
            // The end is the last byte of the block, so it lies one below the start of the next.
            block.End = block.Start + 2 * 1024 * 1024 - 1;
            block.DoneAmount = (i + 1) * 300 * 1024;
            t.ZibDownRanges.push_back(block);
        }
        t.RangeCount = 4;
        g_DownTaskInfo.Append(std::move(t));
        // Built after the task is in the table, so that the first show finds it.
        window_ = std::make_unique<TSurnakelmain>();
        window_->resize(1100, 700);
        window_->show();
        QApplication::processEvents();
    }

    // The first show lists the task under UNFINISH: its row, selected.
    QRect SelectTheTask() {
        auto* tasks = window_->Control<QTreeView>("DorviskTaskVST");
        const QModelIndex row = tasks->model()->index(0, 0);
        tasks->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
        QApplication::processEvents();
        // The rectangle is in viewport coordinates, which is why the pop-up test sends its event
        // to the viewport.
        return tasks->visualRect(row);
    }

    std::unique_ptr<TSurnakelmain> window_;
};

TEST_F(DetailAreaScreenshotTest, BlockMapScreenshot) {
    SelectTheTask();
    // Flag and call are both made here, so the picture does not depend on when the program
    // refreshes by itself.
    g_BlockMapRefreshRequested = 1;
    RefreshBlockMap();
    QApplication::processEvents();
    EXPECT_FALSE(qtp::SaveScreenshot(window_.get(), "detail_area_block_map").empty());
}

TEST_F(DetailAreaScreenshotTest, BaseInformationScreenshot) {
    // Set before the selection, which decides the pane that comes to the front.
    g_DetailInfoKind = 1;
    SelectTheTask();
    EXPECT_FALSE(qtp::SaveScreenshot(window_.get(), "detail_area_info").empty());
}

TEST_F(DetailAreaScreenshotTest, TaskPopupScreenshot) {
    const QRect row = SelectTheTask();
    auto* tasks = window_->Control<QTreeView>("DorviskTaskVST");
    QContextMenuEvent click(QContextMenuEvent::Mouse, row.center(),
                            tasks->viewport()->mapToGlobal(row.center()));
    QApplication::sendEvent(tasks->viewport(), &click);
    auto* popup = window_->Control<QMenu>("PMDownTask");
    // The picture is taken from the screen and not from the widget, so the menu has to be really
    // visible by then.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    EXPECT_FALSE(qtp::SaveScreenGrab("task_popup").empty());
    // An open pop-up holds the mouse and keyboard, so it is closed before the window goes away.
    popup->hide();
}

} // namespace
} // namespace kv::ui
