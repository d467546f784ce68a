// The dialogs and commands the window's messages reach (the notification
// window is made at start-up, so its creation does nothing here).
#include <QPointer>

#include "core/pending_urls.h"
#include "core/task_table.h"
#include "ui/dialogs/add_task_win.h"
#include "ui/dialogs/check_newest_ver_win.h"
#include "ui/dialogs/tips_win.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/dialog_openers.h"
#include "ui/openers/local_folder_probe.h"
#include "ui/openers/modal_dialogs.h"

namespace kv::ui {

void DialogOpeners::CreateNotifyWin() {}

void DialogOpeners::ShowNewVersionWin() {
    // One at a time: the automatic check's notice while the menu's dialog is
    // open shows nothing more.
    static QPointer<TCheckNewestVerWin> shown;
    if (shown)
        return;
    TCheckNewestVerWin dialog(MainWindowFrame());
    dialog.CloseMainWindow = [] {
        g_ExitRequested = 1;
        if (MainFrame* window = MainWindowFrame())
            window->close();
    };
    shown = &dialog;
    ExecModalToMainWindow(dialog);
}

void DialogOpeners::ShowTipsWin() {
    static QPointer<TTipsWin> shown;
    if (shown)
        return;
    TTipsWin tips(MainWindowFrame());
    shown = &tips;
    ExecModalToMainWindow(tips);
}

void DialogOpeners::ShowPendingZipEntries() {
    const std::string last =
        g_PendingUrls.empty() ? std::string() : g_PendingUrls.back().ZipEntryName;
    dialogs::OpenZipEntriesDialog(g_SelectedTask, last);
}
void DialogOpeners::ToggleSniffer() {
    if (MainFrame* window = MainWindowFrame())
        window->ToggleSniffer();
}
void DialogOpeners::RunPluginTest() {
    if (MainFrame* window = MainWindowFrame())
        RunLocalFolderProbe(*window);
}

} // namespace kv::ui
