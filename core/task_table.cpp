/*
 * Holds the task records and the shared state around them: queues, counters and completion
 * notices. Records live in chunks that stay in place while the table grows, so a reference to a
 * record survives later appends. An appended record is written and indexed first and counted last,
 * so a reader going by the count finds it complete. Changes to a URL, local file or list order go
 * through the setters or Replace, because the lookups rely on indexes kept beside the records
 * under index_lock_. Where locks nest, the order is g_TaskLock, append_lock_, index_lock_.
 */
#include "core/task_table.h"

#include "core/task_data_saves.h"

#include <algorithm>
#include <cstdio>

#include "core/numbered_name.h"
#include "platform/text.h"

namespace kv {

// Only the pointer array is allocated here; null marks a chunk not made yet. Relaxed stores
// suffice because no other thread can use the table during construction.
TaskTable::TaskTable() : chunks_(new std::atomic<Chunk*>[kMaxChunks]) {
    for (int32_t i = 0; i < kMaxChunks; ++i)
        chunks_[i].store(nullptr, std::memory_order_relaxed);
}

// The records are not freed: connection threads that still run when the
// process ends (recordings are not stopped at exit) keep using their records
// while the static objects are destroyed.  The chunks stay reachable through
// chunks_, so nothing is reported as leaked.
TaskTable::~TaskTable() = default;

// The index is 0-based and unchecked, and its chunk must have been made already. If kChunkSize
// were 100, index 250 would be record 50 of chunk 2.
DownTaskInfo* TaskTable::Slot(int32_t index) const {
    Chunk* chunk = chunks_[index / kChunkSize].load(std::memory_order_acquire);
    return &chunk->records[static_cast<size_t>(index % kChunkSize)];
}

DownTaskInfo& TaskTable::At(int32_t n) {
    return *Slot(n - 1);
}

const DownTaskInfo& TaskTable::At(int32_t n) const {
    return *Slot(n - 1);
}

// Unlike At, this accepts any number: 0, negatives and numbers past the length give nullptr.
DownTaskInfo* TaskTable::Find(int32_t n) {
    if (n < 1 || n > Count())
        return nullptr;
    return Slot(n - 1);
}

// Callers hold append_lock_, so two threads cannot both make the same chunk. The release store
// pairs with the acquire load in Slot: a reader that sees the pointer also sees the constructed
// records.
TaskTable::Chunk* TaskTable::EnsureChunk(int32_t chunk) {
    Chunk* existing = chunks_[chunk].load(std::memory_order_acquire);
    if (existing != nullptr)
        return existing;
    auto* fresh = new Chunk();
    chunks_[chunk].store(fresh, std::memory_order_release);
    return fresh;
}

// Returns the new 1-based task number, or 0 when the table is full. append_lock_ is held
// throughout so that two callers cannot pick the same slot.
int32_t TaskTable::Append(DownTaskInfo record) {
    std::lock_guard<std::mutex> guard(append_lock_);
    const int32_t index = count_.load(std::memory_order_relaxed);
    if (index >= kMaxTasks)
        return 0;
    Chunk* chunk = EnsureChunk(index / kChunkSize);
    chunk->records[static_cast<size_t>(index % kChunkSize)] = std::move(record);
    {
        std::lock_guard<std::mutex> indexGuard(index_lock_);
        IndexRecord(index + 1);
    }
    // Stored after the record is in place; publishing the count earlier would let another thread
    // read a record still being moved in.
    count_.store(index + 1, std::memory_order_release);
    g_TaskQuan.store(index + 1, std::memory_order_release);
    return index + 1;
}

int32_t TaskTable::AppendNew() {
    return Append(DownTaskInfo{});
}

bool TaskTable::SetLength(int32_t length) {
    if (length < 0 || length > kMaxTasks)
        return false;
    std::lock_guard<std::mutex> guard(append_lock_);
    const int32_t old = count_.load(std::memory_order_relaxed);
    // Records beyond the new length, and new ones, start from defaults.
    std::lock_guard<std::mutex> indexGuard(index_lock_);
    // Resetting releases what the cut-off records owned, and indexing them again files them under
    // their blank fields. The chunks are kept, so pointers to these slots stay valid but now show
    // default records.
    for (int32_t i = length; i < old; ++i) {
        *Slot(i) = DownTaskInfo{};
        IndexRecord(i + 1);
    }
    // Slots past the length hold default records already: a new chunk is
    // made of them and a shorter length resets the slots it cuts off.
    for (int32_t chunk = old / kChunkSize; chunk * kChunkSize < length; ++chunk)
        EnsureChunk(chunk);
    // A shorter length above 0 leaves the highest name numbers and list order as they were, even
    // if the records that set them are gone. Only an emptied table starts them again.
    if (length == 0) {
        byUrl_.Clear();
        byLocalFile_.Clear();
        nameNumbers_.clear();
        maxListOrder_ = 0;
    }
    count_.store(length, std::memory_order_release);
    g_TaskQuan.store(length, std::memory_order_release);
    return true;
}

// The caller holds index_lock_ and has already stored the record, since the keys are computed from
// the slot itself.
void TaskTable::IndexRecord(int32_t n) {
    const DownTaskInfo& record = *Slot(n - 1);
    byUrl_.Set(n, TaskKeyIndex::HashOf(record.Url, true));
    byLocalFile_.Set(n, TaskKeyIndex::HashOf(record.LocalFile, false));
    NoteNameNumber(record.LocalFile);
    maxListOrder_ = std::max(maxListOrder_, record.ListOrder);
}

// Keeps the highest number per unnumbered name. A name first seen here starts at 0, and a later,
// lower number changes nothing: after 3, a 2 leaves 3.
void TaskTable::NoteNameNumber(const std::string& localFile) {
    if (localFile.find(']') == std::string::npos)
        return; // no "[n]" in it
    const NumberedName name = SplitNumberedName(localFile);
    if (name.Number == 0)
        return;
    int32_t& highest = nameNumbers_[name.Unnumbered()];
    highest = std::max(highest, name.Number);
}

int32_t TaskTable::HighestNameNumber(const std::string& unnumbered) const {
    std::lock_guard<std::mutex> indexGuard(index_lock_);
    auto it = nameNumbers_.find(unnumbered);
    return it == nameNumbers_.end() ? 0 : it->second;
}

// Storing and indexing happen under one hold of index_lock_, so a lookup cannot meet the new
// record under its old keys.
void TaskTable::Replace(int32_t n, DownTaskInfo record) {
    std::lock_guard<std::mutex> indexGuard(index_lock_);
    At(n) = std::move(record);
    IndexRecord(n);
}

void TaskTable::SetUrl(int32_t n, std::string url) {
    std::lock_guard<std::mutex> indexGuard(index_lock_);
    // The key is computed before the move below, which leaves url with unspecified contents.
    byUrl_.Set(n, TaskKeyIndex::HashOf(url, true));
    At(n).Url = std::move(url);
}

void TaskTable::SetLocalFile(int32_t n, std::string path) {
    std::lock_guard<std::mutex> indexGuard(index_lock_);
    byLocalFile_.Set(n, TaskKeyIndex::HashOf(path, false));
    NoteNameNumber(path);
    At(n).LocalFile = std::move(path);
}

// The maximum never falls here: changing the top task from 9 to 4 leaves MaxListOrder at 9.
void TaskTable::SetListOrder(int32_t n, int32_t order) {
    std::lock_guard<std::mutex> indexGuard(index_lock_);
    At(n).ListOrder = order;
    maxListOrder_ = std::max(maxListOrder_, order);
}

std::vector<int32_t> TaskTable::TasksWithUrl(const std::string& url) const {
    std::lock_guard<std::mutex> indexGuard(index_lock_);
    std::vector<int32_t> tasks = byUrl_.Candidates(TaskKeyIndex::HashOf(url, true));
    // Different URLs can share a hash, so the candidates are compared by their text before they
    // are returned.
    std::erase_if(tasks, [&](int32_t n) { return !plat::SameText(At(n).Url, url); });
    return tasks;
}

std::vector<int32_t> TaskTable::TasksWithLocalFile(const std::string& path) const {
    std::lock_guard<std::mutex> indexGuard(index_lock_);
    std::vector<int32_t> tasks = byLocalFile_.Candidates(TaskKeyIndex::HashOf(path, false));
    // Paths must match exactly here, whereas URLs are compared through SameText.
    std::erase_if(tasks, [&](int32_t n) { return At(n).LocalFile != path; });
    return tasks;
}

int32_t TaskTable::MaxListOrder() const {
    std::lock_guard<std::mutex> indexGuard(index_lock_);
    return maxListOrder_;
}

void TaskTable::Clear() {
    SetLength(0);
}

// An index out of range is clamped instead of refused: in a list of three, -5 inserts at the front
// and 9 appends.
void NumberList::Insert(int32_t index, const std::string& item) {
    const auto at = std::clamp<int32_t>(index, 0, Count());
    items_.insert(items_.begin() + at, item);
}

void NumberList::Delete(int32_t index) {
    if (index < 0 || index >= Count())
        return;
    items_.erase(items_.begin() + index);
}

int32_t NumberList::IndexOf(const std::string& item) const {
    const auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int32_t>(it - items_.begin());
}

// Takes out the first match only; a duplicate further back stays. The result tells whether
// anything was removed.
bool NumberList::Remove(const std::string& item) {
    const int32_t index = IndexOf(item);
    if (index < 0)
        return false;
    Delete(index);
    return true;
}

// Repeats the table's length as a plain global; Append and SetLength store it right after the
// table's own count.
std::atomic<int32_t> g_TaskQuan{0};
TaskTable g_DownTaskInfo;

std::atomic<int32_t> g_TaskTotalQuan{0};
std::atomic<int32_t> g_RunningTaskQuan{0};
std::atomic<int32_t> g_LBRunningQuan{0};
std::atomic<int32_t> g_QueuedTaskQuan{0};
std::atomic<int32_t> g_LBQueuedQuan{0};
std::atomic<int32_t> g_ErrorTaskQuan{0};
std::atomic<int32_t> g_LBErrorQuan{0};
std::atomic<int32_t> g_ScheduledTaskQuan{0};
std::atomic<int32_t> g_LBScheduledQuan{0};
std::atomic<int32_t> g_RecycledTaskQuan{0};
std::atomic<int32_t> g_LBRecycledQuan{0};

CoreCriticalSection g_TaskLock;

NumberList g_TaskQueue;
NumberList g_RunningTasks;
NumberList g_LBTaskQueue;
NumberList g_LBRunningTasks;
NumberList g_ScheduledLBList;
NumberList g_ConnectionKeys;

// Zero padding gives fixed columns: task 12, connection 3, slot 7 becomes "0001200300007". A
// number wider than its column is not cut but shifts the columns after it; the buffer holds even
// three 11-character values.
std::string MakeConnectionKey(int32_t taskNo, int32_t zibNo, int32_t threadSlot) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%05d%03d%05d", taskNo, zibNo, threadSlot);
    return buf;
}

