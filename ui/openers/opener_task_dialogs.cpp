// The stand-ins of the dialogs the task commands, the recycle bin and the
// tray toggles open; the add-task dialog is the real one (the category
// dialogs: opener_category_dialogs.cpp).
#include "ui/dialogs/add_task_win.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowNewTaskDialog() {
    dialogs::OpenNewTaskDialog();
}

void DialogOpeners::ShowEditTaskDialog(int32_t task) {
    dialogs::OpenEditTaskDialog(task);
}

void DialogOpeners::ShowDeleteWin(int32_t) {}
void DialogOpeners::EditBroadcast(int32_t) {}
void DialogOpeners::EditBroadcastGroup(int32_t) {}

} // namespace kv::ui
