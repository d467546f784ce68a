// One refresh of the block map of the page on view, and the wake that asks
// for it.  The statistics tick wakes the painter once a second (it sets
// RefreshRequested first) and the completion of a download asks through the
// window services; each wake gives one refresh, run on the user-interface
// thread, and wakes that come while one is pending fold into it.
#pragma once

#include <atomic>
#include <cstdint>

namespace kv::ui {

// Set to 1 by the statistics tick before each wake; a refresh draws only
// while it is 1, and nothing clears it.
inline std::atomic<int32_t> g_BlockMapRefreshRequested{0};

// Any thread: queues one refresh on the user-interface thread.
void WakeBlockMapPainter();

// The refresh itself (user-interface thread): the Downloads page's map for
// g_SelectedTask on view 0, the Live Broadcast page's for g_SelectedLBTask
// on view 9.
void RefreshBlockMap();

} // namespace kv::ui
