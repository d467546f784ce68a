// A small reader of RealMedia files made by Debian's ffmpeg, for the tests
// and the fake RealMedia server: the stream headers, the CONT texts and the
// packets.  Written independently of the production format code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::test {

struct RmSourceStream {
    uint16_t Number = 0;
    uint32_t MaxBitRate = 0, AvgBitRate = 0, MaxPacketSize = 0, AvgPacketSize = 0;
    uint32_t StartTime = 0, Preroll = 0, Duration = 0;
    std::string Name, Mime, TypeSpecific;
};

struct RmSourcePacket {
    uint16_t Stream = 0;
    uint32_t TimeStamp = 0;
    uint8_t Flags = 0;
    std::string Payload;
};

struct RmSourceFile {
    bool Ok = false;
    std::string Error;
    std::string Title, Author, Copyright;
    uint32_t Duration = 0; // PROP
    uint32_t Preroll = 0;
    std::vector<RmSourceStream> Streams;
    std::vector<RmSourcePacket> Packets;
};

RmSourceFile ReadRmSourceFile(const std::string& path);
RmSourceFile ParseRmSource(const std::string& bytes);

// A short RealMedia file made with ffmpeg from lavfi sources: video "rv10"
// or "rv20" at 176x144 (empty for none), audio "ac3" or "real_144" (empty for
// none).  False when ffmpeg fails.
bool MakeRmFixtureWithFfmpeg(const std::string& path, const std::string& videoCodec,
                             const std::string& audioCodec, double seconds);

} // namespace kv::test
