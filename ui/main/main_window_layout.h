// The layout of the main window, built part by part: the shell's own parts
// (menus, tool bars, status bar, timers) here, each function page in its
// own folder (ui/pages/).  A page that is not built yet is a placeholder
// holding its named controls empty.
#pragma once

#include "ui/frame/window_layout.h"

namespace kv::ui {

class TSurnakelmain;

namespace layout {

// The builders, one per part of the window.
void BuildMainMenu(TSurnakelmain& window);   // main_window_menus.cpp
void BuildPopupMenus(TSurnakelmain& window); // main_window_popup_menus.cpp
// Puts the pop-up menus on the lists and trees of the built pages.
void AttachPopupMenus(TSurnakelmain& window);           // main_window_popup_menus.cpp
void BuildMainToolBar(TSurnakelmain& window);           // main_window_toolbar.cpp
QWidget* BuildFunctionButtons(TSurnakelmain& window);   // main_window_toolbar.cpp
void BuildStatusBar(TSurnakelmain& window);             // main_window_toolbar.cpp
// The window's timers and the hidden controls behind the pages.
void BuildTimersAndHiddenControls(TSurnakelmain& window); // main_window_timers.cpp

} // namespace layout
} // namespace kv::ui
