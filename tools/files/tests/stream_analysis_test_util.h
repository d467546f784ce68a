// What the analysis tests share: a run that keeps its lines, empty tables
// for a test, and small byte builders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tools/files/asf_analysis.h"
#include "tools/files/rm_analysis.h"
#include "tools/files/stream_analysis_settings.h"

namespace kv::tools::test {

// The stream-tools tables and the RealMedia records emptied when it is made
// and again when it goes (a fixture member or a test's local).
struct FreshAnalysisTables {
    // Emptying at both ends means a test starts clean whatever ran before it in the process, and
    // leaves nothing behind even if an assertion ends it early.
    FreshAnalysisTables() { Reset(); }
    ~FreshAnalysisTables() { Reset(); }
    // Not copyable, because the copy's destructor would empty the shared tables while the first
    // object's test still relies on them.
    FreshAnalysisTables(const FreshAnalysisTables&) = delete;
    FreshAnalysisTables& operator=(const FreshAnalysisTables&) = delete;
    static void Reset() {
        ResetStreamToolsTables();
        ResetRealMediaFiles();
    }
};

struct CapturedRun {
    std::vector<std::string> Lines;
    AnalysisRun Run;

    explicit CapturedRun(const AnalysisSettings& settings = {}) {
        Run.Settings = settings;
        // The callback holds the address of this object, so a run has to stay where it was made: a
        // copy's Run would go on adding to the Lines of the original.
        Run.Line = [this](const std::string& line) { Lines.push_back(line); };
    }
    bool Has(const std::string& line) const {
        for (const auto& l : Lines)
            if (l == line)
                return true;
        return false;
    }
    int CountStartingWith(const std::string& prefix) const {
        // rfind with position 0 can match only at the start of a line, so a prefix found further
        // in does not count. An empty prefix counts all lines.
        int n = 0;
        for (const auto& l : Lines)
            n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // Without lines this gives an empty string, so a comparison in a test fails cleanly where
    // back() on an empty vector would be undefined.
    std::string Last() const { return Lines.empty() ? std::string() : Lines.back(); }
    std::string Text() const {
        std::string all;
        for (const auto& l : Lines)
            all += l + "\n";
        return all;
    }
};

// Lowest byte first: Le(0x1234, 2) gives 34 12. Bytes above the asked width are dropped silently,
// and `bytes` may be at most 8, since a shift by 64 is undefined.
inline std::string Le(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// Highest byte first: Be(0x1234, 2) gives 12 34. The width limits are those of Le.
inline std::string Be(uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// Undoes CapturedRun::Text(): "a\n\nb\n" gives "a", "" and "b". The newline at the end adds no
// empty fourth line.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

} // namespace kv::tools::test

namespace kv::tools::test {

// --- hand-made files for the walks' edge cases ---------------------------

struct RmPacketSpec {
    uint16_t Stream = 0;
    uint32_t TimeStamp = 0;
    uint8_t Flags = 0;
    // The packet's 16-bit length covers 12 header bytes as well, so a payload above 65523 would
    // not fit its field.
    size_t Payload = 8;
};

struct RmFileSpec {
    // Written to PROP as it stands, apart from the number of MIME types, so a test can make the
    // two disagree.
    uint16_t PropStreams = 2;
    // MIME type per MDPR chunk (their stream numbers count from 0).
    std::vector<std::string> Mimes = {"video/x-pn-realvideo", "audio/x-pn-realaudio"};
    // Goes into the first MDPR chunk only; later ones get 6000.
    uint32_t FirstAvgBitRate = 8000;
    std::vector<RmPacketSpec> Packets;
    int64_t DataSizeDelta = 0; // added to the exact DATA size
    bool Index = true;
    uint32_t IndexRecords = 2; // declared
    size_t IndexRecordsHeld = 2;
};

// The size field counts the tag and itself: the 42-byte PROP body below gives a size of 50.
inline std::string Chunk(const std::string& tag, const std::string& body) {
    return tag + Be(8 + body.size(), 4) + body;
}

// The length covers the 12 header bytes too (2 + 2 + 2 + 4 + 1 + 1), so the default payload of 8
// gives 20.
inline std::string RmPacket(const RmPacketSpec& p) {
    return Be(0, 2) + Be(12 + p.Payload, 2) + Be(p.Stream, 2) + Be(p.TimeStamp, 4) +
           std::string(1, '\0') + std::string(1, static_cast<char>(p.Flags)) +
           std::string(p.Payload, '\x5A');
}

// .RMF, PROP, CONT, the MDPR chunks, DATA with the packets, INDX.
inline std::string BuildRmFile(const RmFileSpec& spec, int64_t* dataOffset = nullptr) {
    // The chunk count is the MDPR chunks plus PROP, CONT, DATA and INDX: 6 for two MIME types.
    // INDX stays counted when spec.Index is false.
    std::string file = Chunk(".RMF", Be(0, 2) + Be(0, 4) + Be(4 + spec.Mimes.size(), 4));
    file += Chunk("PROP", Be(0, 2) + Be(16000, 4) + Be(16000, 4) + Be(100, 4) + Be(20, 4) +
                              Be(spec.Packets.size(), 4) + Be(3000, 4) + Be(0, 4) + Be(0, 4) +
                              Be(0, 4) + Be(spec.PropStreams, 2) + Be(0, 2));
    // Four texts, each after a 16-bit length; the third is empty, so a reader has to get past a
    // length of 0.
    file +=
        Chunk("CONT", Be(0, 2) + Be(5, 2) + "Title" + Be(2, 2) + "Au" + Be(0, 2) + Be(1, 2) + "C");
    for (size_t i = 0; i < spec.Mimes.size(); ++i) {
        const std::string name = "Stream" + std::to_string(i);
        // Name and MIME type each follow a single length byte, so either must stay under 256
        // characters. The last field is a 4-byte length with its 3 bytes.
        file += Chunk("MDPR", Be(0, 2) + Be(i, 2) + Be(20000, 4) +
                                  Be(i == 0 ? spec.FirstAvgBitRate : 6000, 4) + Be(100, 4) +
                                  Be(50, 4) + Be(0, 4) + Be(0, 4) + Be(3000, 4) +
                                  std::string(1, static_cast<char>(name.size())) + name +
                                  std::string(1, static_cast<char>(spec.Mimes[i].size())) +
                                  spec.Mimes[i] + Be(3, 4) + "xyz");
    }
    // Taken before DATA is added, so it is the offset of the chunk's tag and not of its first
    // packet.
    if (dataOffset != nullptr)
        *dataOffset = static_cast<int64_t>(file.size());
    std::string packets;
    for (const auto& p : spec.Packets)
        packets += RmPacket(p);
    // Built without Chunk() because the size may be off on purpose. The chunk's own header is 18
    // bytes, so one default packet of 20 declares 38. The sum is signed to let a negative delta
    // shrink it.
    file +=
        "DATA" +
        Be(static_cast<uint64_t>(18 + static_cast<int64_t>(packets.size()) + spec.DataSizeDelta),
           4) +
        Be(0, 2) + Be(spec.Packets.size(), 4) + Be(0, 4) + packets;
    if (spec.Index) {
        std::string records;
        for (size_t i = 0; i < spec.IndexRecordsHeld; ++i)
            records += Be(0, 2) + Be(i * 1000, 4) + Be(0, 4) + Be(i, 4);
        // The size follows the records held and the count follows the declared number, so the two
        // can contradict each other. With a 20-byte header and 14 bytes a record, two records give
        // 48.
        file += "INDX" + Be(20 + records.size(), 4) + Be(0, 2) + Be(spec.IndexRecords, 4) +
                Be(0, 2) + Be(0, 4) + records;
    }
    return file;
}

} // namespace kv::tools::test

#include "media/asf_format.h"
#include "media/asf_objects.h"

namespace kv::tools::test {

struct AsfFileSpec {
    uint32_t PacketSize = 64;
    int Packets = 6;
    std::vector<int> ZeroPackets = {1, 4}; // packets whose bytes 9 to 12 are 0
    int UnknownObjects = 1;
    // The object always takes 34 bytes in the file (16 + 8 + 10); another value here only changes
    // what it claims.
    uint64_t StreamObjectSize = 34;
    int64_t DataSizeDelta = 0;
    uint32_t IndexEntries = 3; // declared
    int IndexEntriesHeld = 3;
};

inline std::string Guid(const uint8_t* bytes) {
    return std::string(bytes, bytes + 16);
}

// Header Object (File Properties, Stream Properties, unknown objects), Data
// Object with the packets, Simple Index Object.
inline std::string BuildAsfFile(const AsfFileSpec& spec) {
    // The declared 104 is what is written: 16 for the GUID, 8 for the size, 16 filler bytes, six
    // 8-byte fields and four 4-byte ones. The packet size stands there twice, as minimum and
    // maximum.
    std::string fileProps =
        Guid(kAsfFilePropertiesObjectGuid.data()) + Le(104, 8) + std::string(16, '\x01') +
        Le(0, 8) + Le(0, 8) + Le(static_cast<uint64_t>(spec.Packets), 8) + Le(0, 8) + Le(0, 8) +
        Le(0, 8) + Le(2, 4) + Le(spec.PacketSize, 4) + Le(spec.PacketSize, 4) + Le(64000, 4);
    std::string stream = Guid(AsfGuidBytes(AsfObjectKind::StreamProperties)) +
                         Le(spec.StreamObjectSize, 8) + std::string(10, '\x02');
    std::string children = fileProps + stream;
    for (int i = 0; i < spec.UnknownObjects; ++i) {
        std::string guid(16, static_cast<char>(0xE0 + (i % 16)));
        // The first byte is the object's number, which keeps up to 256 unknown GUIDs distinct.
        // Each object is 28 bytes: GUID, size and a 4-byte body.
        guid[0] = static_cast<char>(i);
        children += guid + Le(28, 8) + Le(static_cast<uint64_t>(i), 4);
    }
    // 30 is the Header Object's own part (16 + 8 + 4 + 2). By default the children take 104 + 34 +
    // 28 = 166, so the size is 196.
    std::string file = Guid(kAsfHeaderObjectGuid.data()) + Le(30 + children.size(), 8) +
                       Le(static_cast<uint64_t>(2 + spec.UnknownObjects), 4) + "\x01\x02" +
                       children;
    // The exact size, before the delta: 50 bytes of object header and the packets, 50 + 6 * 64 =
    // 434 by default.
    const int64_t dataSize = 50 + static_cast<int64_t>(spec.Packets) * spec.PacketSize;
    file += Guid(AsfGuidBytes(AsfObjectKind::Data)) +
            Le(static_cast<uint64_t>(dataSize + spec.DataSizeDelta), 8) + std::string(16, '\x01') +
            Le(static_cast<uint64_t>(spec.Packets), 8) + "\x01\x01";
    for (int i = 0; i < spec.Packets; ++i) {
        std::string packet(spec.PacketSize, '\0');
        for (size_t b = 0; b < packet.size(); ++b)
            packet[b] = static_cast<char>(0x10 + i);
        // The other bytes are 0x10 plus the packet's number, so packets can be told apart.
        // PacketSize must be at least 1 for this write.
        packet[0] = '\x82';
        const bool zero = std::find(spec.ZeroPackets.begin(), spec.ZeroPackets.end(), i) !=
                          spec.ZeroPackets.end();
        // The fill reaches byte 12, so a packet of 12 bytes or fewer is left as it is.
        if (zero && packet.size() > 12)
            std::fill(packet.begin() + 9, packet.begin() + 13, '\0');
        file += packet;
    }
    std::string entries;
    for (int i = 0; i < spec.IndexEntriesHeld; ++i)
        entries += Le(static_cast<uint64_t>(i), 4) + Le(1, 2);
    // The size counts 56 header bytes and 6 for each entry held, 74 by default, while the entry
    // count is the declared one.
    file += Guid(kAsfSimpleIndexObjectGuid.data()) + Le(56 + entries.size(), 8) +
            std::string(16, '\x01') + Le(10000000, 8) + Le(1, 4) + Le(spec.IndexEntries, 4) +
            entries;
    return file;
}

} // namespace kv::tools::test
