// Values the program body sets at start-up and keeps for the whole run,
// and the flags other windows hand back to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kv {

// The kind of system the program runs on (0 on this platform).
extern int32_t g_OsKind;
// The language picked from the system locale, 0 (English) to 8.
extern uint8_t g_LocaleLanguage;
// The folder of the system's own libraries, ending in a separator, and the
// temporary folder.
extern std::string g_WindowsDir;
extern std::string g_TempDir;
// Written by the data-file-missing dialog: 1 when the user cancelled it,
// 0 when it opened or created a data file.
extern std::atomic<int32_t> g_DataFileDialogCancelled;
// 1 while the packet sniffer captures (the exit is refused then).
extern std::atomic<int32_t> g_SnifferRunning;

// Flags of the main window that other windows and threads read.
// 1 = clipboard changes are taken as new URLs (0 while a dialog is shown or
// the program itself writes the clipboard).
extern std::atomic<int32_t> g_WatchClipboard;
// 1 once the main window's first show has filled its lists.
extern std::atomic<int32_t> g_MainWindowReady;
// 1 once the first show ran; tray clicks are honoured from then on.
extern std::atomic<int32_t> g_FirstShowDone;
extern std::atomic<int32_t> g_TrayClickEnabled;

// Puts the values of this file back to their start-up state (tests).
void ResetStartupValues();

} // namespace kv
