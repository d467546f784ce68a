// The main window's handlers in its message queue that this window serves
// itself: the pending URLs and the floating window's show and close, with
// the messages of other programs (outside_urls.h).  The connection threads' handlers
// (start, stop, quit) are installed with them.
#pragma once

namespace kv::ui {

class TSurnakelmain;

void InstallMainWindowMessages(TSurnakelmain& window);
void RemoveMainWindowMessages();

} // namespace kv::ui
