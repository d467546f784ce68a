// Stand-in of the add-task dialog's openers.
#include "ui/main/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowPendingUrls() {}

} // namespace kv::ui
