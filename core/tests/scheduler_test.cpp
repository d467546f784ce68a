// The scheduler's weekly start, daily stop and scheduled recordings, and
// the version-check request, under a clock the test moves.
#include "core/scheduler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "platform/date_time.h"
#include "platform/ui_queue.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// 2026-12-21 is a Monday; day 0 .. 6 = Monday .. Sunday.
plat::TDateTime At(int day, int hour, int minute, int second) {
    // Day 7 is the next Monday, 28 December. Days above 10 would run past the end of the month.
    return plat::EncodeDateTime({2026, 12, 21 + day, hour, minute, second, 0});
}

// Drives the scheduler by setting a manual clock and calling its timer function directly, so no
// test waits for real time. The hooks count starts and stops and supply the URL built by a date
// rule.
class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAll();
        DefaultDownToPath = dir_.path() + "/";
        SetSchedulerHooks({[this] { ++starts_; }, [this] { ++stops_; },
                           [this](int32_t) { return dateRuleUrl_; }});
    }
    void TearDown() override {
        // The hooks hold this fixture's address and must be gone before it is destroyed.
        SetSchedulerHooks({});
        ResetAll();
    }
    // Tests with several cases also call this between cases, so the entries, tasks and scheduler
    // state of one case do not reach the next.
    static void ResetAll() {
        ResetScheduler();
        ResetTaskTable();
        ResetSettings();
        ResetLiveBroadcastTable();
    }

    // Ticks at `when`, then at each following second up to `seconds` later.
    void TickFrom(plat::TDateTime when, int seconds = 0) {
        clock_.SetNow(when);
        SchedulerTimerTimer();
        for (int s = 0; s < seconds; ++s) {
            clock_.AdvanceMs(1000);
            SchedulerTimerTimer();
        }
    }

    // An entry must be in both the broadcast table and the scheduled list. The result is its table
    // number, which is not its ID: recordings are found by ID, while fields are changed by number.
    // The blanks around the location check that the task's URL is trimmed.
    static int32_t AddScheduledEntry(int32_t id, uint8_t kind, const std::string& start) {
        TLiveBroadcaseInfo entry;
        entry.Kind = LB_KIND_CHANNEL;
        entry.ID = id;
        entry.ParentID = LB_ID_LIVE_BROADCAST;
        entry.Name = "channel";
        entry.Location = " mms://127.0.0.1/live" + std::to_string(id) + " ";
        entry.ScheduleKind = kind;
        entry.StartTime = start;
        entry.StopRecordLength = 3600;
        entry.StopRecordSize = 5000000;
        const int32_t n = g_LiveBroadcastInfo.Append(entry);
        g_ScheduledLBList.Add(n);
        return n;
    }

    // A recording task belongs to its entry through the category "!" plus the ID, such as "!11".
    static int32_t RecordingsOf(int32_t id) {
        int32_t count = 0;
        for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n)
            if (g_DownTaskInfo.At(n).Category == "!" + std::to_string(id))
                ++count;
        return count;
    }

    // Declared before the object that refers to it, so the clock outlives its use.
    plat::ManualClock clock_;
    plat::ScopedClock scoped_{clock_};
    test::TempDir dir_{"kvsched"};
    test::RecordingWindowServices win_;
    int starts_ = 0;
    int stops_ = 0;
    std::string dateRuleUrl_;
};

TEST_F(SchedulerTest, WeeklyStartFollowsItsWeekdayAndTheDailyStopRunsEveryDay) {
    EnableScheStart = 1;
    ScheludeWeek[0] = 1; // Monday only
    SchedulerStartTimer = "083000";
    EnableScheStop = 1;
    SchedulerStopTimer = "180000";
    for (int day = 0; day < 7; ++day) {
        SCOPED_TRACE(day);
        starts_ = stops_ = 0;
        TickFrom(At(day, 8, 29, 58), 3);
        TickFrom(At(day, 17, 59, 58), 3);
        // ScheludeWeek is indexed from Monday, so only day 0 starts. The daily stop has no weekday
        // list.
        EXPECT_EQ(starts_, day == 0 ? 1 : 0);
        EXPECT_EQ(stops_, 1);
    }
    // Switched off, nothing runs at those times.
    EnableScheStart = 0;
    EnableScheStop = 0;
    starts_ = stops_ = 0;
    // Day 7 is a Monday again, so the start would fire if its switch were ignored.
    TickFrom(At(7, 8, 29, 58), 3);
    TickFrom(At(7, 17, 59, 58), 3);
    EXPECT_EQ(starts_ + stops_, 0);
}

