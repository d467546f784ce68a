// The options dialog's opener.
#include "ui/dialogs/kv_properties_win.h"
#include "ui/frame/main_frame.h"
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowOptions(int32_t startPage) {
    dialogs::TKVPropertiesWin::Open(MainWindowFrame(), startPage);
}

} // namespace kv::ui
