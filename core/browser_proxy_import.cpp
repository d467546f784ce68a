/*
 * Holds one callback shared by the whole process, with no locking, and runs it synchronously on
 * request.
 */
#include "core/browser_proxy_import.h"

#include <utility>

namespace kv {

namespace {
BrowserProxyImport g_Import;
} // namespace

BrowserProxyImport SetBrowserProxyImport(BrowserProxyImport import) {
    return std::exchange(g_Import, std::move(import));
}

void ImportIEProxy() {
    if (g_Import)
        g_Import();
}

} // namespace kv
