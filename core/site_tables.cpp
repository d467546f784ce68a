#include "core/site_tables.h"

#include "core/url_helpers.h"
#include "platform/text.h"

namespace kv {

std::atomic<int32_t> g_FtpSiteQuan{0};
StableTable<KVSiteInfo> g_FtpSiteInfo(&g_FtpSiteQuan);
std::atomic<int32_t> g_SiteManagerQuan{0};
StableTable<TSiteManagerInfo> g_SiteManagerInfo(&g_SiteManagerQuan);

int32_t FindSiteInfo(const std::string& host, int32_t port) {
    const int32_t count = g_FtpSiteInfo.Count();
    for (int32_t n = 1; n <= count; ++n) {
        const KVSiteInfo& site = g_FtpSiteInfo.At(n);
        if (!IsRemovedSite(site) && site.Host == host && site.Port == port)
            return n;
    }
    return 0;
}

namespace {

std::string HostPart(const std::string& text) {
    std::string protocol, user, password, host, port, path;
    SplitUrl(text, protocol, user, password, host, port, path);
    return host;
}

} // namespace

int32_t FindSiteByHost(const std::string& text) {
    const std::string host = HostPart(text);
    const int32_t count = g_SiteManagerInfo.Count();
    for (int32_t n = 1; n <= count; ++n) {
        const TSiteManagerInfo& site = g_SiteManagerInfo.At(n);
        if (site.ID != SITE_MANAGER_ID_REMOVED && plat::SameText(HostPart(site.Host), host))
            return n;
    }
    return 0;
}

void ResetSiteTables() {
    g_FtpSiteInfo.Clear();
    g_SiteManagerInfo.Clear();
}

} // namespace kv
