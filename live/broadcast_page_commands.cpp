/*
 * Carries out user commands on channels, groups and their recordings: starting, queuing, deleting,
 * moving, clearing and resuming. A recording belongs to a channel through its Category, a key made
 * from the channel's ID, and the functions find recordings by comparing that key. A task's status,
 * the recordings' queue and the shared counters have to change together under g_TaskLock; helpers
 * ending in Locked expect the caller to hold it. Tasks are created and totals recounted after
 * these functions have released it. Running recordings to be stopped are handed back to the caller
 * as task numbers.
 */
#include "live/broadcast_page_commands.h"

#include <algorithm>

#include "core/core_lock.h"
#include "core/data_file_records.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/run_error_count.h"
#include "core/task_creation.h"
#include "core/task_delete.h"
#include "core/task_records.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "live/live_date_rules.h"
#include "platform/text.h"

namespace kv {

namespace {

// Channel 37 has the key "!37". Keys are compared whole, so "!3" does not match it.
std::string KeyOf(int32_t id) {
    return "!" + std::to_string(id);
}

// The test and the decrement are two separate steps, so the callers here hold g_TaskLock across
// them.
void LowerNotBelowZero(std::atomic<int32_t>& counter) {
    if (counter > 0)
        --counter;
}

// Under g_TaskLock: a recording marked deleted; a queued one leaves the
// recordings' queue and a failed one the error count.
void MarkRecordingDeletedLocked(DownTaskInfo& t, int32_t task) {
    // Both counters are settled from the old status, so the new one is set last. The queued count
    // drops only when the task really was in the queue.
    if (t.TaskStatus == TASK_STATUS_QUEUED || t.TaskStatus == TASK_STATUS_QUEUED_NEW) {
        if (g_LBTaskQueue.Remove(task))
            LowerNotBelowZero(g_LBQueuedQuan);
    }
    if (CountedAsError(t))
        LowerNotBelowZero(g_LBErrorQuan);
    t.TaskStatus = TASK_STATUS_DELETED;
}

// A recording already deleted is refused as well, which keeps the counters from being lowered
// twice for it.
bool DeletableRecordingStatus(int32_t status) {
    return status == TASK_STATUS_STOPPED || status == TASK_STATUS_FINISHED ||
           status == TASK_STATUS_ERROR;
}

// Under g_TaskLock: the stopped, finished and failed recordings of a
// deleted channel.
void DeleteChannelRecordingsLocked(int32_t id) {
    const std::string key = KeyOf(id);
    const int32_t count = g_DownTaskInfo.Count();
    for (int32_t i = 1; i <= count; ++i) {
        DownTaskInfo& t = g_DownTaskInfo.At(i);
        if (t.Category == key && DeletableRecordingStatus(t.TaskStatus))
            MarkRecordingDeletedLocked(t, i);
    }
}

// Under g_TaskLock: a channel deleted with its recordings.
void DeleteChannelLocked(TLiveBroadcaseInfo& e) {
    // Only the state changes and the entry keeps its place in the table, so the indexes held by
    // tree nodes stay valid. Callers rule out an entry already deleted, because the channel count
    // would drop twice.
    e.State = LB_STATE_DELETED;
    DeleteChannelRecordingsLocked(e.ID);
    LowerNotBelowZero(g_LBChannelQuan);
}

// Under g_TaskLock: a group's node and everything below it (copies
// excepted) deleted.
void DeleteGroupLocked(const BroadcastNode& node) {
    // An entry already deleted ends the descent. Channels further down are deleted without a look
    // at their state, so DeleteSelectedBroadcasts first asks GroupHasActiveRecording.
    TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(node.Index);
    if (e == nullptr || e->State == LB_STATE_DELETED)
        return;
    if (e->Kind == LB_KIND_CHANNEL) {
        DeleteChannelLocked(*e);
        return;
    }
    e->State = LB_STATE_DELETED;
    for (const auto& child : node.Children)
        if (!child->Copy)
            DeleteGroupLocked(*child);
}

bool StartsWithRecordingScheme(const std::string& location, bool withFtp) {
    const std::string upper = plat::UpperCase(plat::Trim(location));
    for (const char* prefix : {"HTTP://", "MMS://", "MMST://", "MMSU://", "RTSP://", "PNM://"})
        if (upper.rfind(prefix, 0) == 0)
            return true;
    return withFtp && upper.rfind("FTP://", 0) == 0;
}

// Climbs from `of` to its root. With nullptr for `of`, which stands for the top level, the answer
// is false.
bool IsAncestorOrSelf(const BroadcastNode* node, const BroadcastNode* of) {
    for (const BroadcastNode* n = of; n != nullptr; n = n->Parent)
        if (n == node)
            return true;
    return false;
}

// The sibling after `node`, nullptr for the last one.
const BroadcastNode* NextSibling(const BroadcastTree& tree, const BroadcastNode* node) {
    const auto& siblings = node->Parent != nullptr ? node->Parent->Children : tree.Roots();
    for (size_t i = 0; i + 1 < siblings.size(); ++i)
        if (siblings[i].get() == node)
            return siblings[i + 1].get();
    return nullptr;
}

// Under g_TaskLock: the running recordings (task numbers, g_LBRunningTasks
// order) filed under one of `keys`.
std::vector<int32_t> RunningRecordingsUnderLocked(const std::vector<std::string>& keys) {
    std::vector<int32_t> tasks;
    // The list counts from 0 and holds task numbers as text. Text that is no number becomes 0, and
    // a number without a task is passed over.
    for (int32_t i = 0; i < g_LBRunningTasks.Count(); ++i) {
        const int32_t task = plat::StrToIntDef(g_LBRunningTasks[i], 0);
        const DownTaskInfo* t = g_DownTaskInfo.Find(task);
        if (t != nullptr && std::find(keys.begin(), keys.end(), t->Category) != keys.end())
            tasks.push_back(task);
    }
    return tasks;
}

struct PlannedStart {
    int32_t Index = 0;
    std::string Url;
};

} // namespace

// Works in two rounds: first the URLs are worked out, then the recordings are started. A date rule
// that gives no usable URL ends the call in the first round, when nothing has been started yet.
StartRecordingsResult StartBroadcastRecordings(const std::vector<int32_t>& indexes, bool onlyIdle) {
    StartRecordingsResult result;
    std::vector<PlannedStart> plan;
    for (int32_t index : indexes) {
        bool autoUrl = false;
        std::string location;
        {
            CoreLockGuard lock(g_TaskLock);
            const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(index);
            if (e == nullptr || e->Kind != LB_KIND_CHANNEL || e->State == LB_STATE_DELETED)
                continue;
            // With onlyIdle a queued channel is left out too; without it, this test leaves out
            // just the channels recording now.
            if (onlyIdle ? e->State != LB_STATE_IDLE : e->State == LB_STATE_RECORDING)
                continue;
            location = plat::Trim(e->Location);
            autoUrl = e->AutoChangeURL != 0;
        }
        if (GetUrlProtocol(location) == -1)
            continue;
        std::string url = location;
        if (autoUrl) {
            BuildDateRuleUrl(index, url);
            if (GetUrlProtocol(url) == -1) {
                result.DateRuleRefused = true;
                return result;
            }
        }
        plan.push_back({index, plat::Trim(url)});
    }
    for (const PlannedStart& p : plan) {
        int32_t id = 0;
        int32_t size = 0;
        int32_t length = 0;
        {
            CoreLockGuard lock(g_TaskLock);
            TLiveBroadcaseInfo& e = g_LiveBroadcastInfo.At(p.Index);
            e.RecordedTime = 0;
            e.RecordedBytes = 0;
            id = e.ID;
            size = e.StopRecordSize;
            length = e.StopRecordLength;
        }
        if (!AddDownTask(p.Url, KeyOf(id), "", 0, 0, 0, size, length, 0, 0, 0, 0))
            continue;
        CoreLockGuard lock(g_TaskLock);
        // Looked up again, because the lock was released while AddDownTask ran. The counts rise
        // only for a task that was added.
        TLiveBroadcaseInfo& e = g_LiveBroadcastInfo.At(p.Index);
        ++e.RecordQuan;
        ++e.RecordQuan2;
        ++result.Started;
    }
    return result;
}

std::vector<int32_t> RunningRecordingsOf(const std::vector<int32_t>& indexes) {
    std::vector<std::string> keys;
    CoreLockGuard lock(g_TaskLock);
    for (int32_t index : indexes) {
        const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(index);
        // FTP locations are left out here, whereas ToggleCategoryRecording accepts them for a
        // start.
        if (e != nullptr && e->Kind == LB_KIND_CHANNEL && e->State == LB_STATE_RECORDING &&
            StartsWithRecordingScheme(e->Location, false))
            keys.push_back(KeyOf(e->ID));
    }
    return RunningRecordingsUnderLocked(keys);
}

int32_t FirstRunningRecordingOf(int32_t index) {
    CoreLockGuard lock(g_TaskLock);
    const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(index);
    if (e == nullptr)
        return 0;
    const std::vector<int32_t> tasks = RunningRecordingsUnderLocked({KeyOf(e->ID)});
    return tasks.empty() ? 0 : tasks.front();
}

// The channel's state decides: idle starts a recording, recording returns the tasks for the caller
// to stop, and queued takes a task out of the queue. For a group, an unknown index or a deleted
// channel, the result is returned as constructed.
CategoryToggleResult ToggleCategoryRecording(int32_t index, const std::string& key) {
    CategoryToggleResult result;
    uint8_t state = LB_STATE_DELETED;
    std::string location;
    bool autoUrl = false;
    int32_t size = 0;
    int32_t length = 0;
    {
        CoreLockGuard lock(g_TaskLock);
        const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(index);
        if (e == nullptr || e->Kind != LB_KIND_CHANNEL)
            return result;
        state = e->State;
        location = plat::Trim(e->Location);
        autoUrl = e->AutoChangeURL != 0;
        size = e->StopRecordSize;
        length = e->StopRecordLength;
    }
    if (state == LB_STATE_IDLE) {
        if (!StartsWithRecordingScheme(location, true)) {
            result.Result = CategoryToggle::BadLocation;
            return result;
        }
        std::string url = location;
        if (autoUrl) {
            BuildDateRuleUrl(index, url);
            if (!StartsWithRecordingScheme(url, true)) {
                result.Result = CategoryToggle::BadDateRule;
                return result;
            }
        }
        // The new task is filed under the `key` passed in, while the stop and dequeue branches
        // search by the entry's own ID. `key` therefore has to be "!" and that ID, or the
        // recording is not found later.
        if (AddDownTask(plat::Trim(url), plat::Trim(key), "", 0, 0, 0, size, length, 0, 0, 0, 0)) {
            CoreLockGuard lock(g_TaskLock);
            TLiveBroadcaseInfo& e = g_LiveBroadcastInfo.At(index);
            ++e.RecordQuan;
            ++e.RecordQuan2;
            result.Result = CategoryToggle::Started;
        }
        return result;
    }
    if (state == LB_STATE_RECORDING) {
        CoreLockGuard lock(g_TaskLock);
        result.ToStop = RunningRecordingsUnderLocked({KeyOf(g_LiveBroadcastInfo.At(index).ID)});
        result.Result = CategoryToggle::Stop;
        return result;
    }
    if (state == LB_STATE_QUEUED) {
        CoreLockGuard lock(g_TaskLock);
        TLiveBroadcaseInfo& e = g_LiveBroadcastInfo.At(index);
        const std::string own = KeyOf(e.ID);
        for (int32_t i = 0; i < g_LBTaskQueue.Count(); ++i) {
            const int32_t task = plat::StrToIntDef(g_LBTaskQueue[i], 0);
            DownTaskInfo* t = g_DownTaskInfo.Find(task);
            if (t == nullptr || t->Category != own)
                continue;
            // Delete shifts the positions behind i, so the loop ends with the first match. The
            // task becomes stopped, not deleted, and keeps its place in the task table.
            g_LBTaskQueue.Delete(i);
            t->TaskStatus = TASK_STATUS_STOPPED;
            LowerNotBelowZero(g_LBQueuedQuan);
            break;
        }
        e.State = LB_STATE_IDLE;
        result.Result = CategoryToggle::Dequeued;
    }
    return result;
}

// Answers for a selection of exactly one node. With several, DeleteSelectedBroadcasts itself
// passes over the Live Broadcast and favourites groups.
bool DeleteRefusedForBuiltInGroup(const std::vector<const BroadcastNode*>& selected) {
    if (selected.size() != 1 || selected.front() == nullptr)
        return false;
    CoreLockGuard lock(g_TaskLock);
    const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(selected.front()->Index);
    return e != nullptr && e->ID < LB_ID_LAST_BUILT_IN;
}

void DeleteSelectedBroadcasts(const std::vector<const BroadcastNode*>& selected) {
    {
        CoreLockGuard lock(g_TaskLock);
        for (const BroadcastNode* node : selected) {
            if (node == nullptr)
                continue;
            TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(node->Index);
            // Also catches a channel selected together with its group: when the group came first,
            // the channel is already deleted by now.
            if (e == nullptr || e->State == LB_STATE_DELETED)
                continue;
            const bool builtIn = e->ID == LB_ID_LIVE_BROADCAST || e->ID == LB_ID_FAVORITES;
            if (builtIn || node->Copy) {
                // Deleting a copy only takes the channel out of the favourites; the channel itself
                // stays.
                if (node->Copy && !builtIn)
                    e->Favorite = 0;
                continue;
            }
            if (e->Kind == LB_KIND_CHANNEL) {
                // A queued or recording channel is left alone, as is a group with an active
                // recording.
                if (e->State == LB_STATE_IDLE)
                    DeleteChannelLocked(*e);
            } else if (!GroupHasActiveRecording(*node)) {
                DeleteGroupLocked(*node);
            }
        }
    }
    RecountTotalTasks();
}

int32_t AddToFavoriteBroadcasts(BroadcastTree& tree,
                                const std::vector<const BroadcastNode*>& selected) {
    if (tree.Roots().empty())
        return 0;
    BroadcastNode* favourites = tree.Roots().front().get();
    int32_t added = 0;
    {
        CoreLockGuard lock(g_TaskLock);
        for (const BroadcastNode* node : selected) {
            if (node == nullptr || node->Copy)
                continue;
            TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(node->Index);
            if (e == nullptr || e->Kind != LB_KIND_CHANNEL || e->Favorite != 0)
                continue;
            // Flag and copy are set together under the lock. A channel listed twice in `selected`
            // is added once, as the second pass finds Favorite already 1.
            e->Favorite = 1;
            tree.AddNode(favourites, node->Index, true);
            ++added;
        }
    }
    if (added > 0)
        favourites->Expanded = true;
    return added;
}

bool AcceptsBroadcastDrop(const BroadcastNode* target) {
    return target != nullptr && !target->Copy && target->Index > 0;
}

bool DropBroadcastNodes(BroadcastTree& tree, const std::vector<const BroadcastNode*>& dragged,
                        const BroadcastNode* target, BroadcastDropMode mode) {
    if (!AcceptsBroadcastDrop(target))
        return false;
    auto* group = const_cast<BroadcastNode*>(target);
    // OnNode moves into the target, while Before and After move beside it and so take the target's
    // own parent. For a root that is nullptr, and the parent ID stays 0.
    BroadcastNode* parent = mode == BroadcastDropMode::OnNode ? group : group->Parent;
    int32_t targetId = 0;
    int32_t parentId = 0;
    {
        CoreLockGuard lock(g_TaskLock);
        const TLiveBroadcaseInfo* t = g_LiveBroadcastInfo.Find(target->Index);
        if (t == nullptr || t->Kind != LB_KIND_GROUP)
            return false;
        targetId = t->ID;
        if (parent != nullptr) {
            const TLiveBroadcaseInfo* p = g_LiveBroadcastInfo.Find(parent->Index);
            if (p == nullptr)
                return false;
            parentId = p->ID;
        }
    }
    // A drop on or beside the favourites group adds copies and moves nothing.
    if (targetId == LB_ID_FAVORITES) {
        const int32_t added = AddToFavoriteBroadcasts(tree, dragged);
        group->Expanded = true;
        return added > 0;
    }
    // The next sibling of the position: the nodes go in front of it, in
    // their tree order.
    const BroadcastNode* before = nullptr;
    // Keeping the same sibling for each insertion preserves the dragged order: A and B dropped
    // before X give A, B, X.
    if (mode == BroadcastDropMode::Before)
        before = group;
    else if (mode == BroadcastDropMode::After)
        before = NextSibling(tree, group);
    bool changed = false;
    CoreLockGuard lock(g_TaskLock);
    for (const BroadcastNode* node : dragged) {
        // A node that is the new parent, or stands above it, is skipped; moving it would put it
        // below itself and make a ring.
        if (node == nullptr || node->Copy || node == group || IsAncestorOrSelf(node, parent))
            continue;
        TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(node->Index);
        if (e == nullptr || e->ID == targetId)
            continue;
        // With siblings T, A, B and a drop of A and B after T, `before` starts as A, becomes B and
        // then nullptr. Nothing moves and the result is false.
        if (before == node) {
            // Already at the position: the next ones go after it.
            before = NextSibling(tree, node);
            continue;
        }
        // Table and tree must change together: the pack export takes the parent number through
        // ParentID but the order from the tree.
        e->ParentID = parentId;
        tree.MoveNode(const_cast<BroadcastNode*>(node), parent, before);
        changed = true;
    }
    if (changed && parent != nullptr)
        parent->Expanded = true;
    return changed;
}

int32_t RecordingsRunningForClear() {
    return g_LBRunningQuan.load();
}

void ClearAllBroadcasts(const std::function<void(int32_t percent)>& progress) {
    const int32_t length = g_LiveBroadcastInfo.Count();
    for (int32_t index = LB_ID_LAST_BUILT_IN + 1; index <= length; ++index) {
        // Called before the lock is taken. With 11 entries, index 6 gives 5 * 100 / 10 = 50 and
        // index 11 gives 100. 100LL keeps the product in 64 bits, and the length test avoids a
        // division by zero.
        if (progress && length > 1)
            progress(static_cast<int32_t>((index - 1) * 100LL / (length - 1)));
        CoreLockGuard lock(g_TaskLock);
        // The keys come from IDs in the table, so the recordings have to be marked before the
        // table is reset below.
        const std::string key = KeyOf(g_LiveBroadcastInfo.At(index).ID);
        const int32_t count = g_DownTaskInfo.Count();
        for (int32_t i = 1; i <= count; ++i) {
            DownTaskInfo& t = g_DownTaskInfo.At(i);
            // Any state but deleted counts, so queued recordings leave the queue and running ones
            // are marked too; RecordingsRunningForClear tells the caller beforehand how many are
            // running.
            if (t.TaskStatus != TASK_STATUS_DELETED && t.Category == key)
                MarkRecordingDeletedLocked(t, i);
        }
    }
    {
        CoreLockGuard lock(g_TaskLock);
        // Both calls share one hold of the lock, so another thread that takes it does not meet a
        // table without the built-in groups.
        ResetLiveBroadcastTable();
        SetBuiltInLiveBroadcasts();
    }
    RecountTotalTasks();
}

bool ResumeRecording(int32_t task) {
    CoreLockGuard lock(g_TaskLock);
    DownTaskInfo* t = g_DownTaskInfo.Find(task);
    // A recording stopped at 40 percent with CanResume 1 is queued again; one at 100 percent is
    // refused whatever its status.
    if (t == nullptr || !IsRecordingCategory(t->Category) || t->CanResume != 1 ||
        t->FinishRate >= 100 ||
        (t->TaskStatus != TASK_STATUS_STOPPED && t->TaskStatus != TASK_STATUS_ERROR))
        return false;
    // Asked while the task still has its old status, because a queued recording no longer belongs
    // in the error count.
    if (CountedAsError(*t))
        LowerNotBelowZero(g_LBErrorQuan);
    // Status, counter and queue change in one hold of the lock, which keeps the counter in step
    // with the queue when the task is later taken out.
    t->TaskStatus = TASK_STATUS_QUEUED;
    ++g_LBQueuedQuan;
    g_LBTaskQueue.Add(task);
    return true;
}

// The entry's counts drop by one for each task deleted, but a task's Category is not compared with
// the entry, so the caller must pass that entry's own tasks. With an unknown entry nothing is
// deleted.
std::vector<int32_t> DeleteRecordings(int32_t broadcastIndex, const std::vector<int32_t>& tasks) {
    std::vector<int32_t> deleted;
    {
        CoreLockGuard lock(g_TaskLock);
        TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(broadcastIndex);
        if (e == nullptr)
            return deleted;
        for (int32_t task : tasks) {
            DownTaskInfo* t = g_DownTaskInfo.Find(task);
            // A task listed twice is deleted and counted once, as its status no longer passes the
            // second time.
            if (t == nullptr || !DeletableRecordingStatus(t->TaskStatus))
                continue;
            MarkRecordingDeletedLocked(*t, task);
            e->RecordQuan = std::max(0, e->RecordQuan - 1);
            e->RecordQuan2 = std::max(0, e->RecordQuan2 - 1);
            deleted.push_back(task);
        }
    }
    RecountTotalTasks();
    return deleted;
}

// Gives a single argument, the trimmed URL, or nullopt when GetUrlProtocol returns -1 for it.
std::optional<std::vector<std::string>> PlayerArguments(const std::string& location) {
    const std::string trimmed = plat::Trim(location);
    if (GetUrlProtocol(trimmed) == -1)
        return std::nullopt;
    return std::vector<std::string>{trimmed};
}

} // namespace kv