std::vector<TRkNotify> g_NotifyInfo;
std::atomic<int32_t> g_NotifyQuan{0};

int32_t AddNotify(TRkNotify notice) {
    CoreLockGuard guard(g_TaskLock);
    // Drops the oldest notices until MAX_NOTIFY_QUAN - 1 remain, so the new one fills the list
    // exactly. With a maximum of 100, a full list loses one notice.
    if (g_NotifyInfo.size() >= static_cast<size_t>(MAX_NOTIFY_QUAN))
        g_NotifyInfo.erase(g_NotifyInfo.begin(), g_NotifyInfo.end() - (MAX_NOTIFY_QUAN - 1));
    g_NotifyInfo.push_back(std::move(notice));
    const auto count = static_cast<int32_t>(g_NotifyInfo.size());
    g_NotifyQuan.store(count);
    return count;
}

std::string g_InstallDir;
std::string g_DataFileName;
std::string g_LanguageName;
std::atomic<int64_t> g_TotalRecvBytes{0};
std::atomic<int32_t> g_AppClosing{0};
std::atomic<int32_t> g_ExitRequested{0};
std::atomic<int32_t> g_TaskDataChanged{0};
std::atomic<int32_t> g_SavingDataFile{0};
std::atomic<int32_t> g_ShutdownWhenDone{0};
std::atomic<int32_t> g_NextLocalPort{0};
std::atomic<int32_t> g_AllocateInSteps{0};

