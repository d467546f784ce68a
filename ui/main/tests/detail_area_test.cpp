// The detail area as the user meets it: rows of the task list clicked, the
// commands it enables, the detail list's items and the pane in front, the
// base-information rows and the area's switch.
#include "ui/detail/detail_area.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <thread>

#include "core/settings.h"
#include "core/task_table.h"
#include "core/window_services.h"
#include "ui/detail/base_info.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/detail_area_probe.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/tasks/task_list_fill.h"

namespace kv::ui {
namespace {

class DetailAreaTest : public test::MainWindowTest {
protected:
    // The window is shown at a fixed size and its events are served, because the clicks need rows
    // that have been laid out.
    DetailAreaTest() {
        window_ = std::make_unique<TSurnakelmain>();
        window_->resize(1280, 800);
        window_->show();
        QApplication::processEvents();
        tasks_ = window_->Control<QTreeView>("DorviskTaskVST");
        rows_ = tasks_->model();
    }

    // A task with `connections` connections in state `connState`, and its
    // row at the end of the task list.
    int32_t AddTask(int32_t status, const std::string& url = "http://127.0.0.1/a.bin",
                    int32_t connections = 0, int32_t connState = CONN_STATE_STOPPED) {
        DownTaskInfo t;
        t.Url = url;
        t.TaskStatus = status;
        t.Size = 1000;
        t.ZibsQuan = connections;
        // One log entry per connection, in step with ZibsQuan, since the state of a connection is
        // kept in its entry.
        t.ZibDownLogs.resize(static_cast<size_t>(connections));
        for (SaveZibDownLog& c : t.ZibDownLogs)
            c.ZibDownOK = connState;
        t.Category = "UNFINISH";
        const int32_t n = g_DownTaskInfo.Append(std::move(t));
        test::AddTaskListRow(n);
        return n;
    }

    // Events are served first so that freshly added rows have a place to click, and again
    // afterwards so that work queued by the selection is done before the checks. Without keys the
    // click replaces the selection; with Ctrl it toggles the row.
    void Click(int row, Qt::KeyboardModifiers keys = {}) {
        QApplication::processEvents();
        const QModelIndex index = rows_->index(row, 0);

        QTest::mouseClick(tasks_->viewport(), Qt::LeftButton, keys,
                          tasks_->visualRect(index).center());
        QApplication::processEvents();
    }

    // Commands are actions or plain widgets such as tool buttons. The name is tried as an action
    // first and has to belong to one of the two kinds.
    bool Enabled(const char* name) const {
        if (auto* action = window_->Control<QAction>(name))
            return action->isEnabled();
        return window_->Control<QWidget>(name)->isEnabled();
    }

    std::vector<std::string> DetailItems() const { return DetailListItems(*window_); }
    std::string Front() const { return FrontDetailPane(*window_); }
    std::string Shown(int row) const { return BaseInfoValue(*window_, row); }

