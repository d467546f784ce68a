/*
 * Starts, finds and stops the threads that fetch a task's connections. Each start appends a thread
 * object to a table and stores its 1-based slot in the connection's record, and later lookups go
 * from task and connection number through that slot back to the thread. A stop stores the new
 * connection state first and then ends the wait the thread may be in, without waiting for the
 * thread itself. The window messages reach these functions only after their handlers have been
 * installed in the queue.
 */
#include "engine/connection_threads.h"

#include <mutex>
#include <vector>

#include "core/connection_request.h"
#include "core/run_error_count.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "core/window_services.h"
#include "platform/text.h"
#include "platform/ui_queue.h"

namespace kv {

namespace {

// Guards the vector alone and is held only for a single access, so no task lock is ever taken
// inside it.
std::mutex g_ThreadTableLock;
std::vector<std::shared_ptr<TVuskThread>> g_ThreadTable;

// The slot is a plain integer in the record, so concurrent access must go through atomic_ref here
// and at the store in WMStartConnection.
int32_t SlotOf(const SaveZibDownLog& conn) {
    return std::atomic_ref<const int32_t>(conn.t_RunThrdID).load();
}

} // namespace

int32_t ThreadQuan() {
    std::lock_guard<std::mutex> lock(g_ThreadTableLock);
    return static_cast<int32_t>(g_ThreadTable.size());
}

std::shared_ptr<TVuskThread> ThreadOfSlot(int32_t slot) {
    std::lock_guard<std::mutex> lock(g_ThreadTableLock);
    if (slot < 1 || slot > static_cast<int32_t>(g_ThreadTable.size()))
        return nullptr;
    // The pointer is copied under the lock, so the caller's thread object survives even if the
    // table is cleared afterwards.
    return g_ThreadTable[static_cast<size_t>(slot - 1)];
}

std::shared_ptr<TVuskThread> RunningThreadOf(int32_t task, int32_t conn) {
    DownTaskInfo* t = task >= 1 ? g_DownTaskInfo.Find(task) : nullptr;
    if (t == nullptr || conn < 1 || conn > static_cast<int32_t>(t->ZibDownLogs.size()))
        return nullptr;
    auto thread = ThreadOfSlot(SlotOf(t->ZibDownLogs[static_cast<size_t>(conn - 1)]));
    // The answer is a snapshot: the thread may end right after it, but the returned pointer keeps
    // the object valid.
    return thread && thread->IsRunning() ? thread : nullptr;
}

void ResetThreadTable() {
    std::lock_guard<std::mutex> lock(g_ThreadTableLock);
    g_ThreadTable.clear();
}

int32_t WMStartConnection(const ConnStartInfo& info) {
    if (info.Origin != 0 || info.TaskNo < 1)
        return 0;
    DownTaskInfo* task = g_DownTaskInfo.Find(info.TaskNo);
    if (task == nullptr || info.ZibNo < 1 ||
        info.ZibNo > static_cast<int32_t>(task->ZibDownLogs.size()))
        return 0;

    auto thread = std::make_shared<TVuskThread>();
    SaveZibDownLog& conn = task->ZibDownLogs[static_cast<size_t>(info.ZibNo - 1)];
    // The earlier thread has to be looked up before the new slot is stored below, because that
    // store overwrites the connection's only reference to it.
    auto previous = ThreadOfSlot(SlotOf(conn));
    if (previous && previous->IsRunning())
        thread->Predecessor = previous;
    int32_t slot;
    {
        std::lock_guard<std::mutex> lock(g_ThreadTableLock);
        g_ThreadTable.push_back(thread);
        // Taken under the same lock as the append, so the size is this thread's own slot: the
        // fifth thread gets slot 5 and sits at index 4.
        slot = static_cast<int32_t>(g_ThreadTable.size());
    }
    std::atomic_ref<int32_t>(task->ZibDownLogs[static_cast<size_t>(info.ZibNo - 1)].t_RunThrdID)
        .store(slot);

    // The task's lock of this run.  A run begins when no connection is
    // counted; its lock is new, so the last connection of an earlier run
    // that is still ending never deletes the lock this run uses.
    std::shared_ptr<CoreCriticalSection> runLock;
    {
        // The shared pointer is copied under g_TaskLock and the run lock is entered only after
        // that guard is gone, so the two are never nested here.
        CoreLockGuard guard(g_TaskLock);
        runLock = task->RangeLock;
    }
    bool counted = false;
    if (runLock) {
        CoreLockGuard guard(*runLock);
        // The first connection finds 0 and goes on to create a lock with a count of 1; a second
        // one finds 1, makes it 2 and shares that lock.
        if (task->RunningZibs > 0) {
            ++task->RunningZibs;
            counted = true;
        }
    }
    if (!counted) {
        auto fresh = std::make_shared<CoreCriticalSection>();
        {
            CoreLockGuard guard(*fresh);
            // The count is set before the new lock is published in RangeLock, so whoever picks up
            // that lock finds the run already counted.
            task->RunningZibs = 1;
        }
        runLock = fresh;
        CoreLockGuard guard(g_TaskLock);
        task->RangeLock = fresh;
        NoteRunErrorCount(*task);
    }
    // Other modes, a block start among them, leave the pending amount as it stands.
    if (info.StartMode == START_MODE_FRESH || info.StartMode == START_MODE_RESUME) {
        CoreLockGuard guard(*runLock);
        task->PendingRecvBytes = 0;
    }

    // Everything the thread needs from its start request is filled in before Resume lets it run.
    thread->TaskIndex = info.TaskNo;
    thread->ConnIndex = info.ZibNo;
    thread->StartMode = info.StartMode;
    thread->ProxyNumber = info.ProxyNo;
    thread->StartFlag = info.Flag;
    thread->ZipEntryName = task->ZipEntryName;
    thread->Origin = info.Origin;
    thread->ThreadSlot = slot;
    thread->TaskLock = runLock;
    thread->AdoptStartCount();
    thread->MarkStarting();
    // A block connection is starting from here on: a connection that runs
    // into its block before the thread gets going stops it (and frees the
    // block) instead of leaving it to ask for bytes the task already has.
    if (info.StartMode == START_MODE_BLOCK)
        SetConnState(conn, CONN_STATE_STARTING);
    thread->Resume();
    return slot;
}

namespace {

// Stops one running connection in the way its URL scheme needs. Setting endHandler makes
// WMStopTask return without visiting the remaining connections.
void StopOne(DownTaskInfo& task, SaveZibDownLog& conn, TVuskThread& thread,
             const std::string& scheme, bool& endHandler) {
    // Read before any branch stores CONN_STATE_STOPPED, since the tests below depend on the state
    // the connection had until now.
    const int32_t state = GetConnState(conn);
    const bool waiting = thread.WaitingRetry == 1;
    auto stop = [&] { SetConnState(conn, CONN_STATE_STOPPED); };
    auto wakeRetry = [&] {
        // The state goes first, so that it is already in place when the event wakes the thread.
        stop();
        thread.RetryEvent.Set();
    };
    if (scheme.rfind("HTTP://", 0) == 0) {
        if (task.MmsHttpStream == 1) {
            stop();
            if (waiting)
                thread.RetryEvent.Set();
            thread.WakeComponent(ThreadComponent::Stream);
            endHandler = true;
        } else if (waiting) {
            wakeRetry();
        } else if (thread.StartMode == START_MODE_BLOCK &&
                   (task.Size == 0 || task.Size == 0xFFFFFFFFu)) {
            stop();
            thread.WakeComponent(ThreadComponent::Http);
            endHandler = true;
        } else {
            std::shared_ptr<CoreCriticalSection> lock;
            {
                CoreLockGuard guard(g_TaskLock);
                lock = task.RangeLock;
            }
            if (lock) {
                CoreLockGuard guard(*lock);
                const int32_t block = conn.RangeIndex;
                const bool hasBlocks = task.RangeCount > 0;
                // RangeIndex is 1-based with 0 for no block, so it is checked against the table
                // before use; block 3 is entry 2. Clearing ZibNo leaves the block without an
                // owner.
                if (block > 0 && block <= static_cast<int32_t>(task.ZibDownRanges.size()) &&
                    (thread.StartMode == START_MODE_BLOCK || hasBlocks)) {
                    task.ZibDownRanges[static_cast<size_t>(block - 1)].ZibNo = 0;
                }
            }
            // In any other state the connection keeps its state and is not woken, although its
            // block has been released above.
            if (state == CONN_STATE_RUNNING || state == CONN_STATE_NET_ERROR ||
                state == CONN_STATE_STARTING) {
                stop();
                // An HTTP task can have been redirected to an FTP server, so the thread's own
                // redirect address decides which component to wake.
                const bool ftp = plat::StartsText("ftp://", thread.TaskRedirectUrl());
                thread.WakeComponent(ftp ? ThreadComponent::Ftp : ThreadComponent::Http);
            }
        }
    } else if (scheme.rfind("FTP://", 0) == 0) {
        if (waiting) {
            wakeRetry();
        } else if (state == CONN_STATE_RUNNING || state == CONN_STATE_STARTING) {
            stop();
            thread.WakeComponent(ThreadComponent::Ftp);
        }
    } else if (scheme.rfind("MMS://", 0) == 0 || scheme.rfind("MMST://", 0) == 0 ||
               scheme.rfind("MMSU://", 0) == 0) {
        // Stored whatever the state was. The condition below also performs the wake, and its
        // result decides whether the retry event is needed.
        stop();
        // A retry wait ends on the quit reaching the thread; without a
        // socket to post it to, its event ends the wait instead.
        if ((state == CONN_STATE_RUNNING || waiting) &&
            !thread.WakeComponent(ThreadComponent::Stream) && waiting) {
            thread.RetryEvent.Set();
        }
    } else if (scheme.rfind("RTSP://", 0) == 0 || scheme.rfind("PNM://", 0) == 0) {
        if (waiting) {
            wakeRetry();
        } else {
            // A connection that is not yet running gets only the new state, with no wake.
            stop();
            if (state == CONN_STATE_RUNNING)
                thread.WakeComponent(ThreadComponent::Stream);
        }
    }
}

} // namespace

void WMStopTask(int32_t taskNo) {
    DownTaskInfo* task = taskNo >= 1 ? g_DownTaskInfo.Find(taskNo) : nullptr;
    if (task == nullptr)
        return;
    // A redirect address that is not blank takes precedence, so the scheme is that of the address
    // the task was sent on to.
    const std::string url = plat::Trim(task->RedirectUrl).empty() ? task->Url : task->RedirectUrl;
    const std::string scheme = plat::UpperCase(url.substr(0, 8));
    const int32_t count = static_cast<int32_t>(task->ZibDownLogs.size());
    for (int32_t c = 1; c <= count; ++c) {
        try {
            SaveZibDownLog& conn = task->ZibDownLogs[static_cast<size_t>(c - 1)];
            if (SlotOf(conn) < 1)
                continue;
            // Holding the shared pointer keeps the thread object alive throughout StopOne.
            auto thread = RunningThreadOf(taskNo, c);
            if (!thread)
                continue;
            bool endHandler = false;
            StopOne(*task, conn, *thread, scheme, endHandler);
            if (endHandler)
                return;
        } catch (...) {
            // The next connection is handled all the same.
        }
    }
}

// Unlike a stop, this leaves the connection's state untouched and only wakes the stream component.
void WMQuitConnection(int32_t task, int32_t conn) {
    if (task < 1 || conn < 1)
        return;
    if (auto thread = RunningThreadOf(task, conn))
        thread->WakeComponent(ThreadComponent::Stream);
}

void InstallConnectionThreadHandlers() {
    plat::UiQueue& queue = plat::UiQueue::Instance();
    queue.SetHandler(WM_START_CONNECTION, [](uint64_t, int64_t lparam) -> int64_t {
        ConnStartInfo info;
        if (!ReadStartConnectionRequest(lparam, &info))
            return 0;
        // The new slot becomes the result of the message, with 0 meaning that no thread was
        // started.
        return WMStartConnection(info);
    });
    queue.SetHandler(WM_STOP_TASK, [](uint64_t wparam, int64_t) -> int64_t {
        WMStopTask(static_cast<int32_t>(wparam));
        return 0;
    });
    queue.SetHandler(WM_QUIT_CONNECTION, [](uint64_t wparam, int64_t lparam) -> int64_t {
        WMQuitConnection(static_cast<int32_t>(wparam), static_cast<int32_t>(lparam));
        return 0;
    });
}

// Only posts the message, so it returns before the stop has happened. The number travels along as
// the second message parameter, which the installed handler does not read.
void PostStopTask(int32_t task, uint8_t, int32_t number, const std::string&) {
    if (task > 0)
        GetWindowServices().PostMainMessage(WM_STOP_TASK, static_cast<std::uintptr_t>(task),
                                            number);
}

} // namespace kv
