// A picture of the Downloads page with tasks in every state, grabbed from a
// real display.
#include <QImage>
#include <QTreeView>

#include "core/window_services.h"
#include "platform/qt/screenshot.h"
#include "ui/main/tests/task_list_test_env.h"

namespace kv::ui {
namespace {

// Fills the Downloads page with ten sample tasks, sets the status counters to match, and saves a
// grab of the window. The test proves that a readable image was written; it does not compare what
// the picture shows.
class TaskListScreenshotTest : public test::TaskListTest {};

TEST_F(TaskListScreenshotTest, DownloadsPageScreenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display (run by the screenshots test)";
    // Returns a setter for the fields the samples share. It copies its arguments, since it runs
    // after this call has returned.
    const auto state = [](int32_t status, int32_t rate, uint32_t size) {
        return [=](DownTaskInfo& t) {
            t.TaskStatus = status;
            t.FinishRate = rate;
            t.Size = size;
            // Dividing first keeps the product within uint32_t: 734003200 / 100 * 47 = 344981504,
            // whereas 734003200 * 47 would pass 2^32. The cost is rounding down, so the folder's
            // size of 2 gives 0.
            t.RecvTotalBytes = size / 100 * static_cast<uint32_t>(rate);
            t.Category = "UNFINISH";
            t.ZibsQuan = 5;
            t.TimeElapsed = 125;
            t.TimeLeft = 3725;
            t.Memo = "memo";
        };
    };
    AddTask("http://127.0.0.1:9/stopped.zip", state(TASK_STATUS_STOPPED, 12, 1536000));
    AddTask("http://127.0.0.1:9/running.iso", [&](DownTaskInfo& t) {
        // The shared fields are set first, so the lines after this add to them or override them.
        state(TASK_STATUS_DOWNLOADING, 47, 734003200)(t);
        t.Speed = 524288;
        t.RunningZibs = 5;
    });
    AddTask("http://127.0.0.1:9/error.exe", state(TASK_STATUS_ERROR, 3, 5242880));
    AddTask("http://127.0.0.1:9/queued.tar.gz", state(TASK_STATUS_QUEUED, 0, 0));
    AddTask("http://127.0.0.1:9/planned.mp3", [&](DownTaskInfo& t) {
        state(TASK_STATUS_STOPPED, 0, 4194304)(t);
        t.PlanDownTime = "20260507120000";
    });
    AddTask("rtsp://127.0.0.1:9/merging.rm", [&](DownTaskInfo& t) {
        state(TASK_STATUS_MERGING, 100, 9437184)(t);
        t.ProtocolType = URL_PROTO_RTSP;
        t.EditStream().MergedSegmentCount = 2;
        t.EditStream().ActiveLocalFilesCount = 3;
        t.MergeRate = 50;
    });
    AddTask("mms://127.0.0.1:9/talk.asf", [&](DownTaskInfo& t) {
        state(TASK_STATUS_STOPPED, 30, 2097152)(t);
        t.ProtocolType = URL_PROTO_MMS;
        t.Duration = 90500;
    });
    const int32_t folder = AddTask("ftp://127.0.0.1/folder/", [&](DownTaskInfo& t) {
        // Size 2 is the folder's number of entries, matching the two children added below with its
        // task number.
        state(TASK_STATUS_DOWNLOADING, 50, 2)(t);
        t.SubTaskType = SUBTASK_CHILDREN;
    });
    AddTask("ftp://127.0.0.1/folder/done.txt", [&](DownTaskInfo& t) {
        state(TASK_STATUS_FINISHED, 100, 1024)(t);
        t.ParentTaskID = folder;
    });
    AddTask("ftp://127.0.0.1/folder/part.bin", [&](DownTaskInfo& t) {
        state(TASK_STATUS_DOWNLOADING, 40, 3072000)(t);
        t.ParentTaskID = folder;
        t.Speed = 2048;
    });
    // The counters are set by hand because AddTask does not touch them. Ten covers every task
    // above, including the folder and its children.
    g_TaskTotalQuan = 10;
    g_RunningTaskQuan = 2;
    g_QueuedTaskQuan = 1;
    g_ErrorTaskQuan = 1;
    DispSizeUnit = 0;
    DetailCategory = 1;
    Fill("UNFINISH");
    UpdateStatusCounters();
    // As the counters' changes do: the tree is redrawn (and fitted) at once.
    GetWindowServices().RepaintCategoryTree();
    QApplication::processEvents();
    const std::string path = qtp::SaveScreenshot(window.get(), "downloads_page");
    // An empty path means nothing was saved, so the test stops before trying to load the image.
    ASSERT_FALSE(path.empty());
    EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
}

} // namespace
} // namespace kv::ui