    std::unique_ptr<TSurnakelmain> window_;
    // This and rows_ point into window_ and are valid as long as it lives.
    QTreeView* tasks_ = nullptr;
    QAbstractItemModel* rows_ = nullptr;
};

TEST_F(DetailAreaTest, SeveralRowsAndNoRowSetTheCommandsAndEmptyTheArea) {
    AddTask(TASK_STATUS_STOPPED);
    AddTask(TASK_STATUS_DOWNLOADING);
    Click(0);
    EXPECT_GT(g_SelectedTask, 0);
    Click(1, Qt::ControlModifier);
    // 0 stands for no single task: it is the value both for several selected rows and for none.
    EXPECT_EQ(g_SelectedTask, 0);
    // One task is stopped and the other is running, so starting and stopping both make sense for
    // this selection.
    for (const char* on : {"DownButStart", "MenuStartDown", "DownButStop", "PMKStopDown"})
        EXPECT_TRUE(Enabled(on)) << on;
    for (const char* off : {"DownButDelTask", "MenuDelTask", "RkDelTask", "MenuRestartDown",
                            "PMKRestartDown", "MenuChangeTask"})
        EXPECT_FALSE(Enabled(off)) << off;
    EXPECT_TRUE(DetailItems().empty());
    EXPECT_EQ(window_->findChild<QLabel*>("DorviskStatuBarPanel1")->text(), "Sel:2");

    // Ctrl on two selected rows takes them out one by one, which leaves no row selected.
    Click(0, Qt::ControlModifier);
    Click(1, Qt::ControlModifier);
    EXPECT_EQ(g_SelectedTask, 0);
    EXPECT_EQ(Front(), "EmptyPanel");
    for (const char* off : {"DownButStart", "DownButStop", "DownButDelTask", "DownButAddPriority",
                            "DownButDetractPriority", "MenuDelTask", "MenuChangeTask",
                            "MenuStartDown", "MenuRestartDown", "MenuStopDown", "PMKStartDown",
                            "PMKRestartDown", "PMKStopDown", "RkDelTask", "RkChanTask"})
        EXPECT_FALSE(Enabled(off)) << off;
}

TEST_F(DetailAreaTest, ARefillOfTheTaskListEmptiesTheArea) {
    AddTask(TASK_STATUS_DOWNLOADING, "http://127.0.0.1/a.bin", 2, CONN_STATE_RUNNING);
    Click(0);
    // The area has to hold something first, or finding it empty after the refill would prove
    // nothing.
    ASSERT_FALSE(DetailItems().empty());
    // The task belongs to UNFINISH, so listing another category removes its row without any click.
    FillTaskTree("FINISHED", *TaskListOf(TaskListKind::Downloads));
    QApplication::processEvents();
    EXPECT_EQ(g_SelectedTask, 0);
    EXPECT_TRUE(DetailItems().empty());
    EXPECT_EQ(Front(), "EmptyPanel");
}

TEST_F(DetailAreaTest, ARunningDownloadListsItsConnectionsUnderTheBlockMap) {
    const int32_t task =
        AddTask(TASK_STATUS_DOWNLOADING, "http://127.0.0.1/a.bin", 3, CONN_STATE_RUNNING);
    // Index 2 is the third connection, shown as "KV 3"; this state reads "connecting" in the list.
    g_DownTaskInfo.At(task).ZibDownLogs[2].ZibDownOK = CONN_STATE_STARTING;
    Click(0);
    EXPECT_EQ(g_SelectedTask, task);
    // The two leading spaces come from DetailListItems, which marks children that way.
    EXPECT_EQ(DetailItems(),
              (std::vector<std::string>{"Block", "  KV 1 - Downloading", "  KV 2 - Downloading",
                                        "  KV 3 - connecting", "Info", "Zip Preview"}));
    EXPECT_EQ(Front(), "DispBlockArea");

    // Choosing a connection lists its log.
    auto* list = window_->Control<QTreeView>("AllDetailInfoVST");
    list->setFocus();
    // The list starts on "Block": the first key goes to KV 1 and the second to KV 2, hence
    // connection 2 below.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(g_SelectedConnection, 2);
    EXPECT_EQ(Front(), "ZibsLogVST");

    SimpleDisplay = 1;
    // The row is already selected and a plain click would change nothing. Ctrl deselects it, so
    // that the next click selects it anew and the list is built with SimpleDisplay on.
    Click(0, Qt::ControlModifier);
    Click(0);
    EXPECT_EQ(DetailItems(), (std::vector<std::string>{"Info", "Zip Preview"}));
    EXPECT_EQ(Front(), "TaskBaseInfoVST");
}

TEST_F(DetailAreaTest, AfterOneFinishedTaskLaterTasksOpenOnTheBaseInformation) {
    AddTask(TASK_STATUS_FINISHED);
    AddTask(TASK_STATUS_DOWNLOADING, "http://127.0.0.1/b.bin", 2, CONN_STATE_RUNNING);
    Click(0);
    // Choosing the finished task sets this global, and the value stays for the tasks chosen after
    // it.
    EXPECT_EQ(g_DetailInfoKind, 1);
    EXPECT_EQ(Front(), "TaskBaseInfoVST");
    Click(1);
    // The running task does get its block map entry, yet "Info" stays the current item.
    EXPECT_EQ(DetailItems().front(), "Block");
    EXPECT_EQ(Front(), "TaskBaseInfoVST");
    EXPECT_EQ(window_->Control<QTreeView>("AllDetailInfoVST")->currentIndex().data().toString(),
              "Info");
}

TEST_F(DetailAreaTest, PriorityButtonsFollowTheCategoryAndThePlaceAmongSiblings) {
    AddTask(TASK_STATUS_QUEUED);
    AddTask(TASK_STATUS_QUEUED);
    // Set before the click, because the buttons are updated when a row gets selected and not when
    // the category key changes.
    g_CurrentCategoryKey = "DOWNLOADING";
    Click(0);
    EXPECT_FALSE(Enabled("DownButAddPriority"));
    EXPECT_FALSE(Enabled("DownButDetractPriority"));
    g_CurrentCategoryKey = "QUEUE";
    // Row 0 is still selected from before, so the selection has to leave it for the click on it to
    // count as a change.
    Click(1);
    Click(0);
    // The first of its siblings cannot go further up, but it has one below it to change places
    // with.
    EXPECT_FALSE(Enabled("DownButAddPriority"));
    EXPECT_TRUE(Enabled("DownButDetractPriority"));
}

TEST_F(DetailAreaTest, ATaskWithMoreConnectionsThanTheListHoldsListsTheFirstSixteen) {
    AddTask(TASK_STATUS_DOWNLOADING, "http://127.0.0.1/a.bin", 20, CONN_STATE_RUNNING);
    Click(0);
    const std::vector<std::string> items = DetailItems();
    // Three fixed items, "Block", "Info" and "Zip Preview", plus the sixteen connections that are
    // listed.
    ASSERT_EQ(items.size(), 3u + 16u);
    // "Block" has index 0, so connection n stands at index n.
    EXPECT_EQ(items[16], "  KV 16 - Downloading");
}

TEST_F(DetailAreaTest, TheBaseInformationShowsTheTaskByItsKind) {
    const int32_t rtsp = AddTask(TASK_STATUS_STOPPED, "rtsp://127.0.0.1/a.rm");
    DownTaskInfo& t = g_DownTaskInfo.At(rtsp);
    t.ProtocolType = URL_PROTO_RTSP;
    t.Size = 3723500; // 1 h 2 min 3.5 s
    // For this protocol the received amount is in milliseconds like the size: 1000000 is 1000 s,
    // shown as 0:16:40. What is left is 2723500, or 2723 whole seconds, shown as 0:45:23.
    // TimeElapsed is in plain seconds.
    t.RecvTotalBytes = 1000000;
    t.TimeElapsed = 3661;
    g_DetailInfoKind = 1;
    Click(0);
    EXPECT_EQ(Shown(4), "1:2:3");
    EXPECT_EQ(Shown(5), "0:16:40");
    EXPECT_EQ(Shown(6), "0:45:23");
    EXPECT_EQ(Shown(8), "1:1:1");
    EXPECT_EQ(window_->Control<QTreeView>("TaskBaseInfoVST")->model()->index(4, 0).data(),
              "Duration");

    // Rows written by connection threads reach the list through the
    // services; a row no node carries changes nothing.
    std::thread writer([] {
        // The service counts rows from 1 and Shown from 0, so row 11 here is Shown(10) below.
        GetWindowServices().SetTaskBaseInfoText(11, "7");
        GetWindowServices().SetTaskBaseInfoText(13, "never");
    });
    writer.join();
    plat::UiQueue::Instance().ProcessUntil([this] { return Shown(10) == "7"; }, 5000);
    // Checked again because the wait may also end by running out of time.
    EXPECT_EQ(Shown(10), "7");
}

TEST_F(DetailAreaTest, TheBaseInformationValuesHaveTheWidthOfThePane) {
    const std::string url = "http://127.0.0.1:18181/downloads/2026/a-rather-long-file-name.iso";
    AddTask(TASK_STATUS_STOPPED, url);
    g_DetailInfoKind = 1;
    Click(0);
    ASSERT_EQ(Front(), "TaskBaseInfoVST");
    auto* info = window_->Control<QTreeView>("TaskBaseInfoVST");
    QApplication::processEvents();
    ASSERT_EQ(Shown(0), url);
    // The URL and the local file are not cut off while the pane has room.
    EXPECT_GT(info->header()->sectionSize(1),
              info->fontMetrics().horizontalAdvance(QString::fromStdString(url)));
    // The right edge of the value column, its position plus its width, reaches at least the edge
    // of the pane, so no unused strip is left.
    EXPECT_GE(info->header()->sectionViewportPosition(1) + info->header()->sectionSize(1),
              info->viewport()->width());
}

TEST_F(DetailAreaTest, BaseInformationValuesOfEachKind) {
    struct Case {
        const char* what;
        DownTaskInfo task;
        BaseInfoKind kind;
        std::string size, left;
    };
    DownTaskInfo zip;
    zip.Size = 5000000;
    zip.ZipEntryName = "a.txt";
    // Both ends count: 1099 - 100 + 1 gives the 1000 in brackets, and taking off the 400 received
    // leaves 600.
    zip.DownloadFrom = 100;
    zip.DownloadTo = 1099;
    zip.RecvTotalBytes = 400;
    DownTaskInfo live;
    // A live broadcast has no known end, so a fixed text replaces the size and nothing is shown as
    // left.
    live.LiveStream = 1;
    live.RecvPackets = 12;
    DownTaskInfo unknown;
    // The largest 32-bit value marks a size that is not known, for which both texts stay empty.
    unknown.Size = 0xFFFFFFFFu;
    const Case cases[] = {
        {"zip entry", zip, BaseInfoKind::Bytes, "5000000(1000)", "5000000 (600)"},
        {"live MMS", live, BaseInfoKind::Packets, "Live Broadcast", ""},
        {"unknown size", unknown, BaseInfoKind::Bytes, "", ""},
    };
    // The cases share the rows of g_TaskBaseInfo, so the empty texts expected later also show that
    // values of the case before are cleared.
    for (const Case& c : cases) {
        WriteBaseInfoValues(c.task, c.kind);
        EXPECT_EQ(g_TaskBaseInfo[kRowSize].Value, c.size) << c.what;
        EXPECT_EQ(g_TaskBaseInfo[kRowLeft].Value, c.left) << c.what;
    }
    EXPECT_EQ(DurationFromSeconds(3661), "1:1:1");
}

TEST_F(DetailAreaTest, ZipPreviewStateAreaSwitchAndFindButton) {
    const int32_t task = AddTask(TASK_STATUS_STOPPED);
    g_DownTaskInfo.At(task).ZipPreviewState = ZIP_PREVIEW_CANCELLED;
    ShowZipPreviewState(task);
    EXPECT_EQ(window_->Control<QLabel>("ZipPreviewStatus")->text(), "User Cancel");

    auto* area = window_->Control<QWidget>("DetailArea");
    auto* trigger = window_->Control<QAction>("MM_TriggerLogWin");
    EXPECT_TRUE(trigger->isChecked());
    trigger->trigger();
    EXPECT_FALSE(trigger->isChecked());
    // isHidden tells whether the area itself was hidden, whatever the state of its parents.
    EXPECT_TRUE(area->isHidden());
    trigger->trigger();
    EXPECT_FALSE(area->isHidden());
    EXPECT_GE(area->minimumHeight(), 10);

    QTest::mouseClick(window_->Control<QToolButton>("DownButFind"), Qt::LeftButton);
    EXPECT_EQ(openers.Count("ShowFind"), 1);

    // No row was clicked in this test, so the block map has to be brought to the front by hand
    // before it can be double-clicked.
    window_->Control<QStackedWidget>("DetailPanes")
        ->setCurrentWidget(window_->Control<QWidget>("DispBlockArea"));
    QApplication::processEvents();
    QTest::mouseDClick(window_->Control<QWidget>("PaintBox1"), Qt::LeftButton);
    EXPECT_EQ(openers.Count("ShowBlockInfo"), 1);
}

} // namespace
} // namespace kv::ui
