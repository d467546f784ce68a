// Which rows of the task list are painted again: the statistics tick and a
// row refresh paint only the rows in view whose cells changed; cells paint
// as the standard delegate paints them; row handles never name a row added
// after theirs went.
#include <QHeaderView>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QStyledItemDelegate>

#include "core/task_table.h"
#include "ui/detail/stat_timer.h"
#include "ui/main/tests/task_list_test_env.h"

namespace kv::ui {
namespace {

// Collects the areas the viewport paints.
class PaintedAreas : public QObject {
public:
    explicit PaintedAreas(QWidget* viewport) { viewport->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            Painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    QRegion Painted;
};

class TaskListRepaintTest : public test::TaskListTest {
protected:
    TaskListRepaintTest() { ResetStatistics(); }
    ~TaskListRepaintTest() override { ResetStatistics(); }

    // A download in the running list.
    static int32_t Running(const std::string& url) {
        const int32_t n = AddTask(url, [](DownTaskInfo& t) {
            t.Category = "UNFINISH";
            t.TaskStatus = TASK_STATUS_DOWNLOADING;
            t.Size = 1 << 20;
        });
        CoreLockGuard guard(g_TaskLock);
        g_RunningTasks.Add(n);
        ++g_RunningTaskQuan;
        return n;
    }
    static int32_t Stopped(const std::string& url) {
        return AddTask(url, [](DownTaskInfo& t) {
            t.Category = "UNFINISH";
            t.Size = 1 << 20;
        });
    }
    // The inside of the task's row in the viewport (its border lines may be
    // painted with the rows next to it).
    QRect RowArea(int32_t task) {
        const QRect cell = Downloads().View()->visualRect(
            Downloads().Model().IndexOf(Downloads().Model().FindTask(task)));
        return QRect(0, cell.top() + 1, Downloads().View()->viewport()->width(), cell.height() - 2);
    }
    // The list filled and painted for UNFINISH, the Downloads page on view.
    void ShowUnfinished() {
        g_CurrentView = 0;
        g_CurrentCategoryKey = "UNFINISH";
        Fill("UNFINISH");
        Downloads().View()->viewport()->repaint();
        QApplication::processEvents();
    }
};

TEST_F(TaskListRepaintTest, TheStatisticsTickPaintsOnlyTheRowsWhoseTextsChanged) {
    const int32_t running = Running("http://127.0.0.1:9/running.bin");
    const int32_t stopped = Stopped("http://127.0.0.1:9/stopped.bin");
    ShowUnfinished();
    ASSERT_TRUE(Listed(running) && Listed(stopped));

    PaintedAreas areas(Downloads().View()->viewport());
    // The running task's elapsed time and speed move; the stopped one's
    // counters move too, but none of its cells shows them.
    g_DownTaskInfo.At(running).RecvTotalBytes += 64 * 1024;
    g_DownTaskInfo.At(stopped).Speed += 4096;
    g_TotalRecvBytes += 64 * 1024;
    StatTimerTimer();
    QApplication::processEvents();
    EXPECT_TRUE(areas.Painted.contains(RowArea(running)));
    EXPECT_FALSE(areas.Painted.intersects(RowArea(stopped)));

    // Nothing changed: nothing is painted.
    areas.Painted = QRegion();
    Downloads().RepaintChangedRows();
    QApplication::processEvents();
    EXPECT_TRUE(areas.Painted.isEmpty());

    // A count a connection thread moved on between the repaint and the
    // paint: the row shows the later text, so a return to the first one is
    // painted as well.
    const uint32_t before = g_DownTaskInfo.At(stopped).RecvTotalBytes;
    g_DownTaskInfo.At(stopped).RecvTotalBytes = before + 1000;
    Downloads().RepaintChangedRows();
    g_DownTaskInfo.At(stopped).RecvTotalBytes = before + 2000;
    QApplication::processEvents();
    g_DownTaskInfo.At(stopped).RecvTotalBytes = before + 1000;
    areas.Painted = QRegion();
    Downloads().RepaintChangedRows();
    QApplication::processEvents();
    EXPECT_TRUE(areas.Painted.contains(RowArea(stopped)));
}

TEST_F(TaskListRepaintTest, RowRefreshesPaintTheChangedRowsOnceAfterTheLastOfThem) {
    std::vector<int32_t> tasks;
    for (int i = 0; i < 6; ++i)
        tasks.push_back(Stopped("http://127.0.0.1:9/f" + std::to_string(i) + ".bin"));
    ShowUnfinished();

    PaintedAreas areas(Downloads().View()->viewport());
    for (const int32_t n : {tasks[1], tasks[4]}) {
        g_DownTaskInfo.At(n).RecvTotalBytes += 2048;
        for (int repeat = 0; repeat < 50; ++repeat)
            GetWindowServices().RefreshTaskRow(n, 0);
    }
    for (const int32_t n : {tasks[0], tasks[2]})
        GetWindowServices().RefreshTaskRow(n, 0);
    EXPECT_TRUE(areas.Painted.isEmpty());
    QApplication::processEvents();
    QApplication::processEvents();
    for (const int32_t n : {tasks[1], tasks[4]})
        EXPECT_TRUE(areas.Painted.contains(RowArea(n))) << n;
    for (const int32_t n : {tasks[0], tasks[2], tasks[3], tasks[5]})
        EXPECT_FALSE(areas.Painted.intersects(RowArea(n))) << n;
}

// A paint of a strip of the viewport leaves the rest of each row as it
// was: a change made meanwhile is still painted at the next repaint.
TEST_F(TaskListRepaintTest, APartPaintedRowIsStillRepaintedWhenItChanged) {
    const int32_t task = Stopped("http://127.0.0.1:9/strip.bin");
    ShowUnfinished();
    ASSERT_TRUE(Listed(task));

    PaintedAreas areas(Downloads().View()->viewport());
    const QRect row = RowArea(task);
    // A strip of the cell that shows the received bytes.
    int ratio = -1;
    const QAbstractItemModel& model = *Downloads().View()->model();
    for (int c = 0; c < model.columnCount() && ratio < 0; ++c)
        if (model.headerData(c, Qt::Horizontal).toString() == "Ratio")
            ratio = c;
    ASSERT_GE(ratio, 0);
    const int left = Downloads().View()->header()->sectionViewportPosition(ratio);
    g_DownTaskInfo.At(task).RecvTotalBytes += 4096;
    Downloads().View()->viewport()->repaint(QRect(left + 2, row.top(), 4, row.height()));
    areas.Painted = QRegion();
    Downloads().RepaintChangedRows();
    QApplication::processEvents();
    EXPECT_TRUE(areas.Painted.contains(row));
}

TEST_F(TaskListRepaintTest, CellsPaintAsTheStandardDelegatePaintsThem) {
    const int32_t folder = AddTask("ftp://127.0.0.1:9/folder/", [](DownTaskInfo& t) {
        t.Category = "UNFINISH";
        t.SubTaskType = SUBTASK_CHILDREN;
        t.Size = 2;
    });
    const int32_t running = Running("http://127.0.0.1:9/a-rather-long-name-of-a-file.iso");
    Stopped("http://127.0.0.1:9/" + std::string(120, 'n') + ".zip");
    ShowUnfinished();
    QTreeView& view = *Downloads().View();
    Downloads().SelectRow(Downloads().Model().FindTask(running), true);
    QAbstractItemDelegate* ours = view.itemDelegate();
    QStyledItemDelegate standard;
    const auto same = [&](const char* what) {
        SCOPED_TRACE(what);
        const QImage painted = view.viewport()->grab().toImage();
        view.setItemDelegate(&standard);
        const QImage expected = view.viewport()->grab().toImage();
        view.setItemDelegate(ours);
        EXPECT_TRUE(painted == expected);
    };
    same("as filled");
    // Narrowed columns elide their texts anew.
    for (int c = 1; c <= 13; ++c)
        view.setColumnWidth(c, 23 + 3 * c);
    same("narrow columns");
    // A changed text is laid out anew.
    g_DownTaskInfo.At(running).FileName = "other.iso";
    g_DownTaskInfo.At(folder).Size = 7;
    same("changed texts");
}

TEST_F(TaskListRepaintTest, AHandleNeverNamesARowAddedAfterItsRowWent) {
    WindowServices& win = GetWindowServices();
    const int32_t parent =
        AddTask("http://127.0.0.1:9/p/", [](DownTaskInfo& t) { t.SubTaskType = SUBTASK_CHILDREN; });
    const int32_t first =
        AddTask("http://127.0.0.1:9/p/a", [parent](DownTaskInfo& t) { t.ParentTaskID = parent; });
    const int32_t second =
        AddTask("http://127.0.0.1:9/p/b", [parent](DownTaskInfo& t) { t.ParentTaskID = parent; });
    g_CurrentCategoryKey = "UNFINISH";
    Fill("UNFINISH");
    const TaskRow parentRow = win.FindTaskRow(TaskListKind::Downloads, parent);
    const TaskRow firstRow = win.FindTaskRow(TaskListKind::Downloads, first);
    ASSERT_NE(firstRow, 0);

    // The freed place of a row goes to the next row under a new handle.
    win.DeleteTaskRow(TaskListKind::Downloads, firstRow);
    const TaskRow again = win.AddChildTaskRow(TaskListKind::Downloads, parentRow, second);
    EXPECT_NE(again, firstRow);
    EXPECT_EQ(win.TaskOfRow(TaskListKind::Downloads, firstRow), 0);
    EXPECT_EQ(win.TaskOfRow(TaskListKind::Downloads, again), second);

    // A new fill leaves no handle of the rows before it.
    Fill("UNFINISH");
    for (const TaskRow old : {parentRow, again})
        EXPECT_EQ(win.TaskOfRow(TaskListKind::Downloads, old), 0) << old;
    EXPECT_NE(win.FindTaskRow(TaskListKind::Downloads, parent), 0);
    EXPECT_NE(win.FindTaskRow(TaskListKind::Downloads, parent), parentRow);
}

} // namespace
} // namespace kv::ui
