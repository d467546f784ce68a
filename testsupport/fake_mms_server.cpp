/*
 * Plays the server side of an MMS session over TCP from one ASF file, cut into header and packets
 * when the server is built. Serve runs once for a connection: it reads a framed client message,
 * records it under mu_ and answers by its command code. Replies gather in the connection's pending
 * buffer until a Flush, which lets the options decide how they are split or merged on the wire. A
 * start-playing command runs its whole data phase before the next command is handled. Connections
 * share the file, the message log and the packet count; login state and reply sequence belong to
 * one connection.
 */
#include "testsupport/fake_mms_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace kv::test {
namespace {

// Little-endian; a field past the end reads as 0, so a short message decodes to zeros. The uint8_t
// casts keep bytes from 0x80 up from being sign-extended.
uint16_t U16(const std::string& s, size_t at) {
    if (at + 2 > s.size())
        return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1])
                                                                   << 8);
}

uint32_t U32(const std::string& s, size_t at) {
    if (at + 4 > s.size())
        return 0;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

uint64_t U64(const std::string& s, size_t at) {
    return uint64_t{U32(s, at)} | uint64_t{U32(s, at + 4)} << 32;
}

void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

void Put64(std::string& out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}

void PutDouble(std::string& out, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    Put64(out, bits);
}

std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// UTF-16LE up to its terminating zero (or the end) as UTF-8.
std::string FromUtf16(const std::string& s, size_t at) {
    std::string out;
    auto put = [&out](uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    };
    for (size_t i = at; i + 1 < s.size(); i += 2) {
        uint32_t u = U16(s, i);
        if (u == 0)
            break;
        // A high surrogate joins the unit after it: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600. The extra step of i skips the second unit, which the loop would otherwise
        // write again.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < s.size()) {
            const uint32_t low = U16(s, i + 2);
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        put(u);
    }
    return out;
}

// Collects six bits a character and emits a byte once eight are there. For TWE= the values 19 and
// 22 make 1238, whose top eight of twelve bits are 77 (M); 4 then completes 97 (a). The first
// character outside the alphabet, here the =, ends the text.
std::string Base64Decode(const std::string& text) {
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const size_t v = kAlphabet.find(c);
        if (v == std::string::npos)
            break;
        acc = acc << 6 | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// 75B22630-668E-11CF-A6D9-00AA0062CE6C and 8CABDCA1-A947-11CF-8EE4-00C00C205365
// in file order.
const std::string kHeaderObject("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",
                                16);
const std::string
    kFileProperties("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);

constexpr uint32_t kSessionMark = 0xB00BFACE;
// Bytes before the message id, so the id stands at offset 36 and the first field at 40. The
// offsets in Serve count from the start of the frame.
constexpr size_t kFakeFrame = 36;
constexpr uint32_t kHeaderIncarnationDefault = 2;

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a write to a closed
// connection fail instead of raising SIGPIPE, which by default ends the process.
bool SendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly n bytes; false when the connection ends first.
bool ReadExact(int fd, char* out, size_t n, const std::atomic<bool>& stopping) {
    size_t done = 0;
    while (done < n) {
        if (stopping)
            return false;
        pollfd p{fd, POLLIN, 0};
        // Waits at most 100 ms at a time, so the stopping flag is noticed even while the client is
        // silent.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t got = ::recv(fd, out + done, n - done, 0);
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

} // namespace

// The body is padded first because three lengths in the frame depend on the total. With no fields
// the body is 4 bytes and the total 40: 24 bytes after the first 16, the same as 3 units of 8, and
// 1 unit after the first 32. The padding makes both divisions exact.
std::string MmsServerMessage(uint16_t id, const std::string& fields, uint32_t sequence) {
    std::string body;
    Put32(body, 0x00040000u | id);
    body += fields;
    while ((kFakeFrame + body.size()) % 8 != 0)
        body.push_back('\0');
    const auto total = static_cast<uint32_t>(kFakeFrame + body.size());
    std::string out;
    Put32(out, 1);
    Put32(out, kSessionMark);
    Put32(out, total - 16);
    out += "MMS ";
    Put32(out, (total - 16) / 8);
    Put32(out, sequence);
    Put64(out, 0);
    Put32(out, (total - 32) / 8);
    return out + body;
}

// The length counts the 8-byte prefix too and has 16 bits, so a payload can be at most 65527
// bytes. A payload of 1000 gives 1008, written as F0 03.
std::string MmsMediaPacket(uint32_t location, uint8_t incarnation, uint8_t flags,
                           const std::string& payload) {
    std::string out;
    Put32(out, location);
    out.push_back(static_cast<char>(incarnation));
    out.push_back(static_cast<char>(flags));
    const auto length = static_cast<uint16_t>(8 + payload.size());
    out.push_back(static_cast<char>(length & 0xFF));
    out.push_back(static_cast<char>(length >> 8));
    return out + payload;
}

std::optional<FakeAsfFile> FakeAsfFile::Parse(const std::string& bytes) {
    if (bytes.size() < 30 + 50 || bytes.compare(0, 16, kHeaderObject) != 0)
        return std::nullopt;
    const uint64_t headerSize = U64(bytes, 16);
    if (headerSize < 30 || headerSize + 50 > bytes.size())
        return std::nullopt;
    FakeAsfFile file;
    file.Header = bytes.substr(0, static_cast<size_t>(headerSize) + 50);
    // The File Properties Object among the Header Object's children.
    size_t at = 30;
    uint64_t declaredPackets = 0;
    while (at + 24 <= headerSize) {
        const uint64_t size = U64(bytes, at + 16);
        // A child holds at least its 16-byte id and 8-byte size. Without the lower bound a size of
        // 0 would keep the loop at the same place for ever.
        if (size < 24 || at + size > headerSize)
            return std::nullopt;
        if (bytes.compare(at, 16, kFileProperties) == 0 && size >= 104) {
            declaredPackets = U64(bytes, at + 56);
            const uint64_t playDuration = U64(bytes, at + 64); // 100 ns units
            const uint64_t preroll = U64(bytes, at + 80);      // ms
            // The play duration includes the preroll, so it is taken off: 130000000 units and 3000
            // ms give 13 - 3 = 10 seconds.
            file.DurationSeconds =
                static_cast<double>(playDuration) / 1e7 - static_cast<double>(preroll) / 1e3;
            file.Broadcast = (U32(bytes, at + 88) & 1) != 0;
            const uint32_t minSize = U32(bytes, at + 92);
            const uint32_t maxSize = U32(bytes, at + 96);
            if (minSize != maxSize || minSize == 0)
                return std::nullopt;
            file.PacketSize = minSize;
        }
        at += static_cast<size_t>(size);
    }
    if (file.PacketSize == 0)
        return std::nullopt;
    const size_t first = file.Header.size();
    // Whole packets only; a cut-off last one is dropped. The declared count then keeps objects
    // behind the data, such as an index, from being taken for packets: at size 1000, 10500 bytes
    // give 10, and a declared 8 lowers that to 8.
    uint64_t count = (bytes.size() - first) / file.PacketSize;
    if (!file.Broadcast && declaredPackets != 0 && declaredPackets < count)
        count = declaredPackets;
    for (uint64_t i = 0; i < count; ++i)
        file.Packets.push_back(bytes.substr(first + i * file.PacketSize, file.PacketSize));
    return file;
}

// Walks the start of the packet header to the padding length. A first byte of 0x82 means 2 bytes
// of error correction data, so the length flags stand at offset 3; flags of 0x08 then mean no
// packet length, no sequence and a one-byte padding length at offset 5. A value of 200 there cuts
// a 1000-byte packet to 800. The padding length field itself stays unchanged.
std::string PacketWithoutPadding(const std::string& packet) {
    static constexpr size_t kFieldSize[] = {0, 1, 2, 4};
    size_t at = 0;
    if (packet.empty())
        return packet;
    const auto first = static_cast<uint8_t>(packet[0]);
    if ((first & 0x80) != 0)
        at = 1 + (first & 0x0F);
    if (at + 2 > packet.size())
        return packet;
    const auto lengthFlags = static_cast<uint8_t>(packet[at]);
    at += 2;
    const size_t packetLength = kFieldSize[(lengthFlags >> 5) & 3];
    const size_t sequence = kFieldSize[(lengthFlags >> 1) & 3];
    const size_t paddingField = kFieldSize[(lengthFlags >> 3) & 3];
    // The fields lie in the order packet length, sequence, padding length, which differs from the
    // order of their bits in the flags.
    at += packetLength + sequence;
    if (at + paddingField > packet.size())
        return packet;
    uint32_t padding = 0;
    for (size_t i = 0; i < paddingField; ++i)
        padding |= uint32_t{static_cast<uint8_t>(packet[at + i])} << (8 * i);
    // A packet with an explicit packet length also goes whole, as does one whose padding would
    // reach back to the padding field.
    if (packetLength != 0 || padding == 0 || padding >= packet.size() - at)
        return packet;
    return packet.substr(0, packet.size() - padding);
}

// The file is parsed before peer_ is built, because a connection may be served from then on and
// Serve reads file_. Throws when Parse rejects the bytes.
FakeMmsServer::FakeMmsServer(FakeMmsOptions options) : options_(std::move(options)) {
    auto file = FakeAsfFile::Parse(options_.Asf);
    if (!file)
        throw std::runtime_error("the fake MMS server needs an ASF file with fixed-size packets");
    file_ = std::move(*file);
    peer_ = std::make_unique<TcpPeer>([this](int fd) { Serve(fd); }, options_.Port);
}

FakeMmsServer::~FakeMmsServer() {
    // Set first so that reads waiting in ReadExact give up at their next check. peer_ then goes
    // while the members its callback uses still exist.
    stopping_ = true;
    peer_.reset();
}

std::vector<FakeMmsMessage> FakeMmsServer::Messages() const {
    std::lock_guard lock(mu_);
    return messages_;
}

std::vector<uint16_t> FakeMmsServer::Commands(int connection) const {
    std::lock_guard lock(mu_);
    std::vector<uint16_t> out;
    for (const auto& m : messages_)
        if (m.Connection == connection)
            out.push_back(m.Command);
    return out;
}

namespace {

// What a connection of the fake has agreed with its client so far.
struct FakeConnection {
    int fd = -1;
    const FakeMmsOptions& options;
    const FakeAsfFile& file;
    std::atomic<int>& packetsSent;
    const std::atomic<bool>& stopping;
    std::string pending; // written at the next Flush
    uint32_t headerIncarnation = kHeaderIncarnationDefault;
    bool authenticated = false;
    // Tells the first NTLM message of a login from the second; both carry the signature that sets
    // NtlmNegotiate.
    bool ntlmChallenged = false;
    uint32_t sequence = 0;

    uint32_t ResultFor(uint16_t command) const {
        const auto it = options.Results.find(command);
        return it == options.Results.end() ? 0 : it->second;
    }
    void Queue(const std::string& bytes) { pending += bytes; }
    // Replies go in small pieces with SplitWrites; packets (split false)
    // always whole.
    bool Flush(bool split = true) {
        std::string out;
        out.swap(pending);
        if (!options.SplitWrites || !split)
            return SendAll(fd, out);
        // Seven bytes do not line up with the 4-byte and 8-byte fields: the 36-byte frame alone
        // spans six pieces. The pause makes separate reads at the client likely.
        for (size_t at = 0; at < out.size(); at += 7) {
            if (!SendAll(fd, out.substr(at, 7)))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void Reply(uint16_t id, const std::string& fields) {
        Queue(MmsServerMessage(id, fields, sequence++));
    }

    // The version text starts at offset 96, after 40 bytes of frame and message id and 56 bytes of
    // numbers. Its 12 characters and terminator take 26 bytes and lead to 122; 10 characters take
    // 22 and lead to 118.
    void ConnectedReport(uint32_t result) {
        // The package name lands at offset 122 (NTLM) or 118 (BASIC): the
        // server version's length decides where.
        std::string version = "9.01.01.3814";
        std::string package;
        if (options.Auth == FakeMmsAuth::Ntlm)
            package = "NTLM";
        else if (options.Auth == FakeMmsAuth::Basic) {
            version = "9.01.01.38";
            package = "BASIC";
        }
        std::string f;
        Put32(f, result);
        Put32(f, 0xF0F0F0EF); // playIncarnation
        Put32(f, 0x0004000B); // MacToViewerProtocolRevision
        Put32(f, 0x0003001C); // ViewerToMacProtocolRevision
        PutDouble(f, 1.0);    // blockGroupPlayTime
        Put32(f, 1);          // blockGroupBlocks
        Put32(f, 1);          // nMaxOpenFiles
        Put32(f, 0x8000);     // nBlockMaxBytes
        Put32(f, 0x00989680); // maxBitRate
        Put32(f, static_cast<uint32_t>(version.size() + 1));
        Put32(f, 0); // cbVersionInfo
        Put32(f, 0); // cbVersionUrl
        Put32(f, package.empty() ? 0 : static_cast<uint32_t>(package.size() + 1));
        f += Utf16(version) + std::string(2, '\0');
        if (!package.empty())
            f += Utf16(package) + std::string(2, '\0');
        Reply(0x01, f);
    }
    void FunnelInfoReport(uint32_t result) {
        std::string f;
        Put32(f, result);
        Put32(f, 0xF0F0F0EF);
        for (uint32_t v : {0x00000004u, 1u, 0x2000u, 1u, 0u, 0u, 2u})
            Put32(f, v); // transportMask, nBlockFragments, fragmentSize, nCubs,
                         // failoverMode, unused, funnelMode
        Reply(0x15, f);
    }
    void FunnelReport(uint32_t result, bool refused) {
        std::string f;
        Put32(f, result);
        Put32(f, 0xF0F0F0EF);
        if (!refused) {
            Put32(f, 0); // packetPayloadSize
            f += Utf16("Funnel Of The Gods") + std::string(2, '\0');
        }
        Reply(refused ? 0x03 : 0x02, f);
    }
    // A live stream reports no duration and no packet counts. The attributes stand at offset 60 of
    // the message, so their top byte is byte 63: 2 for live, 1 for a file.
    void OpenFileReport(uint32_t result) {
        std::string f;
        Put32(f, result);
        Put32(f, 0xF0F0F0EF);                               // playIncarnation
        Put32(f, 1);                                        // openFileId
        Put32(f, 0);                                        // padding
        Put32(f, 0);                                        // fileName
        Put32(f, options.Live ? 0x02000000u : 0x01800000u); // fileAttributes
        PutDouble(f, options.Live ? 0.0 : file.DurationSeconds);
        Put32(f, options.Live ? 0 : static_cast<uint32_t>(file.Packets.size())); // fileBlocks
        f += std::string(16, '\0');                                              // unused1
        Put32(f, file.PacketSize);
        Put64(f, options.Live ? 0 : file.Packets.size());
        Put32(f, 0x00989680); // fileBitRate
        Put32(f, static_cast<uint32_t>(file.Header.size()));
        f += std::string(36, '\0'); // unused2
        Reply(0x06, f);
    }
    // Without ntlm the challenge is empty and its length 0; with it, a 40-byte NTLM challenge
    // message follows the three numbers.
    void ChallengeReport(uint32_t result, bool ntlm) {
        std::string challenge;
        if (ntlm) {
            challenge = std::string("NTLMSSP", 7) + '\0';
            Put32(challenge, 2);
            challenge += std::string(8, '\0'); // target name
            Put32(challenge, 0xA0008205);
            challenge += "\x01\x23\x45\x67\x89\xAB\xCD\xEF"; // server challenge
            challenge += std::string(8, '\0');
        }
        std::string f;
        Put32(f, result);
        Put32(f, 0xF0F0F0EF);
        Put32(f, static_cast<uint32_t>(challenge.size()));
        Reply(0x1A, f + challenge);
    }
    void PlainReport(uint16_t id, uint32_t result, uint32_t incarnation) {
        std::string f;
        Put32(f, result);
        Put32(f, incarnation);
        Reply(id, f);
    }
    void StartedPlayingReport(uint32_t result, uint32_t incarnation) {
        std::string f;
        Put32(f, result);
        Put32(f, incarnation);
        Put32(f, 1); // tigerFileId
        Put32(f, 0);
        f += std::string(12, '\0');
        Reply(0x05, f);
    }
    // Cuts the header into pieces that fit the 16-bit packet length. 35000 bytes go as 16000,
    // 16000 and 3000 with flags 0x04, 0x04 and 0x08; a header of at most 16000 goes once with
    // 0x0C. The client's incarnation has to be stored before this runs.
    void HeaderPackets() {
        constexpr size_t kChunk = 16000;
        const std::string& h = file.Header;
        for (size_t at = 0; at < h.size(); at += kChunk) {
            const bool first = at == 0;
            const bool last = at + kChunk >= h.size();
            const uint8_t flags = first && last ? 0x0C : last ? 0x08 : 0x04;
            Queue(MmsMediaPacket(0, static_cast<uint8_t>(headerIncarnation), flags,
                                 h.substr(at, kChunk)));
        }
    }
};

} // namespace

void FakeMmsServer::Serve(int fd) {
    const int connection = ++nextConnection_;
    FakeConnection c{fd, options_, file_, packetsSent_, stopping_, {}};
    // Reads, decodes and records the next client message.
    auto readMessage = [&](FakeMmsMessage& m) {
        std::string frame(16, '\0');
        if (!ReadExact(fd, frame.data(), 16, stopping_) || U32(frame, 4) != kSessionMark)
            return false;
        const uint32_t length = U32(frame, 8);
        // The length counts the bytes after the first 16. 20 covers the rest of the frame, and 1
        // MiB bounds the allocation made from a number the client sent.
        if (length < 20 || length > (1u << 20))
            return false;
        std::string message = frame + std::string(length, '\0');
        if (!ReadExact(fd, message.data() + 16, length, stopping_))
            return false;
        m = FakeMmsMessage{};
        m.Connection = connection;
        m.MessageId = U32(message, 36);
        m.Command = static_cast<uint16_t>(m.MessageId & 0xFFFF);
        m.Sequence = U32(message, 20);
        switch (m.Command) {
        case 0x01: // connect: three numbers, then the player's text
            m.Text = FromUtf16(message, 52);
            break;
        case 0x02: // funnel: five numbers, then the transport
            m.Text = FromUtf16(message, 60);
            break;
        case 0x05: // open file: openFileId, token, two unused numbers, the path
            m.Text = FromUtf16(message, 56);
            break;
        case 0x07:
            m.StartPacket = U32(message, 60);
            break;
        case 0x33:
            m.StreamCount = U32(message, 40);
            break;
        case 0x1A: {
            m.NtlmNegotiate =
                message.find(std::string("NTLMSSP", 7) + '\0', 48) != std::string::npos;
            const uint32_t n = U32(message, 48);
            if (options_.Auth == FakeMmsAuth::Basic && 52 + size_t{n} <= message.size())
                m.BasicLogin = Base64Decode(message.substr(52, n));
            break;
        }
        default:
            break;
        }
        // Moved only after the decoding, which reads the message. The entry is logged before a
        // reply goes out, so a test that has seen the reply also finds the command.
        m.Bytes = std::move(message);
        std::lock_guard lock(mu_);
        messages_.push_back(m);
        return true;
    };
    // The data phase of one start-playing command; false ends the
    // connection.
    auto play = [&](const FakeMmsMessage& m) {
        // A media packet has one byte for the incarnation, so just the low byte of the client's
        // number is kept and echoed.
        const auto incarnation = static_cast<uint8_t>(U32(m.Bytes, 68));
        const uint32_t result = c.ResultFor(0x07);
        if (options_.LateStreamSwitch)
            c.PlainReport(0x21, c.ResultFor(0x33), 0);
        c.StartedPlayingReport(result, incarnation);
        if (result != 0)
            return c.Flush();
        // With MergedWrites the reports stay pending and leave with the first batch of up to 16
        // packets.
        if (!options_.MergedWrites && !c.Flush())
            return false;
        // 0xFFFFFFFF names no packet and starts at the first. A start past the last packet skips
        // the loop and goes straight to the end report.
        const size_t start = m.StartPacket == 0xFFFFFFFFu ? 0 : m.StartPacket;
        int sent = 0;
        bool pingPending = false;
        // Sends a batch, then waits for the answer to a ping queued in it. The next client message
        // counts as the pong, whatever its command; it is recorded but not answered.
        auto flush = [&] {
            if (!c.Flush(false))
                return false;
            if (pingPending) {
                FakeMmsMessage pong;
                if (!readMessage(pong))
                    return false;
                pingPending = false;
            }
            return true;
        };
        // sent counts from 0 for this start command while i is the place in the file: a start at
        // 100 with CloseAfterPackets 5 sends packets 100 to 104. The checks come before a packet
        // is queued, and the default of -1 never matches.
        for (size_t i = start; i < file_.Packets.size(); ++i) {
            if (sent == options_.StallAfterPackets) {
                c.Flush(false);
                char byte;
                // Reads and drops the client's bytes until it disconnects or the server stops;
                // nothing here is recorded.
                while (ReadExact(fd, &byte, 1, stopping_)) {
                }
                return false;
            }
            if (sent == options_.CloseAfterPackets) {
                c.Flush(false);
                return false;
            }
            // The ping is queued between packets but awaited at the next flush: with a value of 3
            // it follows the third packet, and the pong is read once the 16th or the last packet
            // has gone out.
            if (sent == options_.PingAfterPackets) {
                c.PlainReport(0x1B, 0, 0);
                pingPending = true;
            }
            c.Queue(MmsMediaPacket(static_cast<uint32_t>(i), incarnation, 0,
                                   PacketWithoutPadding(file_.Packets[i])));
            ++sent;
            ++packetsSent_;
            if (sent % 16 == 0 && !flush())
                return false;
        }
        if (!flush())
            return false;
        c.PlainReport(0x1E, 0, incarnation);
        if (options_.StreamChangeAtEnd)
            c.PlainReport(0x20, 0, c.headerIncarnation + 1);
        if (options_.EndForFfmpeg) {
            c.Queue(MmsMediaPacket(static_cast<uint32_t>(file_.Packets.size()), incarnation, 0,
                                   std::string(file_.PacketSize + 1, '\0')));
            c.Flush();
            return false;
        }
        return c.Flush();
    };

    FakeMmsMessage m;
    while (readMessage(m)) {
        bool ok = true;
        switch (m.Command) {
        case 0x01:
            c.ConnectedReport(c.ResultFor(0x01));
            break;
        case 0x18:
            c.FunnelInfoReport(c.ResultFor(0x18));
            break;
        case 0x02:
            if (options_.RefuseFunnel)
                c.FunnelReport(*options_.RefuseFunnel, true);
            else
                c.FunnelReport(c.ResultFor(0x02), false);
            break;
        case 0x05:
            // The open file is put off until the login: the challenge goes out now, and the 0x1A
            // command later gets the open-file report. An entry for 0x05 in Results thus counts
            // only when no login is pending.
            if (options_.Auth != FakeMmsAuth::None && !c.authenticated)
                c.ChallengeReport(options_.ChallengeResult, false);
            else
                c.OpenFileReport(c.ResultFor(0x05));
            break;
        case 0x1A:
            if (options_.Auth == FakeMmsAuth::Basic) {
                c.authenticated = m.BasicLogin == options_.BasicLogin;
                c.OpenFileReport(c.authenticated ? 0 : 0x80070005);
            } else if (options_.Auth == FakeMmsAuth::Ntlm && m.NtlmNegotiate && !c.ntlmChallenged) {
                // The first negotiate gets the challenge, the next one the file.
                c.ntlmChallenged = true;
                c.ChallengeReport(1, true);
            } else {
                // The second NTLM message is accepted by its signature alone, without computing
                // the response.
                c.authenticated = options_.Auth == FakeMmsAuth::Ntlm && m.NtlmNegotiate;
                c.OpenFileReport(c.authenticated ? 0 : 0x80070005);
            }
            break;
        case 0x15:
            // Stored first, since the header packets and a later stream change build on it. A
            // failing result sends the report without header packets.
            c.headerIncarnation = U32(m.Bytes, 80);
            c.PlainReport(0x11, c.ResultFor(0x15), c.headerIncarnation);
            if (c.ResultFor(0x15) == 0)
                c.HeaderPackets();
            break;
        case 0x33:
            c.PlainReport(0x21, c.ResultFor(0x33), 0);
            break;
        case 0x07:
            ok = play(m);
            break;
        default: // pong, end message, others: no reply
            break;
        }
        // Replies queued by the case leave here together, so header packets follow their report.
        // Commands without a reply flush nothing.
        if (!ok || !c.Flush())
            return;
    }
}

} // namespace kv::test
