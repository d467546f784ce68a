// The windows created once and kept for the whole run: the progress box,
// the notification window, the floating drop window, the log window, the
// media-files dialog, the category-tree dialog and the block legend.  Each
// is made on first use (or by CreateLongLivedWindows at start-up) and bound
// to the main window of the moment.  User-interface thread only.
#pragma once

namespace kv::dialogs {
class TBlockInfoWin;
}

namespace kv::ui {

class TPleaseWaitWin;
class TNotifyWin;
class TVuskFloatWin;

TPleaseWaitWin& PleaseWaitWin();
TNotifyWin& NotifyWin();
TVuskFloatWin& FloatWin();
dialogs::TBlockInfoWin& BlockInfoWin();
// Whether the floating window was made (its position is then known).
bool FloatWinExists();

// Makes all of them (the start-up's long-lived windows).
void CreateLongLivedWindows();

} // namespace kv::ui
