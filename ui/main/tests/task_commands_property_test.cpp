// Random sequences of task commands on a table of downloads, parents,
// parts, recordings, schedules and recycle-bin entries, with fake sessions
// that start queued tasks and end running ones as done, failed or stopped.
// After every step the queues and counters must agree with the tasks.
#include <QItemSelectionModel>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include "core/category_table.h"
#include "platform/text.h"
#include "ui/main/tests/task_list_test_env.h"
#include "ui/tasks/category_commands.h"
#include "ui/tasks/recycle_bin.h"
#include "ui/tasks/task_commands.h"
#include "ui/tasks/task_commands_sides.h"

namespace kv::ui {
namespace {

// Message boxes answered at random (the restart question among them).
class CoinBoxes : public qtp::MessageBoxes {
public:
    // The generator is the test's own, held by reference, so a box answer takes the next number of
    // the seeded sequence and the same seed repeats the answers too.
    explicit CoinBoxes(std::mt19937& random) : random_(random) {}
    qtp::MsgResult Show(const std::string&, const std::string&, qtp::MsgButtons buttons,
                        qtp::MsgIcon) override {
        // Only a yes/no box draws a number. Any other box gets Ok and leaves the random sequence
        // where it was.
        if (buttons != qtp::MsgButtons::YesNo)
            return qtp::MsgResult::Ok;
        return random_() % 2 == 0 ? qtp::MsgResult::Yes : qtp::MsgResult::No;
    }

private:
    std::mt19937& random_;
};

// The delete dialog deletes the recycle bin's tasks for good.
class DeletingOpeners : public test::RecordingOpeners {
public:
    // Works on the selected tasks, or for mode 1 on the whole table, whose task numbers run from 1
    // to Count(). The filter below then decides which of them are really deleted, so the caller
    // may pass tasks outside the bin.
    void ShowDeleteWin(int32_t mode) override {
        std::vector<int32_t> tasks = SelectedTaskNumbers();
        if (mode == 1) {
            tasks.clear();
            for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n)
                tasks.push_back(n);
        }
        // The selection is read before the lock is taken; the statuses and the counter then change
        // together under it.
        CoreLockGuard lock(g_TaskLock);
        for (int32_t n : tasks) {
            DownTaskInfo& t = g_DownTaskInfo.At(n);
            // An entry already marked deleted stays in the table under the bin's category. Without
            // this test a second delete would lower the recycled counter again for the same task.
            if (!InRecycleBin(t.Category) || t.TaskStatus == TASK_STATUS_DELETED ||
                IsRunningStatus(t.TaskStatus))
                continue;
            // The task's category is the bin itself by now, so the side that counts it, downloads
            // or recordings, comes from the category it had before.
            --SideOf(t.OldCategory).Recycled;
            t.TaskStatus = TASK_STATUS_DELETED;
        }
    }
};

bool Queued(int32_t status) {
    return status == TASK_STATUS_QUEUED || status == TASK_STATUS_QUEUED_NEW;
}

class TaskCommandsPropertyTest : public test::TaskListTest {
protected:
    TaskCommandsPropertyTest() {
        MaxDownTaskQuan = 0; // the window's own queue start starts nothing
        ClearOldDownLog = 1;
        folder_ = install.path() + "/downloads/";
        plat::ForceDirectories(folder_);
        // This category is marked removed, so a bin entry that came from "555" has no live
        // category to return to when it is restored.
        removedCategory_ = AddCategory("555", 1);
        AddCategory("556", 0);
    }

    static int32_t AddCategory(const std::string& key, int32_t removed) {
        KVFileCategory entry;
        entry.Key = key;
        entry.Removed = removed;
        const int32_t n = g_FileCategory.Append(entry);
        // The number of categories is held apart from the table, so it is raised by hand with each
        // append.
        ++g_FileCategoryQuan;
        return n;
    }

