// The task commands and the recycle bin on small tables: what each command
// queues, skips, marks and counts, and what it asks and shows.
#include "ui/tasks/task_commands.h"

#include <algorithm>
#include <functional>

#include "core/category_table.h"
#include "core/connection_log.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/window_messages.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "testsupport/recording_window_services.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/tasks/recycle_bin.h"

namespace kv::ui {
namespace {

// Writes each request down as text and opens nothing, so a test can compare the whole list of
// calls, order included.
class EditOpeners : public test::RecordingOpeners {
public:
    void ShowNewTaskDialog() override { Calls.push_back("new"); }
    void ShowEditTaskDialog(int32_t task) override {
        Calls.push_back("edit " + std::to_string(task));
    }
    void ShowDeleteWin(int32_t mode) override { Calls.push_back("delete " + std::to_string(mode)); }
};

class TaskCommandsTest : public test::MainWindowTest {
protected:
    // The current category steers some commands: with the bin as the current list a start restores
    // first and a delete opens the delete window. Tests of those cases set the key themselves.
    TaskCommandsTest() { g_CurrentCategoryKey = "UNFINISH"; }

    // A task with its counters as a loaded data file gives them.
    int32_t Task(const std::string& key, int32_t status, int32_t parent = 0) {
        // Appends the task and enters it in the queue, running list and counters its status calls
        // for. Schedules and recycled entries are not counted here, so tests that use them set
        // those counters by hand.
        DownTaskInfo t;
        // Count() + 1 is the number the task is about to get, as the numbering starts at 1.
        t.Url = "http://127.0.0.1:1/f" + std::to_string(g_DownTaskInfo.Count() + 1);
        t.Category = key;
        t.TaskStatus = status;
        t.ParentTaskID = parent;
        t.LocalFile = install.File("f" + std::to_string(g_DownTaskInfo.Count() + 1));
        t.ZibsQuan = 1;
        t.ZibDownLogs.resize(1);
        const int32_t n = g_DownTaskInfo.Append(std::move(t));
        CoreLockGuard lock(g_TaskLock);
        const bool recording = IsRecordingCategory(key);
        if (status == TASK_STATUS_QUEUED || status == TASK_STATUS_QUEUED_NEW) {
            (recording ? g_LBTaskQueue : g_TaskQueue).Add(n);
            ++(recording ? g_LBQueuedQuan : g_QueuedTaskQuan);
        }
        if (status == TASK_STATUS_DOWNLOADING) {
            (recording ? g_LBRunningTasks : g_RunningTasks).Add(n);
            ++(recording ? g_LBRunningQuan : g_RunningTaskQuan);
        }
        if (status == TASK_STATUS_ERROR)
            ++(recording ? g_LBErrorQuan : g_ErrorTaskQuan);
        return n;
    }
    // A parent of `kind` over the given children.
    int32_t Parent(int32_t kind) {
        // The parent starts stopped and without a child count. The test sets Size once the
        // children exist.
        const int32_t n = Task("DOWNLOADED", TASK_STATUS_STOPPED);
        g_DownTaskInfo.At(n).SubTaskType = kind;
        return n;
    }
    static DownTaskInfo& T(int32_t n) { return g_DownTaskInfo.At(n); }
    static std::vector<std::string> Queue() { return g_TaskQueue.Items(); }
    // The restart asks first; the other commands ask nothing.
    void AnswerTheRestart(const std::string& command) {
        // The name has to match the one in ManyTaskCommands(), otherwise the question finds no
        // prepared answer.
        if (command == "restart")
            dialogs.AnswerBox(qtp::MsgResult::Yes);
    }
    // How often the window was asked to start queued tasks, counted since the last Clear().
    int Posted() const { return window.PostedCount(WM_START_QUEUED_TASKS); }

