// The main window's clock-driven timers: they run from the window's
// creation, and the scheduler's daily stop and weekly start reach the
// task commands.
#include "ui/main/scheduler_timers.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <memory>

#include "core/scheduler.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "platform/date_time.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/tasks/task_commands.h"

namespace kv::ui {
namespace {

// Each test gets a real main window while a manual clock is in force, so the scheduler sees only
// the time a test sets. Ticks come from calling SchedulerTimerTimer directly, which spares the
// tests from waiting for a real timer.
class SchedulerTimersTest : public test::MainWindowTest {
protected:
    void SetUp() override { window = std::make_unique<TSurnakelmain>(); }
    void TearDown() override { window.reset(); }

    // Only TASK_STATUS_QUEUED puts the new row into g_TaskQueue. The number returned is the row's
    // own in g_DownTaskInfo.
    int32_t AddTask(int32_t status) {
        DownTaskInfo t;
        t.Url = "http://127.0.0.1:9/a.bin";
        t.Category = "UNFINISH";
        t.ZibsQuan = 1;
        t.ZibDownLogs.resize(1);
        const int32_t n = g_DownTaskInfo.Append(std::move(t));
        if (status == TASK_STATUS_QUEUED)
            EnqueueTask(n, TASK_STATUS_QUEUED);
        return n;
    }

    // The clock is declared before the scope that refers to it, so it is destroyed after it.
    plat::ManualClock clock;
    plat::ScopedClock scoped{clock};
    std::unique_ptr<TSurnakelmain> window;
};

TEST_F(SchedulerTimersTest, TimersRunFromTheWindowsCreation) {
    struct Case {
        const char* name;
        int interval;
    };
    for (const Case& c : {Case{"SchedulerTimer", 1000}, Case{"AutoCheckTimer", 8000},
                          Case{"SaveDataFileTimer", 30000}}) {
        SCOPED_TRACE(c.name);
        auto* timer = window->Control<QTimer>(c.name);
        ASSERT_NE(timer, nullptr);
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), c.interval);
    }
    // Only the interval is checked for this timer, not whether it is active.
    EXPECT_EQ(window->Control<QTimer>("CheckTimeoutThreadID")->interval(), 5000);
}

TEST_F(SchedulerTimersTest, TheDailyStopEmptiesTheQueueAndTheWeeklyStartFillsIt) {
    EnableScheStop = 1;
    SchedulerStopTimer = "180000";
    EnableScheStart = 1;
    // Entry 0 stands for Monday: both dates used below are Mondays.
    ScheludeWeek[0] = 1;
    SchedulerStartTimer = "083000";
    const int32_t task = AddTask(TASK_STATUS_QUEUED);
    ASSERT_EQ(g_TaskQueue.Count(), 1);

    // Monday 2026-12-21.
    clock.SetNow(plat::EncodeDateTime({2026, 12, 21, 17, 59, 59, 0}));
    // At 17:59:59 the stop time "180000" is not reached and the task stays queued; one second more
    // makes it 18:00:00, and the same call empties the queue.
    SchedulerTimerTimer();
    EXPECT_EQ(g_TaskQueue.Count(), 1);
    clock.AdvanceMs(1000);
    SchedulerTimerTimer();
    EXPECT_EQ(g_TaskQueue.Count(), 0);
    EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_STOPPED);

    // The following Monday at exactly 08:30:00 matches "083000", and the stopped task is queued
    // again.
    clock.SetNow(plat::EncodeDateTime({2026, 12, 28, 8, 30, 0, 0}));
    SchedulerTimerTimer();
    EXPECT_EQ(g_TaskQueue.Count(), 1);
    EXPECT_NE(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_STOPPED);
}

} // namespace
} // namespace kv::ui
