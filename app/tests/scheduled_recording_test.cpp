// Scheduled recordings end to end: a channel made in the properties dialog,
// the main window's scheduler starting it on the replaceable clock, the
// recording engine taking a live broadcast from the fake MMS server on
// 127.0.0.1 and the watchdog stopping it at the schedule's end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <memory>

#include "app/tests/local_recordings.h"
#include "core/connection_log.h"
#include "core/data_file.h"
#include "core/live_broadcast_table.h"
#include "core/scheduler.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "engine/connection_watchdog.h"
#include "live/broadcast_entry_edits.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/qt/ui_queue_pump.h"
#include "streaming/wm/wm_sessions.h"
#include "testsupport/fake_mms_server.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/media_probe.h"
#include "ui/dialogs/live_broadcase_infowin.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/main/tests/window_downloads_test_env.h"

namespace kv::test {
namespace {

// Lower than the 60 packets of the first test's source, so StallAfterPackets takes effect before
// the source runs out. At 100 ms a packet, 40 packets give the 4.0 seconds expected of the
// recorded file.
constexpr int kPackets = 40;

// A live ASF file of audio packets 100 ms apart.
std::string LiveAsf(int packets) {
    return BuildLiveAsfFile(packets, 70000, 100);
}

using ui::NoThreadRuns;
using ui::ReceivedPackets;

// Puts the real window, scheduler, engine and watchdog on a clock that moves only when a test sets
// it. The tests call the timer handlers themselves, while the connection threads run in real time
// and are waited for through the event loop.
class ScheduledRecordingTest : public MainWindowTest {
protected:
    // The member initialisers have run by now, so the window is built with the manual clock and
    // the MMS sessions already in place.
    ScheduledRecordingTest() {
        window = std::make_unique<ui::TSurnakelmain>();
        window->show();
        QApplication::processEvents();
    }
    ~ScheduledRecordingTest() override {
        // Connection threads may still be using the sessions and the tables, so they must end
        // before the window and the members go. The event loop is served during the wait.
        EXPECT_TRUE(qtp::ServeEventLoopUntil(NoThreadRuns, 60000));
        window.reset();
        // The global pointer must not keep pointing at `sessions`, which is destroyed right after
        // this body.
        SetConnectionSessions(previous);
    }

    // Makes a weekly channel for the clock's weekday in the properties dialog.
    int32_t MakeChannel(const std::string& url, QTime start, QTime end, bool weekly,
                        int dateRule = 0, const std::string& prefix = "") {
        dialogs::TLiveBroadcaseInfowin dialog;
        dialog.show();
        const auto edit = [&dialog](const char* name) {
            return dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
        };
        QTest::keyClicks(edit("LiveBroadcaseName"), QStringLiteral("Scheduled"));
        QTest::keyClicks(edit("LiveBroadcaseLocation"), QString::fromStdString(url));
        dialog.findChild<QTimeEdit*>(QStringLiteral("SchedulerStartTimer"))->setTime(start);
        dialog.findChild<QTimeEdit*>(QStringLiteral("SchedulerEndTimer"))->setTime(end);
        if (weekly) {
            dialog.findChild<QRadioButton*>(QStringLiteral("CheckRecordRepeating"))->click();
            const int today = plat::DayOfWeek(plat::Now()); // 1 Sunday .. 7 Saturday
            // Turns the Sunday-based number into a Monday-based one: Sunday 1 gives 6, Monday 2
            // gives 0, and Friday 6, the weekday of 1 January 2027, gives 11 % 7 = 4, which is
            // CBoxWeek5.
            const int monday0 = (today + 5) % 7;
            // Each of the seven boxes is set or cleared, so the result does not depend on what the
            // dialog ticked beforehand.
            for (int d = 0; d < 7; ++d)
                dialog.findChild<QCheckBox*>(QString("CBoxWeek%1").arg(d + 1))
                    ->setChecked(d == monday0);
        } else {
            // No date is typed for a once-only channel; it keeps the one the dialog offers.
            dialog.findChild<QRadioButton*>(QStringLiteral("CheckRecordOnceOn"))->click();
        }
        // Rule 0 leaves the typed address in use. Otherwise the recorded address is built from the
        // prefix, the date in the chosen form and ".asf".
        if (dateRule != 0) {
            dialog.findChild<QCheckBox*>(QStringLiteral("AutoChangeLiveBroadcastURL"))->click();
            QTest::keyClicks(edit("LiveBroadcaseLocationRule1"), QString::fromStdString(prefix));
            QTest::keyClicks(edit("LiveBroadcaseLocationRule2"), QStringLiteral(".asf"));
            dialog.findChild<QRadioButton*>(QString("LBRuleDate%1").arg(dateRule))->click();
        }
        dialog.findChild<QPushButton*>(QStringLiteral("ButtOK"))->click();
        EXPECT_FALSE(dialog.isVisible());
        // The new entry is the last one and entries count from 1, so the count is also its index.
        return g_LiveBroadcastInfo.Count();
    }

