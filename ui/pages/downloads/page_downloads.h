// Room ui/pages/downloads, the Downloads page: the category tree on the
// left, the task list and the detail area (detail items, block map,
// connection log, task information, zip preview) on the right.
#pragma once

class QWidget;

namespace kv::ui {

class MainFrame;

namespace layout {

// Builds the page's controls inside `window`, with their system names.
QWidget* BuildDownloadsPage(MainFrame& window);

} // namespace layout
} // namespace kv::ui
