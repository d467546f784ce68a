/*
 * Turns clock ticks into downloads started, downloads stopped and recordings begun.
 * SchedulerTimerTimer works out which seconds have passed since the last tick and serves them in
 * order, each first by RunStartAndStop and then by RunRecordings. The work on tasks goes through
 * the installed hooks and AddDownTask, while entries of the live-broadcast table are copied under
 * g_TaskLock and used after it is released. The version check is separate and only posts a
 * message.
 */
#include "core/scheduler.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "core/core_lock.h"
#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_messages.h"
#include "platform/text.h"
#include "platform/ui_queue.h"

namespace kv {

std::atomic<uint8_t> g_VersionCheckState{0};

namespace {

SchedulerHooks g_Hooks;
// The second (since 1899-12-30) the previous tick served; none before the
// first tick.
std::optional<int64_t> g_LastSecond;

// The added half millisecond keeps a whole second that the division in ValueOf left a hair too low
// from falling into the second before.
int64_t SecondOf(plat::TDateTime value) {
    return static_cast<int64_t>(std::floor(value * 86400.0 + 0.0005));
}

plat::TDateTime ValueOf(int64_t second) {
    return static_cast<double>(second) / 86400.0;
}

// 1 Monday .. 7 Sunday.
int IsoWeekday(plat::TDateTime value) {
    // DayOfWeek counts from Sunday as 1: Monday, 2, gives (2 + 5) % 7 + 1 = 1, and Sunday gives 7.
    return (plat::DayOfWeek(value) + 5) % 7 + 1;
}

// A "yyyy-mm-dd" text as a date; nothing when it is not one.
std::optional<plat::TDateTime> ReadDate(const std::string& text) {
    const std::string t = plat::Trim(text);
    const size_t first = t.find('-');
    // Without a first dash this stays npos, so one test covers both. With dashes at 4 and 7 the
    // month is the two characters from 5 and the day starts at 8.
    const size_t second = first == std::string::npos ? first : t.find('-', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    int32_t y = 0, m = 0, d = 0;
    plat::TDateTime date = 0;
    if (!plat::TryStrToInt(t.substr(0, first), y) ||
        !plat::TryStrToInt(t.substr(first + 1, second - first - 1), m) ||
        !plat::TryStrToInt(t.substr(second + 1), d) || !plat::TryEncodeDate(y, m, d, date))
        return std::nullopt;
    return date;
}

// The weekly start and the daily stop at one second of the day.
void RunStartAndStop(plat::TDateTime at) {
    const std::string hhmmss = plat::FormatDateTime("hhnnss", at);
    try {
        const int day = IsoWeekday(at);
        if (EnableScheStart != 0 && ScheludeWeek[static_cast<size_t>(day - 1)] != 0 &&
            hhmmss == SchedulerStartTimer && g_Hooks.StartAllDownloads)
            g_Hooks.StartAllDownloads();
    } catch (...) {
        // Dropped; the stop and the recordings still run.
    }
    // With equal start and stop times the stop comes after the start.
    try {
        if (EnableScheStop != 0 && hhmmss == SchedulerStopTimer && g_Hooks.StopAllForSchedulerEnd)
            g_Hooks.StopAllForSchedulerEnd();
    } catch (...) {
        // Dropped; the recordings still run.
    }
}

// What the recording pass needs of an entry, copied under the table's lock.
struct ScheduledEntry {
    int32_t id = 0;
    std::string location, start, date;
    uint8_t kind = SCHEDULE_KIND_NONE, state = LB_STATE_IDLE, dateRule = 0;
    std::array<uint8_t, 7> weekDays{};
    int32_t stopLength = 0, stopSize = 0;
};

std::optional<ScheduledEntry> ReadEntry(int32_t n) {
    CoreLockGuard guard(g_TaskLock);
    const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(n);
    if (e == nullptr)
        return std::nullopt;
    // Filled by position, so the order must match the fields above; swapped neighbours of one type
    // would still compile.
    return ScheduledEntry{
        e->ID,    e->Location,      e->StartTime, e->ScheduleDate,     e->ScheduleKind,
        e->State, e->AutoChangeURL, e->WeekDays,  e->StopRecordLength, e->StopRecordSize};
}

// A one-time entry whose date cannot be read is never due, nor is one of any other kind.
bool DueAt(const ScheduledEntry& e, plat::TDateTime at) {
    if (e.kind == SCHEDULE_KIND_WEEKLY)
        return e.weekDays[static_cast<size_t>(IsoWeekday(at) - 1)] != 0;
    if (e.kind == SCHEDULE_KIND_ONCE) {
        const std::optional<plat::TDateTime> date = ReadDate(e.date);
        return date && *date == plat::DateOf(at);
    }
    return false;
}

// The scheduled recordings due at one second of the day.
void RunRecordings(plat::TDateTime at) {
    // Entries keep their start with colons, unlike the scheduler's own start and stop times, and
    // must match to the character.
    const std::string now = plat::FormatDateTime("hh:nn:ss", at);
    std::vector<std::string> items;
    {
        // Copied so that the lock is not held while tasks are added, and changes to the list
        // cannot disturb the loop.
        CoreLockGuard guard(g_TaskLock);
        items = g_ScheduledLBList.Items();
    }
    for (const std::string& item : items) {
        const int32_t n = plat::StrToIntDef(item, 0);
        const std::optional<ScheduledEntry> e = ReadEntry(n);
        if (!e || e->state != LB_STATE_IDLE || e->start != now || !DueAt(*e, at))
            continue;
        std::string url = e->location;
        if (e->dateRule != 0) {
            url = g_Hooks.BuildDateRuleUrl ? g_Hooks.BuildDateRuleUrl(n) : std::string();
            if (GetUrlProtocol(url) == -1)
                continue;
        }
        // An entry with ID 12 passes "!12" here. The size limit goes before the length limit, the
        // reverse of ScheduledEntry.
        AddDownTask(plat::Trim(url), plat::Trim("!" + std::to_string(e->id)), "", 0, 0, 0,
                    e->stopSize, e->stopLength, 0, 1, 0, 1);
        // Looked up again because the entry may have gone while the lock was free.
        CoreLockGuard guard(g_TaskLock);
        if (TLiveBroadcaseInfo* entry = g_LiveBroadcastInfo.Find(n)) {
            ++entry->RecordQuan;
            ++entry->RecordQuan2;
        }
    }
}

} // namespace

void SetSchedulerHooks(SchedulerHooks hooks) {
    g_Hooks = std::move(hooks);
}

void SchedulerTimerTimer() {
    if (g_ExitRequested == 1)
        return;
    const int64_t now = SecondOf(plat::Now());
    int64_t first = now;
    // With 100 served last and 103 now, 101 to 103 are served; with 300 now, only 241 to 300. A
    // clock set back serves just the current second.
    if (g_LastSecond && *g_LastSecond < now)
        first = std::max(*g_LastSecond + 1, now - kSchedulerCatchUpSeconds + 1);
    else if (g_LastSecond && *g_LastSecond == now)
        return;
    // Stored before the work, so a tick arriving during a hook does not serve the same seconds
    // again.
    g_LastSecond = now;
    for (int64_t second = first; second <= now; ++second) {
        const plat::TDateTime at = ValueOf(second);
        RunStartAndStop(at);
        try {
            RunRecordings(at);
        } catch (...) {
            // The entries after the failing one wait for the next tick.
            return;
        }
    }
}

void AutoCheckTimerTimer() {
    if (g_ExitRequested == 1)
        return;
    uint8_t expected = 0;
    // Only the change from 0 to 1 posts, so later ticks do nothing whatever the check's outcome.
    if (g_VersionCheckState.compare_exchange_strong(expected, 1))
        plat::PostMessage(WM_CHECK_NEW_VERSION, 0, 0);
}

// The installed hooks stay.
void ResetScheduler() {
    g_LastSecond.reset();
    g_VersionCheckState = 0;
}

} // namespace kv
