// The FTP-site table and the site manager's table.
//
// FTP-site entries come only from the task data file; they are kept and
// saved.  Site-manager entries hold per-host logins, connection limits,
// proxy names and the live connection counters of the per-site limit.
// Entries are addressed by 1-based numbers; 0 = none.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/stable_table.h"

namespace kv {

// KVSiteInfo.State values that mark a removed entry.
constexpr int32_t SITE_STATE_REMOVED = 3;
constexpr int32_t SITE_STATE_REMOVED2 = 4;

// An FTP-site entry.
struct KVSiteInfo {
    std::string Text1; // first text; stored, no other use
    std::string Host;
    int32_t Port = 0;
    int32_t Number = 0; // stored in one byte
    std::string Text2;
    std::string Text3;
    std::string Text4;
    int32_t State = 0; // 3 or 4 = removed: skipped by FindSiteInfo, never saved
};

inline bool IsRemovedSite(const KVSiteInfo& site) {
    return site.State == SITE_STATE_REMOVED || site.State == SITE_STATE_REMOVED2;
}

// The protocol groups of a site-manager entry.
enum class SiteGroup { Http = 0, Ftp = 1, Stream = 2 };

// The fields a site-manager entry holds once per protocol group.
struct TSiteGroupInfo {
    uint8_t Login = 0; // 1 = log in with User and Password
    std::string User;
    std::string Password;        // plain text in memory
    uint8_t LimitFlag = 0;       // 1 = limit the simultaneous connections
    int32_t MaxConnections = 0;  // 0..255
    int32_t ConnectionCount = 0; // running now (under g_TaskLock); never saved
};

// ID of a removed site-manager entry.
constexpr int32_t SITE_MANAGER_ID_REMOVED = -1;

struct TSiteManagerInfo {
    std::string Host;
    TSiteGroupInfo Http;
    TSiteGroupInfo Ftp;
    TSiteGroupInfo Stream; // MMS and RTSP
    std::string HttpProxy;
    std::string FtpProxy;
    std::string MmsProxy;
    std::string RtspProxy;
    std::string Memo;
    int32_t ID = 0; // SITE_MANAGER_ID_REMOVED: not listed, never saved

    TSiteGroupInfo& Group(SiteGroup g) {
        return g == SiteGroup::Http ? Http : g == SiteGroup::Ftp ? Ftp : Stream;
    }
    const TSiteGroupInfo& Group(SiteGroup g) const {
        return g == SiteGroup::Http ? Http : g == SiteGroup::Ftp ? Ftp : Stream;
    }
};

// The tables and their lengths (each length always equals its Count()).
extern std::atomic<int32_t> g_FtpSiteQuan;
extern StableTable<KVSiteInfo> g_FtpSiteInfo;
extern std::atomic<int32_t> g_SiteManagerQuan;
extern StableTable<TSiteManagerInfo> g_SiteManagerInfo;

// Number of the first FTP-site entry that is not removed, whose host equals
// `host` exactly and whose port equals `port`; 0 when none.
int32_t FindSiteInfo(const std::string& host, int32_t port);

// Number of the first site-manager entry, not removed, whose Host has the
// same host part as `text` (both split with SplitUrl, compared without
// regard to ASCII case); 0 when none.  Callers on other threads than the
// user-interface thread hold g_TaskLock, under which entries change.
int32_t FindSiteByHost(const std::string& text);

// Empties both tables (tests, start-up).
void ResetSiteTables();

} // namespace kv
