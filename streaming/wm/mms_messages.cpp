/*
 * Builds the client's MMS messages as byte strings ready to send. Each builder collects its fields
 * little-endian in a string, and Command or Message puts the message id and the frame with its
 * length fields in front. Sequence numbers are fixed per kind of message, not counted, so the
 * builders keep no state. Text goes out as UTF-16LE through Utf16Le, except for the Base64 login
 * and the NTLM signature.
 */
#include "streaming/wm/mms_messages.h"

#include <cstring>

#include "core/codecs.h"

namespace kv {
namespace {

void PutU16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutBytes(std::string& out, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
        out.push_back(static_cast<char>(b));
}

void PutZeros(std::string& out, size_t n) {
    out.append(n, '\0');
}

// Sends the IEEE bits low half first, which gives the same little-endian order as the integers.
void PutDouble(std::string& out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(out, static_cast<uint32_t>(bits));
    PutU32(out, static_cast<uint32_t>(bits >> 32));
}

// Frame and body: the body begins with the 4-byte message id.
std::string Message(uint32_t messageId, uint32_t sequence, double timeSent,
                    const std::string& fields) {
    std::string body;
    PutU32(body, messageId);
    body += fields;
    const auto l = static_cast<uint32_t>(body.size());
    std::string out;
    PutBytes(out, {0x01, 0x00, 0x00, 0x00});
    PutU32(out, 0xB00BFACE);
    // The length counts what follows the "MMS " tag: 20 frame bytes and the body. BuildMmsPong has
    // a 12-byte body, so this is 32, the next count is 32 / 8 = 4 and the last one (12 + 4) / 8 =
    // 2. The divisions round down.
    PutU32(out, l + 20);
    out += "MMS ";
    PutU32(out, (l + 20) / 8);
    PutU32(out, sequence);
    PutDouble(out, timeSent);
    PutU32(out, (l + 4) / 8);
    return out + body;
}

std::string Command(uint16_t code, uint32_t sequence, const std::string& fields,
                    double timeSent = 0.0) {
    // The commands share the high word 3; BuildMmsEndOfStream has 4 there and so calls Message
    // directly.
    return Message(0x00030000u | code, sequence, timeSent, fields);
}

// The next code point of UTF-8 text; U+FFFD for an invalid sequence.
char32_t NextCodePoint(std::string_view s, size_t& i) {
    // `i` must lie inside the text. At least this byte is consumed on each call, which is what
    // lets the loop in Utf16Le end.
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80)
        return b0;
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        return 0xFFFD;
    }
    for (int k = 0; k < extra; ++k) {
        // The byte that breaks a sequence is not consumed, so it is read again as a character of
        // its own: E2 41 gives U+FFFD and then "A".
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, values past the Unicode range and lone surrogates. C0 80 decodes to
    // 0, below the minimum of 0x80 for two bytes.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    return cp;
}

} // namespace

// Adds no terminator; the builders append zero bytes where a message needs them.
std::string Utf16Le(std::string_view utf8) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        const char32_t cp = NextCodePoint(utf8, i);
        if (cp >= 0x10000) {
            // A surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D and lower ten
            // bits DE00.
            const char32_t v = cp - 0x10000;
            PutU16(out, static_cast<uint16_t>(0xD800 + (v >> 10)));
            PutU16(out, static_cast<uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            PutU16(out, static_cast<uint16_t>(cp));
        }
    }
    return out;
}

// Prefers the first address that does not contain "192.168"; if all do, the first one is taken,
// and an empty list gives an empty text.
std::string FunnelLocalAddress(const std::vector<std::string>& localIps) {
    for (const auto& ip : localIps)
        if (ip.find("192.168") == std::string::npos)
            return ip;
    return localIps.empty() ? std::string() : localIps.front();
}

std::string MmsTransportText(const std::string& localAddress, int localPort) {
    return "\\\\" + localAddress + "\\TCP\\" + std::to_string(localPort);
}

std::string BuildMmsConnect() {
    std::string f;
    PutU32(f, 0xF0F0F0F0);
    PutU32(f, 0x0004000B);
    PutU32(f, 0x0003001C);
    f += Utf16Le("NSPlayer/9.00.00.2980; {7E667F5D-A661-495E-A512-F55686DDA178}");
    PutZeros(f, 6);
    return Command(MMS_CMD_CONNECT, 0, f);
}

std::string BuildMmsFunnelInfo() {
    std::string f;
    PutBytes(f, {0xF0, 0xF0, 0xF0, 0x00});
    PutU32(f, 0x0004000B);
    return Command(MMS_CMD_FUNNEL_INFO, 0, f);
}

