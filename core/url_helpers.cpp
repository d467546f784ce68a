/*
 * Cuts URLs into parts by plain text rules and builds local file and folder names from them.
 * SplitUrl does the cutting, and NameOfUrlPath and UrlToLocalFolder work on the path it returns.
 * The name functions strip invalid characters first and test for an unusable name afterwards,
 * since stripping can create one. SchemeIndex is the one scheme lookup behind both protocol
 * numberings. The last functions match extensions against setting lists and compare number texts.
 */
#include "core/url_helpers.h"

#include <array>
#include <cstddef>

#include "core/settings.h"
#include "core/task_records.h"
#include "platform/text.h"

namespace kv {

namespace {

// Changes A to Z only, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
// unchanged.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (AsciiLower(text[i]) != AsciiLower(prefix[i]))
            return false;
    return true;
}

bool IsInvalidFileNameChar(char c) {
    switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        return false;
    }
}

// A name that would not stay one file inside its folder.
bool IsUnusableName(const std::string& name) {
    return name.empty() || name == "." || name == "..";
}

// The prefixes of the seven schemes in the order they are tested.
constexpr std::array<const char*, 7> kSchemePrefixes = {"http://", "ftp://",  "mmst://", "mmsu://",
                                                        "mms://",  "rtsp://", "pnm://"};
// Parallel to kSchemePrefixes: an index from SchemeIndex picks the code here, so both arrays must
// change together.
constexpr std::array<std::int32_t, 7> kSchemeCodes = {URL_PROTO_HTTP, URL_PROTO_FTP, URL_PROTO_MMST,
                                                      URL_PROTO_MMSU, URL_PROTO_MMS, URL_PROTO_RTSP,
                                                      URL_PROTO_PNM};

std::int32_t SchemeIndex(const std::string& url) {
    for (std::size_t i = 0; i < kSchemePrefixes.size(); ++i)
        if (StartsWithNoCase(url, kSchemePrefixes[i]))
            return static_cast<std::int32_t>(i);
    return -1;
}

// The name after the last "/" of the URL's path, cut before its query.
std::string NameOfUrlPath(const std::string& url) {
    std::string protocol, user, password, host, port, path;
    SplitUrl(url, protocol, user, password, host, port, path);
    std::size_t query = path.find('?');
    // The query goes first, so that a slash inside it is not taken for the last one: "/get?f=/x/y"
    // gives "get", not "y".
    if (query != std::string::npos)
        path.erase(query);
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The current path up to and including its last "/" ("/" when it has none).
std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
}

// `from` must not be empty, or the loop would never end. Each search resumes behind the inserted
// text, so a replacement is not searched again.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::int32_t NthPos(const std::string& sub, const std::string& text, std::int32_t n) {
    if (sub.empty())
        return 0;
    if (n == -1) {
        std::size_t at = text.rfind(sub);
        return at == std::string::npos ? 0 : static_cast<std::int32_t>(at + 1);
    }
    if (n <= 0)
        return 0;
    // For "/" in "a/b/c" and n = 2, the finds at offsets 1 and 3 give 4; n = 3 runs out and gives
    // 6.
    std::size_t from = 0;
    for (std::int32_t found = 0;;) {
        std::size_t at = text.find(sub, from);
        if (at == std::string::npos)
            return static_cast<std::int32_t>(text.size() + 1);
        if (++found == n)
            return static_cast<std::int32_t>(at + 1);
        from = at + 1;
    }
}

