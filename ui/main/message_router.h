// The main window's handlers of its own messages, installed on the UI
// queue when the window is created: the queue starts, the helper threads
// (thread_starters.h), the dialogs reached through the openers, and the
// reserved numbers, which are accepted and do nothing.  The connection
// threads' handlers come from the engine (InstallConnectionThreadHandlers)
// and the messages of other programs from their own handlers.
//
// Every handler ignores numbers below 1 and drops its errors silently.
#pragma once

#include <cstdint>
#include <vector>

namespace kv::ui {

void InstallMessageRouter();
void RemoveMessageRouter();

// The numbers the router serves (tests).
std::vector<uint32_t> RoutedMessages();

} // namespace kv::ui
