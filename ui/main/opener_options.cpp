// Stand-in of the options dialog's openers.
#include "ui/main/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowOptions(int32_t /*startPage*/) {}

} // namespace kv::ui
