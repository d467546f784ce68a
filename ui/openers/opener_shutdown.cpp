// The shut-down countdown.
#include "ui/dialogs/shutdown_win.h"
#include "ui/frame/modal_dialogs.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowShutdownWin() {
    TShutdownWin countdown(MainWindowFrame());
    ExecModalToMainWindow(countdown);
}

} // namespace kv::ui
