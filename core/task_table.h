// The task table, the queues with their running lists, the counters and the
// other process-wide values of the core.
//
// Storage: the table is a fixed directory of chunks of 256 records each.  A
// chunk is allocated once and never moves or shrinks while the program
// runs, so a record's address stays valid for every thread while any thread
// appends to the table.  Appends are serialised by the table's own lock; the
// length is published after the new record is in place, so a reader that
// sees number n can use records 1..n without a lock.  What a thread then
// does with a record's fields is guarded by the locks of the record
// (RangeLock, the log ring's lock) and g_TaskLock, as for any shared data.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/core_lock.h"
#include "core/task_key_index.h"
#include "core/task_records.h"

namespace kv {

class TaskTable {
public:
    static constexpr int32_t kChunkSize = 256;
    static constexpr int32_t kMaxChunks = 4096; // room for 1,048,576 tasks
    static constexpr int32_t kMaxTasks = kChunkSize * kMaxChunks;

    TaskTable();
    // Leaves the records in place for threads that outlive static
    // destruction at process end.
    ~TaskTable();
    TaskTable(const TaskTable&) = delete;
    TaskTable& operator=(const TaskTable&) = delete;

    // Number of records, removed slots included (= g_TaskQuan).
    int32_t Count() const { return count_.load(std::memory_order_acquire); }

    // Task number n (1-based).  n must be in 1..Count().
    DownTaskInfo& At(int32_t n);
    const DownTaskInfo& At(int32_t n) const;
    // nullptr when n is outside 1..Count().
    DownTaskInfo* Find(int32_t n);

    // Element index i (0-based: task number i + 1), as the table is indexed
    // by g_DownTaskInfo[n - 1].
    DownTaskInfo& operator[](int32_t i) { return At(i + 1); }
    const DownTaskInfo& operator[](int32_t i) const { return At(i + 1); }

    // Appends a record from any thread; returns its task number, or 0 when
    // the table is full.
    int32_t Append(DownTaskInfo record);
    // Appends a default record and returns its number (0 when full).
    int32_t AppendNew();

    // Sets the length like a dynamic array: new records are default ones and
    // the records beyond a smaller length are reset to defaults.  Used by the
    // data-file loader, while no connection runs.
    bool SetLength(int32_t length);

    // Empties the table (start-up, data-file switch, tests).  No other thread
    // may hold a record.
    void Clear();

    // --- lookups without a scan of the table ----------------------------
    // The records' Url (ASCII case ignored) and LocalFile are indexed and the
    // highest ListOrder is kept.  Append, Replace and SetLength index what
    // they store; a field changed later is changed through SetUrl,
    // SetLocalFile and SetListOrder (under g_TaskLock, as the field itself).
    void Replace(int32_t n, DownTaskInfo record);
    // Lets fill(record n) change the record in place and indexes what it
    // then holds (the data-file loader reads each record into its slot).
    template <typename Fill> void Update(int32_t n, Fill fill) {
        std::lock_guard<std::mutex> indexGuard(index_lock_);
        fill(At(n));
        IndexRecord(n);
    }
    void SetUrl(int32_t n, std::string url);
    void SetLocalFile(int32_t n, std::string path);
    void SetListOrder(int32_t n, int32_t order);
    // The tasks (ascending numbers) whose Url is `url` without regard to
    // ASCII case / whose LocalFile is `path`.
    std::vector<int32_t> TasksWithUrl(const std::string& url) const;
    std::vector<int32_t> TasksWithLocalFile(const std::string& path) const;
    // The highest ListOrder any record was given or loaded with.
    int32_t MaxListOrder() const;
    // The highest number a record's LocalFile has carried in the numbered
    // form of `unnumbered` ("a[3].zip" for "a.zip"); 0 when none.
    int32_t HighestNameNumber(const std::string& unnumbered) const;

private:
    void IndexRecord(int32_t n); // under index_lock_
    struct Chunk {
        std::array<DownTaskInfo, kChunkSize> records;
    };
    DownTaskInfo* Slot(int32_t index) const;
    Chunk* EnsureChunk(int32_t chunk); // under append_lock_

    std::atomic<Chunk*>* const chunks_; // never freed, see ~TaskTable
    std::atomic<int32_t> count_{0};
    std::mutex append_lock_;
    mutable std::mutex index_lock_;
    TaskKeyIndex byUrl_;
    TaskKeyIndex byLocalFile_;
    int32_t maxListOrder_ = 0;
    std::unordered_map<std::string, int32_t> nameNumbers_;
    void NoteNameNumber(const std::string& localFile); // under index_lock_
};

// A string list of decimal numbers (queues, running lists, connection keys).
// Not locked by itself: the lists of this file are guarded by g_TaskLock.
class NumberList {
public:
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    const std::string& operator[](int32_t i) const { return items_[static_cast<size_t>(i)]; }
    const std::vector<std::string>& Items() const { return items_; }

