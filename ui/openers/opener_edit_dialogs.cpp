// The Edit menu's and the task popup's dialogs.
#include "ui/dialogs/add_multi_urls_win.h"
#include "ui/dialogs/add_patch_tasks_win.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowAddPatchTasks() {
    dialogs::OpenUrlSeriesDialog();
}

void DialogOpeners::ShowAddMultiUrls() {
    dialogs::OpenInputUrlsDialog();
}

// Stand-in until the batch update dialog exists.
void DialogOpeners::ShowBatchUpdate() {}

} // namespace kv::ui
