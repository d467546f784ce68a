// The switches of the tray menu and the View menu: the floating window, the
// notification window, the clipboard watch (menu and tray forms), browser
// monitoring, shut-down-when-done and the drop purpose.  A switch with a
// kv.ini key writes it at once, and only when kv.ini exists.
// User-interface thread only.
#pragma once

#include <cstdint>

namespace kv::ui {

class TSurnakelmain;

void ToggleFloatWin(TSurnakelmain& window);
void ToggleNotifyWin();
void ToggleClipboardWatchMenu(TSurnakelmain& window);
void ToggleClipboardWatchTray(TSurnakelmain& window);
void ToggleBrowserMonitoring(TSurnakelmain& window);
void ToggleShutdownWhenDone(TSurnakelmain& window);
// purpose 0 add a download, 1 add a live broadcast, 2 the SHOUTcast wizard.
void SetDropPurpose(TSurnakelmain& window, int32_t purpose);

// Connects the switches to their items and buttons.
void InstallTrayToggles(TSurnakelmain& window);

} // namespace kv::ui
