// Stand-ins of the dialogs and commands the window's messages reach.
#include "ui/main/dialog_openers.h"
#include "ui/main/local_folder_probe.h"
#include "ui/main/main_frame.h"

namespace kv::ui {

void DialogOpeners::CreateNotifyWin() {}
void DialogOpeners::ShowNewVersionWin() {}
void DialogOpeners::ShowTipsWin() {}
void DialogOpeners::ShowLiveBroadcastGroupWin() {}
void DialogOpeners::ShowLiveBroadcastInfoWin() {}
void DialogOpeners::ShowPendingZipEntries() {}
void DialogOpeners::ToggleSniffer() {}
void DialogOpeners::RunPluginTest() {
    if (MainFrame* window = MainWindowFrame())
        RunLocalFolderProbe(*window);
}

} // namespace kv::ui
