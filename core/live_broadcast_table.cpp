/*
 * Scans the live-broadcast table from the front for IDs, URLs and names, works out from the task
 * lists whether an entry is being recorded, and appends channels. The look-ups return positions or
 * copies, not references, so a result can be used after the lock is released.
 * AddChannelToBroadcast calls two of the look-ups while it already holds g_TaskLock, so that lock
 * has to be re-entrant.
 */
#include "core/live_broadcast_table.h"

#include "core/live_broadcast_records.h"
#include "core/task_table.h"
#include "core/window_services.h"
#include "platform/text.h"

namespace kv {

namespace {

bool IsLive(const TLiveBroadcaseInfo& entry) {
    return entry.State != LB_STATE_DELETED;
}

// Whether a list of task numbers holds a task with that category key.
bool ListHoldsCategory(const NumberList& list, const std::string& key) {
    // The caller holds g_TaskLock, because the list and the tasks it names are read together.
    // Items that are not positive numbers, or that name no task, are passed over.
    for (const std::string& item : list.Items()) {
        int32_t task = 0;
        if (!plat::TryStrToInt(item, task) || task <= 0)
            continue;
        const DownTaskInfo* info = g_DownTaskInfo.Find(task);
        if (info != nullptr && info->Category == key)
            return true;
    }
    return false;
}

} // namespace

int32_t GetMaxBroadcastID() {
    CoreLockGuard lock(g_TaskLock);
    int32_t max = 0;
    const int32_t count = g_LiveBroadcastInfo.Count();
    for (int32_t i = 1; i <= count; ++i) {
        const auto& entry = g_LiveBroadcastInfo.At(i);
        if (IsLive(entry) && entry.ID > max)
            max = entry.ID;
    }
    return max;
}

int32_t FindBroadcastByID(int32_t id) {
    CoreLockGuard lock(g_TaskLock);
    const int32_t count = g_LiveBroadcastInfo.Count();
    for (int32_t i = 1; i <= count; ++i) {
        const auto& entry = g_LiveBroadcastInfo.At(i);
        if (IsLive(entry) && entry.ID == id)
            return i;
    }
    return 0;
}

int32_t FindBroadcastByUrl(const std::string& url) {
    CoreLockGuard lock(g_TaskLock);
    const int32_t count = g_LiveBroadcastInfo.Count();
    for (int32_t i = 1; i <= count; ++i) {
        const auto& entry = g_LiveBroadcastInfo.At(i);
        if (IsLive(entry) && entry.Location == url)
            return i;
    }
    return 0;
}

int32_t FindBroadcastUrlInGroup(const std::string& url, int32_t parentId) {
    CoreLockGuard lock(g_TaskLock);
    const int32_t count = g_LiveBroadcastInfo.Count();
    for (int32_t i = 1; i <= count; ++i) {
        const auto& entry = g_LiveBroadcastInfo.At(i);
        if (IsLive(entry) && entry.ParentID == parentId && entry.Location == url)
            return i;
    }
    return 0;
}

std::string GetBroadcastNameByID(int32_t id) {
    CoreLockGuard lock(g_TaskLock);
    const int32_t count = g_LiveBroadcastInfo.Count();
    for (int32_t i = 1; i <= count; ++i)
        if (g_LiveBroadcastInfo.At(i).ID == id)
            return g_LiveBroadcastInfo.At(i).Name;
    return {};
}

int32_t CountEnabledSchedules(int32_t index) {
    CoreLockGuard lock(g_TaskLock);
    const TLiveBroadcaseInfo* entry = g_LiveBroadcastInfo.Find(index);
    if (entry == nullptr)
        return 0;
    int32_t n = 0;
    for (const auto& schedule : entry->Schedules)
        if (schedule.Enabled != 0)
            ++n;
    return n;
}

uint8_t GetBroadcastRecordState(int32_t id) {
    const std::string key = "!" + std::to_string(id);
    CoreLockGuard lock(g_TaskLock);
    // Running tasks are looked at first, so an entry with tasks in both lists counts as recording.
    // For id 12 both searches use the key "!12".
    if (ListHoldsCategory(g_LBRunningTasks, key))
        return LB_STATE_RECORDING;
    if (ListHoldsCategory(g_LBTaskQueue, key))
        return LB_STATE_QUEUED;
    return LB_STATE_IDLE;
}

int32_t AddChannelToBroadcast(const std::string& url, int32_t parentIndex, bool addTreeNode) {
    int32_t parentId = 0;
    int32_t index = 0;
    {
        CoreLockGuard lock(g_TaskLock);
        const TLiveBroadcaseInfo* parent = g_LiveBroadcastInfo.Find(parentIndex);
        // This duplicate test and the append below share one hold of the lock; otherwise two
        // threads could both miss the URL and add it twice.
        if (url.empty() || parent == nullptr || FindBroadcastUrlInGroup(url, parent->ID) != 0)
            return 0;
        TLiveBroadcaseInfo channel;
        channel.Kind = LB_KIND_CHANNEL;
        channel.ParentID = parent->ID;
        // When the highest ID not deleted is 14, the channel gets 15. Reading it under the same
        // lock as the append keeps two new channels from sharing an ID.
        channel.ID = GetMaxBroadcastID() + 1;
        channel.Name = url;
        channel.Location = url;
        channel.SaveFolder = parent->SaveFolder;
        parentId = parent->ID;
        index = g_LiveBroadcastInfo.Append(std::move(channel));
    }
    if (index == 0)
        return 0;
    // The window service is called after the block above has released its lock, which is why
    // parentId was copied out of the entry.
    if (addTreeNode)
        GetWindowServices().AddBroadcastNode(parentId, index);
    ++g_LBChannelQuan;
    return index;
}

} // namespace kv
