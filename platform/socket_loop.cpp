/*
 * Runs a per-thread event loop over poll(), combining descriptor readiness with a queue of posted
 * messages. Windows and watches register with the loop of the thread that constructs them and are
 * touched by that thread alone, without a lock; other threads reach only LoopShared, whose queue
 * is guarded by a mutex and whose eventfd wakes the poll. A pass runs the descriptor callbacks
 * first, then the messages queued by that time. Windows and watches must be destroyed on the
 * thread that created them, since the destructors look up the current thread's loop.
 */
#include "platform/socket_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kv::plat {

namespace {

// Both numbers are taken out by DispatchPosted before a window procedure is called, so they cannot
// serve as ordinary messages.
constexpr uint32_t kQuitMessage = 0x0012;
constexpr uint32_t kCallMessage = 0xFFFF0001;

// Windows and watches draw from one counter. It starts at 1 because 0 addresses the loop itself,
// and ids are not reused, so a late message cannot reach a newer window.
std::atomic<uint64_t> g_next_id{1};

} // namespace

struct Posted {
    uint64_t window; // 0: the loop itself
    uint32_t msg;
    uint64_t wparam;
    int64_t lparam;
    std::function<void()> call;
};

// The part of a loop that other threads reach: its queue and wake-up.
struct LoopShared {
    LoopShared() : wake_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~LoopShared() {
        if (wake_fd >= 0)
            ::close(wake_fd);
    }
    bool Post(Posted p) {
        {
            std::lock_guard<std::mutex> lock(mu);
            // Cleared by ~SocketLoop under the same lock, so nothing is queued once the thread's
            // loop has ended, even though handles still keep this object alive.
            if (!alive)
                return false;
            queue.push_back(std::move(p));
        }
        // The eventfd adds up the writes and one read resets it, so three posts before a pass cost
        // a single wake-up.
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_fd, &one, sizeof one);
        return true;
    }

    std::mutex mu;
    std::deque<Posted> queue;
    bool alive = true;
    int wake_fd;
};

// The thread's own part of the loop: its windows and watched descriptors.
class SocketLoop {
public:
    SocketLoop() : shared_(std::make_shared<LoopShared>()) {}
    ~SocketLoop() {
        std::lock_guard<std::mutex> lock(shared_->mu);
        shared_->alive = false;
        shared_->queue.clear();
    }

    static SocketLoop& Current() {
        thread_local SocketLoop loop;
        return loop;
    }

    const std::shared_ptr<LoopShared>& shared() const { return shared_; }

    void AddWindow(THiddenWindow* w) { windows_[w->id_] = w; }
    void RemoveWindow(THiddenWindow* w) { windows_.erase(w->id_); }
    void AddWatch(TFdWatch* w) { watches_[w->id_] = w; }
    void RemoveWatch(TFdWatch* w) { watches_.erase(w->id_); }

    bool Pass(int timeout_ms) {
        std::vector<pollfd> fds;
        std::vector<std::pair<uint64_t, uint64_t>> watched; // id, fd changes
        fds.push_back({shared_->wake_fd, POLLIN, 0});
        // A filler for the wake-up descriptor, so that watched[i] and fds[i] describe the same
        // entry.
        watched.emplace_back(0, 0);
        for (auto& [id, w] : watches_) {
            if (w->fd_ >= 0 && w->events_ != 0) {
                fds.push_back({w->fd_, w->events_, 0});
                watched.emplace_back(id, w->fd_changes_);
            }
        }
        {
            // Messages may be waiting although their wake-up was already read, for instance those
            // left behind a quit, so poll() must not block then. A post arriving after this check
            // still ends the wait through the eventfd.
            std::lock_guard<std::mutex> lock(shared_->mu);
            if (!shared_->queue.empty())
                timeout_ms = 0;
        }
        int n = ::poll(fds.data(), fds.size(), timeout_ms);
        if (n > 0) {
            if (fds[0].revents) {
                uint64_t count;
                [[maybe_unused]] ssize_t r = ::read(shared_->wake_fd, &count, sizeof count);
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                // Looked up again by id instead of keeping a pointer from before poll(), which
                // could dangle by now.
                auto it = watches_.find(watched[i].first);
                // A callback before this one may have removed the watch or
                // given it another descriptor, even one with the same number.
                if (it == watches_.end() || it->second->fd_changes_ != watched[i].second)
                    continue;
                TFdWatch* w = it->second;
                w->cb_(fds[i].revents);
            }
        }
        return DispatchPosted();
    }

