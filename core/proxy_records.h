// The proxy table: one KVProxyInfo per proxy server that downloads and
// recordings may use, and the default proxy of each protocol group.
//
// Entries are addressed by 1-based numbers (0 = none) and never removed
// while the program runs: deleting sets PROXY_STATE_DELETED, so an entry
// number stays valid for a connection or a verifier that holds it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/stable_table.h"

namespace kv {

// Proxy types (KVProxyInfo.Type).
constexpr int32_t PROXY_TYPE_DIRECT = 0;
constexpr int32_t PROXY_TYPE_SOCKS4 = 1;
constexpr int32_t PROXY_TYPE_SOCKS5 = 2;
constexpr int32_t PROXY_TYPE_HTTP = 3;
constexpr int32_t PROXY_TYPE_FTP = 4;
constexpr int32_t PROXY_TYPE_MMS = 5;
constexpr int32_t PROXY_TYPE_RTSP = 6;

// Proxy states (KVProxyInfo.State).
constexpr int32_t PROXY_STATE_UNVERIFIED = 0;
constexpr int32_t PROXY_STATE_VERIFYING = 1;
constexpr int32_t PROXY_STATE_VERIFIED = 2;
constexpr int32_t PROXY_STATE_FAILED = 3;
constexpr int32_t PROXY_STATE_QUEUED = 4;
constexpr int32_t PROXY_STATE_DELETED = 5;

// Result of the last verification (KVProxyInfo.VerifyResult).
constexpr uint8_t VERIFY_RESULT_NONE = 0;
constexpr uint8_t VERIFY_RESULT_OK = 1;
constexpr uint8_t VERIFY_RESULT_FAILED = 2;

// The reserved name of the entry that mirrors the browser's proxy; it is
// never written to the data file.
inline constexpr const char* KVIEBrowserProxy = "KVIEBrowserProxy";

struct KVProxyInfo {
    std::string Name; // unique among entries; imported: server + ":" + port
    int32_t Type = PROXY_TYPE_DIRECT;
    std::string Server;
    int32_t Port = 0;
    int32_t Authorization = 0; // 1 = use User and Password (SOCKS 4: user only)
    std::string User;
    std::string Password;  // plain text in memory
    int32_t Reserved1 = 0; // stored and loaded unchanged
    int32_t Reserved2 = 0;
    int32_t Reserved3 = 0; // not stored
    int32_t HttpDefault = 0;
    int32_t FtpDefault = 0;
    int32_t MmsDefault = 0;
    int32_t RtspDefault = 0;
    int32_t State = PROXY_STATE_UNVERIFIED;
    int32_t UsedInMultiProxy = 0;
    std::string LastVerifyTime; // "yyyy/mm/dd hh:mm:ss"
    uint8_t VerifyResult = VERIFY_RESULT_NONE;
    int32_t VerifierNo = 0; // verifier thread testing the entry; 0 = none
    int32_t InUseCount = 0; // connections using the entry now (under g_TaskLock)
};

// The proxy table and its length (g_ProxyQuan always equals its Count()).
extern std::atomic<int32_t> g_ProxyQuan;
extern StableTable<KVProxyInfo> g_ProxyInfo;

// Name of the default proxy of each protocol group; empty = none.  Set on
// the user-interface thread (data-file load, proxy page and dialogs).
extern std::string g_DefaultHttpProxy;
extern std::string g_DefaultFtpProxy;
extern std::string g_DefaultMmsProxy;
extern std::string g_DefaultRtspProxy;

// The browser's proxy (host and port texts; empty host = none).
extern std::string g_IEProxyHost;
extern std::string g_IEProxyPort;

// Empties the table and the default and browser-proxy names (tests,
// start-up).
void ResetProxyTable();

} // namespace kv