void SplitUrl(const std::string& url, std::string& protocol, std::string& user,
              std::string& password, std::string& host, std::string& port, std::string& path) {
    // Kept before the outputs are cleared, because `path` is also an input. `url` must be a
    // different string from the outputs, or clearing them would empty it.
    const std::string current = path;
    protocol.clear();
    user.clear();
    password.clear();
    host.clear();
    port.clear();
    path.clear();
    if (url.empty())
        return;

    if (url.compare(0, 2, "./") == 0) {
        path = DirectoryOf(current) + url.substr(2);
        return;
    }
    if (url.compare(0, 3, "../") == 0) {
        std::string dir = DirectoryOf(current);
        std::string rest = url.substr(3);
        for (;;) {
            // Each round drops one directory; the trailing slash goes first so that rfind meets
            // the one before it. From "/a/b/c.htm", "../d" gives "/a/d". At the root the directory
            // stays "/".
            if (!dir.empty() && dir.back() == '/')
                dir.pop_back();
            std::size_t slash = dir.rfind('/');
            dir = slash == std::string::npos ? std::string("/") : dir.substr(0, slash + 1);
            if (rest.compare(0, 3, "../") != 0)
                break;
            rest.erase(0, 3);
        }
        path = dir + rest;
        return;
    }

    std::size_t start = 0; // first character of the authority
    std::size_t sep = url.find("://");
    if (sep != std::string::npos) {
        protocol = url.substr(0, sep);
        start = sep + 3;
    } else if (url[0] == '/') {
        protocol = "http";
        if (url.size() > 1 && url[1] != '/') {
            path = url;
            return;
        }
        start = 2; // after the "//" of a URL without scheme
    } else {
        static constexpr std::array<const char*, 7> kBareSchemes = {
            "http:", "ftp:", "mms:", "mmsu:", "mmst:", "rtsp:", "pnm:"};
        bool matched = false;
        for (const char* scheme : kBareSchemes) {
            const std::string s(scheme);
            if (!StartsWithNoCase(url, s))
                continue;
            matched = true;
            for (std::size_t i = 0; i + 1 < s.size(); ++i)
                protocol += AsciiLower(s[i]);
            const std::size_t n = s.size();
            // Text right behind the colon is a path without a host: "http:a.htm" gives the path
            // "a.htm".
            if (url.size() > n + 1 && url[n + 1] != '/') {
                path = url.substr(n);
                return;
            }
            start = n + 2;
            break;
        }
        if (!matched && StartsWithNoCase(url, "mailto:")) {
            protocol = "mailto";
            start = url.find(':') + 1;
        }
    }
    // The fixed skips can overshoot a short text: "/" alone sets start to 2. substr throws for a
    // start beyond the end but accepts the end itself.
    if (start > url.size())
        start = url.size();

    std::size_t end = url.find_first_of("/?", start);
    std::string authority;
    if (end == std::string::npos) {
        authority = url.substr(start);
    } else {
        authority = url.substr(start, end - start);
        path = url.substr(end);
    }

    // The last colon marks a port only when no "@" follows it. "u:p@h:80" gives port "80" and host
    // "h"; in "u:p@h" the colon belongs to the user part. Taking the last "@" lets a password
    // contain one.
    const std::size_t colon = authority.rfind(':');
    const std::size_t at = authority.rfind('@');
    std::string userPart;
    bool hasUserPart = false;
    if (colon == std::string::npos && at == std::string::npos) {
        host = authority;
    } else if (colon != std::string::npos && (at == std::string::npos || colon > at)) {
        port = authority.substr(colon + 1);
        const std::size_t hostStart = at == std::string::npos ? 0 : at + 1;
        host = authority.substr(hostStart, colon - hostStart);
        if (at == std::string::npos)
            return;
        userPart = authority.substr(0, at);
        hasUserPart = true;
    } else {
        host = authority.substr(at + 1);
        userPart = authority.substr(0, at);
        hasUserPart = true;
    }
    if (!hasUserPart)
        return;
    // The first colon splits here, so a password may contain colons: "u:a:b" gives "u" and "a:b".
    const std::size_t userColon = userPart.find(':');
    if (userColon == std::string::npos) {
        user = userPart;
    } else {
        user = userPart.substr(0, userColon);
        password = userPart.substr(userColon + 1);
    }
}

std::int32_t GetUrlProtocol(const std::string& url) {
    if (url.size() < 7)
        return URL_PROTO_UNKNOWN;
    std::int32_t i = SchemeIndex(url);
    return i < 0 ? URL_PROTO_UNKNOWN : kSchemeCodes[static_cast<std::size_t>(i)];
}

std::int32_t UrlProtocolOf(const std::string& url) {
    return SchemeIndex(url) + 1;
}

std::string LocalFileNameFromUrl(const std::string& url) {
    if (SchemeIndex(url) < 0)
        return {};
    std::string name = StripInvalidFileNameChars(NameOfUrlPath(url));
    return IsUnusableName(name) ? std::string("index.htm") : name;
}