    test::RecordingWindowServices window;
    EditOpeners edits;
};

TEST_F(TaskCommandsTest, StartQueuesIdleTasksAndPassesOverTheRest) {
    const int32_t recording = Task("!1", TASK_STATUS_STOPPED);
    // A recording is passed over, and a start that queues nothing posts no message either.
    StartTasks({recording});
    EXPECT_EQ(Posted(), 0);
    EXPECT_EQ(T(recording).TaskStatus, TASK_STATUS_STOPPED);

    const int32_t failed = Task("DOWNLOADED", TASK_STATUS_ERROR);
    // With this setting on, starting a task empties its old log, which the line count of 0 below
    // shows.
    ClearOldDownLog = 1;
    AddConnectionLog(failed, 1, LOG_LEVEL_INFO, "an old line");
    const int32_t scheduled = Task("DOWNLOADED", TASK_STATUS_STOPPED);
    T(scheduled).PlanDownTime = "20270101120000";
    g_ScheduledTaskQuan = 1;
    const int32_t done = Task("DOWNLOADED", TASK_STATUS_STOPPED);
    // Only the full rate sets this task apart from the scheduled one: both are stopped, yet this
    // one is not queued.
    T(done).FinishRate = 100;
    const int32_t running = Task("DOWNLOADED", TASK_STATUS_DOWNLOADING);
    StartTasks({recording, failed, scheduled, done, running});
    // Two tasks are queued but a single message is posted for the command.
    EXPECT_EQ(Posted(), 1);
    EXPECT_EQ(Queue(),
              (std::vector<std::string>{std::to_string(failed), std::to_string(scheduled)}));
    EXPECT_EQ(g_QueuedTaskQuan, 2);
    // Queueing a failed task takes its error off the counter.
    EXPECT_EQ(g_ErrorTaskQuan, 0);
    EXPECT_EQ(LogLineCount(failed, 1), 0);
    // Starting now replaces the plan: the time is cleared and the task leaves the scheduled
    // counter.
    EXPECT_EQ(g_ScheduledTaskQuan, 0);
    EXPECT_TRUE(T(scheduled).PlanDownTime.empty());
    EXPECT_EQ(T(done).TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(T(running).TaskStatus, TASK_STATUS_DOWNLOADING);
}

TEST_F(TaskCommandsTest, AParentQueuesItsIdleChildrenDepthFirstAndAParentOfPartsNothing) {
    const int32_t parent = Parent(SUBTASK_CHILDREN);
    const int32_t inner = Task("DOWNLOADED", TASK_STATUS_STOPPED, parent);
    T(inner).SubTaskType = SUBTASK_CHILDREN;
    const int32_t second = Task("DOWNLOADED", TASK_STATUS_STOPPED, parent);
    const int32_t deep = Task("DOWNLOADED", TASK_STATUS_ERROR, inner);
    Task("DOWNLOADED", TASK_STATUS_FINISHED, inner);
    // A parent's Size is its number of direct children: two under the inner parent, and the inner
    // parent and `second` under the outer one.
    T(inner).Size = 2;
    T(parent).Size = 2;
    const int32_t whole = Parent(SUBTASK_PARTS);
    Task("DOWNLOADED", TASK_STATUS_STOPPED, whole);
    T(whole).Size = 1;

    StartTasks({parent, whole});
    // The inner parent comes before `second`, so its child `deep` is queued first. The finished
    // child is passed over, and so is the part under `whole`, although it is idle.
    EXPECT_EQ(Queue(), (std::vector<std::string>{std::to_string(deep), std::to_string(second)}));
    EXPECT_EQ(T(parent).TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(T(whole).TaskStatus, TASK_STATUS_STOPPED);
}

TEST_F(TaskCommandsTest, StartInTheRecycleBinRestoresFirst) {
    const int32_t n = Task(kDeletedCategory, TASK_STATUS_STOPPED);
    T(n).OldCategory = "DOWNLOADED";
    // Task() does not count bin entries, so the counter gets its 1 here and the restore can bring
    // it back to 0.
    g_RecycledTaskQuan = 1;
    g_CurrentCategoryKey = kDeletedCategory;
    StartTasks({n});
    EXPECT_EQ(T(n).Category, "DOWNLOADED");
    EXPECT_EQ(T(n).TaskStatus, TASK_STATUS_QUEUED);
    EXPECT_EQ(g_RecycledTaskQuan, 0);
}

TEST_F(TaskCommandsTest, StopTakesQueuedTasksOffTheirQueues) {
    const int32_t full = Task("DOWNLOADED", TASK_STATUS_QUEUED);
    // The two downloads differ in rate and order to show what a stop does to the list order: at
    // 100 it is reset to 0, below that it keeps its value.
    T(full).FinishRate = 100;
    T(full).ListOrder = 7;
    const int32_t half = Task("DOWNLOADED", TASK_STATUS_QUEUED_NEW);
    T(half).ListOrder = 8;
    const int32_t recording = Task("!1", TASK_STATUS_QUEUED);
    // The recording under "!1" belongs to broadcast 1. Stopping the queued recording must also put
    // the broadcast's own state back to idle.
    TLiveBroadcaseInfo& entry = g_LiveBroadcastInfo.At(FindBroadcastByID(1));
    entry.State = LB_STATE_QUEUED;
    StopTasks({full, half, recording});
    EXPECT_EQ(entry.State, LB_STATE_IDLE);
    for (int32_t n : {full, half, recording})
        EXPECT_EQ(T(n).TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(T(full).ListOrder, 0);
    EXPECT_EQ(T(half).ListOrder, 8);
    EXPECT_EQ(g_TaskQueue.Count() + g_QueuedTaskQuan + g_LBTaskQueue.Count() + g_LBQueuedQuan, 0);
}

TEST_F(TaskCommandsTest, RestartAsksAndStartsFromZeroOnlyWhatIsIdle) {
    const int32_t done = Task("DOWNLOADED", TASK_STATUS_FINISHED);
    const int32_t queued = Task("DOWNLOADED", TASK_STATUS_QUEUED);
    const int32_t running = Task("DOWNLOADED", TASK_STATUS_DOWNLOADING);
    // The first run is refused, so the finished task keeps its status and no start is posted.
    // Exactly one box is shown for three tasks.
    dialogs.AnswerBox(qtp::MsgResult::No);
    RestartTasks({done, queued, running});
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{Text(TextId::KV117String14)});
    EXPECT_EQ(T(done).TaskStatus, TASK_STATUS_FINISHED);
    EXPECT_EQ(Posted(), 0);

    dialogs.AnswerBox(qtp::MsgResult::Yes);
    RestartTasks({done, queued, running});
    // A restarted task is queued as new, while the task already waiting keeps its plain queued
    // status and its place.
    EXPECT_EQ(T(done).TaskStatus, TASK_STATUS_QUEUED_NEW);
    EXPECT_EQ(T(queued).TaskStatus, TASK_STATUS_QUEUED);
    EXPECT_EQ(T(running).TaskStatus, TASK_STATUS_DOWNLOADING);
    // The waiting task was on the queue first, so the restarted one goes behind it.
    EXPECT_EQ(Queue(), (std::vector<std::string>{std::to_string(queued), std::to_string(done)}));
    EXPECT_EQ(Posted(), 1);
}

TEST_F(TaskCommandsTest, StartAllResumesFromThePartialFileOrMarksTheTaskFailed) {
    const int32_t fresh = Task("DOWNLOADED", TASK_STATUS_STOPPED);
    const int32_t resumable = Task("DOWNLOADED", TASK_STATUS_ERROR);
    // Received bytes together with a partial file make the task resumable, which gives it the
    // plain queued status. `fresh` has no bytes and is queued as new; `lost` has bytes but no file
    // and fails.
    T(resumable).RecvTotalBytes = 500;
    ASSERT_TRUE(plat::WriteFileBytes(T(resumable).LocalFile + ".@@@", "part"));
    const int32_t lost = Task("DOWNLOADED", TASK_STATUS_STOPPED);
    T(lost).RecvTotalBytes = 500;
    const int32_t binned = Task(kDeletedCategory, TASK_STATUS_STOPPED);
    const int32_t recording = Task("!1", TASK_STATUS_STOPPED);

    StartAllTasks();
    EXPECT_EQ(T(fresh).TaskStatus, TASK_STATUS_QUEUED_NEW);
    EXPECT_EQ(T(resumable).TaskStatus, TASK_STATUS_QUEUED);
    EXPECT_EQ(T(lost).TaskStatus, TASK_STATUS_ERROR);
    // The counter starts at 1 for `resumable`, drops to 0 when that task is queued and returns to
    // 1 when `lost` fails.
    EXPECT_EQ(g_ErrorTaskQuan, 1);
    const std::vector<std::string> log = CurrentLogLines(lost, 1);
    ASSERT_EQ(log.size(), 1u);
    // A log line begins with its level as one digit, so the character is '0' plus the level.
    EXPECT_EQ(log[0].front(), '0' + LOG_LEVEL_ERROR);
    EXPECT_NE(log[0].find(Text(TextId::g_String1_32)), std::string::npos);
    EXPECT_EQ(T(binned).TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(T(recording).TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(g_QueuedTaskQuan, 2);
    EXPECT_EQ(Posted(), 1);
}

// Start all marks a folder whose own partial file does not exist failed and
// resumes its stopped children; once they have all finished the folder is
// finished and no longer counted among the errors.
TEST_F(TaskCommandsTest, AFolderFailedByStartAllLeavesTheErrorCountWhenItsChildrenFinish) {
    const int32_t folder = Parent(SUBTASK_CHILDREN);
    const int32_t done = Task("DOWNLOADED", TASK_STATUS_FINISHED, folder);
    T(done).FinishRate = 100;
    const int32_t stopped = Task("DOWNLOADED", TASK_STATUS_STOPPED, folder);
    T(folder).Size = 2;
    // The value that counts bytes on a file task counts finished children on a folder. Being above
    // 0, it makes the start look for a partial file that a folder does not have.
    T(folder).RecvTotalBytes = 1; // one child finished
    T(folder).FinishRate = 50;

    StartAllTasks();
    ASSERT_EQ(T(folder).TaskStatus, TASK_STATUS_ERROR);
    ASSERT_EQ(g_ErrorTaskQuan, 1);
    // The stopped child has received nothing, so it is queued as new even though its folder has
    // just failed.
    ASSERT_EQ(T(stopped).TaskStatus, TASK_STATUS_QUEUED_NEW);

    // the child's run ends finished
    T(stopped).TaskStatus = TASK_STATUS_FINISHED;
    T(stopped).FinishRate = 100;
    // Drops the calls made by the start, so that the counts below belong to the progress update
    // alone.
    window.Clear();
    // Gets the child's number; the folder is reached through its parent ID. With both children
    // finished the folder turns from failed to finished and gives back its error.
    UpdateParentTaskProgress(stopped);
    EXPECT_EQ(T(folder).TaskStatus, TASK_STATUS_FINISHED);
    EXPECT_EQ(g_ErrorTaskQuan, 0);
    EXPECT_EQ(window.CallsStartingWith("UpdateStatusCounters").size(), 1u);
    EXPECT_EQ(window.CallsStartingWith("RepaintCategoryTree").size(), 1u);
}

TEST_F(TaskCommandsTest, StopModesEmptyOnlyTheirPart) {
    struct Case {
        uint8_t mode;
        // The status the queued download has after the command; only the modes for running tasks
        // and for schedules leave it queued.
        int32_t queuedAfter;
        bool scheduleKept;
        bool busyDuring;
    } cases[] = {{STOP_MODE_ALL, TASK_STATUS_STOPPED, true, true},
                 {STOP_MODE_RUNNING, TASK_STATUS_QUEUED, true, true},
                 {STOP_MODE_QUEUE, TASK_STATUS_STOPPED, true, true},
                 {STOP_MODE_SCHEDULES, TASK_STATUS_QUEUED, false, false},
                 {STOP_MODE_SCHEDULER_END, TASK_STATUS_STOPPED, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // Each mode starts on an empty table, so that the counts of one case do not run into the
        // next.
        ResetTaskTable();
        const int32_t queued = Task("DOWNLOADED", TASK_STATUS_QUEUED);
        const int32_t running = Task("DOWNLOADED", TASK_STATUS_DOWNLOADING);
        const int32_t recordingQueued = Task("!1", TASK_STATUS_QUEUED);
        const int32_t recordingRunning = Task("!1", TASK_STATUS_DOWNLOADING);
        // A failed task carries the schedule, so clearing it shows in three places: the time goes,
        // the status becomes stopped and the error leaves the counter.
        const int32_t scheduled = Task("DOWNLOADED", TASK_STATUS_ERROR);
        T(scheduled).PlanDownTime = "20270101120000";
        g_ScheduledTaskQuan = 1;
        StopAllTasks(c.mode);
        EXPECT_EQ(T(queued).TaskStatus, c.queuedAfter);
        // Holds for both outcomes: 0 and 0 if the queue was emptied, 1 and 1 if it was kept.
        EXPECT_EQ(g_QueuedTaskQuan, g_TaskQueue.Count());
        // The running download still has its running status right after the command in all five
        // modes, so the change of status does not come from the command itself.
        EXPECT_EQ(T(running).TaskStatus, TASK_STATUS_DOWNLOADING);
        // None of the modes touches recordings, whether queued or running.
        EXPECT_EQ(T(recordingQueued).TaskStatus, TASK_STATUS_QUEUED);
        EXPECT_EQ(g_LBTaskQueue.Count(), 1);
        EXPECT_EQ(T(recordingRunning).TaskStatus, TASK_STATUS_DOWNLOADING);
        EXPECT_EQ(T(scheduled).PlanDownTime.empty(), !c.scheduleKept);
        EXPECT_EQ(T(scheduled).TaskStatus,
                  c.scheduleKept ? TASK_STATUS_ERROR : TASK_STATUS_STOPPED);
        EXPECT_EQ(g_ErrorTaskQuan, c.scheduleKept ? 1 : 0);
        // The busy flag must be down again on return, whatever the mode.
        EXPECT_EQ(g_QueueActionBusy, 0);
    }
}

TEST_F(TaskCommandsTest, ChangeOpensTheEditFormOfTheFirstTaskButNotOfARecording) {
    const int32_t recording = Task("!1", TASK_STATUS_STOPPED);
    const int32_t task = Task("DOWNLOADED", TASK_STATUS_STOPPED);
    // Only the first task counts: with a recording in front nothing opens, even though a download
    // follows. An empty list and task number 0 open nothing either.
    ChangeTask({recording, task});
    ChangeTask({task, recording});
    ChangeTask({});
    OpenEditTaskDialog(0);
    OpenAddTaskDialog();
    EXPECT_EQ(edits.Calls, (std::vector<std::string>{"edit " + std::to_string(task), "new"}));
}

TEST_F(TaskCommandsTest, DeleteMovesAParentWithItsQueuedChildUnlessAPartRuns) {
    const int32_t whole = Parent(SUBTASK_PARTS);
    Task("DOWNLOADED", TASK_STATUS_DOWNLOADING, whole);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    // A running part blocks the whole delete: the box explains it, the parent keeps its category
    // and nothing is counted as recycled.
    DeleteTasks({whole});
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{Text(TextId::KV117String41)});
    EXPECT_EQ(T(whole).Category, "DOWNLOADED");
    EXPECT_EQ(g_RecycledTaskQuan, 0);

    const int32_t parent = Parent(SUBTASK_CHILDREN);
    // The child has another category than its parent, to show that each task remembers its own old
    // category.
    const int32_t child = Task("556", TASK_STATUS_QUEUED, parent);
    const int32_t failed = Task("DOWNLOADED", TASK_STATUS_ERROR, parent);
    DeleteTasks({parent});
    EXPECT_EQ(T(child).TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(T(child).Category, kDeletedCategory);
    EXPECT_EQ(T(child).OldCategory, "556");
    EXPECT_EQ(g_QueuedTaskQuan, 0);
    EXPECT_EQ(g_TaskQueue.Count(), 0);
    EXPECT_EQ(g_ErrorTaskQuan, 0);
    // The parent and its two children, though only the parent was passed.
    EXPECT_EQ(g_RecycledTaskQuan, 3);
    EXPECT_EQ(T(failed).Category, kDeletedCategory);

    g_CurrentCategoryKey = kDeletedCategory;
    // Inside the bin a delete moves nothing; it opens the delete window, with mode 0 for the given
    // tasks and mode 1 for emptying the bin.
    DeleteTasks({parent});
    EmptyRecycleBin();
    EXPECT_EQ(edits.Calls, (std::vector<std::string>{"delete 0", "delete 1"}));
}

TEST_F(TaskCommandsTest, RestoreFindsTheOldCategoryOrDownloadedAndBringsParentsBack) {
    KVFileCategory removed;
    removed.Key = "777";
    // The entry is still in the table but marked removed, so the task that came from "777" has to
    // land in DOWNLOADED.
    removed.Removed = 1;
    g_FileCategory.Append(removed);
    const int32_t lost = Task(kDeletedCategory, TASK_STATUS_ERROR);
    T(lost).OldCategory = "777";
    // A parent deleted for good cannot come back, so its child is restored without a parent.
    const int32_t gone = Task(kDeletedCategory, TASK_STATUS_DELETED);
    const int32_t orphan = Task(kDeletedCategory, TASK_STATUS_STOPPED, gone);
    T(orphan).OldCategory = "DOWNLOADED";
    const int32_t grand = Task(kDeletedCategory, TASK_STATUS_STOPPED);
    // The grandparent came from the recordings, which puts it in the recordings' recycled counter
    // while its descendants are in the downloads' one.
    T(grand).OldCategory = "!1";
    const int32_t parent = Task(kDeletedCategory, TASK_STATUS_STOPPED, grand);
    T(parent).OldCategory = "DOWNLOADED";
    const int32_t child = Task(kDeletedCategory, TASK_STATUS_STOPPED, parent);
    T(child).OldCategory = "DOWNLOADED";
    T(child).PlanDownTime = "20270101120000";
    // Four download entries: `lost`, `orphan`, `parent` and `child`. The one deleted for good is
    // not counted.
    g_RecycledTaskQuan = 4;
    g_LBRecycledQuan = 1;
    // Task() counted the failed bin entry as an error. Errors in the bin do not count, so this is
    // set back before the restore adds it.
    g_ErrorTaskQuan = 0;

    // Neither `parent` nor `grand` is in the list; they come back because `child` needs them.
    RestoreTasks({lost, orphan, child});
    EXPECT_EQ(T(lost).Category, "DOWNLOADED");
    EXPECT_TRUE(T(lost).OldCategory.empty());
    EXPECT_EQ(g_ErrorTaskQuan, 1);
    EXPECT_EQ(T(orphan).ParentTaskID, 0);
    EXPECT_EQ(T(parent).Category, "DOWNLOADED");
    EXPECT_EQ(T(grand).Category, "!1");
    EXPECT_EQ(T(child).ParentTaskID, parent);
    // The child's schedule was kept in the bin and counts again from its return.
    EXPECT_EQ(g_ScheduledTaskQuan, 1);
    EXPECT_EQ(g_RecycledTaskQuan, 0);
    EXPECT_EQ(g_LBRecycledQuan, 0);
}

// A clock whose tick moves on by `stepMs` at every reading, so that each
// look a command takes at the time seems to cost that long.
class SteppingClock : public plat::Clock {
public:
    explicit SteppingClock(uint64_t stepMs) : stepMs_(stepMs) {}
    plat::TDateTime Now() override { return 45000.0; }
    // The step is added before the value is returned: with 100 the readings are 1100, 1200, 1300
    // and so on, so the seventh is 600 ms after the first. With 0 every reading is 1000 and no
    // time passes.
    uint64_t TickMs() override { return tick_ += stepMs_; }

private:
    uint64_t stepMs_;
    uint64_t tick_ = 1000;
};

// The commands over many tasks: the tasks they are given are made with
// `status` under `key`; recycled and restored tasks leave the list, the
// others' rows are refreshed.
struct ManyTaskCommand {
    const char* name;
    int32_t status;
    std::string key;
    // True for the commands that take the tasks out of the shown list, where a row refresh cannot
    // be expected for each of them.
    bool rowsLeave;
    std::function<void(const std::vector<int32_t>&)> run;
};

std::vector<ManyTaskCommand> ManyTaskCommands() {
    // Wraps a command without arguments so that it fits `run`; the task list it is handed is
    // ignored.
    const auto all = [](auto command) { return [command](const auto&) { command(); }; };
    return {
        {"recycle", TASK_STATUS_STOPPED, "DOWNLOADED", true, [](const auto& t) { DeleteTasks(t); }},
        {"restore", TASK_STATUS_STOPPED, kDeletedCategory, true,
         [](const auto& t) { RestoreTasks(t); }},
        {"start", TASK_STATUS_ERROR, "DOWNLOADED", false, [](const auto& t) { StartTasks(t); }},
        {"stop", TASK_STATUS_QUEUED, "DOWNLOADED", false, [](const auto& t) { StopTasks(t); }},
        {"restart", TASK_STATUS_STOPPED, "DOWNLOADED", false,
         [](const auto& t) { RestartTasks(t); }},
        {"start all", TASK_STATUS_STOPPED, "DOWNLOADED", false, all([] { StartAllTasks(); })},
        {"stop all", TASK_STATUS_QUEUED, "DOWNLOADED", false,
         all([] { StopAllTasks(STOP_MODE_ALL); })},
    };
}

TEST_F(TaskCommandsTest, ACommandRunningPastHalfASecondShowsTheProgressBoxUntilItEnds) {
    for (const ManyTaskCommand& command : ManyTaskCommands()) {
        // A step of 0 is the quick run, which must show no box; a step of 100 makes the same
        // command seem slow.
        for (const uint64_t stepMs : {uint64_t{0}, uint64_t{100}}) {
            SCOPED_TRACE(std::string(command.name) + ", " + std::to_string(stepMs) + " ms a look");
            ResetTaskTable();
            std::vector<int32_t> tasks;
            for (int i = 0; i < 40; ++i) {
                tasks.push_back(Task(command.key, command.status));
                T(tasks.back()).OldCategory = "DOWNLOADED";
            }
            // Only the restore starts from bin entries, and Task() does not count those.
            g_RecycledTaskQuan = command.key == kDeletedCategory ? 40 : 0;
            AnswerTheRestart(command.name);
            window.Clear();
            SteppingClock clock(stepMs);
            {
                // The stepping clock is in place for the command alone; the earlier one is back
                // before the calls are examined.
                const plat::ScopedClock use(clock);
                command.run(tasks);
            }
            const std::vector<std::string> calls = window.Calls();
            // The position of a call's first occurrence, or the length of the list if it was not
            // made. A missing first call therefore fails the "less than" checks below.
            const auto first = [&calls](const std::string& call) {
                return std::find(calls.begin(), calls.end(), call) - calls.begin();
            };
            const std::vector<std::string> gauge = window.CallsStartingWith("SetProgress");
            if (stepMs == 0) {
                EXPECT_TRUE(window.CallsStartingWith("ShowProgressBox").empty());
                EXPECT_TRUE(gauge.empty());
                continue;
            }
            EXPECT_EQ(window.CallsStartingWith("ShowProgressBox").size(), 1u);
            EXPECT_EQ(window.CallsStartingWith("CloseProgressBox").size(), 1u);
            ASSERT_FALSE(gauge.empty());
            // The gauge must end full, and the two checks after it fix the order: box, first gauge
            // value, 100, close.
            EXPECT_EQ(gauge.back(), "SetProgress 100");
            EXPECT_LT(first("ShowProgressBox"), first(gauge.front()));
            EXPECT_LT(first("SetProgress 100"), first("CloseProgressBox"));
        }
    }
}

// Each task's row is shown as it changes; the category tree and the
// commands' states, which follow every task, are updated once at the end.
TEST_F(TaskCommandsTest, ACommandOverManyTasksRepaintsTheTreeAndSetsTheCommandStatesOnce) {
    for (const ManyTaskCommand& command : ManyTaskCommands()) {
        // Recycled and restored tasks leave the list, so the count of one refresh per task does
        // not apply to them.
        if (command.rowsLeave)
            continue;
        SCOPED_TRACE(command.name);
        ResetTaskTable();
        std::vector<int32_t> tasks;
        for (int i = 0; i < 40; ++i)
            tasks.push_back(Task(command.key, command.status));
        AnswerTheRestart(command.name);
        window.Clear();
        command.run(tasks);
        EXPECT_EQ(window.CallsStartingWith("RefreshTaskRow").size(), tasks.size());
        EXPECT_EQ(window.CallsStartingWith("RepaintCategoryTree").size(), 1u);
        // At most one, since a command may also leave the buttons alone; the tree, by contrast,
        // must be repainted exactly once.
        EXPECT_LE(window.CallsStartingWith("UpdateTaskButtons").size(), 1u);
    }
}

TEST_F(TaskCommandsTest, TheDownloadHistoryIsOpenedAndCleared) {
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    // There is no history file yet, so this shows a box and opens nothing. After the clear has
    // written one, the second call opens it, which gives the single shell call counted below.
    OpenDownloadLog();
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    ClearDownloadLog();
    OpenDownloadLog();
    EXPECT_EQ(dialogs.BoxTexts(), (std::vector<std::string>{"download log file is missed",
                                                            "Clear download log is ok"}));
    EXPECT_EQ(dialogs.CallsOf(qtp::DialogKind::OpenShellFile).size(), 1u);
    std::string text;
    ASSERT_TRUE(plat::ReadFileBytes(DownloadLogPath(), text));
    // A cleared history is not an empty file: it holds the heading line, ended by a carriage
    // return and line feed.
    EXPECT_EQ(text, "<p><b><font color=\"#FF0000\" face=\"Courier\" size=\"4\">Kestrovane "
                    "History</font></b></p>\r\n");
}

// A history copied from Windows under another case is the one opened and cleared: no second
// file beside it.
TEST_F(TaskCommandsTest, TheDownloadHistoryIsFoundInAnotherCase) {
    // Same name as the usual one except for the case of its letters.
    const std::string copied = g_InstallDir + "/kestrovanelog.html";
    ASSERT_TRUE(plat::WriteFileBytes(copied, "old"));
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    ClearDownloadLog();
    OpenDownloadLog();
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{"Clear download log is ok"});
    std::string text;
    ASSERT_TRUE(plat::ReadFileBytes(copied, text));
    // The changed content shows that the clear wrote to this file, and the check below that none
    // was made under the usual spelling.
    EXPECT_NE(text, "old");
    EXPECT_FALSE(plat::FileExists(g_InstallDir + "/KestrovaneLog.Html"));
}

} // namespace
} // namespace kv::ui