    void Add(const std::string& item) { items_.push_back(item); }
    void Add(int32_t number) { Add(std::to_string(number)); }
    // Inserts at index (clamped to 0..Count()).
    void Insert(int32_t index, const std::string& item);
    void Delete(int32_t index); // ignores an index out of range
    // Index of the first entry equal to item, -1 when absent.
    int32_t IndexOf(const std::string& item) const;
    int32_t IndexOf(int32_t number) const { return IndexOf(std::to_string(number)); }
    // Removes the first entry equal to item; false when absent.
    bool Remove(const std::string& item);
    bool Remove(int32_t number) { return Remove(std::to_string(number)); }
    void Clear() { items_.clear(); }

private:
    std::vector<std::string> items_;
};

// The task table and its length (exported under these names).  g_TaskQuan
// always equals g_DownTaskInfo.Count(); the table keeps it.
extern TaskTable g_DownTaskInfo;
extern std::atomic<int32_t> g_TaskQuan;

// Counters of tasks by state (downloads / recordings).  Changed on the
// user-interface thread or under g_TaskLock.
extern std::atomic<int32_t> g_TaskTotalQuan;
extern std::atomic<int32_t> g_RunningTaskQuan;
extern std::atomic<int32_t> g_LBRunningQuan;
extern std::atomic<int32_t> g_QueuedTaskQuan;
extern std::atomic<int32_t> g_LBQueuedQuan;
extern std::atomic<int32_t> g_ErrorTaskQuan;
extern std::atomic<int32_t> g_LBErrorQuan;
extern std::atomic<int32_t> g_ScheduledTaskQuan;
extern std::atomic<int32_t> g_LBScheduledQuan;
extern std::atomic<int32_t> g_RecycledTaskQuan;
extern std::atomic<int32_t> g_LBRecycledQuan;

// Guards the per-site connection counters, the queues, the running lists,
// g_ConnectionKeys, g_NotifyInfo and parent-task updates.
extern CoreCriticalSection g_TaskLock;

// Queues and running lists of decimal task numbers (under g_TaskLock).
extern NumberList g_TaskQueue;
extern NumberList g_RunningTasks;
extern NumberList g_LBTaskQueue;
extern NumberList g_LBRunningTasks;
// Live-broadcast entry numbers with recording schedules.
extern NumberList g_ScheduledLBList;
// One 13-digit key per active connection: task (5 digits), connection (3),
// thread slot (5).
extern NumberList g_ConnectionKeys;

// Builds a connection key; numbers are left-padded with "0".
std::string MakeConnectionKey(int32_t taskNo, int32_t zibNo, int32_t threadSlot);

// Completion notices (under g_TaskLock); g_NotifyQuan = g_NotifyInfo.size().
// They are kept to what the notification window lists: past
// MAX_NOTIFY_QUAN the oldest notice goes first.
constexpr int32_t MAX_NOTIFY_QUAN = 1000;
extern std::vector<TRkNotify> g_NotifyInfo;
extern std::atomic<int32_t> g_NotifyQuan;
// Appends a notice under g_TaskLock (dropping the oldest past
// MAX_NOTIFY_QUAN) and returns the new count, the new notice's number.
int32_t AddNotify(TRkNotify notice);

// Process-wide values.  The texts are set at start-up before any connection
// thread exists.
extern std::string g_InstallDir; // without a final separator
extern std::string g_DataFileName;
extern std::string g_LanguageName;
extern std::atomic<int64_t> g_TotalRecvBytes;
extern std::atomic<int32_t> g_AppClosing;
extern std::atomic<int32_t> g_ExitRequested;
extern std::atomic<int32_t> g_TaskDataChanged;
extern std::atomic<int32_t> g_SavingDataFile;
extern std::atomic<int32_t> g_ShutdownWhenDone;
extern std::atomic<int32_t> g_NextLocalPort;
extern std::atomic<int32_t> g_AllocateInSteps;

// State of the main window that the headless code reads; the main window
// writes it on the user-interface thread.
extern std::atomic<int32_t> g_QueueActionBusy;
extern std::atomic<int32_t> g_CurrentView;
extern std::atomic<int32_t> g_DetailInfoKind;
extern std::atomic<int32_t> g_SelectedTask;
extern std::atomic<int32_t> g_SelectedConnection;
extern std::atomic<int32_t> g_SelectedLBTask;
extern std::atomic<int32_t> g_SelectedLBConnection;
// What the Live Broadcast page's detail panel shows.
constexpr int32_t LB_DETAIL_NONE = 0;
constexpr int32_t LB_DETAIL_BLOCKS = 1;
constexpr int32_t LB_DETAIL_INFO = 2;
constexpr int32_t LB_DETAIL_LOG = 3;
extern std::atomic<int32_t> g_LBDetailView;
extern std::atomic<int32_t> g_StatTimerBusy;
extern std::atomic<int32_t> g_WatchdogBusy;
extern std::string g_CurrentCategoryKey; // user-interface thread only

// Empties the table, the lists and notices and sets every value of this file
// back to its start-up value (tests, data-file switch).
void ResetTaskTable();

} // namespace kv
