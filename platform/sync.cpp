/*
 * Builds settable events on a Linux eventfd. A flag and the descriptor change together under one
 * mutex, so while the descriptor is open it polls readable exactly when the flag is set. Wait
 * blocks in poll() without holding the mutex and then tries to take the signal, going round again
 * if another waiter was quicker.
 */
#include "platform/sync.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace kv::plat {

namespace {

void Signal(int fd) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

void Drain(int fd) {
    uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(fd, &count, sizeof count);
}

} // namespace

Event::Event(EventReset reset, bool initially_set)
    : reset_(reset), fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0)
        throw std::runtime_error("event: no descriptor");
    if (initially_set)
        Set();
}

Event::~Event() {
    Close();
}

void Event::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    set_ = false;
}

void Event::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Signalling only on a change keeps the eventfd counter at 0 or 1, so the single read in Drain
    // empties it.
    if (!set_ && fd_ >= 0) {
        set_ = true;
        Signal(fd_);
    }
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (set_ && fd_ >= 0) {
        set_ = false;
        Drain(fd_);
    }
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

bool Event::TryTake() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!set_)
        return false;
    if (reset_ == EventReset::Auto) {
        set_ = false;
        Drain(fd_);
    }
    return true;
}

bool Event::Wait(int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    // A negative timeout counts as 0 here just to form a deadline, which the loop then ignores.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        if (TryTake())
            return true;
        int wait_ms = -1;
        if (timeout_ms >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            // Part milliseconds are cut off; Wait(0) tries once and returns without polling.
            if (left <= 0)
                return false;
            wait_ms = static_cast<int>(left);
        }
        pollfd p{fd_, POLLIN, 0};
        int n = ::poll(&p, 1, wait_ms);
        if (n < 0 && errno != EINTR)
            return false;
    }
}

} // namespace kv::plat
