/*
 * Defines the live-broadcast table and its counters; g_LiveBroadcastQuan is handed to the table
 * itself.
 */
#include "core/live_broadcast_records.h"

namespace kv {

std::atomic<int32_t> g_LiveBroadcastQuan{0};
StableTable<TLiveBroadcaseInfo> g_LiveBroadcastInfo(&g_LiveBroadcastQuan);
std::atomic<int32_t> g_LBChannelQuan{0};

void ResetLiveBroadcastTable() {
    g_LiveBroadcastInfo.Clear();
    g_LBChannelQuan = 0;
}

} // namespace kv
