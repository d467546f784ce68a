// Which tasks each category key lists, how children hang under parents and
// how a row follows its task when it is refreshed.
#include <QLabel>
#include <QTreeView>
#include <atomic>
#include <map>
#include <thread>

#include "core/live_broadcast_records.h"
#include "core/window_services.h"
#include "platform/date_time.h"
#include "platform/qt/ui_queue_pump.h"
#include "ui/main/tests/task_list_test_env.h"
#include "ui/tasks/task_list_globals.h"

namespace kv::ui {
namespace {

// Fills the Downloads list from tasks in the table and compares the listed task numbers with the
// expected ones. Rows come about in two ways: Fill builds the list for the key it is given, while
// the window services work on single rows, and RefreshTaskRow adds or drops one by
// g_CurrentCategoryKey. Tests that refresh therefore set that key as well as calling Fill. The
// clock is fixed for each test, so that the day filters give the same result whenever the tests
// run.
class TaskListFillTest : public test::TaskListTest {
protected:
    // Dates count in days, so adding 0.5 means noon on 6 May 2026.
    TaskListFillTest() : clock(plat::EncodeDate(2026, 5, 6) + 0.5), scoped(clock) {}
    // Must stay declared before scoped: members are built in declaration order and scoped is given
    // this clock. They are destroyed in reverse, so the clock also outlives its user.
    plat::ManualClock clock;
    plat::ScopedClock scoped;
};

// Each task differs in the one feature that some filter looks at; the table below then names the
// tasks each key must show as top rows.
TEST_F(TaskListFillTest, EachKeyListsTheTasksOfItsFilter) {
    TLiveBroadcaseInfo channel;
    // Gives the key "!70" an existing broadcast to refer to.
    channel.Kind = LB_KIND_CHANNEL;
    channel.ID = 70;
    g_LiveBroadcastInfo.Append(channel);

    std::map<std::string, int32_t> n;
    // Keeps the task number under a name for the table of cases. A null setter leaves the
    // defaults. Children read n["parent"], so the parent has to be added before them.
    const auto add = [&n](const std::string& name, const std::string& url,
                          const std::function<void(DownTaskInfo&)>& set) {
        n[name] = AddTask(url, set);
    };
    const auto finished = [](DownTaskInfo& t) {
        t.FinishRate = 100;
        t.TaskStatus = TASK_STATUS_FINISHED;
    };
    add("stopped", "http://127.0.0.1:9/stopped", [](DownTaskInfo& t) { t.Category = "UNFINISH"; });
    add("running", "http://127.0.0.1:9/running", [](DownTaskInfo& t) { t.TaskStatus = 1; });
    // An unreadable date keeps a finished task in DOWNLOADED but out of both TODAY and YESTERDAY.
    add("baddate", "http://127.0.0.1:9/baddate", [&](DownTaskInfo& t) {
        finished(t);
        t.TaskDate = "not a date";
    });
    add("today", "http://127.0.0.1:9/today", finished);
    add("yesterday", "http://127.0.0.1:9/yesterday", [&](DownTaskInfo& t) {
        finished(t);
        // The last second before the day changes, the closest YESTERDAY can come to TODAY.
        t.TaskDate = "2026-05-05 23:59:59";
    });
    // A recording is listed under its broadcast's key and stays out of UNFINISH and NORMAL,
    // although it has not finished.
    add("recording", "mms://127.0.0.1:9/live", [](DownTaskInfo& t) { t.Category = "!70"; });
    add("binnedrecording", "mms://127.0.0.1:9/old", [](DownTaskInfo& t) {
        t.Category = "DELETED";
        // The old category must not count while the task is in the bin: "!70" lists only the other
        // recording.
        t.OldCategory = "!70";
    });
    // Listed under both DELETED and SCHEDULED, since a planned time counts even in the bin.
    add("binnedscheduled", "http://127.0.0.1:9/plan", [](DownTaskInfo& t) {
        t.Category = "DELETED";
        t.PlanDownTime = "20260507120000";
    });
    // A check task appears under no key, not even DOWNLOADING, which its status would otherwise
    // fit.
    add("hidden", "http://127.0.0.1:9/check", [](DownTaskInfo& t) {
        t.CheckTask = 1;
        t.TaskStatus = 1;
    });
    add("parent", "http://127.0.0.1:9/folder/", [](DownTaskInfo& t) {
        t.SubTaskType = SUBTASK_CHILDREN;
        t.Size = 1;
    });
    // A child is a top row under the key of its own status, here MERGE, but hangs under its parent
    // in UNFINISH.
    add("merging", "rtsp://127.0.0.1:9/part", [&](DownTaskInfo& t) {
        t.ParentTaskID = n["parent"];
        t.TaskStatus = TASK_STATUS_MERGING;
    });
    add("runningchild", "http://127.0.0.1:9/folder/file", [&](DownTaskInfo& t) {
        t.ParentTaskID = n["parent"];
        t.TaskStatus = TASK_STATUS_DOWNLOADING;
    });
    // The plain numbers are statuses too: 3 is listed under ERROR and, below, 5 under QUEUE.
    add("error", "http://127.0.0.1:9/error", [](DownTaskInfo& t) { t.TaskStatus = 3; });
    add("queued", "http://127.0.0.1:9/queued", [](DownTaskInfo& t) { t.TaskStatus = 5; });
    add("ftp", "ftp://a.com/x", nullptr);
    // This host begins with "a.com" but is a different one, so a comparison by prefix would
    // wrongly list it under "@A.COM:21".
    add("otherftp", "ftp://a.com.other.net/y", nullptr);
    add("self", "http://127.0.0.1:9/self", [](DownTaskInfo& t) {
        t.TaskStatus = 1;
        t.SubTaskType = SUBTASK_CHILDREN;
    });
    // Set afterwards because the number is known only once the task exists. A task that is its own
    // parent must not trap the fill; it is a top row in DOWNLOADING and none in UNFINISH.
    g_DownTaskInfo.At(n["self"]).ParentTaskID = n["self"];

    // Only top rows are compared, which is why UNFINISH names the parent but not its two children.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"UNFINISH", {"stopped", "running", "parent", "error", "queued", "ftp", "otherftp"}},
        {"NORMAL", {"stopped", "parent", "ftp", "otherftp"}},
        {"DOWNLOADING", {"running", "runningchild", "self"}},
        {"MERGE", {"merging"}},
        {"QUEUE", {"queued"}},
        {"ERROR", {"error"}},
        {"SCHEDULED", {"binnedscheduled"}},
        {"DELETED", {"binnedrecording", "binnedscheduled"}},
        {"TODAY", {"today"}},
        {"YESTERDAY", {"yesterday"}},
        {"DOWNLOADED", {"baddate", "today", "yesterday"}},
        {"!70", {"recording"}},
        {"!1", {}},
        {"!X", {}},
        {"@A.COM:21", {"ftp"}},
    };
    for (const auto& [key, names] : cases) {
        SCOPED_TRACE(key);
        Fill(key);
        std::set<int32_t> expected;
        // at() throws on a misspelt name, where [] would quietly add task 0.
        for (const std::string& name : names)
            expected.insert(n.at(name));
        const std::vector<int32_t> top = TopRows();
        // Sets ignore order but also hide repeats, so the row count is compared separately.
        EXPECT_EQ(std::set<int32_t>(top.begin(), top.end()), expected);
        EXPECT_EQ(top.size(), expected.size()) << "a task listed twice";
    }

