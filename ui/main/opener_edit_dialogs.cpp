// Stand-ins of the Edit menu's and the task popup's dialogs.
#include "ui/main/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowDataFileMaintenance() {}
void DialogOpeners::ShowAddPatchTasks() {}
void DialogOpeners::ShowAddMultiUrls() {}
void DialogOpeners::ShowBatchUpdate() {}

} // namespace kv::ui
