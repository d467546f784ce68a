/*
 * Checks proxy fields, writes entries as text lines and imports such lines into g_ProxyInfo. An
 * import first indexes the table's live entries; AddLine then parses a line, settles its type and
 * port, drops known addresses, checks the fields and appends the entry. The index grows with each
 * added entry, so repeats within one list are found as well. Lines that fail are counted and kept
 * masked, while skipped ones leave no trace.
 */
#include "core/proxy_list_lines.h"

#include <array>

#include "core/core_lock.h"
#include "core/proxy_table.h"
#include "core/task_table.h"
#include "platform/text.h"

namespace kv {
namespace {

constexpr std::array<const char*, 7> kTypeWords = {"DIRECT", "SOCKS4", "SOCKS5", "HTTP",
                                                   "FTP",    "MMS",    "RTSP"};
constexpr const char* kPasswordMask = "********";

bool HoldsControl(std::string_view text) {
    // Unsigned, because bytes of 0x80 and above would be negative in a signed char and pass for
    // control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool FieldFits(std::string_view text) {
    return text.size() <= kMaxProxyFieldBytes && !HoldsControl(text);
}

std::string AddressKey(int32_t type, std::string_view server, int32_t port) {
    // The line breaks keep the parts apart, as in "3\nhost\n8080"; FieldFits lets no stored server
    // of an import contain one.
    std::string key = std::to_string(type);
    key += '\n';
    key += server;
    key += '\n';
    key += std::to_string(port);
    return key;
}

bool AllDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The port part of the new-file export form, digits "@" type word: splits
// it into port and word; false for any other port text.
bool SplitPortAndType(const std::string& text, std::string& port, std::string& word) {
    const size_t at = text.find('@');
    // "8080@SOCKS5" gives port "8080" and word "SOCKS5"; "@SOCKS5" is refused because AllDigits is
    // false for an empty text.
    if (at == std::string::npos || !AllDigits(std::string_view(text).substr(0, at)))
        return false;
    word = text.substr(at + 1);
    if (word.empty())
        return false;
    for (char c : word)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    port = text.substr(0, at);
    return true;
}

} // namespace

int32_t ProxyPortOf(std::string_view text) {
    int32_t port = 0;
    if (!plat::TryStrToInt(text, port) || port < 1 || port > 65535)
        return 0;
    return port;
}

std::string ProxyFieldFault(std::string_view name, std::string_view server, std::string_view user,
                            std::string_view password) {
    if (!FieldFits(name))
        return "name";
    if (!FieldFits(server) || server.find(' ') != std::string_view::npos)
        return "server";
    if (!FieldFits(user))
        return "user";
    if (!FieldFits(password))
        return "password";
    return "";
}

std::string ProxyTypeWord(int32_t type) {
    if (type < PROXY_TYPE_SOCKS4 || type > PROXY_TYPE_RTSP)
        return kTypeWords[0];
    return kTypeWords[static_cast<size_t>(type)];
}

int32_t ProxyTypeOfWord(std::string_view word) {
    const std::string upper = plat::UpperCase(word);
    // The search starts after DIRECT, so the word "DIRECT" also ends up as HTTP.
    for (int32_t type = PROXY_TYPE_SOCKS4; type <= PROXY_TYPE_RTSP; ++type)
        if (upper == kTypeWords[static_cast<size_t>(type)])
            return type;
    return PROXY_TYPE_HTTP;
}

std::string ProxyExportLine(const KVProxyInfo& entry, bool replaceForm) {
    const std::string word = ProxyTypeWord(entry.Type);
    const std::string server = plat::Trim(entry.Server);
    const std::string port = plat::Trim(std::to_string(entry.Port));
    // The colon is written even without a login: "h:80@HTTP::" is read back by ParseProxyLine as
    // an empty user and password.
    const std::string login = plat::Trim(entry.User) + ":" + plat::Trim(entry.Password);
    if (replaceForm)
        return word + "=" + server + ":" + port + ":" + login;
    return server + ":" + port + "@" + word + ":" + login;
}

std::string MaskedProxyLine(std::string_view line) {
    std::string trimmed = plat::Trim(line);
    std::string host, port, type, user, password;
    // The parser takes all after the third colon as the password, so it is the tail of the line;
    // the comparison confirms this before the tail is replaced.
    if (ParseProxyLine(trimmed, host, port, type, user, password) && !password.empty() &&
        trimmed.size() >= password.size() &&
        trimmed.compare(trimmed.size() - password.size(), password.size(), password) == 0)
        trimmed = trimmed.substr(0, trimmed.size() - password.size()) + kPasswordMask;
    // Cut last, because the mask can be longer than the password it replaces.
    if (trimmed.size() > kMaxProxyListLine)
        trimmed.resize(kMaxProxyListLine);
    return trimmed;
}

ProxyListImport::ProxyListImport(std::string comboType) : comboType_(std::move(comboType)) {
    CoreLockGuard lock(g_TaskLock);
    const int32_t count = g_ProxyInfo.Count();
    names_.reserve(static_cast<size_t>(count));
    addresses_.reserve(static_cast<size_t>(count));
    for (int32_t n = 1; n <= count; ++n) {
        const KVProxyInfo& entry = g_ProxyInfo.At(n);
        // Leaving deleted entries out lets their names and addresses be imported again.
        if (entry.State == PROXY_STATE_DELETED)
            continue;
        names_.insert(entry.Name);
        addresses_.insert(AddressKey(entry.Type, entry.Server, entry.Port));
    }
}

void ProxyListImport::Reserve(size_t lines) {
    names_.reserve(names_.size() + lines);
    addresses_.reserve(addresses_.size() + lines);
}

ProxyLineOutcome ProxyListImport::Fail(std::string_view line) {
    ++failed_;
    lastFailed_ = MaskedProxyLine(line);
    return ProxyLineOutcome::Failed;
}

std::string ProxyListImport::UniqueName(const std::string& name) {
    if (names_.count(name) == 0)
        return name;
    // The same host and port with another type needs a second name: "h:80" is taken, so "h:80[2]"
    // is tried, then "h:80[3]".
    for (int32_t n = 2;; ++n) {
        std::string candidate = name + "[" + std::to_string(n) + "]";
        if (names_.count(candidate) == 0)
            return candidate;
    }
}

ProxyLineOutcome ProxyListImport::AddLine(std::string_view line) {
    if (line.size() > kMaxProxyListLine)
        return Fail(line);
    std::string host, user, password;
    // Stays in force when the line holds only a host, since the parser then leaves the port
    // untouched.
    std::string port = "80";
    std::string type = "0";
    const std::string trimmed = plat::Trim(line);
    if (!ParseProxyLine(trimmed, host, port, type, user, password))
        return ProxyLineOutcome::Skipped;
    std::string digits, word;
    // For "h:8080@SOCKS5:u:p" the parser returns port "8080@SOCKS5" and its default type "http";
    // the word after "@" replaces that type unless the line names one before "=".
    if (SplitPortAndType(port, digits, word)) {
        port = digits;
        if (trimmed.find('=') == std::string::npos)
            type = word;
    }
    // Comes after both type sources, so that it overrides either.
    if (!comboType_.empty())
        type = comboType_;
    const int32_t typeCode = ProxyTypeOfWord(type);
    const int32_t portNumber = ProxyPortOf(port);
    if (portNumber == 0)
        return Fail(line);
    // The type is part of the key: the same server and port as HTTP and as SOCKS5 are two entries.
    if (addresses_.count(AddressKey(typeCode, host, portNumber)) != 0)
        return ProxyLineOutcome::Skipped;

    KVProxyInfo entry;
    entry.Name = UniqueName(host + ":" + port);
    entry.Type = typeCode;
    entry.Server = host;
    entry.Port = portNumber;
    entry.Authorization = user.empty() ? 0 : 1;
    entry.User = user;
    entry.Password = password;
    entry.State = PROXY_STATE_UNVERIFIED;
    // Checked once the name is complete, because the added port and "[n]" count towards its length
    // limit.
    if (!ProxyFieldFault(entry.Name, entry.Server, entry.User, entry.Password).empty())
        return Fail(line);
    // Copied before the entry is moved away, as the index needs it afterwards.
    std::string name = entry.Name;
    if (g_ProxyInfo.Append(std::move(entry)) == 0)
        return Fail(line);
    // Indexed only after a successful append, so a failed line does not block a later one with the
    // same address.
    names_.insert(std::move(name));
    addresses_.insert(AddressKey(typeCode, host, portNumber));
    ++added_;
    g_TaskDataChanged = 1;
    return ProxyLineOutcome::Added;
}

} // namespace kv
