/*
 * Marks tasks as deleted for good; the record is not taken out of the table here, only its status
 * changes. DeleteTaskForGood does the status, the queue and the recycled counter in one hold of
 * g_TaskLock, then releases it before it turns to the children, the parents' progress, the
 * broadcast's recording count and, last, the file. The same rule, DeletableLocked, answers
 * TaskDeletable and guards the deletion itself, so a task that starts running between the two
 * calls is still passed over.
 */
#include "core/task_delete.h"

#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "platform/text.h"

namespace kv {

namespace {

bool InRecycleBin(const std::string& key) {
    return plat::UpperCase(key) == "DELETED";
}

bool IsRecordingKey(const std::string& key) {
    return !key.empty() && key[0] == '!';
}

// A recording by the key it had before it went into the bin.
bool IsRecording(const DownTaskInfo& t) {
    return IsRecordingKey(InRecycleBin(t.Category) ? t.OldCategory : t.Category);
}

// A failed exchange reloads value, so the test against 0 is repeated with the current count.
// Testing first and then decrementing would let two threads take a count of 1 down to -1.
void LowerNotBelowZero(std::atomic<int32_t>& counter) {
    int32_t value = counter.load();
    while (value > 0 && !counter.compare_exchange_weak(value, value - 1)) {
    }
}

// Under g_TaskLock.
bool DeletableLocked(const DownTaskInfo& t, DeleteMode mode) {
    const int32_t s = t.TaskStatus;
    if (s == TASK_STATUS_DELETED || IsRunningStatus(s) || s == TASK_STATUS_MERGING)
        return false;
    if (mode == DeleteMode::Selected)
        return true;
    return InRecycleBin(t.Category) && (s == TASK_STATUS_STOPPED || s == TASK_STATUS_FINISHED ||
                                        s == TASK_STATUS_QUEUED || s == TASK_STATUS_QUEUED_NEW);
}

// Under g_TaskLock: a queued task out of its queue.
void DequeueLocked(DownTaskInfo& t, int32_t task) {
    if (t.TaskStatus != TASK_STATUS_QUEUED && t.TaskStatus != TASK_STATUS_QUEUED_NEW)
        return;
    // The counter falls only when an entry was really removed, so a queued status without an entry
    // leaves the count right.
    if (IsRecording(t)) {
        if (g_LBTaskQueue.Remove(std::to_string(task)))
            LowerNotBelowZero(g_LBQueuedQuan);
    } else if (g_TaskQueue.Remove(std::to_string(task))) {
        LowerNotBelowZero(g_QueuedTaskQuan);
    }
}

// The number after the "!" of a recording key: "!42" gives 42, while "!", "!4a" and "news" give 0.
// At most nine digits are accepted, so std::stoi stays within its range and cannot throw.
int32_t BroadcastIdOf(const std::string& oldKey) {
    if (!IsRecordingKey(oldKey))
        return 0;
    const std::string id = oldKey.substr(1);
    if (id.empty() || id.size() > 9 || id.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoi(id);
}

void LowerRecordCount(int32_t broadcastId) {
    const int32_t index = FindBroadcastByID(broadcastId);
    if (index <= 0)
        return;
    CoreLockGuard lock(g_TaskLock);
    // The index was found before this lock was taken, so it is checked against the table again.
    if (index > g_LiveBroadcastInfo.Count())
        return;
    TLiveBroadcaseInfo& entry = g_LiveBroadcastInfo.At(index);
    if (entry.RecordQuan > 0)
        --entry.RecordQuan;
}

} // namespace

bool TaskDeletable(int32_t task, DeleteMode mode) {
    CoreLockGuard lock(g_TaskLock);
    const DownTaskInfo* t = g_DownTaskInfo.Find(task);
    return t != nullptr && DeletableLocked(*t, mode);
}

std::vector<int32_t> RecycleBinTasks() {
    std::vector<int32_t> tasks;
    CoreLockGuard lock(g_TaskLock);
    const int32_t count = g_DownTaskInfo.Count();
    for (int32_t i = 1; i <= count; ++i)
        if (InRecycleBin(g_DownTaskInfo.At(i).Category))
            tasks.push_back(i);
    return tasks;
}

bool DeleteTaskForGood(int32_t task, DeleteMode mode, bool deleteFile,
                       std::optional<TaskFileRemovalResult>& file) {
    file.reset();
    bool withChildren = false;
    bool hasParent = false;
    int32_t broadcastId = 0;
    {
        CoreLockGuard lock(g_TaskLock);
        DownTaskInfo* t = g_DownTaskInfo.Find(task);
        if (t == nullptr || !DeletableLocked(*t, mode))
            return false;
        // Must come before the status changes, because DequeueLocked goes by the queued status.
        DequeueLocked(*t, task);
        const bool recording = IsRecording(*t);
        if (InRecycleBin(t->Category))
            LowerNotBelowZero(recording ? g_LBRecycledQuan : g_RecycledTaskQuan);
        t->TaskStatus = TASK_STATUS_DELETED;
        withChildren = t->SubTaskType == SUBTASK_CHILDREN;
        hasParent = t->ParentTaskID > 0;
        // Only a task without a parent lowers its broadcast's recording count; the ID comes from
        // the key held in OldCategory.
        if (!hasParent)
            broadcastId = BroadcastIdOf(t->OldCategory);
    }
    if (withChildren) {
        DeleteChildTasks(task);
        UpdateParentTaskProgress(task);
    } else if (hasParent) {
        UpdateParentTaskProgress(task);
    }
    if (broadcastId > 0)
        LowerRecordCount(broadcastId);
    if (deleteFile)
        file = RemoveTaskFile(task);
    return true;
}

void RecountTotalTasks() {
    CoreLockGuard lock(g_TaskLock);
    // Counted afresh from the table, so earlier errors in the total do not carry over.
    int32_t total = 0;
    const int32_t count = g_DownTaskInfo.Count();
    for (int32_t i = 1; i <= count; ++i)
        if (g_DownTaskInfo.At(i).TaskStatus != TASK_STATUS_DELETED)
            ++total;
    g_TaskTotalQuan = total;
}

} // namespace kv
