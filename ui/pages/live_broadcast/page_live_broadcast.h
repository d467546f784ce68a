// Room ui/pages/live_broadcast, the Live Broadcast page: the broadcast tree with its find panel,
// the recordings list with its tool bar and memo, and the recording details.
#pragma once

class QWidget;

namespace kv::ui {

class MainFrame;

namespace layout {

// Builds the page's controls inside `window`, with their system names.
QWidget* BuildLiveBroadcastPage(MainFrame& window);

} // namespace layout
} // namespace kv::ui
