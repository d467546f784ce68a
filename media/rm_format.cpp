/*
 * Builds the chunks of a RealMedia file as byte strings and reads the front of interleaved RDT
 * frames. The chunk builders and the packet header write their numbers through the Put and Append
 * helpers, and the frame probe reads its own through the Get helpers, so the byte order is settled
 * in one place. The size functions repeat the layout arithmetic of the builders without building
 * anything, so a change to a chunk layout has to be made on both sides. No state is kept between
 * calls.
 */
#include "media/rm_format.h"

#include <algorithm>

namespace kv {
namespace {

// Only these three values mark a data packet. A frame with another byte at both candidate offsets,
// such as 0x41, is reported as not data.
bool IsRdtStreamByte(uint8_t value) {
    return value == kRdtFirstStreamByte || value == kRdtSecondStreamByte ||
           value == kRdtThirdStreamByte;
}

// The 9-byte RDT packet that may come before the data packet.
constexpr int64_t kDataOffsetDirect = kInterleavedFrameHeaderSize;
constexpr int64_t kDataOffsetBehindShortPacket = kInterleavedFrameHeaderSize + 9;

} // namespace

// Stores the high byte first, so 0x1234 becomes 12 34. Writing byte by byte works at an unaligned
// address and on a host of either byte order; the caller provides the two bytes.
void PutBe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

// The shifts run 24, 16, 8, 0, so 7000 (0x1B58) is stored as 00 00 1B 58.
void PutBe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * (3 - i)));
}

