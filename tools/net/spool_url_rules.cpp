/*
 * Finds the media URLs in a single Ethernet frame and tests URLs against a list of file types.
 * ExtractFrameUrls checks the Ethernet, IPv4 and TCP headers in turn, then gives the payload and
 * the destination address to a FrameReader. Classify picks one parser by the payload's first
 * bytes, and each parser hands its URLs to Add, which drops or encodes them. Nothing is kept
 * between frames, so a request is judged by what one frame holds. MatchAnalysisFileType stands
 * apart and works on a finished URL.
 */
#include "tools/net/spool_url_rules.h"

#include "core/url_helpers.h"
#include "platform/text.h"

namespace kv {

namespace {

// Two 6-byte addresses and the 2-byte type; a frame with a VLAN tag has another type at bytes
// 12-13 and is rejected.
constexpr size_t kEthernetHeader = 14;

// The length test must come first, because substr throws when `at` lies past the end.
bool StartsNoCase(std::string_view text, size_t at, std::string_view word) {
    return at + word.size() <= text.size() && plat::SameText(text.substr(at, word.size()), word);
}

// Length of the valid UTF-8 sequence at `at`, 0 when the bytes there are none.
size_t Utf8SequenceLength(std::string_view s, size_t at) {
    // `at` must be inside s. The lead byte fixes the length n and the smallest code point that
    // needs that length; C0, C1 and F5 to FF can start no valid sequence.
    const auto b = static_cast<uint8_t>(s[at]);
    size_t n = 0;
    uint32_t min = 0;
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (at + n > s.size())
        return 0;
    // Keeps the lead byte's payload bits: the mask is 0x1F for two bytes, 0x0F for three and 0x07
    // for four.
    uint32_t cp = b & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        const auto c = static_cast<uint8_t>(s[at + i]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past Unicode's end. E0 80 80 decodes to 0,
    // which is below its minimum of 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

std::string PercentEncodeInvalidUtf8(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t n = Utf8SequenceLength(s, i);
        // Only the one bad byte is encoded and the next is examined afresh: C3 28 becomes "%C3(".
        // A "%" already in the text stays as it is.
        if (n == 0) {
            const auto b = static_cast<uint8_t>(s[i]);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool HasControlChar(std::string_view s) {
    // The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
    // count as control characters.
    for (char c : s)
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

// Does not check cp itself; Utf16LeToUtf8 has replaced lone surrogates before it calls. U+00E9
// gives C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16LE up to the first zero character; an unpaired surrogate becomes
// U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes) {
    std::string out;
    // An odd last byte is ignored.
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * i])) |
               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * i + 1])) << 8);
    };
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = unit(i);
        if (u == 0)
            break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) <= 0xDFFF) {
            // Each half of the pair carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra ++i steps over the second half.
            u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        AppendUtf8(out, u);
    }
    return out;
}

// Holds a view of the payload and a reference to the result, so it must not outlive either;
// ExtractFrameUrls uses it as a temporary.
class FrameReader {
public:
    FrameReader(std::string_view payload, std::string destination, FrameUrls& out)
        : p_(payload), destination_(std::move(destination)), out_(out) {}

    void Classify() {
        if (StartsNoCase(p_, 0, "GET ")) {
            HttpRequest();
        } else if (StartsNoCase(p_, 0, "DESCRIBE")) {
            // 9 is the length of "DESCRIBE " with its space, as 14 is for "SET_PARAMETER ".
            // EndsFile is set even when no URL could be added.
            RtspRequest(9);
            out_.EndsFile = true;
        } else if (StartsNoCase(p_, 0, "SET") && p_.size() > 3 && p_[3] == '_' &&
                   StartsNoCase(p_, 4, "PARAMETER")) {
            RtspRequest(14);
            out_.EndsFile = true;
        } else if (StartsNoCase(p_, 0, "HTTP") && p_.substr(4, 3) == "/1.") {
            HttpReply();
        } else if (IsMmsOpenFile()) {
            MmsOpenFile();
        }
    }

private:
    // Control characters are looked for before encoding, so a URL that still contains a line end
    // is dropped whole.
    void Add(std::string_view url) {
        if (url.empty() || HasControlChar(url))
            return;
        out_.Urls.push_back(PercentEncodeInvalidUtf8(url));
    }

    void HttpRequest() {
        std::string path;
        // Stands in when no complete Host line follows; it is the bare address, without the port.
        std::string host = destination_;
        size_t start = 0;
        for (;;) {
            const size_t end = p_.find("\r\n", start);
            if (end == std::string_view::npos)
                break; // a last line without its end is not used
            const std::string_view line = p_.substr(start, end - start);
            start = end + 2;
            const size_t version = line.find("HTTP/1");
            // In "GET /a.wmv HTTP/1.1" the version is at 11, so the 8 characters from 3 are taken
            // and trimmed to "/a.wmv".
            if (version != std::string_view::npos)
                path = version > 3 ? plat::Trim(line.substr(3, version - 3)) : std::string();
            if (line.size() > 5 && StartsNoCase(line, 0, "Host:")) {
                host = plat::Trim(line.substr(5));
                break;
            }
        }
        if (path.empty())
            return;
        // A request to a proxy carries the whole URL, which is used without the Host value.
        if (path.size() >= 5 && StartsNoCase(path, 0, "http:")) {
            Add(path);
            return;
        }
        Add("http://" + host + (path[0] == '/' ? "" : "/") + path);
    }

