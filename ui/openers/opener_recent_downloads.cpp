// The recent-downloads dialog.
#include "core/startup_values.h"
#include "ui/dialogs/recent_downlog_win.h"
#include "ui/openers/dialog_openers.h"
#include "ui/openers/modal_dialogs.h"

namespace kv::ui {

void DialogOpeners::ShowRecentDownloads() {
    TDispRecentDownlog dialog(MainWindowFrame());
    g_WatchClipboard = 0;
    ExecModalToMainWindow(dialog);
}

} // namespace kv::ui
