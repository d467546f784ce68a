// The notification window.
#include "core/settings.h"
#include "ui/dialogs/notify_win.h"
#include "ui/openers/dialog_openers.h"
#include "ui/openers/long_lived_windows.h"

namespace kv::ui {

void DialogOpeners::ShowNotifyWin() {
    NotifyWin().show();
    NotifyWin().raise();
}

void DialogOpeners::ToggleNotifyWin() {
    if (NotifyWin().isVisible())
        NotifyWin().close();
    else
        ShowNotifyWin();
}

void DialogOpeners::CloseNotifyWin() {
    NotifyWin().close();
}

bool DialogOpeners::NotifyWinShowing() {
    return NotifyWin().isVisible();
}

void DialogOpeners::AddNotifyRow(int32_t notice) {
    NotifyWin().AddNotifyRow(notice);
}

} // namespace kv::ui
