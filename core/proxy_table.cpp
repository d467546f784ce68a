/*
 * Looks up proxies in the shared table, parses proxy lines and chooses the proxy for a download
 * connection. ChooseConnectionProxy maps the task's protocol to a group, then takes either the
 * least used multi-proxy entry or the group's default, found by name. Table scans hold g_TaskLock
 * and pass over deleted entries. A chosen entry's InUseCount is raised before its number is
 * returned, which is what spreads later picks over the entries.
 */
#include "core/proxy_table.h"

#include "core/connection_log.h"
#include "core/proxy_records.h"
#include "core/task_table.h"
#include "platform/text.h"

namespace kv {

namespace {

// A protocol group: its default proxy's name, the proxy type of its own
// that a multi-proxy pick may take, and the log line of the fallback.
struct ProxyGroup {
    // Points to the global itself, so the name is read when the caller holds the lock, not when
    // the group is looked up.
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

// The search for the least used entry starts from this count, so an entry with 10000 or more uses
// is not picked.
constexpr int32_t kUnusableUseCount = 10000;

} // namespace

int32_t FindProxyByName(const std::string& name) {
    // An empty name means no default proxy and must not match an entry whose own name is empty.
    if (name.empty())
        return 0;
    CoreLockGuard lock(g_TaskLock);
    const int32_t count = g_ProxyInfo.Count();
    for (int32_t i = 1; i <= count; ++i) {
        const KVProxyInfo& proxy = g_ProxyInfo.At(i);
        if (proxy.State != PROXY_STATE_DELETED && proxy.Name == name)
            return i;
    }
    return 0;
}

// Returns a copy, made while the lock is still held; the first match in table order wins, and no
// match gives an empty name.
std::string FindProxyName(int32_t type, const std::string& server, int32_t port) {
    CoreLockGuard lock(g_TaskLock);
    const int32_t count = g_ProxyInfo.Count();
    for (int32_t i = 1; i <= count; ++i) {
        const KVProxyInfo& proxy = g_ProxyInfo.At(i);
        if (proxy.State != PROXY_STATE_DELETED && proxy.Type == type && proxy.Server == server &&
            proxy.Port == port)
            return proxy.Name;
    }
    return {};
}

namespace {

// Splits `text` at its first ":" into what lies before it and the trimmed
// rest; false (nothing changed) when there is no ":".
bool SplitAtColon(std::string& text, std::string& before) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    before = text.substr(0, colon);
    text = plat::Trim(text.substr(colon + 1));
    return true;
}

} // namespace

// Fills the outputs from left to right and leaves those the line does not reach as they were, so
// callers set their defaults first. "SOCKS5=h:1080:u:a:b" gives type "SOCKS5", host "h", port
// "1080", user "u" and password "a:b". The type may already be changed when the result is false,
// as for "HTTP=".
bool ParseProxyLine(const std::string& line, std::string& host, std::string& port,
                    std::string& type, std::string& user, std::string& password) {
    const std::string trimmed = plat::Trim(line);
    if (trimmed.empty())
        return false;
    std::string rest;
    const size_t equals = trimmed.find('=');
    if (equals != std::string::npos) {
        type = trimmed.substr(0, equals);
        rest = plat::Trim(trimmed.substr(equals + 1));
    } else {
        type = "http";
        rest = trimmed;
    }
    if (rest.empty())
        return false;
    if (!SplitAtColon(rest, host)) {
        host = rest;
        return true;
    }
    // "h:" sets port 80 here, while "h" alone keeps the caller's port.
    if (rest.empty()) {
        port = "80";
        return true;
    }
    if (!SplitAtColon(rest, port)) {
        port = rest;
        return true;
    }
    // A colon after the port with nothing behind it clears the login; "h:80" without that colon
    // leaves it unchanged.
    if (rest.empty()) {
        user.clear();
        password.clear();
        return true;
    }
    if (!SplitAtColon(rest, user)) {
        user = rest;
        return true;
    }
    password = rest;
    return true;
}

int32_t PickLeastUsedProxy(int32_t protocol) {
    ProxyGroup group{};
    if (!GroupOf(protocol, group))
        return 0;
    // ChooseConnectionProxy already holds this lock when it calls, so the lock must let the same
    // thread enter again.
    CoreLockGuard lock(g_TaskLock);
    int32_t best = 0;
    int32_t least = kUnusableUseCount;
    const int32_t count = g_ProxyInfo.Count();
    for (int32_t i = 1; i <= count; ++i) {
        const KVProxyInfo& proxy = g_ProxyInfo.At(i);
        if (proxy.State == PROXY_STATE_DELETED || proxy.UsedInMultiProxy != 1)
            continue;
        // SOCKS entries serve every group; other types serve only their own.
        if (proxy.Type != PROXY_TYPE_SOCKS4 && proxy.Type != PROXY_TYPE_SOCKS5 &&
            proxy.Type != group.OwnType)
            continue;
        // Strictly less, so the lowest number wins a tie: with counts 2, 1, 1 the second entry is
        // picked.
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
    // -1 means no redirect; an HTTP task redirected to FTP takes its proxy from the FTP group.
    const int32_t protocol =
        info->RedirectProtocol == -1 ? info->ProtocolType : info->RedirectProtocol;
    ProxyGroup group{};
    if (!GroupOf(protocol, group))
        return 0;
    std::string defaultName;
    {
        CoreLockGuard lock(g_TaskLock);
        // Copied so that the name can be used after the lock is released.
        defaultName = *group.DefaultName;
    }

    // Fresh and resumed starts skip the multi-proxy pick and go straight to the default proxy.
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
    // Gives 0 when the default name is empty or no live entry bears it, and then nothing is
    // counted.
    const int32_t chosen = FindProxyByName(defaultName);
    if (chosen > 0) {
        CoreLockGuard lock(g_TaskLock);
        ++g_ProxyInfo.At(chosen).InUseCount;
    }
    return chosen;
}

} // namespace kv
