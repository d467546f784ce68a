// The function pages of the main window: the page buttons and the Ctrl+Tab
// cycle bring a page's panel to the front with its tool buttons and menus;
// the View menu's panel switches and the newest-version commands.  (The
// window's minimum size is set where it is built, and the page bar's
// expanding spacer keeps the speed chart at its right end.)
// User-interface thread only.
#pragma once

#include <cstdint>

namespace kv::ui {

class TSurnakelmain;

// View codes (g_CurrentView).
constexpr int32_t VIEW_DOWNLOADS = 0;
constexpr int32_t VIEW_SEARCH_ENGINE = 1;
constexpr int32_t VIEW_PROXY = 2;
constexpr int32_t VIEW_ANALYSIS = 3;
constexpr int32_t VIEW_SITE = 4;
constexpr int32_t VIEW_STREAM_TOOLS = 6;
constexpr int32_t VIEW_LIVE_BROADCAST = 9;

// A page button's click: nothing when `view` is already current; otherwise
// the view becomes current, its tool bar is shown and its panel brought to
// the front.
void SelectFunctionPage(TSurnakelmain& window, int32_t view);

// The next (forward) or previous view of the cycle 0, 4, 1, 3, 2; nothing
// from a view outside it.  View 4 changes nothing on the screen.
void CycleFunctionPage(TSurnakelmain& window, bool forward);

// Connects the page buttons, the View menu's switches and the
// newest-version commands.
void InstallFunctionPages(TSurnakelmain& window);

} // namespace kv::ui
