// The progress box: every user of the box in this program shows it in mode 0.
#include "ui/dialogs/please_wait_win.h"
#include "ui/openers/dialog_openers.h"
#include "ui/openers/long_lived_windows.h"

namespace kv::ui {

void DialogOpeners::ShowProgressBox() {
    TPleaseWaitWin& box = PleaseWaitWin();
    box.Mode = 0;
    box.Cancelled = 0;
    box.SetProgress(0);
    box.show();
    box.raise();
}

void DialogOpeners::SetProgress(int32_t percent) {
    PleaseWaitWin().SetProgress(percent);
    PleaseWaitWin().repaint();
}

void DialogOpeners::CloseProgressBox() {
    PleaseWaitWin().hide();
}

} // namespace kv::ui
