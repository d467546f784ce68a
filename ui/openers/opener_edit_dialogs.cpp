// The Edit menu's and the task popup's dialogs.
#include "ui/dialogs/add_multi_urls_win.h"
#include "ui/dialogs/add_patch_tasks_win.h"
#include "ui/dialogs/batch_update_win.h"
#include "ui/openers/dialog_openers.h"
#include "ui/openers/modal_dialogs.h"

namespace kv::ui {

void DialogOpeners::ShowAddPatchTasks() {
    dialogs::OpenUrlSeriesDialog();
}

void DialogOpeners::ShowAddMultiUrls() {
    dialogs::OpenInputUrlsDialog();
}

void DialogOpeners::ShowBatchUpdate(const std::vector<int32_t>& tasks) {
    dialogs::TBatchUpdateWin& dialog = dialogs::BatchUpdateWin();
    dialog.Tasks = tasks;
    ExecModalToMainWindow(dialog);
}

} // namespace kv::ui
