// The data-file-missing dialog of the start-up.  A file created there is
// loaded at once, so the program always runs on what the file holds.
#include "core/data_file.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "ui/dialogs/data_file_miss_win.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowDataFileMissWin() {
    TDataFileMissWin dialog;
    dialog.ShowModal();
    if (g_DataFileDialogCancelled == 0 && dialog.Created() && !LoadDataFile(g_DataFileName))
        g_DataFileDialogCancelled = 1;
}

} // namespace kv::ui