    void Discard() {
        std::lock_guard<std::mutex> lock(shared_->mu);
        shared_->queue.clear();
    }

private:
    bool DispatchPosted() {
        size_t count;
        {
            std::lock_guard<std::mutex> lock(shared_->mu);
            // Only the messages present now are handled; one that a handler posts waits for the
            // next pass, so a window that keeps posting to itself cannot starve the descriptors.
            count = shared_->queue.size();
        }
        for (size_t i = 0; i < count; ++i) {
            Posted p;
            {
                std::lock_guard<std::mutex> lock(shared_->mu);
                // A handler may have emptied the queue meanwhile, by DiscardMessages() or by a
                // nested pass.
                if (shared_->queue.empty())
                    break;
                p = std::move(shared_->queue.front());
                shared_->queue.pop_front();
            }
            THiddenWindow* target = nullptr;
            if (p.window != 0) {
                auto it = windows_.find(p.window);
                // This comes before the quit test, so quits and calls addressed to a destroyed
                // window are dropped as well.
                if (it == windows_.end())
                    continue; // the window is gone
                target = it->second;
            }
            if (p.msg == kQuitMessage)
                return true;
            if (p.msg == kCallMessage) {
                if (p.call)
                    p.call();
            } else if (target && target->proc_) {
                target->proc_(p.msg, p.wparam, p.lparam);
            }
        }
        return false;
    }

    std::shared_ptr<LoopShared> shared_;
    std::unordered_map<uint64_t, THiddenWindow*> windows_;
    std::unordered_map<uint64_t, TFdWatch*> watches_;
};

bool TWindowHandle::PostMessage(uint32_t msg, uint64_t wparam, int64_t lparam) const {
    return loop_ && loop_->Post(Posted{id_, msg, wparam, lparam, nullptr});
}

bool TWindowHandle::PostQuit() const {
    return PostMessage(kQuitMessage);
}

bool TWindowHandle::PostCall(std::function<void()> fn) const {
    return loop_ && loop_->Post(Posted{id_, kCallMessage, 0, 0, std::move(fn)});
}

THiddenWindow::THiddenWindow(TWindowProc proc) : proc_(std::move(proc)), id_(g_next_id++) {
    SocketLoop& loop = SocketLoop::Current();
    // Set in the body because handle_ is declared before id_ and would otherwise be initialised
    // from an id not yet assigned.
    handle_ = TWindowHandle(loop.shared(), id_);
    loop.AddWindow(this);
}

THiddenWindow::~THiddenWindow() {
    SocketLoop::Current().RemoveWindow(this);
}

TFdWatch::TFdWatch(TCallback cb) : cb_(std::move(cb)), id_(g_next_id++) {
    SocketLoop::Current().AddWatch(this);
}

TFdWatch::~TFdWatch() {
    SocketLoop::Current().RemoveWatch(this);
}

void TFdWatch::Set(int fd, short events) {
    // Going from 7 to -1 and back to 7 counts two changes, so Pass() can tell that readiness
    // gathered for the first 7 is stale.
    if (fd != fd_)
        ++fd_changes_;
    fd_ = fd;
    events_ = fd < 0 ? 0 : events;
}

bool ProcessMessages(int timeout_ms) {
    return SocketLoop::Current().Pass(timeout_ms);
}

void MessageLoop() {
    while (!ProcessMessages(-1)) {
    }
}

void PostQuitMessage() {
    SocketLoop::Current().shared()->Post(Posted{0, kQuitMessage, 0, 0, nullptr});
}

void DiscardMessages() {
    SocketLoop::Current().Discard();
}

} // namespace kv::plat
