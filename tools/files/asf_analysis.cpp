/*
 * Walks an ASF file object by object and writes what it finds as text lines, keeping raw header
 * fields in global tables. RunMmsAnalysis calls AnalyseAsfFile, which finds or adds the file's row
 * and hands it to an AsfWalk. Run then reads a GUID at pos_ and picks the step for its kind; the
 * step writes its lines and moves pos_ to the next object. The packet size from the File
 * Properties Object is kept for the Data Object, so their order in the file matters. OpenMmsFile
 * is a separate, shorter walk that fills the other table.
 */
#include "tools/files/asf_analysis.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "media/asf_format.h"
#include "media/asf_objects.h"
#include "tools/files/stream_analysis_file.h"
#include "tools/files/stream_analysis_texts.h"

namespace kv::tools {

// Each Quan value repeats its vector's size and must be set again whenever the vector changes.
std::vector<TMmsFileInfo> g_MmsFileInfos;
int32_t g_MmsFileInfoQuan = 0;
std::vector<MmsFileFormat> g_MmsFileFormats;
int32_t g_MmsFileFormatQuan = 0;

namespace {

constexpr int64_t kGuidSize = 16;
constexpr int64_t kFilePropertiesReadSize = 88;
// Counted from the object's start, GUID included; in a buffer read after the GUID the field is at
// 92 - 16 = 76.
constexpr int64_t kFilePropertiesMinPacketSizeOffset = 92;
constexpr int64_t kDataObjectReadSize = 34;
constexpr int64_t kSimpleIndexFixedSize = 56;
constexpr int64_t kIndexEntrySize = 6;
constexpr int kUnknownObjectLimit = 20;
// Sizes and counts above 32 bits are refused, so the casts to int64_t below keep their value.
constexpr uint64_t kLargestValue = 0xFFFFFFFFu;
const std::string kIndent = "       ";

enum class Object : uint8_t {
    Header,
    StreamProperties,
    FileProperties,
    Bitrate,
    Data,
    Index,
    Other
};

// Reads 16 bytes from guid. A GUID not listed here is Other, which the walk passes over by its
// size.
Object KindOf(const uint8_t* guid) {
    const auto is = [guid](const uint8_t* known) { return std::memcmp(guid, known, 16) == 0; };
    if (is(kAsfHeaderObjectGuid.data()))
        return Object::Header;
    if (is(AsfGuidBytes(AsfObjectKind::StreamProperties)))
        return Object::StreamProperties;
    if (is(kAsfFilePropertiesObjectGuid.data()))
        return Object::FileProperties;
    if (is(AsfGuidBytes(AsfObjectKind::StreamBitrateProperties)))
        return Object::Bitrate;
    if (is(AsfGuidBytes(AsfObjectKind::Data)))
        return Object::Data;
    if (is(kAsfSimpleIndexObjectGuid.data()))
        return Object::Index;
    return Object::Other;
}

// The packet number, a full stop and blanks up to four characters for the
// number.
std::string PacketNumberText(int64_t i) {
    // 7 gives "7." and three blanks, 1234 gives "1234."; a longer number gets no blanks.
    const std::string number = std::to_string(i);
    return number + "." + std::string(number.size() < 4 ? 4 - number.size() : 0, ' ');
}

// Gives the file's existing row, or adds one, so analysing a file again overwrites its record. The
// reference points into the vector and may dangle once another row is added; no step of the walk
// adds one.
MmsFileFormat& FormatRecord(const std::string& fileName) {
    if (const int32_t row = FindMmsFileRow(fileName); row != 0)
        return g_MmsFileFormats[static_cast<size_t>(row - 1)];
    g_MmsFileFormats.push_back(MmsFileFormat{});
    g_MmsFileFormats.back().FileName = fileName;
    g_MmsFileFormatQuan = static_cast<int32_t>(g_MmsFileFormats.size());
    return g_MmsFileFormats.back();
}

// One analysis: the file, the position of the walk and where lines go.
class AsfWalk {
public:
    AsfWalk(const AnalysisFile& file, const AnalysisRun& run, MmsFileFormat& record)
        : file_(file), run_(run), record_(record) {}