    int32_t Task(const std::string& key, int32_t status, int32_t parent = 0,
                 const std::string& oldKey = "") {
        // Task numbers start at 1, so Count() + 1 is the number the new task will get. The
        // address, the file name and the list order are all built from it: the third task gets
        // f3.bin and order 3.
        const int32_t n = g_DownTaskInfo.Count() + 1;
        return AddTask("http://127.0.0.1:1/f" + std::to_string(n) + ".bin", [&](DownTaskInfo& t) {
            t.Category = key;
            t.OldCategory = oldKey;
            t.TaskStatus = status;
            t.ParentTaskID = parent;
            t.LocalFile = folder_ + "f" + std::to_string(n) + ".bin";
            t.ZibsQuan = 1;
            t.ZibDownLogs.resize(1);
            t.ListOrder = n;
        });
    }

    // About 60 tasks of every kind, the queues and counters as a loaded data
    // file gives them.
    void BuildTable(std::mt19937& random) {
        const char* keys[] = {"DOWNLOADED", "556", "DOWNLOADED", "555"};
        for (int i = 0; i < 24; ++i) {
            // Status 0 fills three of the eight places, so it is drawn more often than the others.
            const int32_t statuses[] = {0, 0, 3, 2, 5, 6, 1, 0};
            const int32_t n = Task(keys[i % 3], statuses[random() % 8]);
            DownTaskInfo& t = g_DownTaskInfo.At(n);
            if (i % 5 == 0)
                t.PlanDownTime = "20270101120000";
            // This picks i = 1, 5, 9, 13, 17 and 21. Of these 1, 9 and 17 also get a partial file;
            // 5, 13 and 21 claim 1000 received bytes with no file behind them, the case in which
            // starting all tasks marks a task failed.
            if (i % 4 == 1) {
                t.RecvTotalBytes = 1000;
                if (i % 8 == 1)
                    plat::WriteFileBytes(t.LocalFile + ".@@@", "partial");
            }
        }
        // Each round builds a tree two levels deep: a parent over an inner parent and one leaf,
        // and the inner parent over two leaves. That is five tasks a round, twenty in all.
        for (int p = 0; p < 4; ++p) {
            const int32_t parent = Task("DOWNLOADED", 0);
            g_DownTaskInfo.At(parent).SubTaskType = SUBTASK_CHILDREN;
            const int32_t inner = Task("DOWNLOADED", 0, parent);
            g_DownTaskInfo.At(inner).SubTaskType = SUBTASK_CHILDREN;
            for (int c = 0; c < 2; ++c)
                Task("DOWNLOADED", c == 0 ? 3 : 0, inner);
            Task("DOWNLOADED", p == 0 ? 1 : 0, parent);
            // On a parent, Size holds the number of direct children, not bytes: the inner parent
            // has its two leaves, the outer one has the inner parent and a leaf.
            g_DownTaskInfo.At(inner).Size = 2;
            g_DownTaskInfo.At(parent).Size = 2;
        }
        for (int p = 0; p < 2; ++p) {
            const int32_t whole = Task("DOWNLOADED", 0);
            g_DownTaskInfo.At(whole).SubTaskType = SUBTASK_PARTS;
            for (int c = 0; c < 2; ++c)
                Task("DOWNLOADED", p == 0 && c == 0 ? 1 : 0, whole);
            g_DownTaskInfo.At(whole).Size = 2;
        }
        for (int r = 0; r < 8; ++r) {
            const int32_t statuses[] = {0, 5, 1, 3, 2, 0, 5, 1};
            const int32_t n = Task("!1", statuses[r]);
            if (r == 5)
                g_DownTaskInfo.At(n).PlanDownTime = "20270101120000";
        }
        for (int b = 0; b < 8; ++b) {
            // The old category cycles through the four keys, so two bin entries belong to the
            // recordings and two point to the removed category.
            const char* old[] = {"DOWNLOADED", "555", "556", "!1"};
            const int32_t n = Task(kDeletedCategory, b % 3 == 0 ? 3 : 0, 0, old[b % 4]);
            // This entry has a schedule while in the bin, where it is not counted as scheduled. It
            // has to enter that counter when it is restored.
            if (b == 2)
                g_DownTaskInfo.At(n).PlanDownTime = "20270101120000";
        }
        Recount();
    }

