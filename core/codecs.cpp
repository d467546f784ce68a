/*
 * Converts byte strings to and from Base64, binary digit text and percent sequences. The two
 * Base64 decoders share one alphabet lookup: DecodeBase64Checked filters its input and reports
 * malformed groups by code, while Base64Decode takes the text as it is and lets the padding of the
 * last group decide the length. PercentDecodeText expects the double-escaped form, not the
 * single-escaped one. No state is kept between calls.
 */
#include "core/codecs.h"

#include <cstddef>

namespace kv {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

bool Base64CharValue(char c, std::uint8_t& value) {
    // The limit of 64 leaves out the array's closing zero byte, so a zero character does not
    // match. On failure `value` is left untouched.
    for (std::uint8_t i = 0; i < 64; ++i) {
        if (kAlphabet[i] == c) {
            value = i;
            return true;
        }
    }
    return false;
}

std::string Base64Filter(const std::string& text) {
    std::string out;
    std::uint8_t value = 0;
    for (char c : text)
        if (c == '=' || Base64CharValue(c, value))
            out += c;
    return out;
}

std::int32_t DecodeBase64Checked(const std::string& text, std::uint8_t* buffer) {
    if (text.empty())
        return BASE64_EMPTY;
    const std::string s = Base64Filter(text);
    if (s.empty())
        return BASE64_EMPTY;
    // Counted after filtering and with "=" included, so line breaks do not matter but missing
    // padding is an error.
    if (s.size() % 4 != 0)
        return BASE64_BAD_LENGTH;
    std::int32_t j = 0;
    for (std::size_t g = 0; g < s.size(); g += 4) {
        const bool last = g + 4 == s.size();
        std::uint8_t a = 0, b = 0, c = 0, d = 0;
        if (!Base64CharValue(s[g], a) || !Base64CharValue(s[g + 1], b))
            return BASE64_BAD_CHAR;
        // The cast keeps the low eight bits, which drops what the previous byte already used.
        // "QUI=" has the values 16, 20 and 8: 16 * 4 + 20 / 16 = 65, then 20 * 16 + 8 / 4 = 322,
        // stored as 66.
        buffer[j++] = static_cast<std::uint8_t>(a * 4 + b / 16);
        if (s[g + 2] == '=') {
            if (!last)
                return BASE64_PAD_NOT_LAST;
            if (s[g + 3] != '=')
                return BASE64_BAD_PAD;
            break;
        }
        if (!Base64CharValue(s[g + 2], c))
            return BASE64_BAD_CHAR;
        buffer[j++] = static_cast<std::uint8_t>(b * 16 + c / 4);
        if (s[g + 3] == '=') {
            if (!last)
                return BASE64_PAD_NOT_LAST;
            break;
        }
        if (!Base64CharValue(s[g + 3], d))
            return BASE64_BAD_CHAR;
        buffer[j++] = static_cast<std::uint8_t>(c * 64 + d);
    }
    return j;
}

std::string Base64Encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The bytes are made unsigned first because a negative char would spread its sign over the
        // higher bits.
        const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 |
                                static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                static_cast<std::uint8_t>(bytes[i + 2]);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes remain, and absent ones count as zero bits. For the single byte 65 the
        // first two values are both 16, giving "QQ==".
        std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Decode(const std::string& text) {
    std::string out;
    auto value = [&text](std::size_t i) -> std::uint32_t {
        return i < text.size() ? Base64IndexOf(text[i]) : 0;
    };
    auto group = [&](std::size_t g) -> std::uint32_t {
        return value(g) << 18 | value(g + 1) << 12 | value(g + 2) << 6 | value(g + 3);
    };
    std::size_t g = 0;
    // Leaves the final one to four characters for the code below, since only there does "="
    // shorten the output; in earlier groups it counts as 0 and three bytes still come out.
    for (; text.size() - g > 4; g += 4) {
        const std::uint32_t v = group(g);
        out += static_cast<char>(v >> 16 & 0xFF);
        out += static_cast<char>(v >> 8 & 0xFF);
        out += static_cast<char>(v & 0xFF);
    }
    if (g >= text.size())
        return out;
    const std::size_t pad = text.find('=', g);
    const std::size_t place = pad == std::string::npos ? 0 : pad - g + 1; // 1-based, 0 = none
    const std::uint32_t v = group(g);
    std::size_t count = 0;
    // "QQ==" has its first "=" at place 3 and yields one byte; place 4 yields two. At place 1 or 2
    // there are too few bits for a byte, so count stays 0.
    if (place == 0)
        count = 3;
    else if (place == 3)
        count = 1;
    else if (place == 4)
        count = 2;
    for (std::size_t k = 0; k < count; ++k)
        out += static_cast<char>(v >> (16 - 8 * k) & 0xFF);
    return out;
}

std::string Base64CharOf(std::uint8_t value) {
    return value < 64 ? std::string(1, kAlphabet[value]) : std::string();
}

std::uint8_t Base64IndexOf(char c) {
    std::uint8_t value = 0;
    return Base64CharValue(c, value) ? value : 0;
}

std::string HexDigitToBinaryText(const std::string& text) {
    std::string out;
    for (char c : text) {
        // HexValue also accepts lower case, so those letters are ruled out before it is asked.
        const int v = (c >= 'a' && c <= 'f') ? -1 : HexValue(c);
        if (v < 0)
            continue;
        for (int bit = 3; bit >= 0; --bit)
            out += (v >> bit & 1) ? '1' : '0';
    }
    return out;
}

// Each digit shifts the earlier ones up, so "101" gives 5; beyond 64 digits the leading ones are
// lost.
std::uint64_t BinaryTextToInt(const std::string& text) {
    std::uint64_t v = 0;
    for (char c : text)
        if (c == '0' || c == '1')
            v = v << 1 | static_cast<std::uint64_t>(c - '0');
    return v;
}

void PercentEncodeText(const std::string& text, const std::string& charset,
                       std::string& doubleEscaped, std::string& escaped) {
    if (text.empty()) {
        escaped.clear();
        return;
    }
    if (charset == "iso-8859-1") {
        escaped = text;
        return;
    }
    if (charset != "gb2312")
        return;
    std::string single, dbl;
    for (char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c > 128) {
            // The byte 0xC4 splits into 12 and 4, giving "%C4" and "%25C4".
            const char hex[2] = {kHexDigits[c >> 4], kHexDigits[c & 15]};
            single += '%';
            single.append(hex, 2);
            dbl += "%25";
            dbl.append(hex, 2);
        } else if (ch == ' ') {
            single += "%20";
            dbl += "%20";
        } else {
            single += ch;
            dbl += ch;
        }
    }
    escaped = single;
    doubleEscaped = dbl;
}

std::string PercentDecodeText(const std::string& text, const std::string& charset) {
    if (charset != "gb2312")
        return text;
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '%') {
            out += text[i++];
            continue;
        }
        // An encoded byte takes five characters with its hex digits at offsets 3 and 4: "%25C4"
        // gives 12 * 16 + 4 = 196. Testing the length first keeps both reads inside the text.
        if (i + 5 > text.size())
            throw PercentDecodeError("percent sequence cut short: " + text.substr(i));
        const int hi = HexValue(text[i + 3]);
        const int lo = HexValue(text[i + 4]);
        if (hi < 0 || lo < 0)
            throw PercentDecodeError("not a hexadecimal byte: " + text.substr(i, 5));
        out += static_cast<char>(hi * 16 + lo);
        i += 5;
    }
    return out;
}

} // namespace kv
