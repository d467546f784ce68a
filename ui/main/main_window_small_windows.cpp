// The commands and messages of the main window that open the data-file
// wizard, the notification and floating windows and the small windows.
#include <QAction>

#include "core/settings.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/qt/dialog_services.h"
#include "platform/text.h"
#include "ui/main/dialog_openers.h"
#include "ui/main/long_lived_windows.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_commands.h"

namespace kv::ui {

namespace {

// "New Data File": refused while downloads or recordings run.
void NewDataFileClick() {
    const int32_t running = g_RunningTaskQuan + g_LBRunningQuan;
    if (g_RunningTaskQuan >= 1 || g_LBRunningQuan >= 1) {
        qtp::Dialogs().boxes.Show(plat::IntToStr(running) + " " + Text(TextId::KV117String33), "",
                                  qtp::MsgButtons::Ok, qtp::MsgIcon::Warning);
        return;
    }
    Openers().ShowDataFileMaintenance();
}

} // namespace

void ConnectSmallWindowCommands(TSurnakelmain& window) {
    CreateLongLivedWindows();
    const auto onAction = [&window](const char* name, auto&& run) {
        if (auto* action = window.Control<QAction>(name))
            QObject::connect(action, &QAction::triggered, &window, run);
    };
    if (auto* notify = window.Control<QAction>("MM_NotifyWin"))
        notify->setCheckable(true);
    onAction("MenuNewDatabase", NewDataFileClick);
}

} // namespace kv::ui
