// The per-thread message loop behind the asynchronous socket.
//
// Every thread that owns sockets or hidden windows has one loop.  It waits
// in poll() on the sockets of the thread and on a wake-up descriptor, hands
// socket readiness to the sockets and messages to their hidden windows.
// Messages can be posted to a window from any thread; a quit posted to a
// window ends the loop that is running on the window's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kv::plat {

struct LoopShared;

// A window's address, safe to copy to and use from other threads.  Posting
// to a window that is gone, or whose thread has ended, does nothing.
class TWindowHandle {
public:
    TWindowHandle() = default;
    TWindowHandle(std::shared_ptr<LoopShared> loop, uint64_t id)
        : loop_(std::move(loop)), id_(id) {}

    bool PostMessage(uint32_t msg, uint64_t wparam = 0, int64_t lparam = 0) const;
    // Ends the message loop of the window's thread (the quit is dropped when
    // the window is destroyed before it is taken).
    bool PostQuit() const;
    // Runs fn on the window's thread, from its message loop.
    bool PostCall(std::function<void()> fn) const;
    explicit operator bool() const { return loop_ != nullptr; }

private:
    std::shared_ptr<LoopShared> loop_;
    uint64_t id_ = 0;
};

// A window without a screen: a procedure that receives the messages posted
// to it, on the thread that created it.
class THiddenWindow {
public:
    using TWindowProc = std::function<void(uint32_t msg, uint64_t wparam, int64_t lparam)>;
    explicit THiddenWindow(TWindowProc proc);
    ~THiddenWindow();
    THiddenWindow(const THiddenWindow&) = delete;
    THiddenWindow& operator=(const THiddenWindow&) = delete;

    TWindowHandle Handle() const { return handle_; }
    bool PostMessage(uint32_t msg, uint64_t wparam = 0, int64_t lparam = 0) const {
        return handle_.PostMessage(msg, wparam, lparam);
    }
    bool PostQuit() const { return handle_.PostQuit(); }

private:
    friend class SocketLoop;
    TWindowProc proc_;
    TWindowHandle handle_;
    uint64_t id_;
};

// Readiness of one descriptor, watched by the calling thread's loop.
class TFdWatch {
public:
    using TCallback = std::function<void(short revents)>;
    explicit TFdWatch(TCallback cb);
    ~TFdWatch();
    TFdWatch(const TFdWatch&) = delete;
    TFdWatch& operator=(const TFdWatch&) = delete;

    // fd -1 or events 0 stops watching.
    void Set(int fd, short events);
    int fd() const { return fd_; }
    short events() const { return events_; }

private:
    friend class SocketLoop;
    TCallback cb_;
    int fd_ = -1;
    short events_ = 0;
    uint64_t fd_changes_ = 0; // raised whenever the watched descriptor changes
    uint64_t id_;
};

// One pass of the calling thread's loop: waits up to timeout_ms (-1 for no
// limit) for a ready socket or a posted message, then handles what is ready
// and the messages posted so far.  True when a quit was taken (messages
// behind it stay queued).
bool ProcessMessages(int timeout_ms = 0);

// Runs the calling thread's loop until a quit is taken.
void MessageLoop();

// A quit for the calling thread's loop itself, as from one of its windows.
void PostQuitMessage();

// Pending messages of the calling thread's loop are dropped (tests).
void DiscardMessages();

} // namespace kv::plat
