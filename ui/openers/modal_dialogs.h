// Dialogs of the main window are modal to it alone, so the floating window
// stays usable while one is open.
#pragma once

#include <QDialog>

#include "ui/frame/main_frame.h"

namespace kv::ui {

// Shows `dialog` modal to the main window (application-modal when there is
// none) and returns its result.
inline int ExecModalToMainWindow(QDialog& dialog) {
    if (MainFrame* window = MainWindowFrame()) {
        if (dialog.parentWidget() != window)
            dialog.setParent(window, dialog.windowFlags() | Qt::Dialog);
        dialog.setWindowModality(Qt::WindowModal);
    }
    return dialog.exec();
}

} // namespace kv::ui
