// Byte layout of the ASF objects that recordings patch and append: the
// object GUIDs, the positions of the File Properties and Data Object fields,
// the Simple Index Object, and little-endian number access.
//
// A GUID is compared as the text of its 16 bytes in file order, two
// hexadecimal digits per byte (so the first three groups of the usual GUID
// notation appear byte-reversed).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

using AsfGuid = std::array<uint8_t, 16>;

// 75B22630-668E-11CF-A6D9-00AA0062CE6C
inline constexpr AsfGuid kAsfHeaderObjectGuid = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
// 8CABDCA1-A947-11CF-8EE4-00C00C205365
inline constexpr AsfGuid kAsfFilePropertiesObjectGuid = {
    0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// 33000890-E5B1-11CF-89F4-00A0C90349CB
inline constexpr AsfGuid kAsfSimpleIndexObjectGuid = {
    0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};

// Every object starts with its GUID and its 64-bit size.
constexpr int64_t kAsfObjectHeaderSize = 24;
// The Header Object's own fields: GUID, size, child count, two reserved bytes.
constexpr int64_t kAsfHeaderObjectPreambleSize = 30;
// The Data Object's header written before the packets.
constexpr int64_t kAsfDataObjectHeaderSize = 50;
constexpr int64_t kAsfSimpleIndexObjectSize = 62;

// Field offsets within the File Properties Object.
constexpr int64_t kAsfFileSizeOffset = 40;
constexpr int64_t kAsfDataPacketsCountOffset = 56;
constexpr int64_t kAsfPlayDurationOffset = 64;
constexpr int64_t kAsfSendDurationOffset = 72;
constexpr int64_t kAsfPrerollOffset = 80;
constexpr int64_t kAsfFlagsOffset = 88;
// Flags byte after a recording is closed: Seekable set, Broadcast cleared.
constexpr uint8_t kAsfSeekableFlags = 0x02;

// Field positions of the Data Object header, counted back from the end of
// the header written before the first packet (the header length H).
constexpr int64_t kAsfDataObjectSizeFromEnd = 34;
constexpr int64_t kAsfTotalDataPacketsFromEnd = 10;

// 100-nanosecond units per millisecond.
constexpr int64_t kAsfTicksPerMillisecond = 10000;

// The presentation times of an ASF file start at its preroll, so its play
// duration is the media's length plus the preroll.  AsfLengthMs: the length
// in milliseconds (as a task shows it) of a play that ends at `playEndMs`,
// 0 when it ends within the preroll.  AsfPlayDurationTicks: the File
// Properties' play duration (100-ns units) of a recording `lengthMs` long.
uint32_t AsfLengthMs(uint64_t playEndMs, uint32_t prerollMs);
uint64_t AsfPlayDurationTicks(uint32_t lengthMs, uint32_t prerollMs);

// The 32-digit text of 16 bytes, lower-case.
std::string AsfGuidText(const uint8_t* bytes);
// Whether two GUID texts are equal, without regard to case.
bool SameAsfGuidText(std::string_view a, std::string_view b);
inline bool IsAsfGuid(const uint8_t* bytes, const AsfGuid& guid) {
    return SameAsfGuidText(AsfGuidText(bytes), AsfGuidText(guid.data()));
}

// The 16 bytes of a File ID text (exactly 32 hexadecimal digits, either
// case); nothing for any other text.
std::optional<AsfGuid> AsfFileIdFromText(std::string_view text);

// One Simple Index Object: one entry, packet 0, one packet, an interval of
// one millisecond.
std::array<uint8_t, kAsfSimpleIndexObjectSize> BuildSimpleIndexObject(const AsfGuid& fileId);

void PutLe16(uint8_t* at, uint16_t value);
void PutLe32(uint8_t* at, uint32_t value);
void PutLe64(uint8_t* at, uint64_t value);
uint32_t GetLe32(const uint8_t* at);
uint64_t GetLe64(const uint8_t* at);

} // namespace kv
