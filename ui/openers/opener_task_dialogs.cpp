// The dialogs the task commands, the recycle bin and the tray toggles open:
// the add-task and delete dialogs (the category dialogs:
// opener_category_dialogs.cpp, the broadcast editors: opener_broadcast.cpp).
#include "ui/dialogs/add_task_win.h"
#include "ui/dialogs/delete_win.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowNewTaskDialog() {
    dialogs::OpenNewTaskDialog();
}

void DialogOpeners::ShowEditTaskDialog(int32_t task) {
    dialogs::OpenEditTaskDialog(task);
}

void DialogOpeners::ShowDeleteWin(int32_t mode) {
    dialogs::OpenDeleteWin(mode);
}

} // namespace kv::ui
