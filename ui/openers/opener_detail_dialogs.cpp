// The site dialog of the detail area's popup, and stand-ins of the find and
// block-legend dialogs.
#include "ui/dialogs/site_infomation_win.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowFind() {}
void DialogOpeners::ShowBlockInfo() {}

void DialogOpeners::ShowSiteInfo(int32_t entry, const std::string& host) {
    if (entry >= 1)
        dialogs::TSiteInfomationWin::OpenToEdit(MainWindowFrame(), entry);
    else
        dialogs::TSiteInfomationWin::OpenToAdd(MainWindowFrame(), host);
}

} // namespace kv::ui
