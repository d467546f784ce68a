// What the main window does across its pages: the tool buttons and top
// menus of a page and the recent-URL menu.
#pragma once

#include <cstdint>

namespace kv::ui {

class TSurnakelmain;

// Shows the tool buttons and top menus of view `view` and hides the rest.
void ShowToolbarForView(TSurnakelmain& window, int32_t view);
// Refills the recent-URL menu from g_RecentUrls, the last URL first.
void BuildRecentUrlMenu(TSurnakelmain& window);

} // namespace kv::ui