    // Derives the queues, running lists and counters from the tasks alone, clearing them first so
    // that nothing counted while the table was built remains.
    static void Recount() {
        CoreLockGuard lock(g_TaskLock);
        for (auto* counter :
             {&g_QueuedTaskQuan, &g_LBQueuedQuan, &g_RunningTaskQuan, &g_LBRunningQuan,
              &g_ErrorTaskQuan, &g_LBErrorQuan, &g_ScheduledTaskQuan, &g_LBScheduledQuan,
              &g_RecycledTaskQuan, &g_LBRecycledQuan})
            *counter = 0;
        for (NumberList* list : {&g_TaskQueue, &g_LBTaskQueue, &g_RunningTasks, &g_LBRunningTasks})
            list->Clear();
        for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n) {
            const DownTaskInfo& t = g_DownTaskInfo.At(n);
            // A bin entry counts as recycled on the side it came from and nowhere else. The early
            // continue keeps its error or schedule out of the other counters, the same rule that
            // Broken() checks.
            if (InRecycleBin(t.Category)) {
                ++SideOf(t.OldCategory).Recycled;
                continue;
            }
            TaskSide side = SideOf(t.Category);
            if (Queued(t.TaskStatus)) {
                side.Queue.Add(n);
                ++side.Queued;
            }
            if (t.TaskStatus == TASK_STATUS_DOWNLOADING) {
                side.Running.Add(n);
                ++(IsRecordingCategory(t.Category) ? g_LBRunningQuan : g_RunningTaskQuan);
            }
            if (t.TaskStatus == TASK_STATUS_ERROR)
                ++side.Errors;
            if (!t.PlanDownTime.empty())
                ++side.Scheduled;
        }
    }

    // The first queued download (or recording) starts.
    static void FakeQueueStart(bool recording) {
        CoreLockGuard lock(g_TaskLock);
        NumberList& queue = recording ? g_LBTaskQueue : g_TaskQueue;
        if (queue.Count() == 0)
            return;
        // The list holds task numbers as text, hence the conversion. Taking the front entry keeps
        // the start order of the queue.
        const int32_t n = plat::StrToIntDef(queue[0], 0);
        queue.Delete(0);
        DownTaskInfo& t = g_DownTaskInfo.At(n);
        // Queue, queued counter, status, running list and running counter must all move under this
        // one lock; leaving one out would make Broken() blame the command of that step.
        --(recording ? g_LBQueuedQuan : g_QueuedTaskQuan);
        t.TaskStatus = TASK_STATUS_DOWNLOADING;
        (recording ? g_LBRunningTasks : g_RunningTasks).Add(n);
        ++(recording ? g_LBRunningQuan : g_RunningTaskQuan);
    }

    // A running task ends as the engine ends it: done, failed or stopped.
    static void FakeSessionEnd(std::mt19937& random) {
        CoreLockGuard lock(g_TaskLock);
        // About one draw in three ends a recording. If the chosen side has nothing running, the
        // step does nothing and does not try the other side.
        const bool recording = random() % 3 == 0;
        NumberList& running = recording ? g_LBRunningTasks : g_RunningTasks;
        if (running.Count() == 0)
            return;
        const int32_t index = static_cast<int32_t>(random() % running.Count());
        const int32_t n = plat::StrToIntDef(running[index], 0);
        running.Delete(index);
        --(recording ? g_LBRunningQuan : g_RunningTaskQuan);
        DownTaskInfo& t = g_DownTaskInfo.At(n);
        switch (random() % 3) {
        case 0:
            t.TaskStatus = TASK_STATUS_FINISHED;
            // The full rate matters later: a start passes over a task at 100 even if its status is
            // stopped.
            t.FinishRate = 100;
            break;
        case 1:
            t.TaskStatus = TASK_STATUS_ERROR;
            // A task in the bin is counted as recycled only. Its error is added to the error
            // counter when it is restored, so counting it here would count it twice.
            if (!InRecycleBin(t.Category))
                ++(recording ? g_LBErrorQuan : g_ErrorTaskQuan);
            break;
        default:
            t.TaskStatus = TASK_STATUS_STOPPED;
            break;
        }
    }

