// The main window's message queue (platform/ui_queue.h) served by Qt's event
// loop.
//
// InstallUiQueuePump, called on the GUI thread once the QApplication exists,
// binds the queue to that thread and sets its wake-up hook: a post or send
// from any thread queues one drain event to the GUI thread unless one is
// already waiting, and the drain event handles everything queued so far.
// Qt delivers it in every event loop, so the queue is served inside modal
// dialogs too.
#pragma once

#include <cstdint>
#include <functional>

namespace kv::qtp {

void InstallUiQueuePump();
// Takes the wake-up hook off the queue (the pump goes with the QApplication
// anyway).
void RemoveUiQueuePump();

// What the pump has done since it was installed or the counters were reset.
struct UiQueuePumpCounters {
    uint64_t drain_events = 0; // drain events queued to the GUI thread
    uint32_t most_waiting = 0; // most drain events waiting at the same time
};
UiQueuePumpCounters PumpCounters();
void ResetPumpCounters();

// Runs Qt's event loop on the GUI thread until done() holds (true) or
// timeout_ms has passed (false); done() is checked every few milliseconds.
bool ServeEventLoopUntil(const std::function<bool()>& done, int timeout_ms);

} // namespace kv::qtp
