// The data stream of a Windows-Media RTSP recording: interleaved frames
// ("$", channel 0, a 16-bit big-endian length) whose RTP payload holds one
// ASF data packet starting 82 00 00, and RTSP messages between them (the
// server's SET_PARAMETER or the reply to a keep-alive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kv {

struct InterleavedFrame {
    std::string_view Whole;    // "$", channel, length and the frame's bytes
    uint32_t RtpTimestamp = 0; // milliseconds
    std::string_view Packet;   // from 82 00 00 on, at most the packet size
};

struct InterleavedWalk {
    enum class Stop {
        NeedMore, // bytes from Rest on wait for the next read
        Message,  // an RTSP message at Rest
        NoPacket, // the frame at Rest holds no ASF packet
    };
    std::vector<InterleavedFrame> Frames;
    Stop StoppedBy = Stop::NeedMore;
    size_t Rest = 0;
};

// Fewer than 20 bytes, or a frame not yet whole, wait for the next read.
InterleavedWalk WalkInterleaved(std::string_view input, size_t packetSize);

struct InBandMessage {
    enum class Kind {
        Incomplete, // its header has not ended in this input
        NotRtsp,    // neither SET_PARAMETER nor an RTSP/1. reply
        EndRequest, // SET_PARAMETER with "end-of-stream reached"
        EndReply,   // a reply with "end-of-stream reached"
        Other,      // any other message, Length bytes long
    };
    Kind What = Kind::Incomplete;
    size_t Length = 0; // up to and with the empty line
};

// Of the message's lines only the first 20 are looked at.
InBandMessage ReadInBandMessage(std::string_view input);

// Whether an end of stream leaves a complete recording: a request needs 95 %
// of the expected size, a reply 90 %.
bool EndOfStreamCompletes(InBandMessage::Kind kind, int64_t size, int64_t receivedBytes);

// How far back a resumed recording looks for a frame's packet.
constexpr size_t kResumeMatchPackets = 30;

// Whether the frame's bytes 20 to 39 equal the first 20 bytes of one of the
// last 30 packets of `storedPackets` (the file's bytes after its header, a
// whole number of packets), the last one first.
bool MatchesStoredPacket(std::string_view frame, std::string_view storedPackets, size_t packetSize);

} // namespace kv
