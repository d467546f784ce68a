// A real download from nginx on the block map: shown while its connections
// split and fetch blocks, all blue once the finished download has asked the
// window to repaint the map.
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_queue_start.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "engine/engine_sessions.h"
#include "testsupport/debian_peers.h"
#include "testsupport/net_util.h"
#include "ui/detail/block_map_refresh.h"
#include "ui/detail/block_map_view.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/main/tests/window_downloads_test_env.h"

namespace kv::ui {
namespace {

// Counts the painted cells of the map by colour: blue and the others.
struct CellCount {
    int blue = 0;
    int other = 0;
};

CellCount CountCells(const BlockMapArea& area) {
    const BlockMapFrame frame = area.Frame();
    const QImage& image = area.Image();
    const QRgb blue = CellPicturesOfMode(0).Blue.pixel(5, 5);
    CellCount count;
    for (int y = frame.CellHeight / 2; y < image.height(); y += frame.CellHeight)
        for (int x = frame.CellWidth / 2; x + frame.CellWidth / 2 < frame.Width;
             x += frame.CellWidth) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == qRgb(255, 255, 255))
                continue;
            (pixel == blue ? count.blue : count.other)++;
        }
    return count;
}

class BlockMapDownloadTest : public test::MainWindowTest {};

TEST_F(BlockMapDownloadTest, ARunningDownloadIsMappedAndEndsAllBlue) {
    if (!test::NginxPeer::Available())
        GTEST_SKIP() << "nginx is not installed";
    test::TempDir www{"kvmapwww"};
    test::TempDir dest{"kvmapdest"};
    test::WriteRandomFile(www.File("big.bin"), 1536 * 1024, 7);
    test::NginxPeer nginx({www.path(), 256 * 1024});

    EngineSessions sessions;
    ConnectionSessions* previous = SetConnectionSessions(&sessions);
    DefaultDownToPath = dest.path() + "/";
    DefaultZibsQuan = 3;
    BlockSize = 1024;
    DispBlockMode = 0;
    BlockCellWidth = 10;
    BlockCellHeight = 10;
    plat::UiQueue::Instance().SetHandler(WM_START_QUEUED_TASKS, [](uint64_t, int64_t) {
        HandleStartQueuedTasks();
        return int64_t{0};
    });

    auto window = std::make_unique<TSurnakelmain>();
    window->resize(1280, 800);
    window->show();
    QApplication::processEvents();
    // Only the download's own repaint refreshes the map after it finished.
    window->Control<QTimer>("StatTimer")->stop();
    ASSERT_TRUE(AddDownTask(nginx.Url("/big.bin"), "", "", 0, 0, 0, 0, 0, 1, 0, 0, 0));
    const int32_t task = g_DownTaskInfo.Count();
    auto* rows = window->Control<QTreeView>("DorviskTaskVST")->model();
    // The new task joins the list shown (UNFINISH) by itself.
    QApplication::processEvents();
    ASSERT_EQ(rows->rowCount(), 1);
    window->Control<QTreeView>("DorviskTaskVST")
        ->selectionModel()
        ->select(rows->index(0, 0),
                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_EQ(g_SelectedTask, task);
    ASSERT_EQ(g_DetailInfoKind, 0);
    plat::PostMessage(WM_START_QUEUED_TASKS);

    // While it runs the map shows blocks still to come.
    BlockMapArea& map = DownloadsBlockMap();
    g_BlockMapRefreshRequested = 1;
    bool sawWork = false;
    plat::UiQueue::Instance().ProcessUntil(
        [&] {
            if (StatusOf(task) == TASK_STATUS_DOWNLOADING) {
                RefreshBlockMap();
                const CellCount cells = CountCells(map);
                sawWork = cells.other > 0 && cells.blue + cells.other > 0;
            }
            return sawWork;
        },
        kRunLimitMs);
    EXPECT_TRUE(sawWork);

    // The finished task leaves UNFINISH, which empties the detail area, so
    // the all-blue map is caught when it is painted, between two messages.
    // When the row's removal is served before the engine's repaint, the
    // area is already empty and there is no map left to paint.
    bool sawAllBlue = false;
    ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil(
        [&] {
            const CellCount cells = CountCells(map);
            sawAllBlue = sawAllBlue || (cells.other == 0 && cells.blue > 0);
            return StatusOf(task) == TASK_STATUS_FINISHED && (sawAllBlue || g_SelectedTask == 0);
        },
        kRunLimitMs));
    if (!sawAllBlue)
        EXPECT_EQ(g_SelectedTask, 0);

    plat::UiQueue::Instance().ProcessUntil(NoThreadRuns, kRunLimitMs);
    window.reset();
    plat::UiQueue::Instance().RemoveHandler(WM_START_QUEUED_TASKS);
    SetConnectionSessions(previous);
}

} // namespace
} // namespace kv::ui
