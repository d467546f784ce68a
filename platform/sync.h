// Re-entrant critical sections, manual- and auto-reset events and 64-bit
// counters shared between threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kv::plat {

// A lock that the owning thread may enter again; every Enter needs a Leave.
// Also a standard lockable, so std::lock_guard and std::unique_lock work.
class CriticalSection {
public:
    void Enter() { mutex_.lock(); }
    bool TryEnter() { return mutex_.try_lock(); }
    void Leave() { mutex_.unlock(); }

    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a critical section for the guard's lifetime.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~CriticalSectionGuard() { cs_.Leave(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection& cs_;
};

enum class EventReset { Manual, Auto };

// An event object.  A manual-reset event stays signalled until Reset; an
// auto-reset event lets exactly one waiter through per Set.  The event has a
// descriptor that becomes readable while it is signalled, so a poll loop can
// wait on it together with sockets and a thread's message queue.
class Event {
public:
    explicit Event(EventReset reset = EventReset::Manual, bool initially_set = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until the event is signalled (true) or timeout_ms has passed
    // (false); -1 waits without a limit.  An auto-reset event is reset by the
    // wait that takes it.
    bool Wait(int timeout_ms);

    // Readable while signalled; for poll() only, never read it.
    int fd() const { return fd_; }
    EventReset reset_kind() const { return reset_; }
    // For an auto-reset event after poll() saw fd() readable: takes the
    // signal when it is still there (another waiter may have taken it).
    bool TryTake();
    // Gives the descriptor back once nobody waits on the event any more: a
    // Set or Reset after it (another thread that still holds the object)
    // does nothing, and the event reads as not signalled.
    void Close();

private:
    const EventReset reset_;
    int fd_;
    mutable std::mutex mutex_;
    bool set_ = false;
};

// A 64-bit counter that many threads raise and lower, each change one
// atomic step.
using AtomicCounter64 = std::atomic<int64_t>;

} // namespace kv::plat