std::string StreamFileNameFromUrl(const std::string& url) {
    const std::int32_t protocol = GetUrlProtocol(url);
    if (protocol == URL_PROTO_UNKNOWN)
        return "radio.dat";
    std::string name = StripInvalidFileNameChars(NameOfUrlPath(url));
    if (!IsUnusableName(name))
        return name;
    switch (protocol) {
    case URL_PROTO_MMST:
    case URL_PROTO_MMSU:
    case URL_PROTO_MMS:
        return "radio.wmv";
    case URL_PROTO_RTSP:
    case URL_PROTO_PNM:
        return "radio.rm";
    default:
        return "radio.dat";
    }
}

std::string UnescapedFileNameFromUrl(const std::string& url) {
    std::size_t slash = url.rfind('/');
    std::string name;
    if (slash == std::string::npos) {
        name = StripInvalidFileNameChars(url);
    } else {
        name = url.substr(slash + 1);
        if (name.empty())
            return "index.htm";
        // Decoding must come before stripping: "a%2fb" becomes "a/b" and then "ab". The other way
        // round would leave a slash in the name. Upper-case "%2F" stays encoded.
        ReplaceAll(name, "%20", " ");
        ReplaceAll(name, "%3f", "?");
        ReplaceAll(name, "%2f", "/");
        name = StripInvalidFileNameChars(name);
    }
    // Decoded separators are gone with the other invalid characters; a name
    // that is still no single file of its own becomes the default name.
    return IsUnusableName(name) ? std::string("index.htm") : name;
}

std::string EscapeUrl(const std::string& url) {
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        if (c == ' ')
            out += "%20";
        else if (c == '~')
            out += "%7E";
        else
            out += c;
    }
    return out;
}

std::string StripInvalidFileNameChars(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!IsInvalidFileNameChar(c))
            out += c;
    return out;
}

std::string UrlToLocalFolder(const std::string& url) {
    std::string protocol, user, password, host, port, path;
    SplitUrl(url, protocol, user, password, host, port, path);
    std::size_t lastSlash = path.rfind('/');
    const std::string directory =
        lastSlash == std::string::npos ? std::string() : path.substr(0, lastSlash + 1);

    std::string result;
    auto addSegment = [&result](const std::string& segment) {
        std::string clean = StripInvalidFileNameChars(segment);
        if (!IsUnusableName(clean))
            result += clean + "\\";
    };
    addSegment(host);
    std::size_t from = 0;
    while (from < directory.size()) {
        std::size_t slash = directory.find('/', from);
        if (slash == std::string::npos)
            slash = directory.size();
        addSegment(directory.substr(from, slash - from));
        from = slash + 1;
    }
    return result;
}

bool IsFtpAsciiFileType(const std::string& fileName) {
    const std::string asciiTypes = Ftp_AsciiFileType;
    if (asciiTypes.empty())
        return false;
    const std::size_t dot = fileName.rfind('.');
    const std::string ext = dot == std::string::npos ? fileName : fileName.substr(dot + 1);
    // An empty extension would search for ";" alone, which a list with any separator contains.
    if (ext.empty())
        return false;
    // The appended ";" keeps "ht" from matching "htm;", and it means that the last entry of the
    // setting needs its own ";".
    return plat::UpperCase(asciiTypes).find(plat::UpperCase(ext) + ";") != std::string::npos;
}

bool IsVirusCheckExtension(const std::string& extension) {
    // The blank added after trimming closes the last entry: ".EXE .COM" becomes ".exe .com ",
    // where ".com " is found but ".co " is not.
    const std::string list = plat::LowerCase(plat::Trim(VirusCheckFilesExtName.Get()) + " ");
    return list.find(plat::LowerCase(extension + " ")) != std::string::npos;
}

std::int32_t CompareAsIntegers(const std::string& first, const std::string& second) {
    std::int32_t a = 0, b = 0;
    if (!plat::TryStrToInt(first, a) || plat::Trim(first).empty())
        a = 0;
    if (!plat::TryStrToInt(second, b) || plat::Trim(second).empty())
        b = 0;
    // Subtracted in 64 bits because the difference of two 32-bit values can overflow. "3" and "10"
    // give 7.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(b) - a);
}

} // namespace kv
