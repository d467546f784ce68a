// A worker thread in the manner of the system's thread class: created
// suspended, started by Resume, optionally freed when it ends.
//
// Threads are held by shared pointers.  A running thread keeps itself alive,
// so a table that keeps a shared pointer (or a weak one) to it never reaches
// a freed object; with FreeOnTerminate the object goes when the last owner
// lets go after the thread ended, without anyone joining it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kv::plat {

class TThread : public std::enable_shared_from_this<TThread> {
public:
    TThread() = default;
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the thread body; a second call does nothing.  The object must
    // be owned by a shared pointer.
    void Resume();

    // Asks the body to end; the body polls Terminated().
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    // Detach the thread: nobody waits for it and it is freed with its last
    // owner.  Set before Resume.
    bool FreeOnTerminate = false;

    bool Started() const { return started_; }
    bool Finished() const { return finished_; }
    // The native handle (pthread_t) and the kernel's thread id of the
    // running body; 0 until the body has begun.
    uint64_t NativeHandle() const { return handle_; }
    int64_t KernelThreadId() const { return kernel_id_; }

    // Waits for the body to end; returns at once when the thread was never
    // started or when called from the thread itself.
    void WaitFor();

    // Runs fn on the user-interface thread and waits for it (a direct call
    // when already there).
    static void Synchronize(const std::function<void()>& fn);

protected:
    virtual void Execute() = 0;

private:
    void Run(std::shared_ptr<TThread> self);

    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<uint64_t> handle_{0};
    std::atomic<int64_t> kernel_id_{0};
    std::mutex mutex_;
    std::condition_variable done_;
};

} // namespace kv::plat
