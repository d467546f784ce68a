// Room ui/pages/analysis, the Analysis page: the media URLs the sniffer found and its state.
#pragma once

class QWidget;

namespace kv::ui {

class MainFrame;

namespace layout {

// Builds the page's controls inside `window`, with their system names.
QWidget* BuildAnalysisPage(MainFrame& window);

} // namespace layout
} // namespace kv::ui
