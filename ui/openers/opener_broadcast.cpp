// Stand-ins of the Live Broadcast page's node display and of the
// live-broadcast properties dialog.
#include "ui/openers/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowBroadcastNode(int32_t /*index*/) {}

void DialogOpeners::ShowNewBroadcastDialog(const std::string& /*name*/,
                                           const std::string& /*location*/) {}

} // namespace kv::ui
