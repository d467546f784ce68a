// What a task row shows and how the list reacts: cell texts, pictures and
// colours, sorting by a header click, expanding, going to a parent and the
// double click on a finished task whose file is missing.
#include <QHeaderView>
#include <QTest>

#include "core/settings.h"
#include "i18n/text_table.h"
#include "platform/qt/colour_text.h"
#include "ui/main/tests/task_list_test_env.h"
#include "ui/tasks/task_list_cells.h"
#include "ui/tasks/task_list_commands.h"

namespace kv::ui {
namespace {

// Exercises the task list at two levels. Two plain tests pass hand-made DownTaskInfo values
// straight to the cell functions, with no window. The fixture tests add tasks to the table, fill
// the list for a category, send header signals, menu actions, mouse or key events, and then read
// back the model, the task records, the globals and the recorded commands. Tasks are added before
// the fill, because AddTask itself only appends to the table.
class TaskListRowsTest : public test::TaskListTest {};

TEST(TaskListCells, TextsFollowTheUnitsAndKindsOfTheTask) {
    ResetSettings();
    struct Case {
        const char* what;
        int content;
        std::function<void(DownTaskInfo&)> set;
        int32_t dispSizeUnit;
        std::string text;
    };
    // The returned setter runs later, in the loop below, so it holds its own copy of the size.
    const auto size = [](uint32_t s) { return [s](DownTaskInfo& t) { t.Size = s; }; };
    // With unit 0, 1536 / 1024 = 1.5 gives "1.5K"; unit 1 prints the plain count. 4294967295 is
    // the largest uint32_t and stands for an unreported size, so its cell stays empty, while a
    // real 0 prints "0".
    const std::vector<Case> cases = {
        {"1536 bytes", 2, size(1536), 0, "1.5K"},
        {"1536 bytes as bytes", 2, size(1536), 1, "1536"},
        {"no bytes", 2, size(0), 0, "0"},
        {"no size reported", 2, size(4294967295u), 0, ""},
        {"child count", 2,
         [](DownTaskInfo& t) {
             // With children, Size counts entries, so 3 prints as a bare number.
             t.SubTaskType = SUBTASK_CHILDREN;
             t.Size = 3;
         },
         0, "3"},
        {"512 B/s running", 6,
         [](DownTaskInfo& t) {
             // 512 / 1024 = 0.5. The next case has the same speed without this status and expects
             // an empty cell.
             t.TaskStatus = 1;
             t.Speed = 512;
         },
         0, "0.5K"},
        {"speed of a stopped task", 6, [](DownTaskInfo& t) { t.Speed = 512; }, 0, ""},
        {"HTTP length", 3, [](DownTaskInfo&) {}, 0, "----"},
        {"MMS length", 3,
         [](DownTaskInfo& t) {
             // Duration is in milliseconds: 90500 / 1000 = 90.5 s. The HTTP case above expects
             // dashes instead.
             t.ProtocolType = URL_PROTO_MMS;
             t.Duration = 90500;
         },
         0, "90.5 s"},
        {"merging", 4,
         [](DownTaskInfo& t) {
             // "2/3" is built from the two stream counts, and the percentage from MergeRate.
             t.ProtocolType = URL_PROTO_RTSP;
             t.TaskStatus = TASK_STATUS_MERGING;
             t.EditStream().MergedSegmentCount = 2;
             t.EditStream().ActiveLocalFilesCount = 3;
             t.MergeRate = 50;
         },
         0, "2/3 Processing: 50%"},
        {"received bytes", 4,
         [](DownTaskInfo& t) {
             // The received count stays in plain bytes although unit 0 shortens sizes. The 40% is
             // FinishRate as stored, not worked out from Size, which this case never sets.
             t.RecvTotalBytes = 2048;
             t.FinishRate = 40;
         },
         0, "2048 (40%)"},
        {"elapsed", 7, [](DownTaskInfo& t) { t.TimeElapsed = 3725; }, 0, "1:2:5"},
        {"list order", kListOrderContent, [](DownTaskInfo& t) { t.ListOrder = 12; }, 0, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record for each case keeps fields set by one case out of the next.
        DownTaskInfo t;
        c.set(t);
        // CellText takes no unit argument; the choice reaches it through this global, so it must
        // be set before the call.
        DispSizeUnit = c.dispSizeUnit;
        // The elapsed case splits 3725 s into 1 * 3600 + 2 * 60 + 5 and prints "1:2:5", without
        // leading zeros.
        EXPECT_EQ(CellText(t, c.content), c.text);
    }
    ResetSettings();
}

TEST(TaskListCells, AStoppedRecordingIsGreyWithItsOwnPicture) {
    ResetSettings();
    TaskListColor = 0;
    DownTaskInfo recording;
    // The category is the only field set, so it is what picks image 54 here. Changing nothing but
    // the status below turns the row from grey to the normal text colour.
    recording.Category = "!70";
    EXPECT_EQ(StatusImage(recording, false), 54);
    EXPECT_EQ(RowColour(recording, false).Colour, *qtp::ColourFromText("clGray"));
    recording.TaskStatus = 1;
    EXPECT_EQ(RowColour(recording, false).Colour, *qtp::ColourFromText("clWindowText"));
    DownTaskInfo parent;
    parent.SubTaskType = SUBTASK_CHILDREN;
    parent.TaskStatus = TASK_STATUS_FINISHED;
    // The same finished parent gives 44 or 48 depending on the second argument alone.
    EXPECT_EQ(StatusImage(parent, true), 44);
    EXPECT_EQ(StatusImage(parent, false), 48);
    EXPECT_TRUE(RowColour(parent, false).Bold);
    parent.TaskStatus = TASK_STATUS_DELETED;
    EXPECT_EQ(RowColour(parent, true).Colour, *qtp::ColourFromText("clRed"));
    ResetSettings();
}

// Both large sizes are above the int32_t maximum. Compared as signed numbers they would be
// negative and sort below 1536, so the expected order holds only for an unsigned comparison.
TEST_F(TaskListRowsTest, HeaderClicksSortSizesLargestFirstAndTextsAlphabetically) {
    const auto finished = [](uint32_t size, const char* file) {
        return [size, file](DownTaskInfo& t) {
            t.FinishRate = 100;
            t.TaskStatus = TASK_STATUS_FINISHED;
            t.Size = size;
            t.LocalFile = file;
        };
    };
    const int32_t small = AddTask("http://127.0.0.1:9/s", finished(1536, "/d/b.zip"));
    const int32_t three = AddTask("http://127.0.0.1:9/3g", finished(3221225472u, "/d/c.zip"));
    const int32_t two = AddTask("http://127.0.0.1:9/2g", finished(2147483648u, "/d/A.zip"));
    DispSizeUnit = 0;
    SelectCategory("DOWNLOADED");
    QHeaderView* header = Downloads().View()->header();
    // The first click on the size column sorts largest first, and a second click on the same
    // column reverses it.
    emit header->sectionClicked(2);
    EXPECT_EQ(TopRows(), (std::vector<int32_t>{three, two, small}));
    emit header->sectionClicked(2);
    EXPECT_EQ(TopRows(), (std::vector<int32_t>{small, two, three}));
    emit header->sectionClicked(1);
    // Column 1 sorts by the local file's name: A.zip, b.zip, c.zip. The names taken from the URLs
    // (2g, 3g, s) would give two, three, small instead.
    EXPECT_EQ(TopRows(), (std::vector<int32_t>{two, small, three}));
    // The view shows the cells of the finished layout.
    const QModelIndex first = Downloads().Model().index(0, 2);
    // Row 0 is now the task of 2147483648 bytes, which is 2 * 1024^3.
    EXPECT_EQ(first.data().toString(), QStringLiteral("2.0G"));
    EXPECT_EQ(Downloads().Model().index(0, 12).data().toString(),
              QStringLiteral("http://127.0.0.1:9/2g"));
    // The unfinished views keep task-number order and take no clicks.
    SelectCategory("NORMAL");
    emit header->sectionClicked(2);
    // The same click that sorted by size in DOWNLOADED leaves the order column in force here.
    EXPECT_EQ(Downloads().Model().SortColumn(), kListOrderColumn);
}

TEST_F(TaskListRowsTest, NodeExpandOpensEveryRowBelowAndGoToParentSelectsTheParent) {
    const int32_t top = AddTask("http://127.0.0.1:9/top/",
                                [](DownTaskInfo& t) { t.SubTaskType = SUBTASK_CHILDREN; });
    // Children store the number AddTask returned for their parent, so the tree has to be built
    // from the top down.
    const int32_t folder = AddTask("http://127.0.0.1:9/top/sub/", [top](DownTaskInfo& t) {
        t.SubTaskType = SUBTASK_CHILDREN;
        t.ParentTaskID = top;
    });
    const int32_t file = AddTask("http://127.0.0.1:9/top/sub/f",
                                 [folder](DownTaskInfo& t) { t.ParentTaskID = folder; });
    SelectCategory("NORMAL");
    TaskListModel& model = Downloads().Model();
    ASSERT_NE(model.FindTask(file), nullptr);
    EXPECT_FALSE(Downloads().IsExpanded(model.FindTask(top)));
    Downloads().SelectRow(model.FindTask(top), true);
    // The action works on the selected row. Only top is selected, yet folder below it must open
    // too.
    window->Control<QAction>("RkNodeExpend")->trigger();
    EXPECT_TRUE(Downloads().IsExpanded(model.FindTask(top)));
    EXPECT_TRUE(Downloads().IsExpanded(model.FindTask(folder)));
    // The open state is also kept in the task's record, not just in the view.
    EXPECT_EQ(g_DownTaskInfo.At(folder).Expanded, 1);
    window->Control<QAction>("RkFullCollapse")->trigger();
    EXPECT_FALSE(Downloads().IsExpanded(model.FindTask(folder)));
    window->Control<QAction>("RkFullExpend")->trigger();
    EXPECT_TRUE(Downloads().IsExpanded(model.FindTask(top)));
    EXPECT_TRUE(Downloads().IsExpanded(model.FindTask(folder)));
    Downloads().ClearSelection();
    Downloads().SelectRow(model.FindTask(top), true);

    // A top-level row has no parent to go to.
    window->Control<QAction>("RkGotoParentNode")->trigger();
    EXPECT_EQ(g_CurrentCategoryKey, "NORMAL");
    ASSERT_EQ(Downloads().SelectedRows().size(), 1u);
    EXPECT_EQ(Downloads().SelectedRows().front()->Task, top);

    Downloads().ClearSelection();
    Downloads().SelectRow(model.FindTask(file), true);
    window->Control<QAction>("RkGotoParentNode")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(g_CurrentCategoryKey, "UNFINISH");
    // The step up leads to the direct parent, folder, not to top at the head of the chain, and it
    // moves from the NORMAL view to UNFINISH.
    ASSERT_EQ(Downloads().SelectedRows().size(), 1u);
    EXPECT_EQ(Downloads().SelectedRows().front()->Task, folder);
}

TEST_F(TaskListRowsTest, DoubleClickingAFinishedTaskWithoutItsFileAsksForIt) {
    const std::string moved = install.File("moved.zip");
    // AddTask points LocalFile at a path under /nonexistent, which is what makes this finished
    // task's file missing.
    const int32_t task = AddTask("http://127.0.0.1:9/gone.zip", [](DownTaskInfo& t) {
        t.FinishRate = 100;
        t.TaskStatus = TASK_STATUS_FINISHED;
    });
    SelectCategory("DOWNLOADED");
    TaskList::Row* row = Downloads().Model().FindTask(task);
    ASSERT_NE(row, nullptr);
    // The answers are lined up before the double click, in the order the dialogs come: the
    // question, the file picker, the closing message.
    dialogs.AnswerBox(qtp::MsgResult::Yes);
    dialogs.AnswerOpenFile(moved);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    QTreeView* view = Downloads().View();
    const QRect rect = view->visualRect(Downloads().Model().IndexOf(row, 1));
    // QAbstractItemView accepts a double click only on the item pressed before it and otherwise
    // treats it as a plain press, so a click on the same cell comes first.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(g_DownTaskInfo.At(task).LocalFile, moved);
    const std::vector<std::string> texts = dialogs.BoxTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], Text(TextId::g_String1_42));
    EXPECT_EQ(texts[1], Text(TextId::g_String1_45) + moved);
    // The lookup by path must follow the new LocalFile as well as the record itself.
    EXPECT_EQ(g_DownTaskInfo.TasksWithLocalFile(moved), std::vector<int32_t>{task});