    void RtspRequest(size_t from) {
        if (from >= p_.size())
            return;
        const std::string_view rest = p_.substr(from);
        size_t end = rest.size();
        // Tries each space until one is followed by "RTSP/", so a URL may itself contain spaces.
        // If none is found the whole rest is taken, and Add drops it if a line end is in it.
        for (size_t at = rest.find(' '); at != std::string_view::npos;
             at = rest.find(' ', at + 1)) {
            if (StartsNoCase(rest, at + 1, "RTSP") && at + 5 < rest.size() && rest[at + 5] == '/') {
                end = at;
                break;
            }
        }
        Add(rest.substr(0, end));
    }

    void HttpReply() {
        size_t start = 3;
        for (;;) {
            const size_t end = p_.find("\r\n", start);
            if (end == std::string_view::npos)
                return;
            const std::string_view line = p_.substr(start, end - start);
            // The value is passed on as sent, so a relative one such as "/x.wmv" stays relative.
            if (line.size() >= 9 && plat::LowerCase(line.substr(0, 9)) == "location:")
                Add(plat::Trim(line.substr(line.find(':') + 1)));
            start = end + 2;
            // An empty line ends the headers, which keeps the body from being searched.
            if (p_.substr(start, 2) == "\r\n")
                return;
        }
    }

    bool IsMmsOpenFile() const {
        static constexpr char kSignature[] = {'\xCE', '\xFA', '\x0B', '\xB0'};
        // The size test comes first because the later ones read up to byte 38.
        return p_.size() > 38 && p_.substr(4, 4) == std::string_view(kSignature, 4) &&
               p_.substr(12, 4) == "MMS " && p_[36] == 5 && p_[38] == 3;
    }

    void MmsOpenFile() {
        if (p_.size() <= 56)
            return;
        const std::string path = plat::Trim(Utf16LeToUtf8(p_.substr(56)));
        Add("mms://" + destination_ + "/" + path);
    }

    std::string_view p_;
    std::string destination_;
    FrameUrls& out_;
};

} // namespace

FrameUrls ExtractFrameUrls(const uint8_t* frame, size_t length) {
    FrameUrls out;
    // 14 + 20 = 34 bytes are the least that let every fixed IPv4 field below be read.
    if (length < kEthernetHeader + 20 || frame[12] != 0x08 || frame[13] != 0x00)
        return out;
    const uint8_t* ip = frame + kEthernetHeader;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
    const size_t ipLength = size_t{ip[0] & 0x0Fu} * 4;
    if ((ip[0] >> 4) != 4 || ipLength < 20 || ip[9] != 6)
        return out;
    const size_t tcpAt = kEthernetHeader + ipLength;
    if (tcpAt + 20 > length)
        return out;
    // The TCP header length is also in words: 0x80 gives 8 * 4 = 32 bytes, so with a 20-byte IPv4
    // header the payload starts at 14 + 20 + 32 = 66.
    const size_t tcpLength = size_t{static_cast<uint8_t>(frame[tcpAt + 12] >> 4)} * 4;
    if (tcpLength < 20 || tcpAt + tcpLength > length)
        return out;
    const size_t payloadAt = tcpAt + tcpLength;
    const std::string destination = std::to_string(ip[16]) + "." + std::to_string(ip[17]) + "." +
                                    std::to_string(ip[18]) + "." + std::to_string(ip[19]);
    const std::string_view payload(reinterpret_cast<const char*>(frame) + payloadAt,
                                   length - payloadAt);
    FrameReader(payload, destination, out).Classify();
    return out;
}

bool MatchAnalysisFileType(const std::string& url, const std::string& fileTypes) {
    std::string protocol, user, password, host, port, path;
    SplitUrl(url, protocol, user, password, host, port, path);
    path = path.substr(0, path.find('?'));
    // Goes from the last dot to the first, each time taking everything to the end: "a.b.wmv" tries
    // ".WMV", then ".B.WMV". At dot 0 the loop must stop, since dot - 1 would wrap and rfind would
    // start again from the end.
    for (size_t dot = path.rfind('.'); dot != std::string::npos;
         dot = dot == 0 ? std::string::npos : path.rfind('.', dot - 1)) {
        // Only the URL's part is upper-cased, so the list must be in upper case to match.
        if (fileTypes.find(plat::UpperCase(path.substr(dot))) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace kv
