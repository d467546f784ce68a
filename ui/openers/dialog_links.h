// What the dialogs ask of the main window: the task dialogs' links and the
// options dialog's hooks, filled in when the window is created.
#pragma once

namespace kv::ui {

class MainFrame;

void InstallDialogLinks(MainFrame& window);

} // namespace kv::ui