    AsfWalkEnd Run();

private:
    // Each step gives nothing to go on, or how the walk ended.
    using Step = std::optional<AsfWalkEnd>;

    Step Fail(std::string_view text, int64_t offset) {
        run_.Write(std::string(text) + std::to_string(offset));
        return AsfWalkEnd::Failed;
    }
    // The object's 8-byte size at `pos` + 16 as a number the walk can step
    // by; the failure otherwise.
    Step ReadSize(uint8_t* sizeBytes, int64_t* size);
    Step Header(const uint8_t* guid);
    Step Simple(const uint8_t* guid, const std::string& label);
    Step FileProperties(const uint8_t* guid);
    Step Data(const uint8_t* guid);
    Step ListPackets(int64_t dataSize, uint64_t totalPackets);
    Step Index(const uint8_t* guid);
    Step Unknown(const uint8_t* guid);

    const AnalysisFile& file_;
    const AnalysisRun& run_;
    MmsFileFormat& record_;
    int64_t pos_ = 0;
    int64_t packetSize_ = 0;
    int unknownObjects_ = 0;
};

// Reads at pos_ and leaves pos_ alone. The size counts the GUID and the size field themselves, so
// one below the header size is refused; a size of 0 would otherwise keep the walk on the same
// object.
AsfWalk::Step AsfWalk::ReadSize(uint8_t* sizeBytes, int64_t* size) {
    if (!file_.ReadExactly(pos_ + kGuidSize, sizeBytes, 8))
        return Fail(texts::kEndsInsideObject, pos_);
    const uint64_t value = GetLe64(sizeBytes);
    if (value > kLargestValue)
        return Fail(texts::kValueTooLarge, pos_ + kGuidSize);
    if (static_cast<int64_t>(value) < kAsfObjectHeaderSize)
        return Fail(texts::kObjectTooSmall, pos_);
    *size = static_cast<int64_t>(value);
    return std::nullopt;
}

// Steps over the preamble alone, not the whole object, so that the next GUID read is the first
// child's. The size is recorded and written but not used for the step.
AsfWalk::Step AsfWalk::Header(const uint8_t* guid) {
    uint8_t size[8];
    if (!file_.ReadExactly(pos_ + kGuidSize, size, 8))
        return Fail(texts::kEndsInsideObject, pos_);
    std::copy(size, size + 8, record_.HeaderObjectSize.begin());
    run_.Write("Header Object = " + AsfGuidText(guid));
    run_.Write("Header Object Size = " + HexBytes(size, 8));
    pos_ += kAsfHeaderObjectPreambleSize;
    return std::nullopt;
}

// For objects of which just the GUID and size are shown. pos_ may land beyond the end of the file,
// which Run takes as the end of the walk.
AsfWalk::Step AsfWalk::Simple(const uint8_t* guid, const std::string& label) {
    uint8_t sizeBytes[8];
    int64_t size = 0;
    if (Step end = ReadSize(sizeBytes, &size))
        return end;
    run_.Write(label + " = " + AsfGuidText(guid));
    run_.Write(label + " Size = " + HexBytes(sizeBytes, 8));
    pos_ += size;
    return std::nullopt;
}

AsfWalk::Step AsfWalk::FileProperties(const uint8_t* guid) {
    uint8_t fields[kFilePropertiesReadSize];
    if (!file_.ReadExactly(pos_ + kGuidSize, fields, sizeof fields))
        return Fail(texts::kEndsInsideObject, pos_);
    int64_t size = 0;
    if (Step end = ReadSize(fields, &size))
        return end;
    std::copy(fields, fields + sizeof fields, record_.FileProperties.begin());
    const uint8_t* minPacketSize = fields + (kFilePropertiesMinPacketSizeOffset - kGuidSize);
    packetSize_ = GetLe32(minPacketSize);
    run_.Write("ASFFileObject = " + AsfGuidText(guid));
    run_.Write("ASFFileObject Min Data Packet Size = " + HexBytes(minPacketSize, 4));
    run_.Write("ASFFileObject Size = " + HexBytes(fields, 8));
    pos_ += size;
    return std::nullopt;
}

AsfWalk::Step AsfWalk::Data(const uint8_t* guid) {
    run_.Write("Data Object = " + AsfGuidText(guid));
    uint8_t fields[kDataObjectReadSize];
    if (!file_.ReadExactly(pos_ + kGuidSize, fields, sizeof fields))
        return Fail(texts::kEndsInsideObject, pos_);
    std::copy(fields, fields + sizeof fields, record_.DataObject.begin());
    const uint8_t* totalPackets = fields + 24;
    run_.Write("Data Object Size = " + HexBytes(fields, 8, " "));
    run_.Write("Total Data Packets = " + HexBytes(totalPackets, 8, " "));
    run_.Write("Data Packets Reserved = " + HexBytes(fields + 32, 2, " "));
    int64_t size = 0;
    // The raw fields have been recorded and written by now, so they stay in the output even when
    // the size is refused here.
    if (Step end = ReadSize(fields, &size))
        return end;
    const uint64_t total = GetLe64(totalPackets);
    if (total > kLargestValue)
        return Fail(texts::kValueTooLarge, pos_ + kGuidSize + 24);
    if (Step end = ListPackets(size, total))
        return end;
    pos_ += size;
    return std::nullopt;
}

// An empty Step means that the listing is over, also when the settings ask for no packets or no
// packet size is known; Data then steps over the object as usual.
AsfWalk::Step AsfWalk::ListPackets(int64_t dataSize, uint64_t totalPackets) {
    const AnalysisSettings& settings = run_.Settings;
    if (settings.DispPacketQuan < 1)
        return std::nullopt;
    if (packetSize_ == 0) {
        run_.Write(std::string(texts::kNoPacketSize));
        return std::nullopt;
    }
    const int64_t first = pos_ + kAsfDataObjectHeaderSize;
    const int64_t room = dataSize - kAsfDataObjectHeaderSize; // the packets' bytes
    // At most the setting, the packet size and the buffer; a negative setting gives 0. It never
    // exceeds `read` below, so the bytes written have been read.
    const size_t shown = static_cast<size_t>(std::clamp<int64_t>(
        std::min<int64_t>(settings.DispByteQuan, packetSize_), 0, kAsfPacketReadSize));
    uint8_t bytes[kAsfPacketReadSize];
    // Stops at the first of three limits: the declared count, the room in the object and the
    // display setting. With 1000-byte packets and room for 2500 bytes, i = 1 passes (2000) and i =
    // 2 does not (3000), so two are listed. A data size below the header's makes room negative and
    // lists none.
    for (int64_t i = 0; static_cast<uint64_t>(i) < totalPackets && (i + 1) * packetSize_ <= room &&
                        i < settings.DispPacketQuan;
         ++i) {
        const int64_t at = first + i * packetSize_;
        if (run_.StopRequested()) {
            run_.Write(std::string(texts::kStopped) + std::to_string(at));
            return AsfWalkEnd::Stopped;
        }
        // Checked before ReadAt, so that a packet cut off by the file's end fails the walk and is
        // not listed in part.
        if (at + packetSize_ > file_.Size())
            return Fail(texts::kEndsInsidePacket, at);
        const size_t read = static_cast<size_t>(std::min<int64_t>(packetSize_, kAsfPacketReadSize));
        file_.ReadAt(at, bytes, read);
        if (settings.DisplayDataCheck)
            run_.Write(PacketNumberText(i) + HexBytes(bytes, shown, " ", true) +
                       ", PckLen = " + std::to_string(packetSize_));
        // Runs even when the hex lines are off. A packet of 12 bytes or fewer leaves bytes[12]
        // unread, hence the test on read; a hit is written and the listing goes on.
        if (read > 12 && bytes[9] == 0 && bytes[10] == 0 && bytes[11] == 0 && bytes[12] == 0)
            run_.Write(std::string(texts::kDataErrorPacket) + std::to_string(i));
    }
    return std::nullopt;
}

AsfWalk::Step AsfWalk::Index(const uint8_t* guid) {
    run_.Write("Index Object = " + AsfGuidText(guid));
    uint8_t fields[kSimpleIndexFixedSize - kGuidSize];
    if (!file_.ReadExactly(pos_ + kGuidSize, fields, sizeof fields))
        return Fail(texts::kEndsInsideObject, pos_);
    std::copy(guid, guid + kGuidSize, record_.SimpleIndexGuid.begin());
    std::copy(fields, fields + 8, record_.SimpleIndexSize.begin());
    run_.Write(kIndent + "Index Object Size = " + HexBytes(fields, 8, " "));
    run_.Write(kIndent + "FileID = " + HexBytes(fields + 8, 16, " "));
    run_.Write(kIndent + "Index Entry Time Interval = " + HexBytes(fields + 24, 8, " "));
    run_.Write(kIndent + "Maximum Packet Count = " + HexBytes(fields + 32, 4, " "));
    run_.Write(kIndent + "Index Entries Count = " + HexBytes(fields + 36, 4, " "));
    int64_t size = 0;
    if (Step end = ReadSize(fields, &size))
        return end;
    // Entries are listed as far as the object, and the file, hold them.
    const int64_t declared = GetLe32(fields + 36);
    const int64_t end = std::min(pos_ + size, file_.Size());
    // An object of 80 bytes holds (80 - 56) / 6 = 4 entries; if it declares 10, four are listed
    // and the line after the loop names both numbers. A size under 56 gives 0, not a negative
    // count.
    const int64_t held = std::max<int64_t>(0, end - pos_ - kSimpleIndexFixedSize) / kIndexEntrySize;
    const int64_t count = std::min(declared, held);
    uint8_t entry[kIndexEntrySize];
    for (int64_t i = 0; i < count; ++i) {
        file_.ReadAt(pos_ + kSimpleIndexFixedSize + i * kIndexEntrySize, entry, sizeof entry);
        run_.Write(kIndent + std::to_string(i) + ": Entries Number " + HexBytes(entry, 4));
        run_.Write(kIndent + std::to_string(i) + ": Entries Count " + HexBytes(entry + 4, 2));
    }
    if (declared > held)
        run_.Write(kIndent + std::to_string(declared) + std::string(texts::kCountBeyondObject) +
                   std::to_string(held));
    pos_ += size;
    return std::nullopt;
}

AsfWalk::Step AsfWalk::Unknown(const uint8_t* guid) {
    // Twenty unknown objects are passed over; the twenty-first ends the walk, and as Finished, not
    // Failed.
    if (++unknownObjects_ > kUnknownObjectLimit) {
        run_.Write(std::string(texts::kTooManyUnknownObjects) + std::to_string(pos_));
        return AsfWalkEnd::Finished;
    }
    uint8_t sizeBytes[8];
    int64_t size = 0;
    if (Step end = ReadSize(sizeBytes, &size))
        return end;
    run_.Write("UnKnownObject = " + HexBytes(guid, kGuidSize));
    run_.Write("UnKnownObject Size = " + HexBytes(sizeBytes, 8));
    pos_ += size;
    run_.Write("UnKnownObject End l_Pos = " + std::to_string(pos_));
    return std::nullopt;
}

AsfWalkEnd AsfWalk::Run() {
    uint8_t guid[kGuidSize];
    for (;;) {
        if (!file_.ReadExactly(pos_, guid, sizeof guid)) {
            Fail(texts::kEndsInsideObject, pos_);
            return AsfWalkEnd::Failed;
        }
        const Object kind = KindOf(guid);
        if (pos_ == 0 && kind != Object::Header) {
            run_.Write(std::string(texts::kNotMmsFileLine));
            return AsfWalkEnd::Failed;
        }
        Step end;
        switch (kind) {
        case Object::Header:
            end = Header(guid);
            break;
        case Object::StreamProperties:
            end = Simple(guid, "ASFStreamObject");
            break;
        case Object::FileProperties:
            end = FileProperties(guid);
            break;
        case Object::Bitrate:
            end = Simple(guid, "ASFStreamBitratePropertiesObject");
            break;
        case Object::Data:
            end = Data(guid);
            break;
        case Object::Index:
            end = Index(guid);
            break;
        case Object::Other:
            end = Unknown(guid);
            break;
        }
        if (end)
            return *end;
        // One leftover byte still counts as the end: in a file of 1000 bytes, pos_ 999 finishes,
        // while 998 goes round again and fails for want of a whole GUID.
        if (pos_ >= file_.Size() - 1) {
            run_.Write("l_Pos = " + std::to_string(pos_) + std::string(texts::kWalkExit));
            return AsfWalkEnd::Finished;
        }
    }
}

} // namespace

void ResetStreamToolsTables() {
    g_MmsFileInfos.clear();
    g_MmsFileInfoQuan = 0;
    g_MmsFileFormats.clear();
    g_MmsFileFormatQuan = 0;
}

// Rows count from 1 and 0 means not found, so a caller subtracts 1 to index the table.
int32_t FindMmsFileRow(const std::string& fileName) {
    for (size_t i = 0; i < g_MmsFileFormats.size(); ++i)
        if (g_MmsFileFormats[i].FileName == fileName)
            return static_cast<int32_t>(i + 1);
    return 0;
}

// Each successful call adds a row, even for a file already in the table. Nothing is added on
// failure, and Message then says why.
MmsOpenResult OpenMmsFile(const std::string& fileName) {
    MmsOpenResult result;
    const AnalysisFile file(fileName);
    if (!file.IsOpen()) {
        result.Message = fileName + std::string(texts::kFileNotExist);
        return result;
    }
    uint8_t head[kAsfObjectHeaderSize];
    if (!file.ReadExactly(0, head, sizeof head) || KindOf(head) != Object::Header) {
        result.Message = std::string(texts::kNotMmsFileMessage);
        return result;
    }
    // The children of the Header Object, each passed over by its size, up
    // to the File Properties Object.
    int64_t pos = kAsfHeaderObjectPreambleSize;
    uint8_t fields[kFilePropertiesMinPacketSizeOffset + 4];
    for (;;) {
        if (!file.ReadExactly(pos, fields, kAsfObjectHeaderSize))
            break;
        if (KindOf(fields) == Object::FileProperties) {
            // Read again from the object's start, so the offsets used below include the GUID,
            // unlike in AsfWalk::FileProperties.
            if (!file.ReadExactly(pos, fields, sizeof fields))
                break;
            TMmsFileInfo row;
            row.FileName = fileName;
            row.PacketCount = static_cast<int64_t>(GetLe64(fields + kAsfDataPacketsCountOffset));
            row.PacketSize = GetLe32(fields + kFilePropertiesMinPacketSizeOffset);
            g_MmsFileInfos.push_back(row);
            g_MmsFileInfoQuan = static_cast<int32_t>(g_MmsFileInfos.size());
            result.Added = true;
            return result;
        }
        const uint64_t size = GetLe64(fields + kGuidSize);
        // The lower bound keeps pos moving forward; the upper one stops a damaged size before it
        // is cast and added.
        if (size < static_cast<uint64_t>(kAsfObjectHeaderSize) ||
            size > static_cast<uint64_t>(file.Size()))
            break;
        pos += static_cast<int64_t>(size);
    }
    result.Message = fileName + std::string(texts::kEndsBeforeFileProperties) + std::to_string(pos);
    return result;
}

AsfWalkEnd AnalyseAsfFile(const std::string& fileName, const AnalysisRun& run) {
    const AnalysisFile file(fileName);
    if (!file.IsOpen()) {
        run.Tell(fileName + std::string(texts::kFileNotExist));
        return AsfWalkEnd::Failed;
    }
    // The row is made once the file has opened, so a missing file leaves none, but a file that
    // turns out not to be ASF does leave one.
    return AsfWalk(file, run, FormatRecord(fileName)).Run();
}

AsfWalkEnd RunMmsAnalysis(const std::string& fileName, const AnalysisRun& run) {
    const AsfWalkEnd end = AnalyseAsfFile(fileName, run);
    if (end == AsfWalkEnd::Finished)
        run.Write(std::string(texts::kMmsAnalysisOk));
    return end;
}

} // namespace kv::tools
