#include "core/proxy_table.h"

#include "core/connection_log.h"
#include "core/proxy_records.h"
#include "core/task_table.h"

namespace kv {

namespace {

// A protocol group: its default proxy's name, the proxy type of its own
// that a multi-proxy pick may take, and the log line of the fallback.
struct ProxyGroup {
    const std::string* DefaultName;
    int32_t OwnType;
    const char* DefaultLogLine;
};

bool GroupOf(int32_t protocol, ProxyGroup& group) {
    switch (protocol) {
    case URL_PROTO_HTTP:
        group = {&g_DefaultHttpProxy, PROXY_TYPE_HTTP, "use http default proxy server"};
        return true;
    case URL_PROTO_FTP:
        group = {&g_DefaultFtpProxy, PROXY_TYPE_FTP, "use ftp default proxy server"};
        return true;
    case URL_PROTO_MMST:
    case URL_PROTO_MMSU:
    case URL_PROTO_MMS:
        group = {&g_DefaultMmsProxy, PROXY_TYPE_MMS, "use MMS default proxy server"};
        return true;
    case URL_PROTO_RTSP:
    case URL_PROTO_PNM:
        group = {&g_DefaultRtspProxy, PROXY_TYPE_RTSP, "use RTSP default proxy server"};
        return true;
    default:
        return false;
    }
}

constexpr int32_t kUnusableUseCount = 10000;

} // namespace

int32_t FindProxyByName(const std::string& name) {
    if (name.empty())
        return 0;
    const int32_t count = g_ProxyInfo.Count();
    for (int32_t i = 1; i <= count; ++i) {
        const KVProxyInfo& proxy = g_ProxyInfo.At(i);
        if (proxy.State != PROXY_STATE_DELETED && proxy.Name == name)
            return i;
    }
    return 0;
}

int32_t PickLeastUsedProxy(int32_t protocol) {
    ProxyGroup group{};
    if (!GroupOf(protocol, group))
        return 0;
    CoreLockGuard lock(g_TaskLock);
    int32_t best = 0;
    int32_t least = kUnusableUseCount;
    const int32_t count = g_ProxyInfo.Count();
    for (int32_t i = 1; i <= count; ++i) {
        const KVProxyInfo& proxy = g_ProxyInfo.At(i);
        if (proxy.State == PROXY_STATE_DELETED || proxy.UsedInMultiProxy != 1)
            continue;
        if (proxy.Type != PROXY_TYPE_SOCKS4 && proxy.Type != PROXY_TYPE_SOCKS5 &&
            proxy.Type != group.OwnType)
            continue;
        if (proxy.InUseCount < least) {
            least = proxy.InUseCount;
            best = i;
        }
    }
    return best;
}

int32_t ChooseConnectionProxy(int32_t task, int32_t connection, uint8_t startMode) {
    if (task < 1 || connection < 1)
        return 0;
    const DownTaskInfo* info = g_DownTaskInfo.Find(task);
    if (info == nullptr)
        return 0;
    const int32_t protocol =
        info->RedirectProtocol == -1 ? info->ProtocolType : info->RedirectProtocol;
    ProxyGroup group{};
    if (!GroupOf(protocol, group))
        return 0;
    const std::string defaultName = *group.DefaultName;

    if (startMode != START_MODE_FRESH && startMode != START_MODE_RESUME &&
        info->UseMultiProxyServer != 0) {
        AddConnectionLog(task, connection, LOG_LEVEL_INFO, "Use multi-proxies server...");
        {
            CoreLockGuard lock(g_TaskLock); // the pick and its count as one step
            if (int32_t picked = PickLeastUsedProxy(protocol)) {
                ++g_ProxyInfo.At(picked).InUseCount;
                return picked;
            }
        }
        AddConnectionLog(task, connection, LOG_LEVEL_INFO, "have not found other proxy server");
        if (defaultName.empty())
            return 0;
        AddConnectionLog(task, connection, LOG_LEVEL_INFO, group.DefaultLogLine);
    }
    const int32_t chosen = FindProxyByName(defaultName);
    if (chosen > 0) {
        CoreLockGuard lock(g_TaskLock);
        ++g_ProxyInfo.At(chosen).InUseCount;
    }
    return chosen;
}

} // namespace kv
