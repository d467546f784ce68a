// The options dialog's opener.
#include "ui/dialogs/kv_properties_win.h"
#include "ui/main/dialog_openers.h"
#include "ui/main/main_frame.h"

namespace kv::ui {

void DialogOpeners::ShowOptions(int32_t startPage) {
    dialogs::TKVPropertiesWin::Open(MainWindowFrame(), startPage);
}

} // namespace kv::ui
