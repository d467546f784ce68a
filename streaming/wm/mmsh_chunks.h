// The framed chunks of an MMS-over-HTTP response body: "$", a type letter,
// a 16-bit little-endian length L of the bytes after these four, and for
// header and data chunks an 8-byte extension before the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kv {

constexpr uint8_t MMSH_CHUNK_HEADER = 0x48; // "H"
constexpr uint8_t MMSH_CHUNK_DATA = 0x44;   // "D"
constexpr uint8_t MMSH_CHUNK_END = 0x45;    // "E"
constexpr uint8_t MMSH_CHUNK_CHANGE = 0x43; // "C"
constexpr uint8_t MMSH_CHUNK_META = 0x4D;   // "M"
constexpr uint8_t MMSH_CHUNK_PAIR = 0x50;   // "P"

constexpr size_t kMmshChunkPrefix = 4;
constexpr size_t kMmshChunkExtension = 8;
// The largest chunk, which the carry between reads must hold.
constexpr size_t kMmshLargestChunk = kMmshChunkPrefix + 65535;

struct MmshChunk {
    uint8_t Type = 0;
    size_t Length = 0;        // L: the bytes after the 4-byte prefix
    std::string_view Whole;   // 4 + L bytes
    std::string_view Payload; // after the extension; empty when L < 8
};

// The type letter of the chunk at the start of the bytes, when at least two
// bytes are there.
std::optional<uint8_t> MmshChunkTypeAt(std::string_view bytes);
// The chunk at the start of the bytes when all of it has arrived.
std::optional<MmshChunk> CompleteMmshChunkAt(std::string_view bytes);

// One pass of the data stage over an input: the payloads of every complete
// data chunk in order, and why the pass stopped.
struct MmshDataWalk {
    enum class Stop {
        NeedMore, // bytes from Rest on are an incomplete chunk to carry (or nothing)
        End,      // an end-of-stream chunk at Rest
        Header,   // a header chunk at Rest; the caller decides about it
        Error,    // a data chunk at Rest shorter than its extension
    };
    std::vector<std::string_view> Packets;
    Stop StoppedBy = Stop::NeedMore;
    size_t Rest = 0;
};

// Every chunk other than end of stream and header is taken as a data chunk,
// whatever its type letter.  An incomplete end-of-stream chunk still ends.
MmshDataWalk WalkMmshData(std::string_view input);

} // namespace kv
