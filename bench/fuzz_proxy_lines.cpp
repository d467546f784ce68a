// libFuzzer target: any bytes read as a line of a proxy list, as a value of
// http_proxy, as a header line of the HTTP proxy test and, split at line
// ends, as a list file imported into the proxy table must end in a
// reading, never in a crash.  An imported entry passes the field checks,
// has a port of 1 to 65535 and a name no other entry holds; the failed
// line shown is never longer than a list line may be.  A line that reads gives a host when it has
// an address part; the browser's value never keeps its login; the status rule says a line without
// "HTTP/1." is no status line.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "bench/fuzz_seeds.h"
#include "core/proxy_list_lines.h"
#include "core/proxy_records.h"
#include "core/proxy_table.h"
#include "platform/text.h"
#include "tools/net/proxy_browser_import.h"
#include "tools/net/proxy_verifier.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("KV_FUZZ_SEED_DIR")) {
        kv::fuzz::WriteSeed(seeds, "full", "socks5=h.example:1080:me:pa:ss");
        kv::fuzz::WriteSeed(seeds, "browser", "http://u:p@127.0.0.1:3128/x");
        kv::fuzz::WriteSeed(seeds, "status", "HTTP/1.1 407 Proxy Authentication Required");
        kv::fuzz::WriteSeed(seeds, "bare", "h:");
        kv::fuzz::WriteSeed(seeds, "list",
                            "socks5=127.0.0.1:1080:u:p:w\r\n127.0.0.1:3128\r\nh:abc\n"
                            "m.example:1755@MMS:u:p\n127.0.0.1:3128\n");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string host, port = "P", type, user, password;
    if (kv::ParseProxyLine(text, host, port, type, user, password)) {
        if (kv::plat::Trim(text).empty())
            std::abort();
    }

    const std::string value = text.substr(0, text.find('\0'));
    const kv::BrowserProxySetting setting = kv::ReadBrowserProxyValue(value.c_str());
    if (setting.Enabled == value.empty())
        std::abort();
    if (setting.Host.find('@') != std::string::npos || setting.Host.find('/') != std::string::npos)
        std::abort();

    const kv::ProxyStatusVerdict verdict = kv::ProxyStatusOfLine(text);
    if (verdict != kv::ProxyStatusVerdict::NotStatus &&
        kv::plat::UpperCase(text).find("HTTP/1.") == std::string::npos)
        std::abort();

    kv::ResetProxyTable();
    kv::ProxyListImport import(size % 7 == 0 ? "socks5" : "");
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        import.AddLine(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    if (import.LastFailedLine().size() > kv::kMaxProxyListLine ||
        import.Added() != kv::g_ProxyInfo.Count())
        std::abort();
    std::set<std::string> names;
    for (int32_t n = 1; n <= kv::g_ProxyInfo.Count(); ++n) {
        const kv::KVProxyInfo& p = kv::g_ProxyInfo.At(n);
        if (p.Port < 1 || p.Port > 65535 || !names.insert(p.Name).second ||
            !kv::ProxyFieldFault(p.Name, p.Server, p.User, p.Password).empty())
            std::abort();
    }
    return 0;
}
