// Connects the commands the main window carries out itself to their
// buttons and menu items.
#pragma once

namespace kv::ui {

class TSurnakelmain;

void ConnectMainWindowCommands(TSurnakelmain& window);

// The data-file wizard, the notification and floating windows and the small
// windows (main_window_small_windows.cpp): their commands and messages, and
// the long-lived windows made at start-up.
void ConnectSmallWindowCommands(TSurnakelmain& window);

} // namespace kv::ui
