// The long-lived small windows of the main window (the progress box, the
// notification, floating, log and media-files windows), made with it.
#include <QAction>

#include "ui/main/main_window.h"
#include "ui/main/main_window_commands.h"
#include "ui/openers/long_lived_windows.h"

namespace kv::ui {

void ConnectSmallWindowCommands(TSurnakelmain& window) {
    CreateLongLivedWindows();
    if (auto* notify = window.Control<QAction>("MM_NotifyWin"))
        notify->setCheckable(true);
}

} // namespace kv::ui
