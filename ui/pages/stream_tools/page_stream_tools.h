// Room ui/pages/stream_tools, the Stream-tools page: the stream files opened for analysis or
// cutting and the report of the last tool run.
#pragma once

class QWidget;

namespace kv::ui {

class MainFrame;

namespace layout {

// Builds the page's controls inside `window`, with their system names.
QWidget* BuildStreamToolsPage(MainFrame& window);

} // namespace layout
} // namespace kv::ui
