// Stand-in of the progress box.
#include "ui/main/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowProgressBox() {}
void DialogOpeners::SetProgress(int32_t /*percent*/) {}
void DialogOpeners::CloseProgressBox() {}

} // namespace kv::ui