    // The recording tasks of the entry.
    static std::vector<int32_t> RecordingsOf(int32_t index) {
        // A recording is tied to its channel by the entry's ID, not by its index: ID 7 is looked
        // up as category "!7".
        const std::string key = "!" + std::to_string(g_LiveBroadcastInfo.At(index).ID);
        std::vector<int32_t> tasks;
        // Held over the whole walk, so that the count and the entries belong together while
        // connection threads run.
        CoreLockGuard guard(g_TaskLock);
        for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n)
            if (g_DownTaskInfo.At(n).Category == key)
                tasks.push_back(n);
        return tasks;
    }

    // Runs one scheduler tick at a time of day on 1 January 2027, then serves the events it
    // queued. Other dates need the clock set by hand.
    void TickAt(int hour, int minute, int second) {
        clock.SetNow(plat::EncodeDateTime({2027, 1, 1, hour, minute, second, 0}));
        SchedulerTimerTimer();
        QApplication::processEvents();
    }

    // Declared before `scoped`, so that it outlives the object that installs it; likewise
    // `sessions` comes before `previous`, whose initialiser takes its address.
    plat::ManualClock clock{plat::EncodeDateTime({2027, 1, 1, 19, 0, 0, 0})};
    plat::ScopedClock scoped{clock};
    TempDir dest{"kvlbdest"};
    LocalRecordings recordings{dest.path(), 37};
    WmSessions sessions;
    ConnectionSessions* previous = SetConnectionSessions(&sessions);
    std::unique_ptr<ui::TSurnakelmain> window;
};

TEST_F(ScheduledRecordingTest, AWeeklyChannelRecordsFromItsStartAndStopsAtItsEnd) {
    FakeMmsOptions options;
    options.Asf = LiveAsf(60);
    options.Live = true;
    options.StallAfterPackets = kPackets;
    FakeMmsServer server(options);
    const std::string url = "mms://127.0.0.1:" + std::to_string(server.port()) + "/live.asf";
    const int32_t index = MakeChannel(url, QTime(20, 0, 0), QTime(20, 0, 5), true);
    // Unlike the entry indexes, positions in the schedule list count from 0.
    ASSERT_EQ(g_ScheduledLBList.IndexOf(index), 0);

    TickAt(19, 59, 59);
    EXPECT_TRUE(RecordingsOf(index).empty());
    TickAt(20, 0, 0);
    const std::vector<int32_t> tasks = RecordingsOf(index);
    ASSERT_EQ(tasks.size(), 1u);
    const int32_t task = tasks.front();
    // The manual clock stands at 20:00:00 during this wait, so a slow transfer cannot reach the
    // schedule's end.
    ASSERT_TRUE(
        qtp::ServeEventLoopUntil([task] { return ReceivedPackets(task) == kPackets; }, 60000))
        << ReceivedPackets(task);
    // One second before the end time the watchdog has no schedule reason to stop; the same call at
    // 20:00:05 has.
    clock.SetNow(plat::EncodeDateTime({2027, 1, 1, 20, 0, 4, 0}));
    CheckTimeoutThreadIDTimer();
    EXPECT_EQ(ReceivedPackets(task), kPackets);
    clock.SetNow(plat::EncodeDateTime({2027, 1, 1, 20, 0, 5, 0}));
    CheckTimeoutThreadIDTimer();
    // The log and the file are looked at only after the threads have ended and can no longer write
    // to them.
    ASSERT_TRUE(qtp::ServeEventLoopUntil(NoThreadRuns, 60000));
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    bool logged = false;
    // The text tells a stop by the schedule from an end for another reason, such as a lost
    // connection.
    for (const std::string& line : CurrentLogLines(task, 1))
        logged = logged || line.find("Stop recording on scheduler end time.") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(t.RecvPackets, kPackets);
    ASSERT_TRUE(plat::FileExists(t.LocalFile)) << t.LocalFile;
    if (HaveFfmpegTools()) {
        // ffprobe opens the file itself and needs a POSIX path, whereas plat::FileExists is given
        // the path as stored.
        const ProbedMedia probed = ProbeMedia(plat::ToPosixPath(t.LocalFile));
        EXPECT_TRUE(probed.Ok) << probed.Errors;
        EXPECT_NEAR(probed.Duration, 4.0, 0.15);
    }
}

TEST_F(ScheduledRecordingTest, DateRuleAndOnceOnlyChannelsFireOnTheirDaysAfterAReload) {
    FakeMmsOptions options;
    options.Asf = LiveAsf(20);
    options.Live = true;
    FakeMmsServer server(options);
    const std::string at = "mms://127.0.0.1:" + std::to_string(server.port()) + "/";
    // The date rule replaces the typed address, so "unused.asf" must not turn up in the task's
    // URL.
    const int32_t rule =
        MakeChannel(at + "unused.asf", QTime(20, 0, 0), QTime(20, 0, 2), true, 2, at + "show-");
    const int32_t once = MakeChannel(at + "once.asf", QTime(20, 0, 1), QTime(20, 0, 2), false);
    // Saving and loading makes the schedule come from the file, and both channels must keep their
    // places in it.
    ASSERT_TRUE(SaveDataFile(g_DataFileName, false));
    ASSERT_TRUE(LoadDataFile(g_DataFileName));
    EXPECT_EQ(g_ScheduledLBList.IndexOf(rule), 0);
    EXPECT_EQ(g_ScheduledLBList.IndexOf(once), 1);

    TickAt(20, 0, 0);
    TickAt(20, 0, 1);
    ASSERT_EQ(RecordingsOf(rule).size(), 1u);
    ASSERT_EQ(RecordingsOf(once).size(), 1u);
    EXPECT_EQ(g_DownTaskInfo.At(RecordingsOf(rule).front()).Url, at + "show-2027-01-01.asf");
    // The task's URL shows only what the table holds; the server's messages show that the dated
    // name was really asked for.
    ASSERT_TRUE(qtp::ServeEventLoopUntil(
        [&server] {
            for (const FakeMmsMessage& m : server.Messages())
                if (m.Text.find("show-2027-01-01.asf") != std::string::npos)
                    return true;
            return false;
        },
        60000));
    // Both channels end at 20:00:02, so one watchdog call covers both recordings.
    clock.SetNow(plat::EncodeDateTime({2027, 1, 1, 20, 0, 2, 0}));
    CheckTimeoutThreadIDTimer();
    ASSERT_TRUE(qtp::ServeEventLoopUntil(NoThreadRuns, 60000));

    // A week later the weekly one fires again; the once-only one does not.
    clock.SetNow(plat::EncodeDateTime({2027, 1, 8, 19, 59, 59, 0}));
    // Ticks second by second through both start times, as the once-only channel would start at
    // 20:00:01, a second after the weekly one. 8 January is again a Friday.
    SchedulerTimerTimer();
    clock.SetNow(plat::EncodeDateTime({2027, 1, 8, 20, 0, 0, 0}));
    SchedulerTimerTimer();
    clock.SetNow(plat::EncodeDateTime({2027, 1, 8, 20, 0, 1, 0}));
    SchedulerTimerTimer();
    // Last week's task is still in the table, so a new recording makes two.
    EXPECT_EQ(RecordingsOf(rule).size(), 2u);
    EXPECT_EQ(RecordingsOf(once).size(), 1u);
    clock.SetNow(plat::EncodeDateTime({2027, 1, 8, 20, 0, 2, 0}));
    // Brings the end time for the recording just started, before the destructor waits for the
    // threads.
    CheckTimeoutThreadIDTimer();
}

} // namespace
} // namespace kv::test
