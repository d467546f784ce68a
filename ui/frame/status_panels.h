// The panels of the main status bar DorviskStatuBar: labels named
// "DorviskStatuBarPanel<n>", made on first use together with the panels
// before them.  User-interface thread only.
#pragma once

class QLabel;

namespace kv::ui {

class MainFrame;

QLabel* StatusPanel(MainFrame& window, int index);

} // namespace kv::ui
