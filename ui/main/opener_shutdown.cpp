// The shut-down countdown.
#include "ui/dialogs/shutdown_win.h"
#include "ui/main/dialog_openers.h"
#include "ui/main/modal_dialogs.h"

namespace kv::ui {

// The window is a local object, so it is destroyed as soon as the modal call returns.
void DialogOpeners::ShowShutdownWin() {
    TShutdownWin countdown(MainWindowFrame());
    ExecModalToMainWindow(countdown);
}

} // namespace kv::ui
