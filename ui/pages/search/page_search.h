// Room ui/pages/search, the Search Engine page: search words and type, the
// result list, the engine list and the search log.
#pragma once

class QWidget;

namespace kv::ui {

class MainFrame;

namespace layout {

// Builds the page's controls inside `window`, with their system names.
QWidget* BuildSearchPage(MainFrame& window);

} // namespace layout
} // namespace kv::ui
