/*
 * Splits the bytes of the RTSP data phase into interleaved frames and the text messages sent
 * between them, and judges end notices and resumed packets. The walk stops at text, which the
 * message reader then measures so that it can be stepped over. Both work on the bytes given and
 * keep nothing between calls, so unfinished input has to be presented again with more behind it.
 */
#include "streaming/wm/wmrtsp_frames.h"

#include "platform/text.h"

namespace kv {
namespace {

constexpr size_t kFrameMinimum = 20;
constexpr size_t kPacketSearchFrom = 10;
constexpr size_t kMessageLines = 20;

uint32_t Be32(std::string_view b, size_t at) {
    uint32_t v = 0;
    // The cast to uint8_t keeps bytes from 0x80 up from being sign-extended over the others; four
    // bytes must be there from at.
    for (size_t k = 0; k < 4; ++k)
        v = v << 8 | static_cast<uint8_t>(b[at + k]);
    return v;
}

} // namespace

InterleavedWalk WalkInterleaved(std::string_view input, size_t packetSize) {
    InterleavedWalk walk;
    size_t p = 0;
    while (p < input.size()) {
        // Set before any check, so that each early return leaves Rest at the start of the frame or
        // message not consumed.
        walk.Rest = p;
        const std::string_view rest = input.substr(p);
        if (rest.size() < kFrameMinimum)
            return walk;
        // Only channel 0 counts as a frame; another channel stops the walk as a message does.
        if (rest[0] != '$' || rest[1] != 0) {
            walk.StoppedBy = InterleavedWalk::Stop::Message;
            return walk;
        }
        const size_t length = static_cast<uint8_t>(rest[2]) << 8 | static_cast<uint8_t>(rest[3]);
        if (rest.size() < length + 4)
            return walk;
        InterleavedFrame frame;
        frame.Whole = rest.substr(0, length + 4);
        frame.RtpTimestamp = Be32(rest, 8);
        // The length is given because the pattern holds zero bytes, which would end a plain C
        // string.
        const size_t start = frame.Whole.find(std::string_view("\x82\0\0", 3), kPacketSearchFrom);
        if (start == std::string_view::npos) {
            walk.StoppedBy = InterleavedWalk::Stop::NoPacket;
            return walk;
        }
        frame.Packet = frame.Whole.substr(start, packetSize);
        walk.Frames.push_back(frame);
        p += frame.Whole.size();
    }
    walk.Rest = input.size();
    return walk;
}

InBandMessage ReadInBandMessage(std::string_view input) {
    InBandMessage message;
    const bool request = plat::SameText(input.substr(0, 13), "SET_PARAMETER");
    if (!request && !plat::SameText(input.substr(0, 7), "RTSP/1.")) {
        // Fewer than 13 bytes may still be the start of "SET_PARAMETER", so they are not refused
        // yet.
        message.What =
            input.size() < 13 ? InBandMessage::Kind::Incomplete : InBandMessage::Kind::NotRtsp;
        return message;
    }
    const size_t end = input.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return message;
    message.Length = end + 4;
    message.What = InBandMessage::Kind::Other;
    // Keeping the last line's CR LF lets the loop find an end for each line.
    const std::string_view header = input.substr(0, end + 2);
    size_t at = 0;
    for (size_t n = 0; n < kMessageLines && at < header.size(); ++n) {
        const size_t eol = header.find("\r\n", at);
        if (plat::PosText("end-of-stream reached", header.substr(at, eol - at)) !=
            std::string_view::npos) {
            message.What =
                request ? InBandMessage::Kind::EndRequest : InBandMessage::Kind::EndReply;
            return message;
        }
        at = eol + 2;
    }
    return message;
}

bool EndOfStreamCompletes(InBandMessage::Kind kind, int64_t size, int64_t receivedBytes) {
    // With 37000 of 40000 bytes received a reply completes the stream, needing 36000, but a
    // request does not, needing 38000. A size of 0 completes with any count.
    const double share = kind == InBandMessage::Kind::EndRequest ? 0.95 : 0.9;
    return !(static_cast<double>(size) * share > static_cast<double>(receivedBytes));
}

bool MatchesStoredPacket(std::string_view frame, std::string_view storedPackets,
                         size_t packetSize) {
    constexpr size_t kKeyAt = 20;
    constexpr size_t kKeyLength = 20;
    // This also keeps a packet size of 0 out of the division below.
    if (packetSize < kKeyLength || frame.size() < kKeyAt + kKeyLength)
        return false;
    const std::string_view key = frame.substr(kKeyAt, kKeyLength);
    const size_t packets = storedPackets.size() / packetSize;
    // Compares from the newest stored packet backwards; a partial packet at the end is left out by
    // the division.
    for (size_t back = 1; back <= packets && back <= kResumeMatchPackets; ++back) {
        if (storedPackets.substr((packets - back) * packetSize, kKeyLength) == key)
            return true;
    }
    return false;
}

} // namespace kv
