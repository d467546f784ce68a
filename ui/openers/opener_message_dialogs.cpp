// Stand-ins of the dialogs and commands the window's messages reach.
#include "ui/frame/main_frame.h"
#include "ui/openers/dialog_openers.h"
#include "ui/openers/local_folder_probe.h"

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
