// The shut-down countdown.
#include "ui/dialogs/shutdown_win.h"
#include "ui/openers/dialog_openers.h"
#include "ui/openers/modal_dialogs.h"

namespace kv::ui {

void DialogOpeners::ShowShutdownWin() {
    TShutdownWin countdown(MainWindowFrame());
    ExecModalToMainWindow(countdown);
}

} // namespace kv::ui
