// Byte builders of the media files the closing tests start from: an ASF
// recording as the Windows-Media recorders leave it, and RealMedia head
// segments, packet-length files and segment files of interleaved frames as
// the RealMedia recorder leaves them.  Written independently of the
// production format code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::test {

// --- ASF -----------------------------------------------------------------

struct AsfFixtureSpec {
    uint32_t PacketSize = 1000;
    int AudioStreams = 1; // PCM, 8 kHz mono 16 bit
    int VideoStreams = 0; // raw 8x8 BGR frames of 192 bytes
    bool Live = true;     // Broadcast flag set, packet count all ones
    int HeaderLength = 0; // bytes before the first packet; 0 = as small as possible
    std::string FileIdHex = "000102030405060708090A0B0C0D0E0F";
    // The File Properties' preroll; every packet's presentation time is its
    // send time plus the preroll.
    uint32_t PrerollMs = 0;
};

struct AsfFixture {
    std::string Header; // Header Object and the 50-byte Data Object header
    int64_t FilePropertiesPos = 0;
};

AsfFixture BuildAsfRecordingHeader(const AsfFixtureSpec& spec);
// The header of `spec` whose File Properties announce `packets` packets.
std::string BuildAsfHeaderAnnouncing(const AsfFixtureSpec& spec, uint64_t packets);
// One data packet of the given stream (1-based) padded to the packet size;
// a video stream's payload is one whole frame.
std::string BuildAsfDataPacket(const AsfFixtureSpec& spec, int streamNumber, int mediaObject,
                               uint32_t sendTimeMs);
// A live ASF file of `packets` audio packets `stepMs` apart from `firstMs`,
// laid out with a packet length field (length-type flags 0x50) as broadcast
// servers send them.
std::string BuildLiveAsfFile(int packets, uint32_t firstMs, uint32_t stepMs);

// --- RealMedia -------------------------------------------------------------

struct RmFixtureStream {
    std::string Name = "Audio";
    std::string Mime = "audio/x-pn-realaudio";
    std::string TypeSpecific; // empty = a RealAudio 14.4 header
};

struct RmFixturePacket {
    uint16_t Stream = 0;
    uint32_t TimeStamp = 0;
    std::string Payload; // a multiple of 20 bytes decodes as 14.4 frames
    uint8_t Flags = 0;
};

struct RmIndexFixtureEntry {
    uint32_t TimeStamp = 0;
    uint32_t Offset = 0;
    uint32_t PacketNumber = 0;
};

struct RmHeadSegmentSpec {
    std::string Title;
    std::vector<RmFixtureStream> Streams;
    std::vector<RmFixturePacket> Packets;
    // Index entries per stream (stream 0 and 1 get a chunk each, as the
    // header fix-up writes them).
    std::vector<std::vector<RmIndexFixtureEntry>> Index;
    uint32_t Duration = 0;
};

struct RmHeadSegment {
    std::string Bytes;
    int64_t DataOffset = 0;  // offset of the DATA chunk
    int64_t IndexOffset = 0; // offset of the first index chunk
    std::vector<uint32_t> PacketLengths;
    std::vector<int64_t> PacketOffsets;
};

// A fixed-up head segment: header with its counts, packets, index chunks.
RmHeadSegment BuildRmHeadSegment(const RmHeadSegmentSpec& spec);
// The type-specific data of a RealAudio 14.4 stream.
std::string RealAudio144TypeSpecific();
// The packet-length side file.
std::string BuildPacketLengthFile(const std::vector<uint32_t>& lengths);

// One interleaved frame holding an RDT data packet; behindShortPacket puts
// a 9-byte RDT packet before it.
std::string BuildInterleavedFrame(uint8_t streamByte, uint32_t timeStamp, uint8_t flags,
                                  const std::string& payload, bool behindShortPacket = false);

// Big-endian and little-endian readers for checks.
uint32_t Be32At(const std::string& bytes, int64_t offset);
uint16_t Be16At(const std::string& bytes, int64_t offset);
uint32_t Le32At(const std::string& bytes, int64_t offset);
uint64_t Le64At(const std::string& bytes, int64_t offset);

} // namespace kv::test
