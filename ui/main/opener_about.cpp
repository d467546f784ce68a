// Stand-in of the about box.
#include "ui/main/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowAbout() {}

} // namespace kv::ui