    // What is wrong with the queues and counters; empty when all agree.
    static std::string Broken() {
        std::ostringstream out;
        CoreLockGuard lock(g_TaskLock);
        // Index 0 is the downloads' side and index 1 the recordings' side.
        int32_t errors[2] = {}, scheduled[2] = {}, recycled[2] = {};
        for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n) {
            const DownTaskInfo& t = g_DownTaskInfo.At(n);
            const bool inBin = InRecycleBin(t.Category);
            // For a bin entry the side comes from the old category, since the bin's own key does
            // not tell downloads from recordings.
            const int side = IsRecordingCategory(inBin ? t.OldCategory : t.Category) ? 1 : 0;
            const bool inDownloads = g_TaskQueue.IndexOf(n) >= 0;
            const bool inRecordings = g_LBTaskQueue.IndexOf(n) >= 0;
            // Checked in both directions: a queued status needs a place in a queue, and a place in
            // a queue needs a queued status.
            if (Queued(t.TaskStatus) != (inDownloads || inRecordings))
                out << "task " << n << " status " << t.TaskStatus << " queued "
                    << (inDownloads || inRecordings) << "; ";
            if ((side == 1 && inDownloads) || (side == 0 && inRecordings))
                out << "task " << n << " on the other side's queue; ";
            if ((t.TaskStatus == TASK_STATUS_DOWNLOADING) !=
                (g_RunningTasks.IndexOf(n) >= 0 || g_LBRunningTasks.IndexOf(n) >= 0))
                out << "task " << n << " running list; ";
            // Tasks deleted for good stay in the table but belong to no counter. The continue
            // comes after the list checks, so a deleted task left on a queue or running list is
            // still reported.
            if (t.TaskStatus == TASK_STATUS_DELETED)
                continue;
            if (inBin)
                ++recycled[side];
            else {
                errors[side] += t.TaskStatus == TASK_STATUS_ERROR ? 1 : 0;
                scheduled[side] += t.PlanDownTime.empty() ? 0 : 1;
            }
        }
        // Prints the held value first: "queued 3 for 2" means that the counter says 3 while the
        // queue has 2 entries.
        const auto expect = [&out](const char* name, int32_t counted, int32_t held) {
            if (counted != held)
                out << name << " " << held << " for " << counted << "; ";
        };
        // The first four counters are compared with the lengths of their lists, the other six with
        // what the loop counted from the tasks.
        expect("queued", g_TaskQueue.Count(), g_QueuedTaskQuan);
        expect("LB queued", g_LBTaskQueue.Count(), g_LBQueuedQuan);
        expect("running", g_RunningTasks.Count(), g_RunningTaskQuan);
        expect("LB running", g_LBRunningTasks.Count(), g_LBRunningQuan);
        expect("errors", errors[0], g_ErrorTaskQuan);
        expect("LB errors", errors[1], g_LBErrorQuan);
        expect("scheduled", scheduled[0], g_ScheduledTaskQuan);
        expect("LB scheduled", scheduled[1], g_LBScheduledQuan);
        expect("recycled", recycled[0], g_RecycledTaskQuan);
        expect("LB recycled", recycled[1], g_LBRecycledQuan);
        return out.str();
    }

    // A random set of the listed rows, selected in the view too.
    std::vector<int32_t> SelectSome(std::mt19937& random) {
        TaskList& list = Downloads();
        list.ClearSelection();
        std::vector<TaskList::Row*> rows;
        list.Model().ForEachRow([&rows](TaskList::Row* row) { rows.push_back(row); });
        // Up to three draws, and the same row may be drawn twice, so fewer tasks can end up
        // selected. With no rows the loop does not run, which also keeps the modulo below from
        // dividing by zero.
        const size_t wanted = rows.empty() ? 0 : random() % 4;
        for (size_t i = 0; i < wanted; ++i)
            list.SelectRow(rows[random() % rows.size()], true);
        // Read back from the list instead of from the drawn rows, so the commands get the task
        // numbers as the window reports them.
        return SelectedTaskNumbers();
    }

    std::string folder_;
    int32_t removedCategory_ = 0;
    DeletingOpeners deleting_;
};

