// The window services of the detail area: connection threads write rows of
// the base information and a finished download repaints the block map,
// both on the user-interface thread.
#include <string>

#include "platform/ui_queue.h"
#include "ui/main/block_map_refresh.h"
#include "ui/main/detail_area.h"
#include "ui/main/main_window_services.h"

namespace kv::ui {

void MainWindowServices::SetTaskBaseInfoText(std::int32_t row, const std::string& text) {
    plat::UiQueue& queue = plat::UiQueue::Instance();
    if (queue.IsUiThread())
        ui::SetTaskBaseInfoText(row, text);
    else
        queue.PostCall([row, text] { ui::SetTaskBaseInfoText(row, text); });
}

void MainWindowServices::RepaintBlockMap() {
    g_BlockMapRefreshRequested = 1;
    WakeBlockMapPainter();
}

} // namespace kv::ui
