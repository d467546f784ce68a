// The site dialog of the detail area's popup, the block legend and the find
// dialog.
#include "ui/dialogs/block_info_win.h"
#include "ui/dialogs/find_win.h"
#include "ui/dialogs/site_infomation_win.h"
#include "ui/frame/image_list.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/dialog_openers.h"
#include "ui/openers/long_lived_windows.h"
#include "ui/openers/modal_dialogs.h"

namespace kv::ui {

void DialogOpeners::ShowFind() {
    dialogs::TFindWin& dialog = dialogs::FindWin();
    dialog.TaskPictures = [](int index) { return ImageList2(index); };
    ExecModalToMainWindow(dialog);
}

void DialogOpeners::ShowBlockInfo() {
    dialogs::TBlockInfoWin& legend = BlockInfoWin();
    legend.FormShow();
    ExecModalToMainWindow(legend);
}

void DialogOpeners::ShowSiteInfo(int32_t entry, const std::string& host) {
    if (entry >= 1)
        dialogs::TSiteInfomationWin::OpenToEdit(MainWindowFrame(), entry);
    else
        dialogs::TSiteInfomationWin::OpenToAdd(MainWindowFrame(), host);
}

} // namespace kv::ui