TEST_F(TaskCommandsPropertyTest, QueuesAndCountersAgreeWithTheTasksAfterEveryCommand) {
    const char* seedText = std::getenv("KV_PROPERTY_SEED");
    const uint32_t seed = seedText != nullptr
                              ? static_cast<uint32_t>(std::strtoul(seedText, nullptr, 10))
                              : std::random_device{}();
    // Printed first, so that a crash names it too.
    std::printf("property seed %u (KV_PROPERTY_SEED repeats it)\n", seed);
    // Output still in the buffer would be lost if the process died.
    std::fflush(stdout);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (KV_PROPERTY_SEED repeats it)");
    std::mt19937 random(seed);
    CoinBoxes boxes(random);
    // Only the message boxes are replaced; files, clipboard and shell stay those already in place.
    qtp::DialogServices services{boxes, qtp::Dialogs().files, qtp::Dialogs().clipboard,
                                 qtp::Dialogs().shell};
    qtp::DialogServices* previous = qtp::SetDialogServices(&services);
    BuildTable(random);
    // The starting table must agree first, so that a later disagreement can be laid to a command.
    ASSERT_EQ(Broken(), "");

    const char* keys[] = {"UNFINISH", "NORMAL", "DELETED", "DOWNLOADED"};
    CategoryNode downloading;
    downloading.Key = "DOWNLOADING";
    std::string step;
    for (int i = 0; i < 3000; ++i) {
        // The list changes every 25 steps, which gives 120 choices in 3000 steps. Step 0 makes the
        // first choice, before anything is selected.
        if (i % 25 == 0)
            SelectCategory(keys[random() % 4]);
        const std::vector<int32_t> tasks = SelectSome(random);
        // Of the 17 values, 0 to 10 are commands, 11 and 12 start a queued task, and 13 to 16 fall
        // to the default and end a running one.
        const uint32_t command = random() % 17;
        switch (command) {
        case 0:
            StartTasks(tasks);
            break;
        case 1:
            StopTasks(tasks);
            break;
        case 2:
            RestartTasks(tasks);
            break;
        case 3:
            StartAllTasks();
            break;
        case 4:
            StopAllTasks(static_cast<uint8_t>(random() % 5));
            break;
        case 5:
            DeleteTasks(tasks);
            break;
        case 6:
            RestoreTasks(tasks);
            break;
        // One draw in four of one command in seventeen empties the bin, about once in 68 steps.
        // Those tasks are gone for good, so more frequent emptying would soon leave less to work
        // on.
        case 7:
            if (random() % 4 == 0)
                EmptyRecycleBin();
            break;
        case 8:
            PriorityUp();
            break;
        case 9:
            PriorityDown();
            break;
        case 10:
            DropTaskRows(downloading, tasks);
            break;
        case 11:
        case 12:
            FakeQueueStart(random() % 3 == 0);
            break;
        default:
            FakeSessionEnd(random);
            break;
        }
        const std::string broken = Broken();
        // The run ends at the first disagreement, because every later step would only report the
        // same damage again.
        if (!broken.empty()) {
            ADD_FAILURE() << "step " << i << " command " << command << " in "
                          << g_CurrentCategoryKey << ": " << broken;
            break;
        }
    }
    // The break after a failed step leads here as well. The replacement services are locals of
    // this test, so the earlier ones have to be back before they go.
    qtp::SetDialogServices(previous);
}

} // namespace
} // namespace kv::ui
