// Connecting a command to a menu item of the main window by its name.  An
// item the menus do not show (reached by its name only) is created hidden.
#pragma once

#include <QAction>

#include "ui/frame/main_frame.h"

namespace kv::ui {

template <typename Run>
void OnAction(MainFrame& window, const char* name, Run&& run) {
    QAction* action = window.Control<QAction>(name);
    if (action == nullptr) {
        action = new QAction(&window);
        action->setObjectName(name);
        action->setVisible(false);
    }
    QObject::connect(action, &QAction::triggered, &window, std::forward<Run>(run));
}

} // namespace kv::ui
