/*
 * Derives the default proxy names of four protocol groups from the environment's proxy and the
 * flags in the proxy table. ReadBrowserProxyValue does the parsing without touching shared state,
 * and ImportBrowserProxy applies the result to the globals and the table. Order sets the
 * precedence: the names are cleared, the browser's entry is put in where asked for, and flagged
 * entries fill what is still empty.
 */
#include "tools/net/proxy_browser_import.h"

#include <cstdlib>
#include <string_view>

#include "core/browser_proxy_import.h"
#include "core/core_lock.h"
#include "core/proxy_records.h"
#include "core/proxy_table.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "platform/text.h"

namespace kv {

namespace {

// Lowers just the ASCII letters of the text, so the prefix has to be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The default name of one group: the browser's entry when the group's flag
// asks for it.
void SetBrowserDefault(std::string& name, int32_t groupFlag) {
    if (groupFlag == 1)
        name = KVIEBrowserProxy;
}

// The first entry, not deleted, flagged as the group's default.
template <typename Flag> void DefaultFromFlags(std::string& name, Flag flag) {
    // A name already set wins, which is how the browser's entry takes precedence over flagged
    // ones.
    if (!name.empty())
        return;
    const int32_t count = g_ProxyInfo.Count();
    for (int32_t i = 1; i <= count; ++i) {
        const KVProxyInfo& p = g_ProxyInfo.At(i);
        if (p.State != PROXY_STATE_DELETED && flag(p) == 1) {
            name = p.Name;
            return;
        }
    }
}

} // namespace

BrowserProxySetting ReadBrowserProxyValue(const char* value) {
    BrowserProxySetting setting;
    if (value == nullptr || *value == '\0')
        return setting;
    std::string_view rest(value);
    if (StartsWithNoCase(rest, "http://"))
        rest.remove_prefix(7);
    rest = rest.substr(0, rest.find('/'));
    // A login (whose password may hold "@") ends at the last "@".
    const size_t at = rest.rfind('@');
    if (at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    setting.Enabled = true;
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
        setting.Host = std::string(rest);
    } else {
        setting.Host = std::string(rest.substr(0, colon));
        setting.PortText = std::string(rest.substr(colon + 1));
        // Parsed into a local, so that text that is no number leaves the default of 8080 in the
        // setting.
        int32_t port = 0;
        if (plat::TryStrToInt(setting.PortText, port))
            setting.Port = port;
    }
    return setting;
}

BrowserProxySetting ReadBrowserProxyFromEnvironment() {
    const char* value = std::getenv("http_proxy");
    if (value == nullptr || *value == '\0')
        value = std::getenv("HTTP_PROXY");
    return ReadBrowserProxyValue(value);
}

void ImportBrowserProxy() {
    // Held from the clearing to the last fill, so that other holders of the lock do not see the
    // names half rebuilt.
    CoreLockGuard lock(g_TaskLock);
    g_DefaultHttpProxy.clear();
    g_DefaultFtpProxy.clear();
    g_DefaultMmsProxy.clear();
    g_DefaultRtspProxy.clear();
    if (UseIEProxy == 1) {
        const BrowserProxySetting setting = ReadBrowserProxyFromEnvironment();
        if (!setting.Enabled) {
            // With no proxy in the environment the mirrored texts are emptied, but an entry
            // appended by an earlier import stays in the table.
            g_IEProxyHost.clear();
            g_IEProxyPort.clear();
        } else {
            g_IEProxyHost = setting.Host;
            g_IEProxyPort = setting.PortText;
            // An entry that already has the name is left as it is, so repeated imports add no
            // duplicates.
            if (FindProxyByName(KVIEBrowserProxy) == 0) {
                KVProxyInfo entry;
                entry.Name = KVIEBrowserProxy;
                // What the environment names is an HTTP proxy.
                entry.Type = PROXY_TYPE_HTTP;
                entry.Server = setting.Host;
                entry.Port = setting.Port;
                g_ProxyInfo.Append(std::move(entry));
            }
            SetBrowserDefault(g_DefaultHttpProxy, HttpUseIEProxy);
            SetBrowserDefault(g_DefaultFtpProxy, FtpUseIEProxy);
            SetBrowserDefault(g_DefaultMmsProxy, MmsUseIEProxy);
            SetBrowserDefault(g_DefaultRtspProxy, RtspUseIEProxy);
        }
    }
    // Done for each value of UseIEProxy, since the names were cleared in any case.
    DefaultFromFlags(g_DefaultHttpProxy, [](const KVProxyInfo& p) { return p.HttpDefault; });
    DefaultFromFlags(g_DefaultFtpProxy, [](const KVProxyInfo& p) { return p.FtpDefault; });
    DefaultFromFlags(g_DefaultMmsProxy, [](const KVProxyInfo& p) { return p.MmsDefault; });
    DefaultFromFlags(g_DefaultRtspProxy, [](const KVProxyInfo& p) { return p.RtspDefault; });
}

void InstallBrowserProxyImport() {
    SetBrowserProxyImport(&ImportBrowserProxy);
}

} // namespace kv
