// The add-task dialog's opener for the pending URLs.
#include "ui/dialogs/add_task_win.h"
#include "ui/main/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowPendingUrls() {
    dialogs::OpenPendingUrlsDialog();
}

} // namespace kv::ui
