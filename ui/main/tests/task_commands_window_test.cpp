// The task commands in the window: priority on the list's rows and the
// download queue, the command states by the selection, the task popup and
// the category properties.
#include <QAction>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "core/category_table.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/settings.h"
#include "i18n/text_table.h"
#include "ui/dialogs/add_task_win.h"
#include "ui/main/tests/task_list_test_env.h"
#include "ui/tasks/recycle_bin.h"
#include "ui/tasks/task_commands.h"

namespace kv::ui {
namespace {

// Drives the task commands through the window's controls or by direct calls, then reads back what
// they changed: row order, g_TaskQueue, enabled states, recorded calls or the fields of the add
// dialog. Tests that need rows add tasks to the table first, call Fill to build the list and
// select last, because a selection is made by finding a task's row. The openers class writes each
// property request into Calls as text, in order of arrival, so a test can compare the whole
// sequence.
class PropertyOpeners : public test::RecordingOpeners {
public:
    void ShowCategoryTreeDialog() override { Calls.push_back("tree"); }
    void EditCategory(int32_t n) override { Calls.push_back("category " + std::to_string(n)); }
    // The number is the index in g_LiveBroadcastInfo, not the broadcast's ID; the category test
    // expects what FindBroadcastByID returned.
    void EditBroadcast(int32_t n) override { Calls.push_back("channel " + std::to_string(n)); }
    void EditBroadcastGroup(int32_t n) override { Calls.push_back("group " + std::to_string(n)); }
};

class TaskCommandsWindowTest : public test::TaskListTest {
protected:
    // Sets up the three things that describe a queued task: its status, its entry in g_TaskQueue
    // and the counter. Call it before Fill, so the row is built from the queued status.
    int32_t Queued(const std::string& url) {
        const int32_t n = AddTask(url, [](DownTaskInfo& t) { t.TaskStatus = TASK_STATUS_QUEUED; });
        g_TaskQueue.Add(n);
        ++g_QueuedTaskQuan;
        return n;
    }
    // Replaces the whole selection. Each task must already have a row, from Fill or AddRow, since
    // it is looked up in the model.
    void Select(std::initializer_list<int32_t> tasks) {
        Downloads().ClearSelection();
        for (int32_t n : tasks)
            Downloads().SelectRow(Downloads().Model().FindTask(n), true);
    }
    // Looks for an action first and falls back to a widget of that name, so menu entries and
    // buttons can be checked alike. The name must belong to one of the two.
    bool Enabled(const char* name) {
        if (auto* action = window->Control<QAction>(name))
            return action->isEnabled();
        return window->Control<QWidget>(name)->isEnabled();
    }

