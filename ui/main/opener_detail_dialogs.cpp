// Stand-ins of the find, block-legend and site dialogs and of the floating
// window's speed label and chart.
#include "ui/main/dialog_openers.h"

namespace kv::ui {

void DialogOpeners::ShowFind() {}
void DialogOpeners::ShowBlockInfo() {}
void DialogOpeners::ShowSiteInfo(int32_t /*entry*/, const std::string& /*host*/) {}
void DialogOpeners::SetFloatWinSpeedText(const std::string& /*text*/) {}
void DialogOpeners::RepaintFloatWinChart() {}

} // namespace kv::ui
