// Byte layout of RealMedia files as recordings write them: the chunk
// fields that closing and merging rewrite, the 12-byte packet header, the
// index chunk, and the interleaved RDT frames held by segment files.
// Every number is big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/task_records.h"

namespace kv {

// Every chunk starts with a 4-byte tag and a 4-byte size.
constexpr int64_t kRmChunkHeaderSize = 8;
constexpr int64_t kRmFileHeaderSize = 18; // ".RMF"
constexpr int64_t kRmPropChunkSize = 50;
constexpr int64_t kRmDataHeaderSize = 18;
constexpr int64_t kRmPacketHeaderSize = 12;
constexpr int64_t kRmIndexHeaderSize = 20;
constexpr int64_t kRmIndexRecordSize = 14;
// A header walk reads at most this many chunk headers.
constexpr int kRmMaxHeaderChunks = 10;

// Field offsets within the chunks.
constexpr int64_t kRmPropPacketCountOffset = 26;
constexpr int64_t kRmPropDurationOffset = 30;
constexpr int64_t kRmPropPrerollOffset = 34;
constexpr int64_t kRmPropIndexOffsetOffset = 38;
constexpr int64_t kRmMdprDurationOffset = 36;
constexpr int64_t kRmDataSizeOffset = 4;
constexpr int64_t kRmDataPacketCountOffset = 10;
constexpr int64_t kRmIndexRecordCountOffset = 10;

// Flags of a packet marked as key frame.
constexpr uint8_t kRmKeyFrameFlags = 2;

inline constexpr std::string_view kRmPropTag = "PROP";
inline constexpr std::string_view kRmMdprTag = "MDPR";
inline constexpr std::string_view kRmDataTag = "DATA";
inline constexpr std::string_view kRmIndexTag = "INDX";

void PutBe16(uint8_t* at, uint16_t value);
void PutBe32(uint8_t* at, uint32_t value);
uint16_t GetBe16(const uint8_t* at);
uint32_t GetBe32(const uint8_t* at);

// Length of a text as its length byte holds it (at most 255).
uint32_t RmShortTextLength(const std::string& text);
// Size of the MDPR chunk of a stream: 46 + name + MIME type + type data.
int64_t RmMdprSize(const RtspStreamInfo& stream);
// Size of the CONT chunk: 18 + title + author + copyright.
int64_t RmContSize(const DownTaskInfo& task);
// Offset of the DATA chunk computed from the task record:
// 18 + CONT + 50 + the MDPR chunks of the task's streams.
int64_t RmHeaderLength(const DownTaskInfo& task);

std::array<uint8_t, kRmPacketHeaderSize> BuildRmPacketHeader(uint16_t length, uint16_t stream,
                                                             uint32_t timeStamp, uint8_t flags);

// One index chunk: the 20-byte header (its size field 20, the header
// alone) and one 14-byte record per entry, each field its low 32 bits.
std::string BuildRmIndexChunk(uint16_t streamNumber, const std::vector<RtspIndexEntry>& entries,
                              uint32_t nextIndexOffset);

// The stream bytes that open an RDT data packet.
constexpr uint8_t kRdtFirstStreamByte = 0x40;
constexpr uint8_t kRdtSecondStreamByte = 0x42;
constexpr uint8_t kRdtThirdStreamByte = 0x45;

// An interleaved frame: "$", the channel, the 2-byte length of the rest.
constexpr int64_t kInterleavedFrameHeaderSize = 4;
// Bytes of a frame read before deciding what to do with it.
constexpr size_t kFrameLookAheadSize = 30;
// RDT data packet fields, relative to its first byte.
constexpr int64_t kRdtFlagsOffset = 3;
constexpr int64_t kRdtTimeStampOffset = 4;
constexpr int64_t kRdtPayloadOffset = 10;

// What the first bytes of an interleaved frame tell.
struct InterleavedFrameProbe {
    int64_t FrameLength = 0; // the whole frame, its 4-byte framing included
    bool IsData = false;     // an RDT data packet of a known stream follows
    // Offset of the data packet in the frame: 4, or 13 behind a 9-byte
    // packet.
    int64_t DataOffset = 0;
    uint8_t StreamByte = 0;
    uint8_t Flags = 0;
    uint32_t TimeStamp = 0;
    uint8_t SecondPayloadByte = 0; // 0 when the payload is shorter
};

// Reads the framing and the data packet fields from the first `size`
// bytes of a frame.  Nothing when fewer than the 4 framing bytes are given.
// A frame whose data packet does not reach its payload is not data.
std::optional<InterleavedFrameProbe> ProbeInterleavedFrame(const uint8_t* bytes, size_t size);

} // namespace kv
