#include "platform/message_wait.h"

#include <poll.h>

#include <chrono>

#include "platform/socket_loop.h"

namespace kv::plat {

WaitResult MsgWaitForEvent(Event& event, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    if (event.TryTake())
        return WaitResult::Signalled;
    const auto start = Clock::now();
    TFdWatch watch([](short) {});
    watch.Set(event.fd(), POLLIN);
    const bool quit = ProcessMessages(timeout_ms);
    watch.Set(-1, 0);
    // The quit has left the queue: it is reported even when the event came
    // too, and the event stays signalled for the next wait.
    if (quit)
        return WaitResult::Quit;
    if (event.TryTake())
        return WaitResult::Signalled;
    if (timeout_ms >= 0) {
        auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (spent >= timeout_ms)
            return WaitResult::Timeout;
    }
    // An auto-reset event taken by another waiter also lands here.
    return WaitResult::Message;
}

} // namespace kv::plat