std::string BuildMmsConnectFunnel(const std::string& transportText) {
    std::string f;
    PutU32(f, 0xF0F0F0F0);
    PutU32(f, 0xFFFFFFFF);
    PutU32(f, 0);
    PutU32(f, 0x00A00000);
    PutU32(f, 2);
    f += Utf16Le(transportText);
    PutZeros(f, 2);
    f += Utf16Le("7E");
    return Command(MMS_CMD_CONNECT_FUNNEL, 2, f);
}

std::string BuildMmsOpenFile(const std::string& urlPath, int32_t authKind) {
    std::string f;
    PutU32(f, 1);
    PutU32(f, 0xFFFFFFFF);
    PutZeros(f, 8);
    // Drops the path's first character, so "/live/a.wmv" is sent as "live/a.wmv". The empty case
    // is handled apart because substr(1) would throw on it.
    f += Utf16Le(urlPath.empty() ? std::string_view() : std::string_view(urlPath).substr(1));
    PutZeros(f, 2);
    if (authKind == MMS_AUTH_NTLM)
        f += Utf16Le("265");
    return Command(MMS_CMD_OPEN_FILE, 3, f);
}

std::string BuildMmsSecurityResponse(int32_t authKind, int32_t ntlmRound, const std::string& user,
                                     const std::string& password) {
    std::string f;
    PutU32(f, 1);
    PutU32(f, 1);
    if (authKind == MMS_AUTH_BASIC) {
        const std::string login = Base64Encode(user + ":" + password);
        // The size counts Base64 characters, which go out as single bytes, unlike the UTF-16 text
        // after them.
        PutU32(f, static_cast<uint32_t>(login.size()));
        f += login;
        f += Utf16Le(".wmv");
    } else if (authKind == MMS_AUTH_NTLM && (ntlmRound == 1 || ntlmRound == 2)) {
        // Rounds 1 and 2 send the same message, without the user or password. In other rounds, or
        // with another kind, only the two leading values are sent.
        for (uint32_t v : {0x38u, 0u, 1u, 0u, 0x20u, 2u, 0x0Cu})
            PutU32(f, v);
        // NTLM Negotiate: signature, type 1, flags, empty domain and
        // workstation fields.
        f += std::string("NTLMSSP", 7) + '\0';
        PutU32(f, 1);
        PutU32(f, 0xA0008207);
        PutZeros(f, 16);
        f += Utf16Le("n.");
    }
    return Command(MMS_CMD_SECURITY_RESPONSE, 4, f, 6.339);
}

std::string BuildMmsReadBlock(bool unauthorized) {
    std::string f;
    // Both branches write 24 bytes, so the fields after them keep their offsets.
    if (!unauthorized) {
        for (uint32_t v : {1u, 0u, 0u, 0u, 0xFFFFFFFFu})
            PutU32(f, v);
        PutBytes(f, {0x35, 0x00, 0x39, 0x00});
    } else {
        for (uint32_t v : {2u, 0u, 0u, 0x8000u, 0xFFFFFFFFu, 0u})
            PutU32(f, v);
    }
    PutZeros(f, 8);
    PutDouble(f, 3600.0);
    PutU32(f, 2);
    PutU32(f, 0);
    return Command(MMS_CMD_READ_BLOCK, 4, f);
}

std::string BuildMmsStreamSwitch(int32_t streamCount) {
    std::string f;
    // A negative count is sent as 0 with no entries. Otherwise each stream takes six bytes,
    // numbered from 1.
    const int32_t n = streamCount > 0 ? streamCount : 0;
    PutU32(f, static_cast<uint32_t>(n));
    for (int32_t i = 1; i <= n; ++i) {
        PutBytes(f, {0xFF, 0xFF});
        PutU16(f, static_cast<uint16_t>(i));
        PutBytes(f, {0x00, 0x00});
    }
    PutBytes(f, {0x00, 0x00, 0x00, 0x20, 0xAC, 0x40, 0x02, 0x00});
    return Command(MMS_CMD_STREAM_SWITCH, 5, f);
}

std::string BuildMmsStartPlaying(bool unauthorized, uint32_t startPacket) {
    std::string f;
    PutU32(f, unauthorized ? 2 : 1);
    PutBytes(f, {0xFF, 0xFF, 0x01, 0x00});
    PutZeros(f, 8);
    PutU32(f, 0xFFFFFFFF);
    // Packet 0 is sent as all ones, the same value as in the field before it; other packet numbers
    // go out unchanged.
    PutU32(f, startPacket == 0 ? 0xFFFFFFFF : startPacket);
    PutZeros(f, 8);
    return Command(MMS_CMD_START_PLAYING, 6, f);
}

std::string BuildMmsPong() {
    std::string f;
    PutU32(f, 1);
    PutBytes(f, {0xFF, 0xFF, 0x01, 0x00});
    return Command(MMS_CMD_PONG, 6, f);
}

std::string BuildMmsEndOfStream() {
    std::string f;
    PutU32(f, 0);
    PutU32(f, 4);
    return Message(0x0004001E, 9, 0.0, f);
}

} // namespace kv
