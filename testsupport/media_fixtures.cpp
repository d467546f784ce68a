/*
 * Builds ASF and RealMedia bytes in memory, field by field, with Le and Be appending numbers in
 * the byte order of each format. On the ASF side a spec yields the header, and the same spec must
 * go to the packet builder, since stream numbers, packet size and preroll have to agree between
 * the two. On the RealMedia side one call lays out a whole segment and also returns the offsets
 * and lengths it used, for comparison. Many sizes are written as constants, so adding or removing
 * a field means correcting the sums that count it.
 */
#include "testsupport/media_fixtures.h"

#include <stdexcept>

namespace kv::test {
namespace {

// Little-endian, zero-filled past the value's eight bytes.
void Le(std::string& out, uint64_t value, int bytes) {
    // Shifting a 64-bit value by 64 or more is undefined, hence the plain zeros from the ninth
    // byte on. 1000 in 4 bytes becomes E8 03 00 00.
    for (int i = 0; i < bytes; ++i)
        out.push_back(i < 8 ? static_cast<char>(value >> (8 * i)) : '\0');
}

// Most significant byte first. There is no guard on the shift, so bytes may be 8 at most; a value
// too wide for its field loses its high bytes.
void Be(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// A GUID in the usual notation as its 16 bytes in file order.
std::string Guid(const std::string& text) {
    std::string hex;
    for (char c : text) {
        if (c != '-')
            hex.push_back(c);
    }
    auto byteAt = [&](size_t i) {
        return static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    };
    std::string out;
    // The first three groups are stored little-endian, the last eight bytes as written:
    // 75B22630-668E-11CF becomes 30 26 B2 75 8E 66 CF 11.
    for (size_t i : {3, 2, 1, 0, 5, 4, 7, 6})
        out.push_back(byteAt(i));
    for (size_t i = 8; i < 16; ++i)
        out.push_back(byteAt(i));
    return out;
}

// Two digits make one byte; a single digit left at the end is dropped.
std::string HexBytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

const std::string kHeaderGuid = "75B22630-668E-11CF-A6D9-00AA0062CE6C";
const std::string kFilePropertiesGuid = "8CABDCA1-A947-11CF-8EE4-00C00C205365";
const std::string kStreamPropertiesGuid = "B7DC0791-A9B7-11CF-8EE6-00C00C205365";
const std::string kDataGuid = "75B22636-668E-11CF-A6D9-00AA0062CE6C";
const std::string kAudioMediaGuid = "F8699E40-5B4D-11CF-A8FD-00805F5C442B";
const std::string kVideoMediaGuid = "BC19EFC0-5B4D-11CF-A8FD-00805F5C442B";
const std::string kNoErrorCorrectionGuid = "20FB5700-5B55-11CF-A8FD-00805F5C442B";
const std::string kPaddingGuid = "1806D474-CADF-4509-A4BA-9AABCB96AAE8";

constexpr int kVideoWidth = 8;
constexpr int kVideoHeight = 8;
constexpr int kVideoFrameSize = kVideoWidth * kVideoHeight * 3;
constexpr int kAudioPayloadSize = 400;
// Packet header (error correction, flags, padding length, send time,
// duration) and single-payload header with 8 bytes of replicated data.
constexpr int kPacketHeaderSize = 3 + 2 + 2 + 4 + 2;
// The two sums, 13 and 15, must match the bytes BuildAsfDataPacket writes, because it works out
// the padding from them.
constexpr int kPayloadHeaderSize = 1 + 1 + 4 + 1 + 8;

// The type-specific part is built first because its length is stored ahead of it. Audio has 18
// such bytes and gives an object of 24 + 54 + 18 = 96; video has 51 and gives 129.
std::string StreamProperties(bool video, int number) {
    std::string typeData;
    if (video) {
        std::string bih;
        Le(bih, 40, 4);
        Le(bih, kVideoWidth, 4);
        Le(bih, kVideoHeight, 4);
        Le(bih, 1, 2);  // planes
        Le(bih, 24, 2); // bits per pixel
        Le(bih, 0, 4);  // uncompressed
        Le(bih, kVideoFrameSize, 4);
        Le(bih, 0, 16);
        Le(typeData, kVideoWidth, 4);
        Le(typeData, kVideoHeight, 4);
        typeData.push_back(2);
        Le(typeData, bih.size(), 2);
        typeData += bih;
    } else {
        Le(typeData, 1, 2); // PCM
        Le(typeData, 1, 2);
        Le(typeData, 8000, 4);
        // Bytes per second: 8000 samples of 2 bytes.
        Le(typeData, 16000, 4);
        Le(typeData, 2, 2);
        Le(typeData, 16, 2);
        Le(typeData, 0, 2);
    }
    std::string body =
        Guid(video ? kVideoMediaGuid : kAudioMediaGuid) + Guid(kNoErrorCorrectionGuid);
    Le(body, 0, 8); // time offset
    Le(body, typeData.size(), 4);
    Le(body, 0, 4);
    Le(body, static_cast<uint64_t>(number), 2);
    Le(body, 0, 4);
    body += typeData;
    std::string object = Guid(kStreamPropertiesGuid);
    // An object's size includes its own GUID and size field, 16 + 8 bytes.
    Le(object, 24 + body.size(), 8);
    return object + body;
}

} // namespace

AsfFixture BuildAsfRecordingHeader(const AsfFixtureSpec& spec) {
    const std::string fileId = HexBytes(spec.FileIdHex);
    std::string fileProperties = Guid(kFilePropertiesGuid);
    // GUID, size and file id (16 + 8 + 16), six 8-byte fields and four 4-byte ones make 104. This
    // holds only while FileIdHex gives 16 bytes.
    Le(fileProperties, 104, 8);
    fileProperties += fileId;
    Le(fileProperties, 0, 8);                                      // file size
    Le(fileProperties, 0, 8);                                      // creation date
    Le(fileProperties, spec.Live ? ~uint64_t{0} : uint64_t{0}, 8); // data packets
    Le(fileProperties, 0, 8);                                      // play duration
    Le(fileProperties, 0, 8);                                      // send duration
    Le(fileProperties, spec.PrerollMs, 8);                         // preroll
    Le(fileProperties, spec.Live ? 0x09 : 0x02, 4);                // flags
    Le(fileProperties, spec.PacketSize, 4);
    Le(fileProperties, spec.PacketSize, 4);
    Le(fileProperties, 128000, 4);

    std::vector<std::string> objects{fileProperties};
    // Audio streams are numbered from 1 and video streams follow; BuildAsfDataPacket tells them
    // apart by this order.
    int number = 1;
    for (int i = 0; i < spec.AudioStreams; ++i)
        objects.push_back(StreamProperties(false, number++));
    for (int i = 0; i < spec.VideoStreams; ++i)
        objects.push_back(StreamProperties(true, number++));

    size_t bodySize = 0;
    for (const auto& object : objects)
        bodySize += object.size();
    // The objects stand between 30 bytes of Header Object fields and the 50-byte Data Object
    // header. The default spec gives 30 + 104 + 96 + 50 = 280.
    const size_t minimum = 30 + bodySize + 50;
    if (spec.HeaderLength > 0) {
        // A padding object needs 24 bytes for its GUID and size, so even a length equal to the
        // minimum is refused. With a minimum of 280, a length of 1000 gives a padding object of
        // 720 bytes, 696 of them zeros.
        if (static_cast<size_t>(spec.HeaderLength) < minimum + 24)
            throw std::invalid_argument("header length too small for a padding object");
        std::string padding = Guid(kPaddingGuid);
        const size_t paddingSize = static_cast<size_t>(spec.HeaderLength) - minimum;
        Le(padding, paddingSize, 8);
        padding.append(paddingSize - 24, '\0');
        objects.push_back(padding);
        bodySize += paddingSize;
    }

    AsfFixture fixture;
    fixture.Header = Guid(kHeaderGuid);
    // Covers the Header Object alone; the Data Object header appended below is not counted.
    Le(fixture.Header, 30 + bodySize, 8);
    Le(fixture.Header, objects.size(), 4);
    fixture.Header.push_back(1);
    fixture.Header.push_back(2);
    // File Properties must stay the first object, as its position is taken here, right behind the
    // 30 fixed bytes.
    fixture.FilePropertiesPos = static_cast<int64_t>(fixture.Header.size());
    for (const auto& object : objects)
        fixture.Header += object;
    fixture.Header += Guid(kDataGuid);
    Le(fixture.Header, 0, 8); // size unknown while recording live
    fixture.Header += fileId;
    Le(fixture.Header, 0, 8);
    Le(fixture.Header, 0x0101, 2);
    return fixture;
}

std::string BuildAsfHeaderAnnouncing(const AsfFixtureSpec& spec, uint64_t packets) {
    const AsfFixture fixture = BuildAsfRecordingHeader(spec);
    std::string header = fixture.Header;
    // The packet count lies 56 bytes into File Properties, behind GUID, size, file id, file size
    // and creation date (16 + 8 + 16 + 8 + 8). The flags stay as spec.Live set them.
    for (size_t i = 0; i < 8; ++i)
        header[static_cast<size_t>(fixture.FilePropertiesPos) + 56 + i] =
            static_cast<char>(packets >> (8 * i));
    return header;
}

std::string BuildAsfDataPacket(const AsfFixtureSpec& spec, int streamNumber, int mediaObject,
                               uint32_t sendTimeMs) {
    const bool video = streamNumber > spec.AudioStreams;
    const std::string payload(video ? kVideoFrameSize : kAudioPayloadSize, video ? '\x40' : '\0');
    // A default audio packet gets 1000 - 13 - 15 - 400 = 572 bytes of padding. Payloads are not
    // split over packets, so a packet size below 428 for audio or 220 for video throws.
    const int padding = static_cast<int>(spec.PacketSize) - kPacketHeaderSize - kPayloadHeaderSize -
                        static_cast<int>(payload.size());
    if (padding < 0)
        throw std::invalid_argument("packet size too small for the fixture payload");
    // The last two bytes declare which fields follow and how wide they are, such as the 2-byte
    // padding length and the 4-byte object offset. Changing a field below means changing them too.
    std::string packet{'\x82', '\0', '\0', '\x10', '\x5D'};
    Le(packet, static_cast<uint64_t>(padding), 2);
    Le(packet, sendTimeMs, 4);
    Le(packet, 100, 2);
    packet.push_back(static_cast<char>(0x80 | streamNumber)); // key frame
    // One byte holds the object number, so 256 becomes 0 again.
    packet.push_back(static_cast<char>(mediaObject));
    Le(packet, 0, 4); // offset into the media object
    // The eight bytes of replicated data are the object's size and its presentation time.
    packet.push_back(8);
    Le(packet, payload.size(), 4);
    Le(packet, uint64_t{sendTimeMs} + spec.PrerollMs, 4); // presentation time
    packet += payload;
    packet.append(static_cast<size_t>(padding), '\0');
    return packet;
}

std::string BuildLiveAsfFile(int packets, uint32_t firstMs, uint32_t stepMs) {
    AsfFixtureSpec spec;
    spec.Live = true;
    std::string file = BuildAsfRecordingHeader(spec).Header;
    for (int i = 0; i < packets; ++i) {
        std::string p = BuildAsfDataPacket(spec, 1, i % 256, firstMs + stepMs * i);
        // The packet length field needs two bytes, which come out of the padding: 572 becomes 570.
        // Inserting it makes 1002 bytes, and the resize cuts two zeros off the end. The padding
        // length is rewritten before the insert, which moves it from offset 5 to 7.
        const uint16_t padding = static_cast<uint16_t>((p[5] & 0xFF) | (p[6] & 0xFF) << 8) - 2;
        p[3] = 0x50;
        p[5] = static_cast<char>(padding & 0xFF);
        p[6] = static_cast<char>(padding >> 8);
        const std::string length{static_cast<char>(spec.PacketSize & 0xFF),
                                 static_cast<char>(spec.PacketSize >> 8)};
        p.insert(5, length);
        p.resize(spec.PacketSize);
        file += p;
    }
    return file;
}

std::string RealAudio144TypeSpecific() {
    std::string data = ".ra\xfd";
    Be(data, 3, 2);  // version
    // Counts the bytes behind this field: 8 + 2 + 4 + 4 + 1 + 5 = 24.
    Be(data, 24, 2); // header size
    data.append(8, '\0');
    Be(data, 1000, 2); // bytes per minute
    data.append(4, '\0');
    data.append(4, '\0'); // empty title, author, copyright, comment
    data.push_back('\0');
    data += "\x04lpcJ";
    return data;
}

// PROP stores offsets of parts that come after it, so the chunks are built out of file order:
// CONT, the MDPRs and the packets first, then PROP once IndexOffset is known. They are joined in
// file order afterwards.
RmHeadSegment BuildRmHeadSegment(const RmHeadSegmentSpec& spec) {
    std::string cont = "CONT";
    Be(cont, 18 + spec.Title.size(), 4);
    Be(cont, 0, 2);
    Be(cont, spec.Title.size(), 2);
    cont += spec.Title;
    Be(cont, 0, 2);
    Be(cont, 0, 2);
    Be(cont, 0, 2);

    std::string mdprs;
    for (size_t i = 0; i < spec.Streams.size(); ++i) {
        const RmFixtureStream& stream = spec.Streams[i];
        const std::string typeData =
            stream.TypeSpecific.empty() ? RealAudio144TypeSpecific() : stream.TypeSpecific;
        std::string body;
        Be(body, 0, 2);
        Be(body, i, 2);
        Be(body, 8000, 4);
        Be(body, 8000, 4);
        Be(body, 20, 4);
        Be(body, 20, 4);
        Be(body, 0, 4); // start time
        Be(body, 0, 4); // preroll
        Be(body, spec.Duration, 4);
        // One byte holds the length, so the name, like the MIME type below, may have 255 bytes at
        // most.
        body.push_back(static_cast<char>(stream.Name.size()));
        body += stream.Name;
        body.push_back(static_cast<char>(stream.Mime.size()));
        body += stream.Mime;
        Be(body, typeData.size(), 4);
        body += typeData;
        mdprs += "MDPR";
        Be(mdprs, 8 + body.size(), 4);
        mdprs += body;
    }

    RmHeadSegment segment;
    // The .RMF header (18) and PROP (50) have fixed sizes, so this is known before PROP exists. No
    // title and one default stream give 18 + 18 + 50 + 103 = 189; the first packet follows the
    // 18-byte DATA header, at 207.
    segment.DataOffset = static_cast<int64_t>(18 + cont.size() + 50 + mdprs.size());
    std::string packets;
    int64_t at = segment.DataOffset + 18;
    for (const RmFixturePacket& packet : spec.Packets) {
        std::string bytes;
        Be(bytes, 0, 2);
        // The length includes the 12-byte packet header: a payload of 20 gives 32.
        Be(bytes, 12 + packet.Payload.size(), 2);
        Be(bytes, packet.Stream, 2);
        Be(bytes, packet.TimeStamp, 4);
        bytes.push_back('\0');
        bytes.push_back(static_cast<char>(packet.Flags));
        bytes += packet.Payload;
        segment.PacketLengths.push_back(static_cast<uint32_t>(bytes.size()));
        segment.PacketOffsets.push_back(at);
        at += static_cast<int64_t>(bytes.size());
        packets += bytes;
    }
    segment.IndexOffset = at;

    std::string prop = "PROP";
    Be(prop, 50, 4);
    Be(prop, 0, 2);
    Be(prop, 16000, 4);
    Be(prop, 16000, 4);
    Be(prop, 20, 4);
    Be(prop, 20, 4);
    Be(prop, spec.Packets.size(), 4);
    Be(prop, spec.Duration, 4);
    Be(prop, 0, 4);
    Be(prop, static_cast<uint64_t>(segment.IndexOffset), 4);
    Be(prop, static_cast<uint64_t>(segment.DataOffset), 4);
    Be(prop, spec.Streams.size(), 2);
    Be(prop, 0, 2);

    std::string file = ".RMF";
    Be(file, 18, 4);
    Be(file, 0, 2);
    Be(file, 0, 4);
    Be(file, spec.Streams.size() + 4, 4);
    file += cont + prop + mdprs;
    file += "DATA";
    Be(file, 18 + packets.size(), 4);
    Be(file, 0, 2);
    Be(file, spec.Packets.size(), 4);
    Be(file, 0, 4);
    file += packets;

    // Streams after the second get no chunk. With an empty Index, IndexOffset still marks the end
    // of the packets.
    const size_t chunks = std::min<size_t>(spec.Index.size(), 2);
    int64_t chunkAt = segment.IndexOffset;
    for (size_t s = 0; s < chunks; ++s) {
        const auto& entries = spec.Index[s];
        // A chunk takes 20 bytes and 14 more per entry: one at 1000 with 3 entries puts the next
        // at 1062. The last chunk stores 0 instead.
        const int64_t next = chunkAt + 20 + 14 * static_cast<int64_t>(entries.size());
        file += "INDX";
        Be(file, 20, 4);
        Be(file, 0, 2);
        Be(file, entries.size(), 4);
        Be(file, s, 2);
        Be(file, s + 1 < chunks ? static_cast<uint64_t>(next) : 0, 4);
        for (const auto& entry : entries) {
            Be(file, 0, 2);
            Be(file, entry.TimeStamp, 4);
            Be(file, entry.Offset, 4);
            Be(file, entry.PacketNumber, 4);
        }
        chunkAt = next;
    }
    segment.Bytes = file;
    return segment;
}

// The count comes first, then the lengths, 4 bytes each; two lengths make 12 bytes.
std::string BuildPacketLengthFile(const std::vector<uint32_t>& lengths) {
    std::string file;
    Be(file, lengths.size(), 4);
    for (uint32_t length : lengths)
        Be(file, length, 4);
    return file;
}

std::string BuildInterleavedFrame(uint8_t streamByte, uint32_t timeStamp, uint8_t flags,
                                  const std::string& payload, bool behindShortPacket) {
    std::string rdt;
    if (behindShortPacket)
        rdt.append(9, '\x80');
    rdt.push_back(static_cast<char>(streamByte));
    Be(rdt, 0, 2); // sequence
    rdt.push_back(static_cast<char>(flags));
    Be(rdt, timeStamp, 4);
    Be(rdt, 0, 2);
    rdt += payload;
    std::string frame = "$";
    frame.push_back('\0');
    // Counts all that follows the 4-byte frame header: a payload of 20 gives 30, or 39 behind the
    // short packet. The field is 2 bytes wide, so rdt must stay below 65536 bytes.
    Be(frame, rdt.size(), 2);
    return frame + rdt;
}

// Reading past the end throws std::out_of_range through at(), and so does a negative offset, which
// turns into a huge index. The cast to uint8_t keeps bytes from 0x80 up from being sign-extended
// into the value.
uint32_t Be32At(const std::string& bytes, int64_t offset) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<uint8_t>(bytes.at(static_cast<size_t>(offset + i)));
    return value;
}

uint16_t Be16At(const std::string& bytes, int64_t offset) {
    return static_cast<uint16_t>(
        (static_cast<uint8_t>(bytes.at(static_cast<size_t>(offset))) << 8) |
        static_cast<uint8_t>(bytes.at(static_cast<size_t>(offset + 1))));
}

uint32_t Le32At(const std::string& bytes, int64_t offset) {
    uint32_t value = 0;
    // Starts at the highest byte, so the first byte in the file ends up lowest.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes.at(static_cast<size_t>(offset + i)));
    return value;
}

uint64_t Le64At(const std::string& bytes, int64_t offset) {
    // The upper half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return Le32At(bytes, offset) | (static_cast<uint64_t>(Le32At(bytes, offset + 4)) << 32);
}

} // namespace kv::test