    // A stopped task starts, a running one stops.
    g_DownTaskInfo.At(task).FinishRate = 0;
    g_DownTaskInfo.At(task).TaskStatus = TASK_STATUS_STOPPED;
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    g_DownTaskInfo.At(task).TaskStatus = TASK_STATUS_DOWNLOADING;
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    // The fixture's RecordingTaskCommands takes these calls, so no transfer starts; only the
    // requests are compared.
    EXPECT_EQ(commands.Calls, (std::vector<std::string>{"Start", "Stop"}));
}

TEST_F(TaskListRowsTest, TheIncrementalSearchMatchesTheStartOfTheUrl) {
    AddTask("http://127.0.0.1:9/a");
    const int32_t ftp = AddTask("ftp://127.0.0.1/b");
    Fill("UNFINISH");
    QTreeView* view = Downloads().View();
    view->setFocus();
    // The FTP task is second in the table, so a current row left on the first one would fail.
    // Upper-case keys finding a lower-case URL show that case is ignored.
    QTest::keyClicks(view, QStringLiteral("FTP:"));
    const TaskList::Row* current = Downloads().Model().RowOf(view->currentIndex());
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->Task, ftp);
}

TEST_F(TaskListRowsTest, TheGridToggleWritesKvIniOnlyWhenItExists) {
    window->Control<QAction>("MM_Grid")->trigger();
    EXPECT_EQ(ShowGrid, 1);
    // The switch still works in memory without kv.ini, but it must not create the file.
    EXPECT_FALSE(plat::FileExists(install.File("kv.ini")));
    install.Write("kv.ini", "[Display]\n");
    window->Control<QAction>("MM_Grid")->trigger();
    EXPECT_EQ(ShowGrid, 0);
    EXPECT_NE(test::ReadFileText(install.File("kv.ini")).find("ShowGrid=0"), std::string::npos);
}

} // namespace
} // namespace kv::ui