    PropertyOpeners properties;
};

// Rows and queue must move together. Starting from a, b: raising a changes nothing, raising b
// gives b, a in both, and lowering b restores a, b.
TEST_F(TaskCommandsWindowTest, PriorityUpMovesAQueuedTaskAheadInTheQueueToo) {
    const int32_t a = Queued("http://127.0.0.1:1/a.bin");
    const int32_t b = Queued("http://127.0.0.1:1/b.bin");
    Fill("UNFINISH");
    ASSERT_EQ(TopRows(), (std::vector<int32_t>{a, b}));
    Select({a});
    PriorityUp(); // the first row of its level stays
    EXPECT_EQ(TopRows(), (std::vector<int32_t>{a, b}));
    Select({b});
    // The same command as PriorityUp, but reached by Alt+Up on the list, so the key binding is
    // tested too.
    QTest::keyClick(window->Control<QWidget>("DorviskTaskVST"), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(TopRows(), (std::vector<int32_t>{b, a}));
    // The queue holds task numbers as decimal strings, hence the conversion before comparing.
    EXPECT_EQ(g_TaskQueue.Items(),
              (std::vector<std::string>{std::to_string(b), std::to_string(a)}));
    // The selection stays with the task rather than the row position. PriorityDown below depends
    // on this, as it acts on b without a new Select.
    EXPECT_EQ(SelectedTaskNumbers(), std::vector<int32_t>{b});
    PriorityDown();
    EXPECT_EQ(TopRows(), (std::vector<int32_t>{a, b}));
    EXPECT_EQ(g_TaskQueue.Items(),
              (std::vector<std::string>{std::to_string(a), std::to_string(b)}));
}

// Mixed selections do not simply add up. Stopped with running enables start, stop and restart but
// not delete; finished with running disables stop, although the running task alone enables it.
TEST_F(TaskCommandsWindowTest, TheCommandStatesFollowTheSelectedTasks) {
    const int32_t stopped = AddTask("http://127.0.0.1:1/a.bin");
    const int32_t running = AddTask("http://127.0.0.1:1/b.bin", [](DownTaskInfo& t) {
        t.TaskStatus = TASK_STATUS_DOWNLOADING;
    });
    const int32_t done = AddTask("http://127.0.0.1:1/c.bin",
                                 [](DownTaskInfo& t) { t.TaskStatus = TASK_STATUS_FINISHED; });
    Fill("UNFINISH");
    // The UNFINISH list takes no finished task, so its row is added by hand, at top level because
    // the parent is null.
    Downloads().Model().AddRow(nullptr, done);
    struct Case {
        std::vector<int32_t> tasks;
        bool start, stop, remove, restart;
    } cases[] = {{{stopped}, true, false, true, true},
                 {{running}, false, true, false, false},
                 {{stopped, running}, true, true, false, true},
                 {{done, running}, false, false, true, true}};
    for (const Case& c : cases) {
        Downloads().ClearSelection();
        for (int32_t n : c.tasks)
            Downloads().SelectRow(Downloads().Model().FindTask(n), true);
        UpdateTaskButtons();
        EXPECT_EQ(Enabled("DownButStart"), c.start);
        EXPECT_EQ(Enabled("PMKStopDown"), c.stop);
        EXPECT_EQ(Enabled("MenuDelTask"), c.remove);
        EXPECT_EQ(Enabled("PMKRestartDown"), c.restart);
    }
    // With nothing selected the states stay.
    Downloads().ClearSelection();
    // Forced on so that the check does not depend on what the last case left behind; an update
    // that switched it off for an empty selection would fail here.
    window->Control<QAction>("PMKRestartDown")->setEnabled(true);
    UpdateTaskButtons();
    EXPECT_TRUE(Enabled("PMKRestartDown"));
}

TEST_F(TaskCommandsWindowTest, ThePopupNamesTheProgramsAndEnablesByTheBin) {
    Viewerprogram = "/usr/bin/viewer";
    const int32_t zip = AddTask("http://127.0.0.1:1/a.zip");
    Fill("UNFINISH");
    Select({zip});
    // Emitting the signal by hand runs the menu's preparation without opening a popup that would
    // wait for input.
    window->Control<QMenu>("PMDownTask")->aboutToShow();
    EXPECT_EQ(window->Control<QAction>("RkUseViewer")->text().toStdString(),
              Text(TextId::KV20String8) + "(/usr/bin/viewer)");
    // No player is set in this test, so the KV20String40 text takes the place of a path.
    EXPECT_EQ(window->Control<QAction>("RkUseRealPlayer")->text().toStdString(),
              Text(TextId::KV20String17) + "(" + Text(TextId::KV20String40) + ")");
    EXPECT_FALSE(Enabled("RkRestore"));
    EXPECT_TRUE(Enabled("PMKStartZipPreview"));
    EXPECT_FALSE(Enabled("PMKStopZipPreview"));
    EXPECT_FALSE(Enabled("PMKGotoZipfile"));

    // Only the key changes; the list and the selected task stay as they were. The different states
    // below therefore come from the key alone.
    g_CurrentCategoryKey = kDeletedCategory;
    window->Control<QMenu>("PMDownTask")->aboutToShow();
    EXPECT_TRUE(Enabled("RkRestore"));
    EXPECT_FALSE(Enabled("PMKStartDown"));
}

// Four nodes give three calls: the default node opens the tree dialog, "12" its category and "!"
// plus an ID the broadcast, while LiveStream opens nothing, even with a Number.
TEST_F(TaskCommandsWindowTest, CategoryPropertiesOpenTheDialogOfTheNodesKind) {
    const int32_t group = FindBroadcastByID(1);
    ASSERT_GT(group, 0);
    CategoryNode root, category, broadcast, livestream;
    category.Key = "12";
    category.Number = 12;
    // Number is left unset, so the broadcast has to be found from the ID in the key.
    broadcast.Key = "!" + std::to_string(g_LiveBroadcastInfo.At(group).ID);
    livestream.Key = "LiveStream";
    livestream.Number = 5;
    for (const CategoryNode* node : {&root, &category, &broadcast, &livestream})
        ShowCategoryProperties(*node);
    // The entry is not created by this test, so the expected word is taken from its Kind.
    const bool isGroup = g_LiveBroadcastInfo.At(group).Kind == LB_KIND_GROUP;
    EXPECT_EQ(properties.Calls, (std::vector<std::string>{"tree", "category 12",
                                                          (isGroup ? "group " : "channel ") +
                                                              std::to_string(group)}));
}

} // namespace
} // namespace kv::ui

namespace kv::ui {
namespace {

TEST_F(TaskCommandsWindowTest, TheEditAndAddFormsHandTheirValuesToTheAddTaskDialog) {
    const int32_t task = AddTask("http://127.0.0.1:1/a.zip", [](DownTaskInfo& t) {
        t.SubTaskID = 3;
        t.ZipEntryName = "inner.txt";
        t.Category = "556";
        t.DownloadPart = 1;
        t.DownloadFrom = 10;
        t.DownloadTo = 20;
        t.TaskDate = "2026-05-06 10:00:00";
    });
    // Both openings use this one dialog object, so the add form must clear what the edit form set,
    // such as "inner.txt" and "556".
    dialogs::TAddDownTaskWin& win = dialogs::AddDownTaskWin();
    // The timer is queued before open() because open() does not return while the dialog is up. It
    // fires in the dialog's event loop, runs the checks and rejects the dialog, which lets open()
    // return. The looked flag catches an open() that never ran the loop, where the checks would be
    // skipped silently.
    const auto whileShown = [&win](const std::function<void()>& open,
                                   const std::function<void()>& look) {
        bool looked = false;
        QTimer::singleShot(0, &win, [&] {
            look();
            looked = true;
            win.reject();
        });
        open();
        EXPECT_TRUE(looked);
    };
    whileShown([task] { ChangeTask({task}); },
               [&] {
                   EXPECT_EQ(win.EditMode, 1);
                   EXPECT_EQ(win.DialogMode, 0);
                   EXPECT_EQ(win.EditTaskIndex, task);
                   EXPECT_EQ(win.PresetUrl, "http://127.0.0.1:1/a.zip");
                   EXPECT_EQ(win.KeySubTaskID, 3);
                   EXPECT_EQ(win.PresetZipEntryName, "inner.txt");
                   EXPECT_EQ(win.KeyCategory, "556");
                   EXPECT_EQ(win.KeyDownloadPart, 1);
                   EXPECT_EQ(win.KeyDownloadFrom, 10);
                   EXPECT_EQ(win.KeyDownloadTo, 20);
                   EXPECT_EQ(win.KeyTaskDate, "2026-05-06 10:00:00");
               });
    whileShown([] { OpenAddTaskDialog(); },
               [&] {
                   EXPECT_EQ(win.EditMode, 0);
                   EXPECT_EQ(win.DialogMode, 0);
                   EXPECT_EQ(win.ZipPreviewMode, 0);
                   EXPECT_TRUE(win.PresetZipEntryName.empty());
                   EXPECT_TRUE(win.KeyCategory.empty());
               });
}

} // namespace
} // namespace kv::ui
