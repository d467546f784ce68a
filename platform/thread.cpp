#include "platform/thread.h"

#include <pthread.h>
#include <unistd.h>

#include "platform/ui_queue.h"

namespace kv::plat {

TThread::~TThread() {
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

void TThread::Resume() {
    if (started_.exchange(true))
        return;
    std::shared_ptr<TThread> self = shared_from_this();
    thread_ = std::thread([this, self]() mutable { Run(std::move(self)); });
    if (FreeOnTerminate)
        thread_.detach();
}

void TThread::Run(std::shared_ptr<TThread> self) {
    handle_ = static_cast<uint64_t>(pthread_self());
    kernel_id_ = static_cast<int64_t>(gettid());
    try {
        Execute();
    } catch (...) {
        // A thread body's failure ends the thread, never the process.
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    // The last owner may be this thread; the object then goes here.
    self.reset();
}

void TThread::WaitFor() {
    if (!started_ || thread_.get_id() == std::this_thread::get_id())
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return finished_.load(); });
    // Several threads may wait at once: one of them joins, under the lock
    // (the body has finished with it), the others see the join done.
    if (thread_.joinable())
        thread_.join();
}

void TThread::Synchronize(const std::function<void()>& fn) {
    UiQueue::Instance().Synchronize(fn);
}

} // namespace kv::plat
