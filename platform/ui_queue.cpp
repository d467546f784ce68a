/*
 * Carries messages and routines from any thread to the bound user-interface thread through one
 * deque guarded by one mutex. Posts and blocking sends go in through Enqueue; ProcessMessages
 * takes items out one at a time and Dispatch runs them with the mutex released, so a handler may
 * itself post, send or change handlers. A blocked sender waits on the shared condition variable
 * until Dispatch or Close marks its Reply done.
 */
#include "platform/ui_queue.h"

namespace kv::plat {

// Lives on the blocked sender's stack while the queued item points to it. Both fields are read and
// written under the queue's mutex once the item is queued.
struct Reply {
    bool done = false;
    int64_t result = 0;
};

UiQueue& UiQueue::Instance() {
    static UiQueue queue;
    return queue;
}

void UiQueue::BindToCurrentThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    ui_thread_ = std::this_thread::get_id();
}

void UiQueue::Unbind() {
    std::lock_guard<std::mutex> lock(mutex_);
    ui_thread_ = std::thread::id();
}

bool UiQueue::IsUiThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The default id means that no thread is bound, and then whichever thread asks counts as the
    // user-interface thread.
    return ui_thread_ == std::thread::id() || ui_thread_ == std::this_thread::get_id();
}

void UiQueue::SetHandler(uint32_t msg, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[msg] = std::move(handler);
}

void UiQueue::RemoveHandler(uint32_t msg) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_.erase(msg);
}

void UiQueue::SetWakeHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_hook_ = std::move(hook);
}

bool UiQueue::Enqueue(Item item) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_)
            return false;
        queue_.push_back(std::move(item));
        // Copied under the lock but called after it, so a hook that calls back into the queue does
        // not deadlock on the mutex.
        hook = wake_hook_;
    }
    // Senders awaiting replies and ProcessUntil share this condition variable; waking just one
    // could pick a thread whose condition is still false.
    changed_.notify_all();
    if (hook)
        hook();
    return true;
}

bool UiQueue::PostMessage(uint32_t msg, uint64_t wparam, int64_t lparam) {
    return Enqueue(Item{msg, wparam, lparam, nullptr, nullptr});
}

int64_t UiQueue::CallHandler(uint32_t msg, uint64_t wparam, int64_t lparam) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = handlers_.find(msg);
        if (it == handlers_.end())
            return 0;
        // The copy lets a handler remove or replace itself while it runs.
        handler = it->second;
    }
    return handler ? handler(wparam, lparam) : 0;
}

int64_t UiQueue::SendMessage(uint32_t msg, uint64_t wparam, int64_t lparam) {
    if (IsUiThread())
        return CallHandler(msg, wparam, lparam);
    Reply reply;
    if (!Enqueue(Item{msg, wparam, lparam, nullptr, &reply}))
        return 0;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return reply.done; });
    return reply.result;
}

void UiQueue::Synchronize(const std::function<void()>& fn) {
    if (IsUiThread()) {
        // An exception from fn reaches the caller only on this direct path; for a queued routine
        // Dispatch swallows it.
        fn();
        return;
    }
    Reply reply;
    if (!Enqueue(Item{0, 0, 0, fn, &reply}))
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return reply.done; });
}

bool UiQueue::PostCall(std::function<void()> fn) {
    return Enqueue(Item{0, 0, 0, std::move(fn), nullptr});
}

void UiQueue::Dispatch(Item& item) {
    int64_t result = 0;
    try {
        if (item.call)
            item.call();
        else
            result = CallHandler(item.msg, item.wparam, item.lparam);
    } catch (...) {
        // A failing handler carries on silently; its sender gets 0.
        result = 0;
    }
    if (item.reply) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            item.reply->result = result;
            // Once done is set and the lock released, the sender may return and its Reply is gone,
            // so nothing below touches it.
            item.reply->done = true;
        }
        changed_.notify_all();
    }
}

int UiQueue::ProcessMessages() {
    size_t count;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The count is fixed first, so a handler that posts again cannot keep this loop going:
        // with 3 queued and one of them posting another, 3 are handled and 1 stays.
        count = queue_.size();
    }
    int handled = 0;
    for (size_t i = 0; i < count; ++i) {
        Item item;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A handler may have emptied the queue meanwhile, by a nested ProcessMessages or by
            // Close.
            if (queue_.empty())
                break;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        Dispatch(item);
        ++handled;
    }
    return handled;
}

bool UiQueue::ProcessUntil(const std::function<bool()>& pred, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    // State changed by workers without a message is seen within one slice.
    constexpr auto kSlice = std::chrono::milliseconds(5);
    // Even with a timeout of 0 the queue is served and pred checked once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        ProcessMessages();
        if (pred())
            return true;
        auto now = Clock::now();
        if (now >= deadline)
            return false;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::min<Clock::duration>(kSlice, deadline - now),
                          [this] { return !queue_.empty(); });
    }
}

void UiQueue::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        // Result keeps its initial 0 for these senders. An item already taken out for dispatch is
        // not in the queue and gets its answer from Dispatch.
        for (Item& item : queue_) {
            if (item.reply)
                item.reply->done = true;
        }
        queue_.clear();
    }
    changed_.notify_all();
}

void UiQueue::Reopen() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
    ui_thread_ = std::thread::id();
    queue_.clear();
    handlers_.clear();
}

size_t UiQueue::PendingCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

} // namespace kv::plat
