// libFuzzer target: any bytes read as a line of a proxy list, as a value of
// http_proxy and as a header line of the HTTP proxy test must end in a
// reading, never in a crash.  A line that reads gives a host when it has an
// address part; the browser's value never keeps its login; the status rule
// says a line without "HTTP/1." is no status line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench/fuzz_seeds.h"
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
    return 0;
}