uint16_t GetBe16(const uint8_t* at) {
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

// Accumulates in an unsigned 32-bit value, because a byte promoted to int and shifted by 24 could
// reach the sign bit.
uint32_t GetBe32(const uint8_t* at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | at[i];
    return value;
}

// Shared by RmMdprSize and AppendShortText so that the computed size and the written bytes agree:
// a 300-byte name counts as 255 and is cut to 255.
uint32_t RmShortTextLength(const std::string& text) {
    return static_cast<uint32_t>(std::min<size_t>(text.size(), 255));
}

// The fixed 46 bytes are 8 of tag and size, 2 zero bytes, 2 of stream number, seven 4-byte fields,
// two text length bytes and the 4-byte length of the type data.
int64_t RmMdprSize(const RtspStreamInfo& stream) {
    return 46 + RmShortTextLength(stream.StreamName) + RmShortTextLength(stream.MimeType) +
           static_cast<int64_t>(stream.TypeSpecificData.size());
}

// The fixed 18 bytes are 8 of tag and size, 2 zero bytes and four 2-byte text lengths, the fourth
// belonging to the empty comment.
int64_t RmContSize(const DownTaskInfo& task) {
    return 18 + static_cast<int64_t>(task.Stream().RmTitle.size() + task.Stream().RmAuthor.size() +
                                     task.Stream().RmCopyright.size());
}

int64_t RmHeaderLength(const DownTaskInfo& task) {
    int64_t length = kRmFileHeaderSize + RmContSize(task) + kRmPropChunkSize;
    // A StreamCount above the number of stored entries is capped here, so the loop cannot index
    // past the end of the vector.
    const size_t streams =
        std::min<size_t>(task.Stream().StreamCount, task.Stream().RtspStreams.size());
    for (size_t i = 0; i < streams; ++i)
        length += RmMdprSize(task.Stream().RtspStreams[i]);
    return length;
}

// The length is stored exactly as passed; nothing is added for the 12 header bytes, so the caller
// decides what it covers.
std::array<uint8_t, kRmPacketHeaderSize> BuildRmPacketHeader(uint16_t length, uint16_t stream,
                                                             uint32_t timeStamp, uint8_t flags) {
    std::array<uint8_t, kRmPacketHeaderSize> header{};
    PutBe16(&header[0], 0);
    PutBe16(&header[2], length);
    PutBe16(&header[4], stream);
    PutBe32(&header[6], timeStamp);
    header[10] = 0; // packet group
    header[11] = flags;
    return header;
}

namespace {

// The explicit count of 2 matters: the bytes may be zero, and an append without a count would stop
// at the first one.
void AppendBe16(std::string& out, uint16_t value) {
    uint8_t bytes[2];
    PutBe16(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 2);
}

void AppendBe32(std::string& out, uint32_t value) {
    uint8_t bytes[4];
    PutBe32(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

// A text behind its 2-byte length (CONT) or 1-byte length (MDPR).
void AppendLongText(std::string& out, const std::string& text) {
    // The length field holds at most 65535, so a longer text is cut there and the field still
    // matches the bytes that follow.
    const size_t length = std::min<size_t>(text.size(), 0xFFFF);
    AppendBe16(out, static_cast<uint16_t>(length));
    out.append(text, 0, length);
}

void AppendShortText(std::string& out, const std::string& text) {
    const uint32_t length = RmShortTextLength(text);
    out.push_back(static_cast<char>(length));
    out.append(text, 0, length);
}

} // namespace

// The parts add up to the size written: 4 of tag, 4 of size, 2 and 4 zero bytes, and 4 for the
// header count make 18.
std::string BuildRmFileHeader(uint32_t headerCount) {
    std::string chunk(kRmFileTag);
    AppendBe32(chunk, static_cast<uint32_t>(kRmFileHeaderSize));
    AppendBe16(chunk, 0);
    AppendBe32(chunk, 0);
    AppendBe32(chunk, headerCount);
    return chunk;
}

std::string BuildRmContChunk(const std::string& title, const std::string& author,
                             const std::string& copyright) {
    // The body is built first because the size field in front of it depends on the text lengths.
    std::string body;
    AppendBe16(body, 0);
    AppendLongText(body, title);
    AppendLongText(body, author);
    AppendLongText(body, copyright);
    AppendBe16(body, 0); // no comment
    std::string chunk(kRmContTag);
    // The size counts its own tag and size field. With three empty texts the body is 10 bytes and
    // the field says 18.
    AppendBe32(chunk, static_cast<uint32_t>(kRmChunkHeaderSize + body.size()));
    return chunk + body;
}

// Reserves the full 50 bytes so the values can be written over later without moving what follows.
std::string BuildRmEmptyPropChunk() {
    std::string chunk(kRmPropTag);
    AppendBe32(chunk, static_cast<uint32_t>(kRmPropChunkSize));
    chunk.resize(static_cast<size_t>(kRmPropChunkSize), '\0');
    return chunk;
}

// The order of the appends fixes the offsets: Duration follows 12 bytes and six 4-byte fields,
// which puts it at 36, the value of kRmMdprDurationOffset.
std::string BuildRmMdprChunk(uint16_t streamNumber, const RtspStreamInfo& stream) {
    std::string body;
    AppendBe16(body, 0);
    AppendBe16(body, streamNumber);
    AppendBe32(body, static_cast<uint32_t>(stream.MaxBitRate));
    AppendBe32(body, static_cast<uint32_t>(stream.AvgBitRate));
    AppendBe32(body, static_cast<uint32_t>(stream.MaxPacketSize));
    AppendBe32(body, static_cast<uint32_t>(stream.AvgPacketSize));
    AppendBe32(body, 0); // start time
    AppendBe32(body, static_cast<uint32_t>(stream.Preroll));
    AppendBe32(body, static_cast<uint32_t>(stream.Duration));
    AppendShortText(body, stream.StreamName);
    AppendShortText(body, stream.MimeType);
    // The type data has a 4-byte length and is written whole, unlike the two texts before it.
    AppendBe32(body, static_cast<uint32_t>(stream.TypeSpecificData.size()));
    body += stream.TypeSpecificData;
    std::string chunk(kRmMdprTag);
    AppendBe32(chunk, static_cast<uint32_t>(kRmChunkHeaderSize + body.size()));
    return chunk + body;
}

// The size field stays zero here as well, unlike in the other builders.
std::string BuildRmEmptyDataHeader() {
    std::string chunk(kRmDataTag);
    chunk.resize(static_cast<size_t>(kRmDataHeaderSize), '\0');
    return chunk;
}

// Returns 40 bytes, nine 4-byte and two 2-byte values, without tag or size. They fill a PROP chunk
// from offset 10 to its end at 50.
std::string BuildRmPropFields(const RmPropValues& values) {
    std::string fields;
    // The list order is the file order. PacketCount is fifth, so it lands at 10 + 16 = 26, which
    // is kRmPropPacketCountOffset.
    for (uint32_t value : {values.MaxBitRate, values.AvgBitRate, values.MaxPacketSize,
                           values.AvgPacketSize, values.PacketCount, values.Duration,
                           values.Preroll, values.IndexOffset, values.DataOffset})
        AppendBe32(fields, value);
    AppendBe16(fields, values.StreamCount);
    AppendBe16(fields, 0); // flags
    return fields;
}

std::string BuildRmIndexChunk(uint16_t streamNumber, const std::vector<RtspIndexEntry>& entries,
                              uint32_t nextIndexOffset) {
    // The whole chunk is allocated once and then filled in place: three entries give 20 + 3 * 14 =
    // 62 bytes, and no entries give the bare header.
    std::string chunk(static_cast<size_t>(kRmIndexHeaderSize) +
                          entries.size() * static_cast<size_t>(kRmIndexRecordSize),
                      '\0');
    auto* at = reinterpret_cast<uint8_t*>(chunk.data());
    std::copy(kRmIndexTag.begin(), kRmIndexTag.end(), at);
    PutBe32(at + 4, static_cast<uint32_t>(kRmIndexHeaderSize));
    PutBe16(at + 8, 0);
    PutBe32(at + 10, static_cast<uint32_t>(entries.size()));
    PutBe16(at + 14, streamNumber);
    PutBe32(at + 16, nextIndexOffset);
    // Within a record the fields start at 0, 2, 6 and 10, which fills the 14 bytes without
    // padding.
    uint8_t* record = at + kRmIndexHeaderSize;
    for (const RtspIndexEntry& entry : entries) {
        PutBe16(record, static_cast<uint16_t>(entry.Version));
        PutBe32(record + 2, entry.TimeStamp);
        PutBe32(record + 6, static_cast<uint32_t>(entry.FileOffset));
        PutBe32(record + 10, entry.PacketNumber);
        record += kRmIndexRecordSize;
    }
    return chunk;
}

std::optional<InterleavedFrameProbe> ProbeInterleavedFrame(const uint8_t* bytes, size_t size) {
    if (size < static_cast<size_t>(kInterleavedFrameHeaderSize))
        return std::nullopt;
    InterleavedFrameProbe probe;
    probe.FrameLength = kInterleavedFrameHeaderSize + GetBe16(bytes + 2);
    // Limits reads both to the bytes given and to this frame, so bytes of a following frame in the
    // same buffer are not taken for its fields.
    const auto available =
        static_cast<int64_t>(std::min<size_t>(size, static_cast<size_t>(probe.FrameLength)));
    const auto byteAt = [&](int64_t offset) -> std::optional<uint8_t> {
        if (offset >= available)
            return std::nullopt;
        return bytes[offset];
    };
    // The direct layout is tried first and wins when both offsets hold a stream byte.
    if (const auto b = byteAt(kDataOffsetDirect); b && IsRdtStreamByte(*b)) {
        probe.DataOffset = kDataOffsetDirect;
    } else if (const auto c = byteAt(kDataOffsetBehindShortPacket); c && IsRdtStreamByte(*c)) {
        probe.DataOffset = kDataOffsetBehindShortPacket;
    } else {
        // FrameLength is already set, so the caller can still step over a frame that is not data.
        return probe;
    }
    // Ten more bytes are needed from here: 14 in all for the direct layout and 23 behind the short
    // packet. When they are missing, DataOffset stays set although IsData is false.
    const int64_t d = probe.DataOffset;
    // The fields up to the payload must be present in the frame.
    if (d + kRdtPayloadOffset > probe.FrameLength || d + kRdtPayloadOffset > available)
        return probe;
    probe.IsData = true;
    probe.StreamByte = bytes[d];
    probe.Flags = bytes[d + kRdtFlagsOffset];
    probe.TimeStamp = GetBe32(bytes + d + kRdtTimeStampOffset);
    // Absent when the payload has one byte or the bytes given end there; the default 0 then stays.
    if (const auto second = byteAt(d + kRdtPayloadOffset + 1))
        probe.SecondPayloadByte = *second;
    return probe;
}

} // namespace kv
