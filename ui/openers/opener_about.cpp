// The about box.
#include "ui/dialogs/about_win.h"
#include "ui/openers/dialog_openers.h"
#include "ui/openers/modal_dialogs.h"

namespace kv::ui {

// The box lives on the stack, which works because ExecModalToMainWindow returns only after it
// closes.
void DialogOpeners::ShowAbout() {
    TKVAboutWin about(MainWindowFrame());
    ExecModalToMainWindow(about);
}

} // namespace kv::ui
