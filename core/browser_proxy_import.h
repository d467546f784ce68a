// The start-up's import of the browser's proxy setting into the proxy table.
// The proxy tools install the real import; until one is installed the
// import does nothing.
#pragma once

#include <functional>

namespace kv {

using BrowserProxyImport = std::function<void()>;

// Installs the import (an empty function = none) and returns the previous one.
BrowserProxyImport SetBrowserProxyImport(BrowserProxyImport import);

// Mirrors the browser's proxy setting into the proxy table.
void ImportIEProxy();

} // namespace kv
