/*
 * Carries a wake from any thread to a single repaint on the user-interface thread.
 * WakeBlockMapPainter posts at most one call at a time, and that call picks the map on view,
 * copies its task and has the area render the copy.
 */
#include "ui/detail/block_map_refresh.h"

#include <QPainter>

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/ui_queue.h"
#include "ui/detail/block_map_view.h"

namespace kv::ui {

namespace {

std::atomic<bool> g_RefreshPending{false};

} // namespace

void WakeBlockMapPainter() {
    // The exchange tests and sets in one step, so of several threads waking together only one
    // posts.
    if (g_RefreshPending.exchange(true))
        return;
    if (!plat::UiQueue::Instance().PostCall([] {
            // Cleared before the drawing starts: a wake that comes during the refresh then queues
            // another one and its change isn't lost. If posting fails the flag is cleared as well,
            // or later wakes would be dropped for good.
            g_RefreshPending = false;
            RefreshBlockMap();
        }))
        g_RefreshPending = false;
}

void RefreshBlockMap() {
    if (g_BlockMapRefreshRequested != 1)
        return;
    BlockMapArea* area = nullptr;
    int32_t task = 0;
    // DownloadsBlockMap throws when its area isn't there, while LiveBroadcastBlockMap returns
    // null; both cases end without drawing.
    try {
        if (g_CurrentView == 0 && g_SelectedTask > 0) {
            area = &DownloadsBlockMap();
            task = g_SelectedTask;
        } else if (g_CurrentView == 9 && g_SelectedLBTask > 0 &&
                   g_LBDetailView == LB_DETAIL_BLOCKS) {
            area = LiveBroadcastBlockMap();
            task = g_SelectedLBTask;
        }
    } catch (const std::exception&) {
        return;
    }
    if (area == nullptr)
        return;
    // Copied before rendering, so no task lock is held while the cells are painted.
    const BlockMapSnapshot snapshot = SnapshotForBlockMap(task);
    const CellPictures& pictures = CellPicturesOfMode(DispBlockMode);
    area->Render([&](QPainter& painter, const BlockMapFrame& frame) {
        return DrawTaskBlockMap(painter, snapshot, frame, pictures);
    });
}

} // namespace kv::ui