std::atomic<int32_t> g_QueueActionBusy{0};
std::atomic<int32_t> g_CurrentView{0};
std::atomic<int32_t> g_DetailInfoKind{0};
std::atomic<int32_t> g_SelectedTask{0};
std::atomic<int32_t> g_SelectedConnection{0};
std::atomic<int32_t> g_SelectedLBTask{0};
std::atomic<int32_t> g_SelectedLBConnection{0};
std::atomic<int32_t> g_LBDetailView{LB_DETAIL_NONE};
std::atomic<int32_t> g_StatTimerBusy{0};
std::atomic<int32_t> g_WatchdogBusy{0};
std::string g_CurrentCategoryKey;

// The wait comes before g_TaskLock is taken, so other threads can still get the lock meanwhile.
// The table, counters and lists are then emptied under one hold, so no holder of the lock sees
// them half reset.
void ResetTaskTable() {
    // A save still due for the old tables is written before they go.
    WaitForTaskChangeSaves(true);
    CoreLockGuard guard(g_TaskLock);
    g_DownTaskInfo.Clear();
    for (auto* counter :
         {&g_TaskTotalQuan,    &g_RunningTaskQuan,      &g_LBRunningQuan,   &g_QueuedTaskQuan,
          &g_LBQueuedQuan,     &g_ErrorTaskQuan,        &g_LBErrorQuan,     &g_ScheduledTaskQuan,
          &g_LBScheduledQuan,  &g_RecycledTaskQuan,     &g_LBRecycledQuan,  &g_NotifyQuan,
          &g_AppClosing,       &g_ExitRequested,        &g_TaskDataChanged, &g_SavingDataFile,
          &g_ShutdownWhenDone, &g_NextLocalPort,        &g_AllocateInSteps, &g_QueueActionBusy,
          &g_CurrentView,      &g_DetailInfoKind,       &g_SelectedTask,    &g_SelectedConnection,
          &g_SelectedLBTask,   &g_SelectedLBConnection, &g_StatTimerBusy,   &g_WatchdogBusy,
          &g_LBDetailView}) {
        counter->store(0);
    }
    // Reset apart from the loop above, whose pointers are all to 32-bit counters; this one has 64
    // bits.
    g_TotalRecvBytes.store(0);
    for (auto* list : {&g_TaskQueue, &g_RunningTasks, &g_LBTaskQueue, &g_LBRunningTasks,
                       &g_ScheduledLBList, &g_ConnectionKeys}) {
        list->Clear();
    }
    g_NotifyInfo.clear();
    g_InstallDir.clear();
    g_DataFileName.clear();
    g_LanguageName.clear();
    g_CurrentCategoryKey.clear();
}

} // namespace kv
