// The data-file maintenance wizard; after it the main window shows the new
// file's tables.
#include "core/window_services.h"
#include "ui/dialogs/data_file_maintenance.h"
#include "ui/openers/dialog_openers.h"
#include "ui/openers/modal_dialogs.h"

namespace kv::ui {

void DialogOpeners::ShowDataFileMaintenance() {
    TDataFileMaintenance wizard(MainWindowFrame());
    wizard.RefillMainWindow = [] {
        WindowServices& windows = GetWindowServices();
        windows.RepaintCategoryTree();
        windows.SelectCategoryNode("UNFINISH");
        windows.RepaintLiveBroadcastTree();
        windows.RefillProxyList();
    };
    ExecModalToMainWindow(wizard);
    GetWindowServices().UpdateStatusCounters();
    GetWindowServices().UpdateTaskButtons();
}

} // namespace kv::ui
