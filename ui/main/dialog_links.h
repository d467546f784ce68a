// What the dialogs ask of the main window: the task dialogs' links and the
// options dialog's hooks, filled in when the window is created.
#pragma once

namespace kv::ui {

class TSurnakelmain;

void InstallDialogLinks(TSurnakelmain& window);

} // namespace kv::ui
