// Recycling and restoring many selected rows in the window, as a user does
// it (Ctrl+A, Delete; Ctrl+A, Restore): which tasks move, the rows left and
// their order, the counters and the data file between, and that the rows
// leave the list and the selection in one update however many they are.
#include <QAction>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <set>

#include "ui/main/tests/task_list_test_env.h"
#include "ui/tasks/data_file_commands.h"
#include "ui/tasks/recycle_bin.h"
#include "ui/tasks/task_commands.h"

namespace kv::ui {
namespace {

class LargeSelectionTest : public test::TaskListTest {
protected:
    // `count` finished tasks in "downloaded"; every tenth is a folder over
    // the next three.
    static std::vector<int32_t> FinishedTasks(int32_t count) {
        std::vector<int32_t> tasks;
        int32_t folder = 0;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t n = g_DownTaskInfo.Count() + 1;
            const bool isFolder = i % 10 == 0;
            const bool isChild = i % 10 >= 1 && i % 10 <= 3;
            tasks.push_back(
                AddTask("http://127.0.0.1:1/f" + std::to_string(n) + ".bin", [&](DownTaskInfo& t) {
                    t.TaskStatus = TASK_STATUS_FINISHED;
                    t.FinishRate = 100;
                    t.Size = 1000;
                    t.CreatedFileSize = 1000;
                    t.RecvTotalBytes = 1000;
                    t.ListOrder = n;
                    if (isFolder)
                        t.SubTaskType = SUBTASK_CHILDREN;
                    if (isChild)
                        t.ParentTaskID = folder;
                }));
            if (isFolder)
                folder = tasks.back();
        }
        g_TaskTotalQuan = count;
        return tasks;
    }

    QTreeView* List() { return window->Control<QTreeView>("DorviskTaskVST"); }
    // The category's rows with every folder opened.
    void ShowExpanded(const std::string& key) {
        SelectCategory(key);
        List()->expandAll();
        QApplication::processEvents();
    }
    void PressCtrlA() { QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier); }
    void PressDelete() { QTest::keyClick(List(), Qt::Key_Delete); }
    // The task popup's Restore, as the popup enables it.
    void ClickRestore() {
        TaskPopupShowing(*window);
        window->Control<QAction>("RkRestore")->trigger();
        QApplication::processEvents();
    }
    std::vector<int32_t> ChildRows(int32_t task) {
        std::vector<int32_t> rows;
        for (const auto& child : Downloads().Model().FindTask(task)->Children)
            rows.push_back(child->Task);
        return rows;
    }
    static std::vector<int32_t> Without(std::vector<int32_t> rows, const std::set<int32_t>& gone) {
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&gone](int32_t n) { return gone.count(n) != 0; }),
                   rows.end());
        return rows;
    }
};

TEST_F(LargeSelectionTest, EveryRowGoesToTheBinAndBackInOneUpdateEach) {
    const std::vector<int32_t> tasks = FinishedTasks(300);
    ShowExpanded("DOWNLOADED");
    const std::vector<int32_t> listed = TopRows();
    ASSERT_EQ(listed.size(), 210u);
    ASSERT_EQ(AllRows().size(), 300u);

    PressCtrlA();
    ASSERT_EQ(SelectedTaskNumbers().size(), 300u);
    QSignalSpy removed(&Downloads().Model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy deselected(List()->selectionModel(), &QItemSelectionModel::selectionChanged);
    PressDelete();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(deselected.count(), 1);
    EXPECT_TRUE(AllRows().empty());
    EXPECT_EQ(g_RecycledTaskQuan, 300);
    for (int32_t n : tasks) {
        EXPECT_EQ(g_DownTaskInfo.At(n).Category, kDeletedCategory) << n;
        EXPECT_EQ(g_DownTaskInfo.At(n).OldCategory, "DOWNLOADED") << n;
    }

    // The bin as the data file keeps it: saved, then opened again.
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    ASSERT_TRUE(SaveDataFileCommand());
    dialogs.AnswerOpenFile(g_DataFileName);
    OpenDataFileCommand();
    EXPECT_EQ(g_RecycledTaskQuan, 300);
    for (int32_t n : tasks)
        EXPECT_EQ(g_DownTaskInfo.At(n).OldCategory, "DOWNLOADED") << n;

    ShowExpanded("DELETED");
    ASSERT_EQ(AllRows().size(), 300u);
    PressCtrlA();
    removed.clear();
    ClickRestore();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_TRUE(AllRows().empty());
    EXPECT_EQ(g_RecycledTaskQuan, 0);
    for (int32_t n : tasks) {
        EXPECT_EQ(g_DownTaskInfo.At(n).Category, "DOWNLOADED") << n;
        EXPECT_TRUE(g_DownTaskInfo.At(n).OldCategory.empty()) << n;
    }

    SelectCategory("DOWNLOADED");
    EXPECT_EQ(TopRows(), listed);
    EXPECT_EQ(AllRows().size(), 300u);
}

TEST_F(LargeSelectionTest, TheRowsNotSelectedStayInTheirOrderExpandedAndSelectable) {
    const std::vector<int32_t> tasks = FinishedTasks(40);
    ShowExpanded("DOWNLOADED");
    const std::vector<int32_t> listed = TopRows();
    const int32_t folder = tasks[10];
    const int32_t keptFolder = tasks[20];
    ASSERT_EQ(ChildRows(folder), (std::vector<int32_t>{tasks[11], tasks[12], tasks[13]}));

    // Three adjacent rows, one on its own and one child of a folder.
    const std::set<int32_t> chosen = {listed[1], listed[2], listed[3], listed[9], tasks[12]};
    Downloads().ClearSelection();
    for (int32_t n : chosen)
        Downloads().SelectRow(Downloads().Model().FindTask(n), true);
    QSignalSpy removed(&Downloads().Model(), &QAbstractItemModel::rowsRemoved);
    PressDelete();
    EXPECT_EQ(removed.count(), 3); // one update for each run of adjacent rows
    EXPECT_EQ(TopRows(), Without(listed, chosen));
    EXPECT_EQ(ChildRows(folder), (std::vector<int32_t>{tasks[11], tasks[13]}));
    EXPECT_TRUE(Downloads().IsExpanded(Downloads().Model().FindTask(keptFolder)));
    EXPECT_TRUE(SelectedTaskNumbers().empty());
    EXPECT_EQ(g_RecycledTaskQuan, 5);
    for (int32_t n : tasks)
        EXPECT_EQ(g_DownTaskInfo.At(n).Category,
                  chosen.count(n) != 0 ? kDeletedCategory : "DOWNLOADED")
            << n;

    // Restoring two of the five leaves the other three listed in the bin.
    SelectCategory("DELETED");
    const std::vector<int32_t> binned = TopRows();
    ASSERT_EQ(binned.size(), 5u);
    Downloads().SelectRow(Downloads().Model().FindTask(binned[0]), true);
    Downloads().SelectRow(Downloads().Model().FindTask(binned[3]), true);
    ClickRestore();
    EXPECT_EQ(TopRows(), (std::vector<int32_t>{binned[1], binned[2], binned[4]}));
    EXPECT_EQ(g_RecycledTaskQuan, 3);
    Downloads().SelectRow(Downloads().Model().FindTask(binned[2]), true);
    EXPECT_EQ(SelectedTaskNumbers(), std::vector<int32_t>{binned[2]});
}

} // namespace
} // namespace kv::ui
