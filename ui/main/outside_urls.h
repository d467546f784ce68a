// URLs handed to the running program from outside: the messages of other
// programs (WM_COPYDATA "@1" / "@2Start" / "@2" / "@2End", WM_ADD_URL,
// WM_SET_ADD_TASK_TEXTS) as they arrive over the local socket, and the
// second start's WM_ACTIVATE_INSTANCE, which toggles the main window.
// Each either adds a task at once or opens the add-task dialog through the
// openers.  User-interface thread only.
#pragma once

#include <string>

#include "core/outside_messages.h"

namespace kv::ui {

class TSurnakelmain;

// The two texts of the last WM_SET_ADD_TASK_TEXTS (kept; nothing reads
// them yet).
extern std::string g_ExternalAddUrl;
extern std::string g_ExternalAddMemo;

// Whether the text starts with one of the schemes the program takes
// ("http://", "ftp://", "rtsp://", "pnm://", "mms://", "mmst://",
// "mmsu://"), without regard to case; and whether it holds one anywhere.
bool BeginsWithKnownScheme(const std::string& text);
bool ContainsKnownScheme(const std::string& text);

// The handlers, by the block's first and second text.
void HandleCopyData(const TwoTexts& texts);
void HandleAddUrl(const TwoTexts& texts);
void HandleSetAddTaskTexts(const TwoTexts& texts);

// Minimises the window when it is the active window (to the tray, or a
// plain minimised window without one); otherwise restores it, maximised
// when it was minimised, and raises and activates it.  The desktop does
// not show other programs' stacking order, so "ours is the first visible
// window" is judged by ours being the active window.
void ToggleMainWindow(TSurnakelmain& window);

// Installs and removes the handlers of WM_COPYDATA, WM_ADD_URL,
// WM_SET_ADD_TASK_TEXTS and WM_ACTIVATE_INSTANCE.
void InstallOutsideUrlHandlers(TSurnakelmain& window);
void RemoveOutsideUrlHandlers();

} // namespace kv::ui
