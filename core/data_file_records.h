// Record readers and writers of the task data file's six sections.
//
// A writer builds one record of the entry with the given 1-based number in a
// buffer of DATA_RECORD_MAX bytes and appends it to `out`; it returns the
// record's length, 0 when the number is 0 (live broadcasts: 1 or less), or
// -1 when the record would exceed DATA_RECORD_MAX (nothing is appended).
// A reader consumes one record's fields, after the record length, as the
// file's version prescribes, from a reader whose limit is the record's end;
// a field past that limit throws ByteReadError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_io.h"
#include "core/category_table.h"
#include "core/live_broadcast_records.h"
#include "core/proxy_records.h"
#include "core/site_tables.h"
#include "core/task_records.h"

namespace kv {

// --- tasks -------------------------------------------------------------

// Whether a task is written to the data file.
bool IsSavedTask(const DownTaskInfo& task);
// Position of each task among the written tasks (1-based, 0 = not written),
// indexed by task number - 1, over the first `count` tasks.
std::vector<int32_t> SavedTaskPositions(int32_t count);

// The received count and the percentage the writer stores for a task.
uint32_t TaskReceivedCount(const DownTaskInfo& task);
uint8_t TaskFinishPercentage(const DownTaskInfo& task);

int32_t WriteTaskRecord(ByteWriter& out, int32_t taskNo, int32_t version,
                        const std::vector<int32_t>& positions);
// The record of `task` with `parentPosition` as its parent's position, in a
// buffer of `limit` bytes (-1 when it does not fit, nothing appended).
int32_t WriteTaskRecordOf(ByteWriter& out, const DownTaskInfo& task, uint32_t parentPosition,
                          size_t limit);
// Reads one task record into a fresh record; raises the task counters.
void ReadTaskRecord(ByteReader& in, uint8_t version, DownTaskInfo& task);

// --- proxies, categories, sites ------------------------------------------

bool IsSavedProxy(const KVProxyInfo& proxy);
bool IsSavedCategory(const KVFileCategory& category);
bool IsSavedSite(const KVSiteInfo& site);
bool IsSavedSiteManagerEntry(const TSiteManagerInfo& entry);
bool IsSavedLiveBroadcast(int32_t index, const TLiveBroadcaseInfo& entry);

int32_t WriteProxyRecord(ByteWriter& out, int32_t number);
int32_t WriteCategoryRecord(ByteWriter& out, int32_t number);
int32_t WriteSiteRecord(ByteWriter& out, int32_t number);
int32_t WriteSiteManagerRecord(ByteWriter& out, int32_t number);
int32_t WriteLiveBroadcastRecord(ByteWriter& out, int32_t number);

void ReadProxyRecord(ByteReader& in, uint8_t version, KVProxyInfo& proxy);
// tableLength: the category table's length after the section (the ID given
// to categories of files older than version 7).
void ReadCategoryRecord(ByteReader& in, uint8_t version, int32_t tableLength,
                        KVFileCategory& category);
void ReadSiteRecord(ByteReader& in, uint8_t version, KVSiteInfo& site);
void ReadSiteManagerRecord(ByteReader& in, uint8_t version, TSiteManagerInfo& entry);
// Reads one live-broadcast record; raises g_LBChannelQuan for a channel and
// builds the schedule descriptions.
void ReadLiveBroadcastRecord(ByteReader& in, uint8_t version, TLiveBroadcaseInfo& entry);

// Replaces the live-broadcast table with its ten built-in entries.
void SetBuiltInLiveBroadcasts();
// Description of a schedule from its kind, date, times and weekday flags.
std::string ScheduleDescription(uint8_t kind, const std::string& date, const std::string& start,
                                const std::string& end, const uint8_t* weekDays);

// --- password fields ---------------------------------------------------

// The form stored in a password field (protected; empty stays empty).
std::string StoredPassword(const std::string& plain);
// The plain password of a stored field: a protected value is opened, a
// plain value of an earlier file is taken as it is.
std::string LoadedPassword(const std::string& stored);

} // namespace kv
