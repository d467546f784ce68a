// Proxy lists as text: the checks every field of a proxy entry passes
// before it is stored, the import of a list one line at a time into the
// proxy table, and the two line forms of an export.
//
// The import runs on the user-interface thread.  It keeps its own index of
// the names and of the type, server and port of every entry, so a long list
// costs one look-up per line instead of a scan of the table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/proxy_records.h"

namespace kv {

// Longest name, server, user or password an entry takes, in bytes: the data
// file stores each with a 16-bit length, and a list line is never longer
// than kMaxProxyListLine.
constexpr size_t kMaxProxyFieldBytes = 255;
constexpr size_t kMaxProxyListLine = 1024;

// The port of a text: 1..65535, or 0 when the text is no such number.
int32_t ProxyPortOf(std::string_view text);

// The field that fails the checks, as the dialog names it ("name",
// "server", "user", "password"); empty when all pass.  A field may hold at
// most kMaxProxyFieldBytes and no control character; the server no blank.
std::string ProxyFieldFault(std::string_view name, std::string_view server, std::string_view user,
                            std::string_view password);

// "SOCKS4", "SOCKS5", "HTTP", "FTP", "MMS" or "RTSP"; "DIRECT" for any
// other type.
std::string ProxyTypeWord(int32_t type);
// The type of a word, upper-cased: 1..6 by the words above, 3 for any other.
int32_t ProxyTypeOfWord(std::string_view word);

// One line of an export, without its line end.  The replace form:
// type "=" server ":" port ":" user ":" password; the new-file form:
// server ":" port "@" type ":" user ":" password.  Fields are trimmed.
std::string ProxyExportLine(const KVProxyInfo& entry, bool replaceForm);

// A line as the memo may show it: the password part replaced by "********"
// and the whole cut to kMaxProxyListLine bytes.
std::string MaskedProxyLine(std::string_view line);

enum class ProxyLineOutcome : uint8_t { Added, Skipped, Failed };

// Adds the proxies of a list to g_ProxyInfo.  `comboType`, when not empty,
// replaces the type of every line.  Names and addresses of the table are
// indexed when the import is made; entries added meanwhile by others are
// not seen.
class ProxyListImport {
public:
    explicit ProxyListImport(std::string comboType);

    // Makes room in the index for about `lines` more entries, so a long
    // list is not rehashed as it grows.
    void Reserve(size_t lines);

    ProxyLineOutcome AddLine(std::string_view line);

    int32_t Added() const { return added_; }
    int32_t Failed() const { return failed_; }
    // The last failed line, masked (MaskedProxyLine); empty when none.
    const std::string& LastFailedLine() const { return lastFailed_; }

private:
    ProxyLineOutcome Fail(std::string_view line);
    std::string UniqueName(const std::string& name);

    std::string comboType_;
    std::unordered_set<std::string> names_;
    std::unordered_set<std::string> addresses_;
    int32_t added_ = 0;
    int32_t failed_ = 0;
    std::string lastFailed_;
};

} // namespace kv
