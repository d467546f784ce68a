// The grid lines of the main window's lists (the View menu's Grid switch).
#pragma once

namespace kv::ui {

class MainFrame;

// Horizontal and vertical grid lines on the lists that offer them.
void ApplyGridLines(MainFrame& window, bool on);

} // namespace kv::ui
