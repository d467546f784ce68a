// Frames and spool files for the sniffer's tests: Ethernet, IPv4 and TCP
// headers around a payload, and records packed as the capture thread packs
// them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::test {

struct FrameSpec {
    std::array<uint8_t, 4> Destination{127, 0, 0, 1};
    uint16_t DestinationPort = 80;
    bool TcpTimestamps = false; // the 12-byte option Linux sends by default
    // At most 10. The IPv4 header length is a 4-bit count of words and the fixed header takes five
    // of its 15; with 11, 64 / 4 = 16 would carry into the version bits next to it.
    uint8_t IpOptionWords = 0;  // 4-byte words of IP options
};

// The Internet checksum over big-endian 16-bit words, an odd last byte counting as the high half
// of a word. The result is a number, so the caller stores its high byte first.
inline uint16_t Checksum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += (p[i] << 8) | p[i + 1];
    if (n % 2 != 0)
        sum += p[n - 1] << 8;
    // One fold can carry again: 0x1FFFF becomes 0x10000 and then 1, hence a loop.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

inline std::vector<uint8_t> TcpFrame(std::string_view payload, const FrameSpec& spec = {}) {
    const size_t ipLength = 20 + 4 * spec.IpOptionWords;
    const size_t tcpLength = spec.TcpTimestamps ? 32 : 20;
    std::vector<uint8_t> f(14 + ipLength + tcpLength + payload.size(), 0);
    // Destination address all zero, source address six times 0x02.
    for (int i = 0; i < 12; ++i)
        f[i] = i < 6 ? 0 : 0x02;
    // With the zero at f[13] this is EtherType 0x0800, IPv4.
    f[12] = 0x08;
    uint8_t* ip = f.data() + 14;
    ip[0] = static_cast<uint8_t>(0x40 | (ipLength / 4));
    // The length field has 16 bits, so headers and payload together must stay below 65536 bytes.
    const size_t total = ipLength + tcpLength + payload.size();
    ip[2] = static_cast<uint8_t>(total >> 8);
    ip[3] = static_cast<uint8_t>(total);
    ip[6] = 0x40;
    ip[8] = 64;
    ip[9] = 6;
    ip[12] = 127;
    ip[15] = 1;
    for (int i = 0; i < 4; ++i)
        ip[16 + i] = spec.Destination[i];
    for (size_t i = 20; i < ipLength; ++i)
        ip[i] = 1; // no-operation options
    // Comes after every other IP field and option is set, and while bytes 10 and 11 are still
    // zero, as the sum has to be taken with an empty checksum field.
    const uint16_t ipSum = Checksum(ip, ipLength);
    ip[10] = static_cast<uint8_t>(ipSum >> 8);
    ip[11] = static_cast<uint8_t>(ipSum);
    uint8_t* tcp = ip + ipLength;
    // Source port 0xC350, which is 50000.
    tcp[0] = 0xC3;
    tcp[1] = 0x50;
    tcp[2] = static_cast<uint8_t>(spec.DestinationPort >> 8);
    tcp[3] = static_cast<uint8_t>(spec.DestinationPort);
    tcp[7] = 1;
    // The data offset is a count of words in the upper four bits: 20 bytes give 0x50, 32 give
    // 0x80.
    tcp[12] = static_cast<uint8_t>((tcpLength / 4) << 4);
    // PSH and ACK, the flags of an ordinary data segment.
    tcp[13] = 0x18;
    tcp[14] = 0xFF;
    if (spec.TcpTimestamps) {
        // Two no-operation bytes and the 10-byte timestamp option (kind 8) fill the 12 bytes. The
        // timestamp is 7 and its echo stays zero.
        tcp[20] = 1;
        tcp[21] = 1;
        tcp[22] = 8;
        tcp[23] = 10;
        tcp[27] = 7;
    }
    for (size_t i = 0; i < payload.size(); ++i)
        tcp[tcpLength + i] = static_cast<uint8_t>(payload[i]);
    return f;
}

// The Windows-Media client's open-file command naming `path` (ASCII).
inline std::string MmsOpenFilePayload(std::u16string_view path) {
    std::string p(56, '\0');
    p[4] = '\xCE';
    p[5] = '\xFA';
    p[6] = '\x0B';
    p[7] = '\xB0';
    p.replace(12, 4, "MMS ");
    p[36] = 5;
    p[38] = 3;
    // Each unit goes low byte first, as UTF-16LE: 'a' becomes 61 00. The two zero bytes after the
    // loop end the string.
    for (char16_t c : path) {
        p += static_cast<char>(c & 0xFF);
        p += static_cast<char>(c >> 8);
    }
    p += std::string(2, '\0');
    return p;
}

// The overrides change what the header claims, not how many bytes follow it, so a test can build
// records whose lengths disagree with their data. 0xFFFFFFFF means unset and so cannot itself be
// written.
struct RecordSpec {
    std::vector<uint8_t> Frame;
    uint32_t CapturedLength = 0xFFFFFFFF;    // the frame's size unless set
    uint32_t WireLength = 0xFFFFFFFF;        // the frame's size unless set
    uint32_t HeaderLengthField = 0xFFFFFFFF; // the header length unless set
};

// Overwrites bytes that must exist already; the vector is not grown here.
inline void PutLe(std::vector<uint8_t>& out, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Records with header length `h`, each padded to 4 bytes but the last.
inline std::vector<uint8_t> SpoolBytes(const std::vector<RecordSpec>& records, uint32_t h) {
    std::vector<uint8_t> out;
    for (size_t r = 0; r < records.size(); ++r) {
        const RecordSpec& spec = records[r];
        // Padding appears when the next record begins, which is why the last has none. With h = 20
        // and a 55-byte frame the first record ends at 75 and the second starts at 76.
        const size_t start = (out.size() + 3) & ~size_t{3};
        // `h` must be at least 18, since the fields written below reach byte 17 of the header. The
        // time stamp in bytes 0 to 7 stays zero.
        out.resize(start + h + spec.Frame.size(), 0);
        const auto size = static_cast<uint32_t>(spec.Frame.size());
        PutLe(out, start + 8, spec.CapturedLength != 0xFFFFFFFF ? spec.CapturedLength : size, 4);
        PutLe(out, start + 12, spec.WireLength != 0xFFFFFFFF ? spec.WireLength : size, 4);
        PutLe(out, start + 16, spec.HeaderLengthField != 0xFFFFFFFF ? spec.HeaderLengthField : h,
              2);
        std::copy(spec.Frame.begin(), spec.Frame.end(), out.begin() + start + h);
    }
    return out;
}

// An empty host leaves the Host line out altogether.
inline std::string GetRequest(const std::string& path, const std::string& host) {
    std::string text = "GET " + path + " HTTP/1.1\r\n";
    if (!host.empty())
        text += "Host: " + host + "\r\n";
    return text + "User-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n";
}

} // namespace kv::test
