// The commands of the main window that this part of the window carries out
// itself: the three Exit commands and the dialogs reached through the
// openers (options, about).
#include <QAction>
#include <QToolButton>

#include "ui/main/main_window.h"
#include "ui/main/main_window_commands.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

void ConnectMainWindowCommands(TSurnakelmain& window) {
    const auto onAction = [&window](const char* name, auto&& run) {
        QObject::connect(window.Control<QAction>(name), &QAction::triggered, &window, run);
    };
    const auto onButton = [&window](const char* name, auto&& run) {
        QObject::connect(window.Control<QToolButton>(name), &QToolButton::clicked, &window, run);
    };
    const auto exit = [&window] { window.DownButExitClick(); };
    onButton("DownButExit", exit);
    onAction("MM_Exit", exit);
    onAction("PMExit", exit);

    const auto options = [] { Openers().ShowOptions(0); };
    onButton("DownButSetOption", options);
    onAction("MM_ParamSet", options);
    onAction("PMOption", options);

    const auto about = [] { Openers().ShowAbout(); };
    onAction("MM_About", about);
    onAction("PMAbout", about);

    ConnectSmallWindowCommands(window);
}

} // namespace kv::ui
