// The about box.
#include "ui/dialogs/about_win.h"
#include "ui/main/dialog_openers.h"
#include "ui/main/modal_dialogs.h"

namespace kv::ui {

void DialogOpeners::ShowAbout() {
    TKVAboutWin about(MainWindowFrame());
    ExecModalToMainWindow(about);
}

} // namespace kv::ui
