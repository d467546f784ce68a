// Stand-in of the data-file-missing dialog: offers to create an empty data
// file where the settings name it.
#include "core/data_file.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "platform/qt/dialog_services.h"
#include "ui/main/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowDataFileMissWin() {
    using namespace kv::qtp;
    const std::string question =
        "Can not find data file.\nCreate a new, empty data file " + g_DataFileName + "?";
    if (Dialogs().boxes.Show(question, "", MsgButtons::YesNo, MsgIcon::Question) !=
            MsgResult::Yes ||
        !CreateEmptyDataFile(g_DataFileName)) {
        g_DataFileDialogCancelled = 1;
        return;
    }
    g_DataFileDialogCancelled = 0;
}

} // namespace kv::ui