TEST_F(SchedulerTest, TimesThatAreNotSixDigitsNeverFire) {
    EnableScheStart = 1;
    ScheludeWeek[0] = 1;
    EnableScheStop = 1;
    // Five digits, separators, seven digits, nothing, and letters in a text of the right length.
    for (const char* text : {"83000", "08:30:00", "0830000", "", "ab3000"}) {
        SCOPED_TRACE(text);
        ResetScheduler();
        SchedulerStartTimer = text;
        SchedulerStopTimer = text;
        starts_ = stops_ = 0;
        // Runs from 08:29:55 to 08:30:05, around the time these texts resemble.
        TickFrom(At(0, 8, 29, 55), 10);
        // A text wrongly read as zero would fire at midnight.
        TickFrom(At(0, 0, 0, 0), 2);
        EXPECT_EQ(starts_ + stops_, 0);
    }
}

// A late tick serves every second since the previous one, at most a minute
// back; each time fires once however often the timer ticks in its second.
TEST_F(SchedulerTest, LateTicksStillFireOnce) {
    EnableScheStop = 1;
    SchedulerStopTimer = "180000";
    struct Case {
        int beforeSeconds; // previous tick this many seconds before 18:00:00
        int lateSeconds;   // the next tick this many seconds after it
        int stops;
    };
    // In the first case the ticks fall at 17:59:58 and 18:00:03, and 18:00:00 lies between them.
    // In the third they are 89 seconds apart, but the stop time is only 59 seconds back and is
    // still served. In the last it is 61 seconds back and is lost.
    for (const Case& c : {Case{2, 3, 1}, Case{1, 0, 1}, Case{30, 59, 1}, Case{100, 61, 0}}) {
        SCOPED_TRACE(testing::Message() << c.beforeSeconds << " " << c.lateSeconds);
        // Without this the previous case's last tick would count as the tick before this one.
        ResetScheduler();
        stops_ = 0;
        clock_.SetNow(plat::IncSecond(At(0, 18, 0, 0), -c.beforeSeconds));
        SchedulerTimerTimer();
        clock_.SetNow(plat::IncSecond(At(0, 18, 0, 0), c.lateSeconds));
        SchedulerTimerTimer();
        // Repeats the same second, and the tick after it follows a second later; neither may stop
        // again.
        SchedulerTimerTimer();
        clock_.AdvanceMs(1000);
        SchedulerTimerTimer();
        EXPECT_EQ(stops_, c.stops);
    }
}

TEST_F(SchedulerTest, ScheduledRecordingsFireOnTheirDays) {
    const int32_t monday = AddScheduledEntry(11, SCHEDULE_KIND_WEEKLY, "20:00:00");
    g_LiveBroadcastInfo.At(monday).WeekDays[0] = 1;
    const int32_t sunday = AddScheduledEntry(12, SCHEDULE_KIND_WEEKLY, "20:00:00");
    g_LiveBroadcastInfo.At(sunday).WeekDays[6] = 1;
    const int32_t once = AddScheduledEntry(13, SCHEDULE_KIND_ONCE, "20:00:00");
    g_LiveBroadcastInfo.At(once).ScheduleDate = "2026-12-23"; // Wednesday
    // Listed and given a start time, but with no schedule kind it must never record.
    AddScheduledEntry(14, SCHEDULE_KIND_NONE, "20:00:00");
    struct Expect {
        int32_t id;
        int day;
    };
    for (int day = 0; day < 7; ++day) {
        // Ticks at 19:59:59, 20:00:00 and 20:00:01.
        TickFrom(At(day, 19, 59, 59), 2);
        // The recording ends before the next day; its entry is idle again.
        for (int32_t n = 1; n <= g_LiveBroadcastInfo.Count(); ++n)
            g_LiveBroadcastInfo.At(n).State = LB_STATE_IDLE;
    }
    for (const Expect& e : {Expect{11, 0}, Expect{12, 6}, Expect{13, 2}}) {
        SCOPED_TRACE(e.id);
        // Counts over the whole week, so a recording on an extra day would show as 2.
        EXPECT_EQ(RecordingsOf(e.id), 1);
    }
    EXPECT_EQ(RecordingsOf(14), 0);

    // The task has the entry's limits and is stopped by the schedule.
    const DownTaskInfo* task = nullptr;
    for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n)
        if (g_DownTaskInfo.At(n).Category == "!11")
            task = &g_DownTaskInfo.At(n);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->Url, "mms://127.0.0.1/live11");
    // Marks the recording as one that ends by the entry's limits, which are copied into the task
    // and checked next.
    EXPECT_EQ(task->ScheduleStop, 1);
    EXPECT_EQ(task->RecordTimeLength, 3600);
    EXPECT_EQ(task->RecordDataSize, 5000000);
    // Both counters rise by one with the recording.
    EXPECT_EQ(g_LiveBroadcastInfo.At(monday).RecordQuan, 1);
    EXPECT_EQ(g_LiveBroadcastInfo.At(monday).RecordQuan2, 1);
}

