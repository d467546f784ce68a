#include "engine/connection_watchdog.h"

#include <optional>
#include <string>
#include <vector>

#include "core/connection_log.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/settings.h"
#include "core/task_run_lock.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "engine/vusk_thread.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/text.h"

namespace kv {

namespace {

constexpr int32_t kMsPerDayInt = 86400000;

// RAII mark of a running pass.
class BusyMark {
public:
    BusyMark() { g_WatchdogBusy = 1; }
    ~BusyMark() { g_WatchdogBusy = 0; }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;
};

// "hh:mm:ss" as milliseconds of the day; nothing for any other text.
std::optional<int32_t> TimeOfDayMs(const std::string& text) {
    const std::string t = plat::Trim(text);
    if (t.size() != 8 || t[2] != ':' || t[5] != ':')
        return std::nullopt;
    int32_t h = 0, m = 0, s = 0;
    if (!plat::TryStrToInt(t.substr(0, 2), h) || !plat::TryStrToInt(t.substr(3, 2), m) ||
        !plat::TryStrToInt(t.substr(6, 2), s) || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 ||
        s > 59)
        return std::nullopt;
    return ((h * 60 + m) * 60 + s) * 1000;
}

int32_t NowOfDayMs() {
    const plat::DateTimeParts p = plat::DecodeDateTime(plat::Now());
    return ((p.hour * 60 + p.minute) * 60 + p.second) * 1000 + p.millisecond;
}

// Whether a recording scheduled from `start` to `end` (times of day) has
// reached its end at `now`.  An end before the start lies on the next day:
// from the start until midnight the end has not come.
bool ScheduleEndReached(int32_t now, std::optional<int32_t> start, int32_t end) {
    if (start && end < *start)
        return now + 1 >= end && now < *start;
    return now + 1 >= end;
}

struct KeyNumbers {
    int32_t task = 0;
    int32_t conn = 0;
};

// Task and connection of a key: the last 5 digits are the slot, the 3
// before them the connection, the rest the task.
std::optional<KeyNumbers> ReadKey(const std::string& key) {
    if (key.size() < 9)
        return std::nullopt;
    KeyNumbers n;
    if (!plat::TryStrToInt(key.substr(0, key.size() - 8), n.task) ||
        !plat::TryStrToInt(key.substr(key.size() - 8, 3), n.conn))
        return std::nullopt;
    return n;
}

bool IdleFor(const SaveZibDownLog& conn, int32_t seconds) {
    const double now = plat::GetTickCount();
    return now >= GetLastTick(conn) + static_cast<double>(seconds) * 1000.0;
}

void LogTimeout(const KeyNumbers& k) {
    AddConnectionLog(k.task, k.conn, LOG_LEVEL_ERROR, Text(TextId::g_String1_82));
}

// The broadcast entry's schedule, copied under the table's lock.
struct BroadcastSchedule {
    uint8_t kind = SCHEDULE_KIND_NONE;
    std::string start, end;
};

std::optional<BroadcastSchedule> ScheduleOfBroadcast(const std::string& category) {
    int32_t id = 0;
    if (!plat::TryStrToInt(category.substr(1), id))
        return std::nullopt;
    const int32_t index = FindBroadcastByID(id);
    CoreLockGuard guard(g_TaskLock);
    const TLiveBroadcaseInfo* entry = g_LiveBroadcastInfo.Find(index);
    if (entry == nullptr)
        return std::nullopt;
    return BroadcastSchedule{entry->ScheduleKind, entry->StartTime, entry->EndTime};
}

// Stops a scheduled recording whose end time has come; true when it did.
bool StopAtScheduleEnd(const KeyNumbers& k, DownTaskInfo& task, SaveZibDownLog& conn,
                       TVuskThread& thread) {
    std::string category;
    uint8_t liveStream = 0, scheduleStop = 0;
    {
        CoreLockGuard guard(g_TaskLock);
        category = task.Category;
        scheduleStop = task.ScheduleStop;
    }
    // The recording's threads mark a broadcast under the run's lock.
    UnderTaskRunLock(task, [&] { liveStream = task.LiveStream; });
    if (category.empty() || category[0] != '!' || liveStream != 1 || scheduleStop == 0)
        return false;
    const std::optional<BroadcastSchedule> schedule = ScheduleOfBroadcast(category);
    if (!schedule || schedule->kind == SCHEDULE_KIND_NONE)
        return false;
    const std::optional<int32_t> end = TimeOfDayMs(schedule->end);
    if (!end || !ScheduleEndReached(NowOfDayMs(), TimeOfDayMs(schedule->start), *end))
        return false;
    AddConnectionLog(k.task, k.conn, LOG_LEVEL_INFO, "Stop recording on scheduler end time.");
    SetConnState(conn, CONN_STATE_DONE);
    {
        CoreLockGuard guard(g_TaskLock);
        if (task.ContinueState == 1)
            task.ContinueState = 2;
    }
    thread.WakeComponent(ThreadComponent::Stream);
    return true;
}

// A stream in its data stage that stalled: finished (its block is marked
// complete) or timed out.  True when finished.
bool FinishStalledStream(DownTaskInfo& task, SaveZibDownLog& conn, StreamBlockUnits units) {
    return UnderTaskRunLock(task, [&] {
        const int32_t index = conn.RangeIndex;
        if (index < 1 || index > static_cast<int32_t>(task.ZibDownRanges.size()))
            return false;
        ZibDownRange& block = task.ZibDownRanges[static_cast<size_t>(index - 1)];
        if (!StreamBlockFinished(task, block, units))
            return false;
        if (units == StreamBlockUnits::Milliseconds)
            block.State = RANGE_STATE_FINISHED;
        else
            block.SessionPackets = static_cast<int32_t>(block.End - block.Start + 1);
        return true;
    });
}

void CheckStream(const KeyNumbers& k, DownTaskInfo& task, SaveZibDownLog& conn, TVuskThread& thread,
                 StreamBlockUnits units) {
    const bool mms = units == StreamBlockUnits::Packets;
    const bool data = thread.Stage() == STAGE_DATA;
    if (!IdleFor(conn, data ? GetDataTimeOut.load() : ConnectTimeout.load()))
        return;
    if (data && FinishStalledStream(task, conn, units)) {
        SetConnState(conn, CONN_STATE_DONE);
    } else {
        LogTimeout(k);
        SetConnState(conn, CONN_STATE_NET_ERROR);
        // A fresh activity time keeps the next pass from flagging it again
        // before its thread has taken the retry.
        if (mms)
            SetLastTick(conn, plat::GetTickCount());
    }
    thread.WakeComponent(ThreadComponent::Stream);
}

void CheckConnection(const KeyNumbers& k) {
    DownTaskInfo* task = g_DownTaskInfo.Find(k.task);
    if (task == nullptr || k.conn < 1 || k.conn > static_cast<int32_t>(task->ZibDownLogs.size()))
        return;
    SaveZibDownLog& conn = task->ZibDownLogs[static_cast<size_t>(k.conn - 1)];
    const int32_t slot = std::atomic_ref<const int32_t>(conn.t_RunThrdID).load();
    std::shared_ptr<TVuskThread> thread = ThreadOfSlot(slot);
    if (slot == 0 || !thread || !thread->IsRunning() || thread->FileAllocating == 1)
        return;
    const int32_t state = GetConnState(conn);
    if (state != CONN_STATE_RUNNING && state != CONN_STATE_STARTING &&
        state != CONN_STATE_NET_ERROR)
        return;

    std::string url;
    int32_t kind = URL_PROTO_HTTP;
    uint8_t mmsHttp = 0;
    {
        CoreLockGuard guard(g_TaskLock);
        url = plat::Trim(plat::Trim(task->RedirectUrl).empty() ? task->Url : task->RedirectUrl);
        kind = task->RedirectProtocol != -1 ? task->RedirectProtocol : task->ProtocolType;
        mmsHttp = task->MmsHttpStream;
    }

    if (StopAtScheduleEnd(k, *task, conn, *thread))
        return;

    switch (kind) {
    case URL_PROTO_RTSP:
    case URL_PROTO_PNM:
        CheckStream(k, *task, conn, *thread, StreamBlockUnits::Milliseconds);
        return;
    case URL_PROTO_MMST:
    case URL_PROTO_MMSU:
    case URL_PROTO_MMS:
        CheckStream(k, *task, conn, *thread, StreamBlockUnits::Packets);
        return;
    default:
        break;
    }
    if (!IdleFor(conn, GetDataTimeOut))
        return;
    if (plat::StartsText("HTTP://", url)) {
        LogTimeout(k);
        // A stalled MMS-over-HTTP stream is retried, never taken as
        // complete: only the stream's own end completes it.
        SetConnState(conn, CONN_STATE_NET_ERROR);
        if (mmsHttp == 1) {
            if (thread->WaitingRetry == 1)
                thread->RetryEvent.Set();
            else
                thread->WakeComponent(ThreadComponent::Stream);
        } else {
            thread->WakeComponent(ThreadComponent::Http);
        }
        return;
    }
    if (kind == URL_PROTO_HTTP || kind == URL_PROTO_FTP) {
        LogTimeout(k);
        SetConnState(conn, CONN_STATE_NET_ERROR);
        thread->WakeComponent(ThreadComponent::Ftp);
    }
}

} // namespace

bool StreamBlockFinished(const DownTaskInfo& task, const ZibDownRange& block,
                         StreamBlockUnits units) {
    const double end = block.End;
    const double streamEnd = units == StreamBlockUnits::Milliseconds
                                 ? static_cast<double>(task.Size) - 1
                                 : static_cast<double>(task.Stream().MmsPacketCount) - 1;
    const double share = end == streamEnd ? StreamMediaFinishRate / 100.0 : 1.0;
    if (units == StreamBlockUnits::Packets)
        return block.SessionPackets >= share * (end - block.Start + 1);
    return block.DoneAmount >= share * end || block.Start >= share * end ||
           end - block.DoneAmount <= 4000;
}

void CheckTimeoutThreadIDTimer() {
    if (g_ExitRequested == 1)
        return;
    BusyMark busy;
    // Every key is checked in every pass, however many connections run.
    std::vector<std::string> keys;
    {
        CoreLockGuard guard(g_TaskLock);
        keys = g_ConnectionKeys.Items();
    }
    for (const std::string& key : keys) {
        try {
            if (const std::optional<KeyNumbers> k = ReadKey(key); k && k->task >= 1 && k->conn >= 1)
                CheckConnection(*k);
        } catch (...) {
            // A key whose task or thread went during the check is passed over.
        }
    }
}

} // namespace kv
