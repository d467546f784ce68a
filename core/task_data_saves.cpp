#include "core/task_data_saves.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/data_file.h"
#include "core/task_run_lock.h"
#include "core/task_table.h"

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;

// Ticks that want the connections' buffers written before they save.
std::atomic<int32_t> g_WritesBeforeSave{0};

bool HoldsBufferedBytes(const DownTaskInfo& task) {
    if (task.ProtocolType != URL_PROTO_HTTP || task.CanResume != 1)
        return false;
    const auto blocks = std::min<size_t>(static_cast<size_t>(std::max(task.RangeCount, 0)),
                                         task.ZibDownRanges.size());
    for (size_t i = 0; i < blocks; ++i)
        if (task.ZibDownRanges[i].DoneAmount > 0)
            return true;
    return false;
}

// The saves that task changes ask for: one at once when the last began
// long enough ago, else one by a background thread when the gap is over.
// Made once and never freed, so its thread may outlive static destruction.
class TaskChangeSaver {
public:
    void Save() {
        std::unique_lock lock(mutex_);
        const Clock::time_point now = Clock::now();
        if (!pending_ && !saving_ && now - lastStart_ >= kGap) {
            lastStart_ = now;
            saving_ = true;
            lock.unlock();
            SaveChangedDataFile();
            lock.lock();
            saving_ = false;
            idle_.notify_all();
            // A change that came during this save waits for the thread.
            wake_.notify_one();
            return;
        }
        pending_ = true;
        Wake();
    }

    // A save that lets the running connections write what they hold first:
    // they are asked at once, and the thread waits for their writes (at most
    // kWritesBeforeSaveWaitMs) before it saves, never the caller.
    void SaveAfterWrites() {
        std::unique_lock lock(mutex_);
        if (!afterWrites_) {
            afterWrites_ = true;
            g_WritesBeforeSave.fetch_add(1);
        }
        pending_ = true;
        Wake();
    }

    void WaitIdle(bool forgetGap) {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !pending_ && !saving_; });
        if (forgetGap)
            lastStart_ = {};
    }

private:
    static constexpr auto kGap = std::chrono::milliseconds(kTaskChangeSaveGapMs);

    // Called with mutex_ held.
    void Wake() {
        if (!started_) {
            started_ = true;
            std::thread([this] { Run(); }).detach();
        }
        wake_.notify_one();
    }

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return pending_ && !saving_; });
            wake_.wait_until(lock, lastStart_ + kGap, [] { return false; });
            pending_ = false;
            saving_ = true;
            const bool afterWrites = std::exchange(afterWrites_, false);
            lock.unlock();
            if (afterWrites) {
                const Clock::time_point end =
                    Clock::now() + std::chrono::milliseconds(kWritesBeforeSaveWaitMs);
                while (RunningDownloadsHoldBufferedBytes() && Clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            lock.lock();
            lastStart_ = Clock::now();
            lock.unlock();
            SaveChangedDataFile();
            if (afterWrites)
                g_WritesBeforeSave.fetch_sub(1);
            lock.lock();
            saving_ = false;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    Clock::time_point lastStart_{};
    bool pending_ = false;
    bool afterWrites_ = false;
    bool saving_ = false;
    bool started_ = false;
};

TaskChangeSaver& Saver() {
    static TaskChangeSaver* saver = new TaskChangeSaver;
    return *saver;
}

} // namespace

bool SaveChangedDataFile() {
    if (g_TaskDataChanged.exchange(0) == 0)
        return true;
    if (!g_DataFileName.empty() && SaveDataFile(g_DataFileName, false))
        return true;
    g_TaskDataChanged = 1;
    return false;
}

bool WritesBeforeSaveWanted() {
    return g_WritesBeforeSave.load(std::memory_order_relaxed) > 0;
}

bool RunningDownloadsHoldBufferedBytes() {
    std::vector<int32_t> running;
    {
        CoreLockGuard guard(g_TaskLock);
        for (const std::string& item : g_RunningTasks.Items())
            running.push_back(std::atoi(item.c_str()));
    }
    for (const int32_t n : running) {
        const DownTaskInfo* task = g_DownTaskInfo.Find(n);
        if (task != nullptr &&
            UnderTaskRunLock(*task, [task] { return HoldsBufferedBytes(*task); }))
            return true;
    }
    return false;
}

void SaveDataFileTimerTick() {
    if (g_QueuedTaskQuan + g_RunningTaskQuan + g_LBQueuedQuan + g_LBRunningQuan < 1)
        return;
    if (!RunningDownloadsHoldBufferedBytes()) {
        SaveChangedDataFile();
        return;
    }
    // The connections write what they hold with their next chunks; the
    // save waits for that on the saver's thread, not on the window's.
    Saver().SaveAfterWrites();
}

void SaveTaskChange() {
    g_TaskDataChanged = 1;
    Saver().Save();
}

void WaitForTaskChangeSaves(bool forgetGap) {
    Saver().WaitIdle(forgetGap);
}

} // namespace kv
