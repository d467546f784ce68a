// Look-ups over the live-broadcast table and the addition of channels found
// in a recorded channel's playlist.  Any thread: each takes g_TaskLock while
// it reads the table (and GetBroadcastRecordState for the lists it reads).
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// Highest ID among entries that are not deleted; 0 when there is none.
int32_t GetMaxBroadcastID();
// 1-based index of the first entry, not deleted, with that ID; 0 when none.
int32_t FindBroadcastByID(int32_t id);
// First entry, not deleted, whose Location equals `url` exactly; 0 when none.
int32_t FindBroadcastByUrl(const std::string& url);
// The same among the entries whose ParentID is `parentId`.
int32_t FindBroadcastUrlInGroup(const std::string& url, int32_t parentId);
// Name of the first entry with that ID, deleted ones included; empty when none.
std::string GetBroadcastNameByID(int32_t id);

// Number of the entry's schedules whose Enabled byte is not 0; 0 for an
// index outside the table.
int32_t CountEnabledSchedules(int32_t index);

// LB_STATE_RECORDING when a task with the category key "!" + id stands in
// g_LBRunningTasks, else LB_STATE_QUEUED when one stands in g_LBTaskQueue,
// else LB_STATE_IDLE.
uint8_t GetBroadcastRecordState(int32_t id);

// Adds a channel for `url` under the entry at `parentIndex` unless that
// group already holds the URL (or the URL is empty, or the index is outside
// the table).  The channel takes the parent's save folder; g_LBChannelQuan
// grows by one.  With `addTreeNode` the live-broadcast tree receives a node
// for it.  Returns the new entry's index, 0 when nothing was added.
int32_t AddChannelToBroadcast(const std::string& url, int32_t parentIndex, bool addTreeNode);

} // namespace kv
