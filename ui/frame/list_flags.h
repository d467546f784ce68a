// Flags under which the main window's lists draw nothing: their text,
// picture and paint handlers return at once while either is 1.
// User-interface thread only.
#pragma once

#include <cstdint>

namespace kv::ui {

// 1 while a list's resize handler scrolls its selected row into view.
inline uint8_t g_ListResizing = 0;
// 1 while a connection's log view is being emptied on behalf of its thread.
inline uint8_t g_LogViewClearing = 0;

} // namespace kv::ui
