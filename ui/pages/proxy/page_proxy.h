// Room ui/pages/proxy, the Proxy page: the proxy list, the proxy memo and the test host.
#pragma once

class QWidget;

namespace kv::ui {

class MainFrame;

namespace layout {

// Builds the page's controls inside `window`, with their system names.
QWidget* BuildProxyPage(MainFrame& window);

} // namespace layout
} // namespace kv::ui
