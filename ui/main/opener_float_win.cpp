// Stand-in of the floating drop window.
#include "ui/main/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowFloatWin() {}
void DialogOpeners::CloseFloatWin() {}
bool DialogOpeners::FloatWinPosition(int32_t& /*left*/, int32_t& /*top*/) {
    return false;
}

} // namespace kv::ui
