// The main window's message queue, served on the user-interface thread.
//
// Handlers are registered by message number.  PostMessage queues a message
// from any thread; SendMessage from a worker blocks until the user-interface
// thread has run the handler and returns its result, and on the
// user-interface thread calls the handler directly.  Synchronize does the
// same for a routine.  Parameter blocks passed by send ({0, size, pointer}
// in lParam) stay the sender's: they live until the send returns.
//
// The user-interface thread drains the queue with ProcessMessages (tests
// drive it; the Qt event loop calls it when the wake-up hook fires).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace kv::plat {

struct Reply;

class UiQueue {
public:
    using Handler = std::function<int64_t(uint64_t wparam, int64_t lparam)>;

    static UiQueue& Instance();

    // The calling thread becomes the user-interface thread.  Until a thread
    // is bound (headless tools), sends and synchronised routines run
    // directly on the calling thread and posts wait for a ProcessMessages.
    void BindToCurrentThread();
    void Unbind();
    bool IsUiThread() const;

    void SetHandler(uint32_t msg, Handler handler);
    void RemoveHandler(uint32_t msg);

    // False once the queue is closed.
    bool PostMessage(uint32_t msg, uint64_t wparam = 0, int64_t lparam = 0);
    // 0 when no handler takes the message or the queue is closed.
    int64_t SendMessage(uint32_t msg, uint64_t wparam = 0, int64_t lparam = 0);
    void Synchronize(const std::function<void()>& fn);
    // Queues a routine for the user-interface thread and returns at once
    // (data that must outlive the caller travels inside the routine); false
    // once the queue is closed.
    bool PostCall(std::function<void()> fn);

    // Handles every message queued so far; returns how many were handled.
    // Only on the user-interface thread.
    int ProcessMessages();
    // Serves the queue until pred() holds (true) or timeout_ms has passed
    // (false); pred is checked on the user-interface thread between messages.
    bool ProcessUntil(const std::function<bool()>& pred, int timeout_ms);

    // Called (on the posting thread) after every post or send, so an outside
    // event loop can schedule a ProcessMessages.
    void SetWakeHook(std::function<void()> hook);

    // Closing: waiting senders return 0, new posts and sends are refused.
    // Reopen makes the queue usable again, empty, without handlers and
    // without a bound thread (tests).
    void Close();
    void Reopen();

    size_t PendingCount() const;

private:
    struct Item {
        uint32_t msg = 0;
        uint64_t wparam = 0;
        int64_t lparam = 0;
        std::function<void()> call;
        Reply* reply = nullptr;
    };

    bool Enqueue(Item item);
    void Dispatch(Item& item);
    int64_t CallHandler(uint32_t msg, uint64_t wparam, int64_t lparam);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    std::unordered_map<uint32_t, Handler> handlers_;
    std::function<void()> wake_hook_;
    std::thread::id ui_thread_;
    bool closed_ = false;
};

// The main window's message calls.
inline bool PostMessage(uint32_t msg, uint64_t wparam = 0, int64_t lparam = 0) {
    return UiQueue::Instance().PostMessage(msg, wparam, lparam);
}
inline int64_t SendMessage(uint32_t msg, uint64_t wparam = 0, int64_t lparam = 0) {
    return UiQueue::Instance().SendMessage(msg, wparam, lparam);
}

// Runs fn on the user-interface thread and waits for it.
inline void OnUiThread(const std::function<void()>& fn) {
    UiQueue::Instance().Synchronize(fn);
}

} // namespace kv::plat
