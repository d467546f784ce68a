// A wait that also ends on the calling thread's messages.
//
// The calling thread's message loop (platform/socket_loop.h) is the thread's
// message queue.  MsgWaitForEvent waits for an event, a time-out, or
// anything that reaches that loop: a message posted to one of the thread's
// windows, a quit, or a watched socket becoming ready.  What arrived in the
// meantime is handled before the wait returns, as one pass of the loop.
#pragma once

#include "platform/sync.h"

namespace kv::plat {

enum class WaitResult {
    Signalled, // the event was (or became) signalled
    Timeout,   // the time was up
    Message,   // something reached the thread's loop and was handled
    Quit,      // a quit for the thread's loop was taken (the event, when it
               // came too, stays signalled)
};

// timeout_ms -1 waits without a limit.  An auto-reset event is reset when
// the wait takes it.
WaitResult MsgWaitForEvent(Event& event, int timeout_ms);

} // namespace kv::plat