    // Under UNFINISH the children hang under their parent, which shows
    // expanded because a child runs.
    Fill("UNFINISH");
    TaskList::Row* parent = Downloads().Model().FindTask(n["parent"]);
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(parent->Children.size(), 2u);
    EXPECT_EQ(parent->Children.front()->Task, n["merging"]);
    EXPECT_TRUE(Downloads().IsExpanded(parent));
}

// The ordinary children are left stopped, because a running child would expand its parent whatever
// was saved.
TEST_F(TaskListFillTest, ParentsTakeTheirSavedExpansionAndRecordingsNeverNestWithDownloads) {
    const int32_t open = AddTask("http://127.0.0.1:9/open/", [](DownTaskInfo& t) {
        t.SubTaskType = SUBTASK_CHILDREN;
        t.Expanded = 1;
    });
    const int32_t closed = AddTask("http://127.0.0.1:9/closed/",
                                   [](DownTaskInfo& t) { t.SubTaskType = SUBTASK_CHILDREN; });
    for (const int32_t parent : {open, closed})
        AddTask("http://127.0.0.1:9/child" + std::to_string(parent),
                [parent](DownTaskInfo& t) { t.ParentTaskID = parent; });
    // Names the open parent but belongs to a broadcast, so that parent must still show just one
    // child.
    AddTask("mms://127.0.0.1:9/recording-child", [open](DownTaskInfo& t) {
        t.ParentTaskID = open;
        t.Category = "!70";
    });
    Fill("UNFINISH");
    EXPECT_TRUE(Downloads().IsExpanded(Downloads().Model().FindTask(open)));
    EXPECT_FALSE(Downloads().IsExpanded(Downloads().Model().FindTask(closed)));
    EXPECT_EQ(Downloads().Model().FindTask(open)->Children.size(), 1u);
    // Collapsing a parent row is remembered in the task.
    Downloads().SetExpanded(Downloads().Model().FindTask(open), false);
    // This is the field Fill took the expansion from, so the collapsed state carries over to a
    // later fill.
    EXPECT_EQ(g_DownTaskInfo.At(open).Expanded, 0);
}

TEST_F(TaskListFillTest, ARefreshedRowFollowsTheRuleOfTheSelectedKey) {
    // The task is added in the before state and listed by Fill; then after changes the table entry
    // and RefreshTaskRow must add, keep or drop the row.
    struct Case {
        const char* key;
        std::function<void(DownTaskInfo&)> before;
        bool listedBefore;
        std::function<void(DownTaskInfo&)> after;
        bool listedAfter;
    };
    const auto stopped = [](DownTaskInfo&) {};
    const auto running = [](DownTaskInfo& t) { t.TaskStatus = 1; };
    const auto finish = [](DownTaskInfo& t) {
        t.TaskStatus = TASK_STATUS_FINISHED;
        t.FinishRate = 100;
    };
    // The inner lambda copies s, since it is called long after state() has returned.
    const auto state = [](int32_t s) { return [s](DownTaskInfo& t) { t.TaskStatus = s; }; };
    // TODAY shows that a refresh is not a small Fill: the finished task is listed at first, yet a
    // refresh drops it with nothing changed. Finishing also removes a task from UNFINISH and from
    // its FTP site, while starting it keeps it in UNFINISH but not in NORMAL.
    const std::vector<Case> cases = {
        {"DOWNLOADING", running, true, finish, false},
        {"DOWNLOADING", stopped, false, running, true},
        {"TODAY", finish, true, [](DownTaskInfo&) {}, false},
        {"UNFINISH", stopped, true, state(TASK_STATUS_DELETED), false},
        {"UNFINISH", finish, false,
         [](DownTaskInfo& t) {
             t.TaskStatus = TASK_STATUS_STOPPED;
             t.FinishRate = 0;
         },
         true},
        {"UNFINISH", stopped, true, finish, false},
        {"NORMAL", stopped, true, running, false},
        {"QUEUE", stopped, false, state(TASK_STATUS_QUEUED), true},
        {"ERROR", stopped, false, state(TASK_STATUS_ERROR), true},
        {"SCHEDULED", stopped, false, [](DownTaskInfo& t) { t.PlanDownTime = "20260507"; }, true},
        {"DOWNLOADED", stopped, false,
         [finish](DownTaskInfo& t) {
             finish(t);
             // Lower case on purpose: the row must be accepted although the key is written in
             // capitals.
             t.Category = "downloaded";
         },
         true},
        {"@A.COM:21", stopped, true, finish, false},
        {"UNFINISH", stopped, true, [](DownTaskInfo& t) { t.TaskStatus = 1; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Each case starts with an empty table, so no task from an earlier one can be listed.
        ResetTaskTable();
        const int32_t task = AddTask("ftp://a.com/file", c.before);
        // RefreshTaskRow is not told the key, so the rule it applies has to come from this global.
        g_CurrentCategoryKey = c.key;
        Fill(c.key);
        EXPECT_EQ(Listed(task), c.listedBefore);
        c.after(g_DownTaskInfo.At(task));
        GetWindowServices().RefreshTaskRow(task, 0);
        EXPECT_EQ(Listed(task), c.listedAfter);
    }

    // An FTP site's list takes no task of another host.
    const int32_t other = AddTask("ftp://a.com.other.net/file");
    g_CurrentCategoryKey = "@A.COM:21";
    Fill("@A.COM:21");
    // A refresh can add a row that Fill left out, as the QUEUE case shows, so the host must be
    // checked here too.
    GetWindowServices().RefreshTaskRow(other, 0);
    EXPECT_FALSE(Listed(other));
}

TEST_F(TaskListFillTest, RowHandlesOfTheWindowServicesStayValidWhileTheirRowsExist) {
    WindowServices& win = GetWindowServices();
    const int32_t parent =
        AddTask("http://127.0.0.1:9/p/", [](DownTaskInfo& t) { t.SubTaskType = SUBTASK_CHILDREN; });
    const int32_t other = AddTask("http://127.0.0.1:9/other");
    Fill("UNFINISH");
    // Taken before the child is added and the other row removed; it must still name the parent
    // after both. Zero means no row.
    const TaskRow row = win.FindTaskRow(TaskListKind::Downloads, parent);
    ASSERT_NE(row, 0);
    const int32_t child =
        AddTask("http://127.0.0.1:9/p/c", [parent](DownTaskInfo& t) { t.ParentTaskID = parent; });
    // The child was added after Fill and has no row until this call. Looking it up afterwards must
    // return the same handle.
    const TaskRow childRow = win.AddChildTaskRow(TaskListKind::Downloads, row, child);
    EXPECT_EQ(win.TaskOfRow(TaskListKind::Downloads, childRow), child);
    EXPECT_EQ(win.FindTaskRow(TaskListKind::Downloads, child), childRow);
    // Removing another row leaves the handles valid.
    win.DeleteTaskRow(TaskListKind::Downloads, win.FindTaskRow(TaskListKind::Downloads, other));
    EXPECT_EQ(win.TaskOfRow(TaskListKind::Downloads, row), parent);
    win.SelectTaskRow(TaskListKind::Downloads, childRow, true);
    EXPECT_EQ(Downloads().SelectedRows().size(), 1u);
    win.DeleteChildTaskRows(TaskListKind::Downloads, row);
    // A handle whose row has gone gives task 0 instead of reaching a removed row, even though that
    // row was selected.
    EXPECT_EQ(win.TaskOfRow(TaskListKind::Downloads, childRow), 0);
    EXPECT_EQ(win.FindTaskRow(TaskListKind::Downloads, child), 0);
}

TEST_F(TaskListFillTest, AConnectionThreadReachesTheRowsThroughTheWindowsThread) {
    const int32_t task = AddTask("http://127.0.0.1:9/t");
    g_CurrentCategoryKey = "DOWNLOADING";
    Fill("DOWNLOADING");
    std::atomic<bool> done{false};
    TaskRow found = 0;
    // The task starts out stopped and unlisted, so the row found here can only come from this
    // thread's refresh. found needs no lock, as it is read after join().
    std::thread connection([&] {
        g_DownTaskInfo.At(task).TaskStatus = TASK_STATUS_DOWNLOADING;
        GetWindowServices().RefreshTaskRow(task, 0);
        found = GetWindowServices().FindTaskRow(TaskListKind::Downloads, task);
        done = true;
    });
    // The window's thread has to keep serving events while the other thread makes its calls;
    // joining first could leave each waiting for the other.
    EXPECT_TRUE(qtp::ServeEventLoopUntil([&] { return done.load(); }, 5000));
    connection.join();
    EXPECT_NE(found, 0);
    EXPECT_TRUE(Listed(task));
}

// The totals come from the global counters, not from the table, which holds no such tasks here.
// Counters not set in this test must start at 0 to give the zeros in both texts.
TEST_F(TaskListFillTest, TheStatusBarCountsTasksAndBroadcasts) {
    g_TaskTotalQuan = 7;
    g_RunningTaskQuan = 2;
    g_QueuedTaskQuan = 1;
    g_LBChannelQuan = 3;
    GetWindowServices().UpdateStatusCounters();
    EXPECT_EQ(window->Control<QLabel>("DorviskStatuBarPanel2")->text(),
              QStringLiteral("Tasks: 7 (2 Downloading, 1 Queue, 0 Scheduled, 0 Error)"));
    EXPECT_EQ(window->Control<QLabel>("DorviskStatuBarPanel3")->text(),
              QStringLiteral("Broadcasts: 3 (0 Downloading, 0 Queue, 0 Scheduled, 0 Error)"));
}

} // namespace
} // namespace kv::ui
