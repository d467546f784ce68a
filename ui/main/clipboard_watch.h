// The clipboard watch: a URL that another program copies opens the
// add-task dialog for it.  Runs while g_WatchClipboard is 1 (dialogs and
// the program's own copies clear it) and the setting MonitorClip is 1; the
// program's own copies are never taken, however late the desktop reports
// them.
#pragma once

namespace kv::ui {

class TSurnakelmain;

// Connects the watch to the application's clipboard for the window's life.
void InstallClipboardWatch(TSurnakelmain& window);

// One change of the clipboard (the watch's handler).
void ClipboardChanged(TSurnakelmain& window);

} // namespace kv::ui
