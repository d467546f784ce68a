// The live-broadcast table: groups and channels (saved stream URLs) in a
// tree of groups, with their recording schedules and alternative URLs.
//
// Entries are addressed by 1-based index; an index never changes while the
// program runs and entries are never removed (deleting sets
// LB_STATE_DELETED).  Entries 1 to 10 are built in: created by the data-file
// reader, never saved, exported or shown when unnamed.  A recording of an
// entry is a task whose category key is "!" followed by the entry's ID.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/stable_table.h"

namespace kv {

// TLiveBroadcaseInfo.Kind
constexpr uint8_t LB_KIND_GROUP = 0;
constexpr uint8_t LB_KIND_CHANNEL = 1;

// TLiveBroadcaseInfo.State
constexpr uint8_t LB_STATE_IDLE = 0;
constexpr uint8_t LB_STATE_RECORDING = 1;
constexpr uint8_t LB_STATE_DELETED = 3;
constexpr uint8_t LB_STATE_QUEUED = 5;

// TLBScheduleInfo.State
constexpr uint8_t LB_SCHEDULE_ACTIVE = 1;
constexpr uint8_t LB_SCHEDULE_DELETED = 3;

// Schedule kinds (TLiveBroadcaseInfo.ScheduleKind, TLBScheduleInfo.Kind).
constexpr uint8_t SCHEDULE_KIND_NONE = 0;
constexpr uint8_t SCHEDULE_KIND_ONCE = 1;
constexpr uint8_t SCHEDULE_KIND_WEEKLY = 2;

// IDs of the built-in groups.
constexpr int32_t LB_ID_LIVE_BROADCAST = 1;
constexpr int32_t LB_ID_FAVORITES = 2;
constexpr int32_t LB_ID_LAST_BUILT_IN = 10;

// One recording schedule of an entry.
struct TLBScheduleInfo {
    int32_t BroadcastID = 0; // ID of the entry that owns the schedule
    std::string Name;
    uint8_t Enabled = 0; // counted by CountEnabledSchedules
    uint8_t Kind = SCHEDULE_KIND_NONE;
    std::string StartTime; // "hhmmss"
    std::string EndTime;   // "hhmmss"
    std::string Date;      // "yyyymmdd" of a once-only schedule
    uint8_t EnableScheStop = 0;
    uint8_t StopAfterSize = 0;
    int32_t StopRecordSize = 0; // KB
    uint8_t StopAfterLength = 0;
    int32_t StopRecordLength = 0;      // seconds
    uint8_t State = 0;                 // LB_SCHEDULE_DELETED: kept in memory, not saved
    std::array<uint8_t, 7> WeekDays{}; // Monday .. Sunday
    std::string Text;                  // description shown in the schedule list
};

// One alternative URL of a channel.
struct TLiveLocatonMultiURLs {
    int32_t Tag = 0;
    int32_t UrlID = 0;       // number of the URL within the channel
    int32_t ParentUrlID = 0; // UrlID this one is listed under; 0 = top level
    std::string Url;
    uint8_t HasChildren = 0; // 1 when other URLs name this one as parent
    uint8_t Record = 0;      // 1 = recordings of this URL allowed
};

// One group or channel.
struct TLiveBroadcaseInfo {
    uint8_t Kind = LB_KIND_GROUP;
    int32_t ParentID = 0; // ID of the parent group; 0 for the built-in roots
    int32_t ID = 0;
    std::string Name;     // an entry with an empty name is never shown
    std::string Location; // stream URL of a channel
    std::string Memo;
    std::string BitRate;   // filled by the pack import only; not saved
    int32_t Country = 0;   // not saved
    uint8_t MediaType = 0; // not saved
    uint8_t Favorite = 0;  // also listed under Favorite Broadcasts
    // The entry's own schedule.
    std::string StartTime;    // "hh:mm:ss"
    std::string EndTime;      // "hh:mm:ss"
    std::string ScheduleDate; // "yyyy-mm-dd"
    uint8_t ScheduleKind = SCHEDULE_KIND_NONE;
    std::array<uint8_t, 7> WeekDays{}; // Monday .. Sunday
    std::string ScheduleText;          // description; not saved
    std::vector<TLBScheduleInfo> Schedules;
    int32_t ScheduleQuan = 0; // = Schedules.size(), deleted ones included
    uint8_t EnableScheStart = 0;
    uint8_t EnableScheStop = 0;
    uint8_t StopAfterLength = 0;
    int32_t StopRecordLength = 0; // seconds
    uint8_t StopAfterSize = 0;
    int32_t StopRecordSize = 0; // bytes
    uint8_t OverwriteRule = 0;
    std::string LocalFileName; // file name of the overwrite rule
    uint8_t NewFileRule = 0;
    uint8_t State = LB_STATE_IDLE;
    uint8_t ShowInCategory = 0;
    int32_t RecordQuan = 0;
    std::string SaveFolder;
    std::string SaveLocalFile; // empty: taken from the URL
    int32_t RecordQuan2 = 0;
    std::string Spare1;
    std::string Spare2;
    std::string Spare3;
    std::string Spare4;
    int32_t MultiUrlQuan = 0; // = MultiUrls.size()
    std::vector<TLiveLocatonMultiURLs> MultiUrls;
    uint8_t MmsHttpStream = 0;
    uint8_t MmsRTSPStream = 0;
    uint8_t AutoChangeURL = 0;
    std::string UrlRulePrefix;
    std::string UrlRuleSuffix;
    uint8_t UrlRuleDate = 0;       // date format 1..12
    int32_t UrlRuleDateOffset = 0; // days added to today
    int32_t RecordedTime = 0;      // ms toward the time rule; not saved
    int32_t RecordedBytes = 0;     // bytes toward the size rule; not saved
    uint8_t Playing = 0;           // not saved
    uint8_t Exported = 0;          // not saved
    int32_t ExportNumber = 0;      // not saved
};

// The table and its length (g_LiveBroadcastQuan always equals its Count()).
// Connection threads (recordings and their closings) and the windows both
// use it: fields are read and written under g_TaskLock, and a thread that
// needs several of an entry's fields copies them under it.
extern std::atomic<int32_t> g_LiveBroadcastQuan;
extern StableTable<TLiveBroadcaseInfo> g_LiveBroadcastInfo;

// Number of channels (entries of kind LB_KIND_CHANNEL) loaded or added.
extern std::atomic<int32_t> g_LBChannelQuan;

// Empties the table and sets g_LBChannelQuan to 0 (tests, start-up).
void ResetLiveBroadcastTable();

} // namespace kv