TEST_F(SchedulerTest, AnEntryThatRecordsOrWaitsGetsNoSecondRecording) {
    // Either state means a recording already exists or is waiting, so the scheduled time passes
    // without a new task and without raising the counter.
    for (uint8_t state : {LB_STATE_RECORDING, LB_STATE_QUEUED}) {
        SCOPED_TRACE(static_cast<int>(state));
        ResetAll();
        const int32_t n = AddScheduledEntry(21, SCHEDULE_KIND_WEEKLY, "20:00:00");
        g_LiveBroadcastInfo.At(n).WeekDays[0] = 1;
        g_LiveBroadcastInfo.At(n).State = state;
        TickFrom(At(0, 19, 59, 59), 2);
        EXPECT_EQ(RecordingsOf(21), 0);
        EXPECT_EQ(g_LiveBroadcastInfo.At(n).RecordQuan, 0);
    }
    // An idle entry is recorded once: its new recording marks it queued.
    ResetAll();
    const int32_t n = AddScheduledEntry(21, SCHEDULE_KIND_WEEKLY, "20:00:00");
    g_LiveBroadcastInfo.At(n).WeekDays[0] = 1;
    TickFrom(At(0, 19, 59, 59), 2);
    // Makes the scheduler forget that it served 20:00:00. The second tick at that time is then
    // held back by the entry's queued state alone.
    ResetScheduler();
    TickFrom(At(0, 20, 0, 0));
    EXPECT_EQ(RecordingsOf(21), 1);
}

// With AutoChangeURL set, the address comes from the date rule hook instead of the entry's
// location. A result without a scheme, or an empty one, creates no task and leaves both counters
// at 0.
TEST_F(SchedulerTest, DateRuleUrlsWithoutASchemeAddNothing) {
    struct Case {
        const char* built;
        int32_t recordings;
        const char* url;
    };
    for (const Case& c :
         {Case{"127.0.0.1/live20261221", 0, ""}, Case{"", 0, ""},
          Case{"mms://127.0.0.1/live20261221", 1, "mms://127.0.0.1/live20261221"}}) {
        SCOPED_TRACE(c.built);
        ResetAll();
        dateRuleUrl_ = c.built;
        const int32_t n = AddScheduledEntry(31, SCHEDULE_KIND_WEEKLY, "20:00:00");
        g_LiveBroadcastInfo.At(n).WeekDays[0] = 1;
        g_LiveBroadcastInfo.At(n).AutoChangeURL = 1;
        TickFrom(At(0, 19, 59, 59), 2);
        EXPECT_EQ(RecordingsOf(31), c.recordings);
        EXPECT_EQ(g_LiveBroadcastInfo.At(n).RecordQuan, c.recordings);
        EXPECT_EQ(g_LiveBroadcastInfo.At(n).RecordQuan2, c.recordings);
        // Only a case that recorded has a task 1 to look at.
        if (c.recordings == 1)
            EXPECT_EQ(g_DownTaskInfo.At(1).Url, c.url);
    }
}

TEST_F(SchedulerTest, TheVersionCheckIsAskedForOncePerRun) {
    plat::UiQueue& ui = plat::UiQueue::Instance();
    ui.Reopen();
    // Posted messages are handled on the bound thread, here the test's own, inside ProcessUntil.
    ui.BindToCurrentThread();
    int posted = 0;
    ui.SetHandler(WM_CHECK_NEW_VERSION, [&posted](uint64_t, int64_t) -> int64_t {
        ++posted;
        return 0;
    });
    AutoCheckNewVer = 0;
    // Four ticks may post one message between them.
    for (int i = 0; i < 4; ++i)
        AutoCheckTimerTimer();
    // The condition is never true, so the queue is served until the limit of 50 runs out and a
    // second message would be seen as well.
    ui.ProcessUntil([] { return false; }, 50);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(g_VersionCheckState, 1);
    // The handler refers to the local counter, so it must not outlive this test.
    ui.RemoveHandler(WM_CHECK_NEW_VERSION);
    ui.Reopen();
}

} // namespace
} // namespace kv
