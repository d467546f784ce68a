// The browser's proxy, read from the environment's http_proxy (else
// HTTP_PROXY), mirrored into the proxy table as the entry
// "KVIEBrowserProxy", and the default proxy of each protocol group.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// The browser's setting as the import sees it: whether a proxy is on, its
// host and its port (8080 when the value names none or no number).  The
// login of the value is dropped here and never kept.
struct BrowserProxySetting {
    bool Enabled = false;
    std::string Host;
    std::string PortText; // the text after the first ":"
    int32_t Port = 8080;
};

// Reads one value of http_proxy: unset (nullptr) or empty is "off"; else
// the value less "http://", less a login up to "@" and less anything from
// the next "/", split at its first ":".
BrowserProxySetting ReadBrowserProxyValue(const char* value);

// The value of http_proxy, or of HTTP_PROXY when http_proxy is unset or
// empty.
BrowserProxySetting ReadBrowserProxyFromEnvironment();

// Clears the four default names; with UseIEProxy 1 mirrors the browser's
// proxy into g_IEProxyHost and g_IEProxyPort, appends "KVIEBrowserProxy"
// (an HTTP proxy) when no entry has that name and makes it the default of
// each group whose flag asks for it; then a group still without a default
// takes the first entry flagged as its default.  On the user-interface
// thread.
void ImportBrowserProxy();

// Installs ImportBrowserProxy as the program's ImportIEProxy.
void InstallBrowserProxyImport();

} // namespace kv
