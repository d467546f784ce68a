// Interleaved frames and in-band RTSP messages of a Windows-Media RTSP stream.
#include "streaming/wm/wmrtsp_frames.h"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

// "$", channel 0, length, a 12-byte RTP header with the timestamp, a 4-byte
// payload header and the ASF packet.
std::string Frame(uint32_t timestamp, const std::string& packet) {
    // These are the fixed first four bytes of an RTP header: version 2, payload type 96 and
    // sequence number 1, the same in every frame built here.
    std::string rtp = {'\x80', '\x60', 0, 1};
    // The timestamp goes out high byte first, so 80 becomes 00 00 00 50 in hex.
    for (int shift = 24; shift >= 0; shift -= 8)
        rtp.push_back(static_cast<char>(timestamp >> shift));
    rtp += std::string("\x54\xf3\x38\x38", 4) + std::string("\x40\0\0\0", 4);
    const std::string body = rtp + packet;
    // The length leaves out the four bytes in front of the body. A packet of 60 bytes makes a body
    // of 12 + 4 + 60 = 76, and so a frame of 80.
    return std::string{'$', 0, static_cast<char>(body.size() >> 8),
                       static_cast<char>(body.size())} +
           body;
}

// The size must be at least 3, the length of the fixed start, or the unsigned subtraction wraps.
std::string Packet(char fill, size_t size) {
    return std::string("\x82\0\0", 3) + std::string(size - 3, fill);
}

// Whatever follows the two whole frames, Rest must stay at 160, the first byte not taken, so that
// a caller can keep the tail and go on from there once more has been read.
TEST(WmRtspFramesTest, WalkTakesWholeFramesAndStopsAtTheRest) {
    using Stop = InterleavedWalk::Stop;
    const std::string two = Frame(40, Packet('a', 60)) + Frame(80, Packet('b', 60));
    const std::string setParameter = "SET_PARAMETER rtsp://h/x RTSP/1.0\r\n\r\n";
    // The frame is whole, but its payload does not begin with the 82 00 00 that Packet puts first,
    // so the walk stops before it instead of passing over it.
    const std::string noPacket = Frame(1, std::string(40, 'z'));
    struct Case {
        const char* name;
        std::string input;
        size_t frames;
        Stop stop;
        size_t rest;
    };
    const Case cases[] = {
        {"two frames", two, 2, Stop::NeedMore, two.size()},
        {"a frame cut by the read", two + Frame(9, Packet('c', 60)).substr(0, 30), 2,
         Stop::NeedMore, two.size()},
        {"a short tail", two + "$\0\0", 2, Stop::NeedMore, two.size()},
        {"a message after frames", two + setParameter, 2, Stop::Message, two.size()},
        {"a frame without a packet", two + noPacket, 2, Stop::NoPacket, two.size()},
    };
    for (const Case& c : cases) {
        const InterleavedWalk walk = WalkInterleaved(c.input, 64);
        EXPECT_EQ(walk.Frames.size(), c.frames) << c.name;
        EXPECT_EQ(walk.StoppedBy, c.stop) << c.name;
        EXPECT_EQ(walk.Rest, c.rest) << c.name;
    }
    const InterleavedWalk walk = WalkInterleaved(two, 64);
    EXPECT_EQ(walk.Frames[1].RtpTimestamp, 80u);
    EXPECT_EQ(walk.Frames[1].Packet, Packet('b', 60));
    // A packet longer than the packet size is cut to it.
    EXPECT_EQ(WalkInterleaved(two, 32).Frames[0].Packet, Packet('a', 60).substr(0, 32));
}

// Length runs to the end of the blank line and leaves out a following "$", which starts the next
// frame. It is 0 when the header has not ended or the text is not RTSP. The notice is known in
// either letter case.
TEST(WmRtspFramesTest, InBandMessages) {
    using Kind = InBandMessage::Kind;
    const std::string eosRequest = "SET_PARAMETER rtsp://h/x RTSP/1.0\r\nCSeq: 3\r\nX-Notice: 2101 "
                                   "\"End-of-Stream Reached\"\r\n\r\n";
    std::string longMessage = "RTSP/1.0 200 OK\r\n";
    for (int n = 0; n < 20; ++n)
        longMessage += "X-Pad: " + std::to_string(n) + "\r\n";
    longMessage += "X-Notice: end-of-stream reached\r\n\r\n";
    struct Case {
        const char* name;
        std::string input;
        Kind kind;
        size_t length;
    };
    const Case cases[] = {
        {"end by request", eosRequest + "$", Kind::EndRequest, eosRequest.size()},
        {"end by reply", "RTSP/1.0 200 OK\r\nX-Notice: end-of-stream reached\r\n\r\n",
         Kind::EndReply, 52},
        {"keep-alive reply", "RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n$", Kind::Other, 28},
        {"header not ended", "RTSP/1.0 200 OK\r\nCSeq: 9\r\n", Kind::Incomplete, 0},
        {"only twenty lines are looked at", longMessage, Kind::Other, longMessage.size()},
        {"other text", "HTTP/1.0 200 OK\r\n\r\n", Kind::NotRtsp, 0},
    };
    for (const Case& c : cases) {
        const InBandMessage message = ReadInBandMessage(c.input);
        EXPECT_EQ(message.What, c.kind) << c.name;
        EXPECT_EQ(message.Length, c.length) << c.name;
    }
}

// The server's request needs a larger share than a reply does: 94 percent is too little for the
// first and enough for the second, which fails at 89.
TEST(WmRtspFramesTest, EndOfStreamShares) {
    using Kind = InBandMessage::Kind;
    EXPECT_TRUE(EndOfStreamCompletes(Kind::EndRequest, 1000, 960));
    EXPECT_FALSE(EndOfStreamCompletes(Kind::EndRequest, 1000, 940));
    EXPECT_TRUE(EndOfStreamCompletes(Kind::EndReply, 1000, 940));
    EXPECT_FALSE(EndOfStreamCompletes(Kind::EndReply, 1000, 890));
}

// Each of the 40 stored packets has its own fill, so a match can come from one place only. The
// last thirty are numbers 10 to 39, which makes 'A' + 10 the oldest that matches and 'A' + 9 the
// first too old.
TEST(WmRtspFramesTest, ResumeMatchesOnlyTheLastThirtyStoredPackets) {
    constexpr size_t kSize = 64;
    std::string stored;
    for (int n = 0; n < 40; ++n)
        stored += Packet(static_cast<char>('A' + n), kSize);
    const struct {
        char fill;
        bool matches;
    } cases[] = {{'A' + 39, true}, {'A' + 10, true}, {'A' + 9, false}, {'#', false}};
    for (const auto& c : cases)
        EXPECT_EQ(MatchesStoredPacket(Frame(0, Packet(c.fill, kSize)), stored, kSize), c.matches)
            << c.fill;
    // A packet cut to its first byte matches nothing, although stored packets begin with that
    // byte.
    EXPECT_FALSE(MatchesStoredPacket(Frame(0, "\x82"), stored, kSize));
}

} // namespace
} // namespace kv
