// The about box.
#include "ui/dialogs/about_win.h"
#include "ui/frame/modal_dialogs.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowAbout() {
    TKVAboutWin about(MainWindowFrame());
    ExecModalToMainWindow(about);
}

} // namespace kv::ui
