/*
 * Defines the shared proxy table, which is given g_ProxyQuan's address, and the proxy names, which
 * ResetProxyTable clears with it so none refers to a vanished entry.
 */
#include "core/proxy_records.h"

namespace kv {

std::atomic<int32_t> g_ProxyQuan{0};
StableTable<KVProxyInfo> g_ProxyInfo(&g_ProxyQuan);

std::string g_DefaultHttpProxy;
std::string g_DefaultFtpProxy;
std::string g_DefaultMmsProxy;
std::string g_DefaultRtspProxy;

std::string g_IEProxyHost;
std::string g_IEProxyPort;

void ResetProxyTable() {
    g_ProxyInfo.Clear();
    g_DefaultHttpProxy.clear();
    g_DefaultFtpProxy.clear();
    g_DefaultMmsProxy.clear();
    g_DefaultRtspProxy.clear();
    g_IEProxyHost.clear();
    g_IEProxyPort.clear();
}

} // namespace kv
