// The notification window.
#include <QGuiApplication>
#include <QWindow>

#include "core/settings.h"
#include "ui/dialogs/notify_win.h"
#include "ui/openers/dialog_openers.h"
#include "ui/openers/long_lived_windows.h"

namespace kv::ui {

void DialogOpeners::ShowNotifyWin() {
    TNotifyWin& win = NotifyWin();
    // Over an open modal dialog the window belongs to that dialog, which
    // would otherwise block its input: its Exit button, its list and its
    // moving.  Without one it stands on its own.
    win.winId();
    win.windowHandle()->setTransientParent(QGuiApplication::modalWindow());
    win.show();
    win.raise();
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
