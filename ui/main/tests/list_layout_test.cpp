// The main window's lists at their default widths, in the font of this
// desktop: every caption whole, and whole the long values they ordinarily
// show (sizes in bytes, ratios, speeds and times of the task list, the
// connection log's times, the category names in bold with their counts).
#include <QHeaderView>
#include <QTest>
#include <QTreeView>
#include <algorithm>

#include "core/settings.h"
#include "core/window_services.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "ui/main/tests/task_list_test_env.h"

namespace kv::ui {
namespace {

using Faults = std::vector<std::string>;

class ListLayoutTest : public test::TaskListTest {
protected:
    // Downloads with the widest values of each column, and the counters the
    // category tree shows.
    void AddLongValues() {
        const auto download = [](int32_t status, uint32_t size, uint32_t received) {
            return [=](DownTaskInfo& t) {
                t.TaskStatus = status;
                t.Size = size;
                t.RecvTotalBytes = received;
                t.FinishRate =
                    size == 0 ? 0 : static_cast<int32_t>(uint64_t{received} * 100 / size);
                t.Category = "UNFINISH";
                t.ZibsQuan = 10;
                t.RunningZibs = 10;
                t.TimeElapsed = 359999;
                t.TimeLeft = 359999;
                t.RetryCount = 12;
                t.Memo = "memo";
            };
        };
        // Short names and addresses: those columns cut what is longer.
        AddTask("http://h/small.zip", download(TASK_STATUS_STOPPED, 15000, 14999));
        running = AddTask("http://h/ratio.iso", [&](DownTaskInfo& t) {
            download(TASK_STATUS_DOWNLOADING, 37945344, 18972672)(t);
            t.Speed = 104857600;
            t.ZibsQuan = 2;
            t.RunningZibs = 2;
            t.ZibDownLogs.resize(2);
            for (SaveZibDownLog& connection : t.ZibDownLogs)
                connection.ZibDownOK = CONN_STATE_RUNNING;
        });
        AddTask("http://h/large.iso", download(TASK_STATUS_DOWNLOADING, 2147483647, 2147483000));
        AddTask("rtsp://h/merging.rm", [&](DownTaskInfo& t) {
            download(TASK_STATUS_MERGING, 9437184, 9437184)(t);
            t.ProtocolType = URL_PROTO_RTSP;
            t.EditStream().MergedSegmentCount = 12;
            t.EditStream().ActiveLocalFilesCount = 13;
            t.MergeRate = 100;
        });
        AddTask("mms://h/talk.asf", [&](DownTaskInfo& t) {
            download(TASK_STATUS_STOPPED, 2097152, 1048576)(t);
            t.ProtocolType = URL_PROTO_MMS;
            t.Duration = 5400500;
        });
        g_TaskTotalQuan = 5;
        g_RunningTaskQuan = 12;
        g_QueuedTaskQuan = 12;
        g_ErrorTaskQuan = 12;
        g_ScheduledTaskQuan = 12;
        DetailCategory = 1;
        Fill("UNFINISH");
        UpdateStatusCounters();
        GetWindowServices().RepaintCategoryTree();
        QApplication::processEvents();
    }
    QTreeView* List(const char* name) { return window->Control<QTreeView>(name); }
    // The log of the running download's first connection, chosen as a user
    // would: its row, then the connection in the detail list.
    QTreeView* ShowConnectionLog() {
        // Lines of each level, stamped with the widest time of day.
        SaveZibDownLog& first = g_DownTaskInfo.At(running).ZibDownLogs[0];
        for (const char* level : {"0", "1", "3", "4"})
            first.LogLines.push_back(std::string(level) +
                                     "2026-12-28 23:58:59:999|GET /ratio.iso HTTP/1.1");
        first.LineCount = static_cast<int32_t>(first.LogLines.size());
        QTreeView* tasks = List("DorviskTaskVST");
        const std::vector<int32_t> rows = TopRows();
        const auto at = std::find(rows.begin(), rows.end(), running);
        EXPECT_EQ(rows.size(), 5u);
        if (at == rows.end())
            return nullptr;
        const int row = static_cast<int>(at - rows.begin());
        QTest::mouseClick(tasks->viewport(), Qt::LeftButton, {},
                          tasks->visualRect(tasks->model()->index(row, 0)).center());
        EXPECT_EQ(g_SelectedTask, running);
        QTreeView* detail = List("AllDetailInfoVST");
        detail->setFocus();
        for (int step = 0; step < 3 && g_SelectedConnection != 1; ++step)
            QTest::keyClick(detail, Qt::Key_Down);
        EXPECT_EQ(g_SelectedConnection, 1);
        QApplication::processEvents();
        QTreeView* log = List("ZibsLogVST");
        EXPECT_TRUE(log->isVisible());
        EXPECT_EQ(log->model()->rowCount(), 4);
        return log;
    }
    int32_t running = 0; // the download with connections
};

TEST_F(ListLayoutTest, TheTaskListShowsItsCaptionsAndLongValuesWhole) {
    for (const int32_t unit : {1, 0}) {
        DispSizeUnit = unit;
        AddLongValues();
        EXPECT_EQ(qtp::LayoutFaults(List("DorviskTaskVST")), Faults{}) << "DispSizeUnit " << unit;
    }
}

TEST_F(ListLayoutTest, TheCategoryTreeShowsBoldNamesWithTheirCountsWhole) {
    AddLongValues();
    EXPECT_EQ(qtp::LayoutFaults(List("DownTaskTreeByFileTypeVST")), Faults{});
    // Whole on the panel too, not only in its column.
    QTreeView* tree = List("DownTaskTreeByFileTypeVST");
    EXPECT_LE(tree->header()->length(), tree->viewport()->width());
}

TEST_F(ListLayoutTest, TheConnectionLogShowsItsTimesWhole) {
    AddLongValues();
    QTreeView* log = ShowConnectionLog();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(qtp::LayoutFaults(log), Faults{});
}

TEST_F(ListLayoutTest, ConnectionLogScreenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display (run by the screenshots test)";
    AddLongValues();
    ASSERT_NE(ShowConnectionLog(), nullptr);
    EXPECT_FALSE(qtp::SaveScreenshot(window.get(), "connection_log").empty());
}

TEST_F(ListLayoutTest, DownloadsPageWithLongValuesScreenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display (run by the screenshots test)";
    AddLongValues();
    EXPECT_EQ(qtp::LayoutFaults(List("DorviskTaskVST")), Faults{});
    EXPECT_FALSE(qtp::SaveScreenshot(window.get(), "downloads_page_long_values").empty());
}

} // namespace
} // namespace kv::ui
