// Stand-ins of the dialogs and commands the window's messages reach.
#include "ui/main/developer_menu.h"
#include "ui/main/dialog_openers.h"
#include "ui/main/main_window.h"

namespace kv::ui {

void DialogOpeners::CreateNotifyWin() {}
void DialogOpeners::ShowNewVersionWin() {}
void DialogOpeners::ShowTipsWin() {}
void DialogOpeners::ShowLiveBroadcastGroupWin() {}
void DialogOpeners::ShowLiveBroadcastInfoWin() {}
void DialogOpeners::ShowPendingZipEntries() {}
void DialogOpeners::ToggleSniffer() {}
void DialogOpeners::RunPluginTest() {
    if (TSurnakelmain* window = MainWindow())
        RunLocalFolderProbe(*window);
}

} // namespace kv::ui
