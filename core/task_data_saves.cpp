#include "core/task_data_saves.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/data_file.h"
#include "core/task_table.h"

namespace kv {
namespace {

using Clock = std::chrono::steady_clock;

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
        if (!started_) {
            started_ = true;
            std::thread([this] { Run(); }).detach();
        }
        wake_.notify_one();
    }

    void WaitIdle(bool forgetGap) {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !pending_ && !saving_; });
        if (forgetGap)
            lastStart_ = {};
    }

private:
    static constexpr auto kGap = std::chrono::milliseconds(kTaskChangeSaveGapMs);

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return pending_ && !saving_; });
            wake_.wait_until(lock, lastStart_ + kGap, [] { return false; });
            pending_ = false;
            saving_ = true;
            lastStart_ = Clock::now();
            lock.unlock();
            SaveChangedDataFile();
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

void SaveDataFileTimerTick() {
    if (g_QueuedTaskQuan + g_RunningTaskQuan + g_LBQueuedQuan + g_LBRunningQuan >= 1)
        SaveChangedDataFile();
}

void SaveTaskChange() {
    g_TaskDataChanged = 1;
    Saver().Save();
}

void WaitForTaskChangeSaves(bool forgetGap) {
    Saver().WaitIdle(forgetGap);
}

} // namespace kv
