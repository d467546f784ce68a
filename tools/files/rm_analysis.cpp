/*
 * Walks a RealMedia file chunk by chunk, writes what it finds as memo lines and keeps the header
 * chunks in the file's record, found by a 1-based row. Opening a file adds or reuses its record
 * and walks only as far as the DATA chunk; a full analysis refills the same record, lists the
 * packets and can copy a time range of them into a new file. PROP has to come before the MDPR
 * chunks, because its stream count limits how many are kept. The header tree is built from the
 * record when DATA is reached. CheckRtspAnalysis yields the row that AnalyseRtspRow then works on.
 */
#include "tools/files/rm_analysis.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "media/rm_format.h"
#include "tools/files/asf_analysis.h"
#include "tools/files/rm_cut.h"
#include "tools/files/stream_analysis_file.h"
#include "tools/files/stream_analysis_texts.h"

namespace kv::tools {

// Rows are positions here plus 1, so an entry must not be erased from the middle. A running walk
// holds a reference to its record: appending or clearing meanwhile would leave that reference
// dangling.
std::vector<RealMedia_DataStructure> g_RealMediaFiles;
int32_t g_RealMediaFileQuan = 0;

uint16_t RmValue(const RmBe16& bytes) {
    return GetBe16(bytes.data());
}
uint32_t RmValue(const RmBe32& bytes) {
    return GetBe32(bytes.data());
}

namespace {

constexpr int64_t kMdprFixedFields = 40; // identifier to duration
constexpr int64_t kContFixedFields = 10; // identifier, size, object version
constexpr int64_t kIndexHeader = 20;
constexpr int64_t kIndexRecord = 14;
// Compared with > after the packet was counted and handled, so packet 199990 is the last one
// walked.
constexpr int64_t kWalkedPacketLimit = 199989;
const std::string kIndent = "       ";

// The caller must have N readable bytes at `at`; nothing is checked here.
template <size_t N> std::array<uint8_t, N> Take(const uint8_t* at) {
    std::array<uint8_t, N> bytes{};
    std::copy(at, at + N, bytes.begin());
    return bytes;
}

// Changes ASCII letters only, whatever the locale, so a tag written ".rmf" matches ".RMF". The
// length is fixed at 4, so zero bytes stay in the string.
std::string UpperTag(const uint8_t* at) {
    std::string tag(reinterpret_cast<const char*>(at), 4);
    for (char& c : tag)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return tag;
}

// Label, the bytes blank-separated, " (", the value, ")".
template <size_t N>
std::string ValueText(const std::string& label, const std::array<uint8_t, N>& v) {
    // Only arrays of 2 or 4 bytes may be passed, since every size but 2 is read as four bytes. The
    // bytes 00 00 01 00 come out as "00 00 01 00 (256)".
    const uint32_t value = N == 2 ? GetBe16(v.data()) : GetBe32(v.data());
    return label + HexBytes(v.data(), N, " ") + " (" + std::to_string(value) + ")";
}

// The 8-digit hexadecimal form of an offset as four blank-separated pairs.
std::string OffsetPairs(int64_t offset) {
    // Offsets from 4 GiB on keep only their low 32 bits here; the packet line prints the full
    // decimal position beside the pairs.
    uint8_t bytes[4];
    PutBe32(bytes, static_cast<uint32_t>(offset));
    return HexBytes(bytes, 4, " ");
}

// Takes the digits from the lowest up and puts each in front, then pads to four: 0 gives "0000",
// 300 gives "012C", and 70000 keeps its five digits "11170".
std::string HexAtLeastFour(uint64_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 0x0F]);
        value >>= 4;
    } while (value != 0);
    if (text.size() < 4)
        text.insert(0, 4 - text.size(), '0');
    return text;
}

// Only `text` is lowered, so `word` must be passed in lower case.
bool Contains(const std::string& text, std::string_view word) {
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower.find(word) != std::string::npos;
}

// One walk over one file. The chunk steps share k_, the offset of the current chunk: each finds
// its tag there and, when it returns true, has moved k_ to where the next chunk begins. The
// references passed in must outlive the object.
class RmWalk {
public:
    RmWalk(const AnalysisFile& file, const AnalysisRun& run, RealMedia_DataStructure& record,
           RmAnalysisMode mode, int32_t row, const std::string& cutFileName,
           RmAnalysisResult& result)
        : file_(file), run_(run), record_(record), mode_(mode), row_(row),
          cutFileName_(cutFileName), result_(result) {}

    // Meant for one call per object, as the offsets are not set back.
    void Run();

private:
    // Each chunk step says whether the walk goes on.
    bool Stop(std::string_view text, int64_t offset) {
        // Writes the line, notes the offset and returns false, so a step can end the whole walk
        // with a single return statement.
        run_.Write(std::string(text) + std::to_string(offset));
        stoppedAt_ = offset;
        return false;
    }
    bool FileHeader(int64_t size);
    bool Properties(int64_t size);
    bool Content(int64_t size);
    bool MediaProperties(int64_t size);
    bool Data(int64_t size);
    bool Index(int64_t size);
    // The packet walk; `*indexAt` is set where index chunks inside the DATA
    // chunk begin.
    bool Packets(uint32_t dataSize, int64_t* indexAt);
    // Decides about the listing only; the cut picks its packets by time range alone.
    bool IsShown(uint16_t stream, uint32_t timeStamp, uint8_t flags) const;
    // Copies the packet at `pos` into the cut when it lies in the range.
    bool CutPacket(int64_t pos, int64_t length, uint32_t timeStamp);
    // The patches and the last lines of the cut once the packet walk ended.
    void FinishCut();
    // Bytes of the current chunk that the file holds, from `at` on.
    int64_t ChunkLeft(int64_t at, int64_t size) const {
        // Never negative, even when `at` has run past the end. With a chunk of 50 bytes at 100 in
        // a file of 130 bytes, 10 bytes are left from 120 on.
        return std::max<int64_t>(0, std::min(k_ + size, file_.Size()) - at);
    }
    // A text of `length` bytes at `*at` within the chunk, cut to what the
    // chunk holds (with a line saying so); `*at` moves past it.
    std::string Text(const std::string& name, int64_t length, int64_t* at, int64_t size);

    const AnalysisFile& file_;
    const AnalysisRun& run_;
    RealMedia_DataStructure& record_;
    RmAnalysisMode mode_;
    int32_t row_;
    const std::string& cutFileName_;
    RmAnalysisResult& result_;
    // Signed 64-bit, so adding a 32-bit chunk size cannot wrap.
    int64_t k_ = 0;
    // Stays -1 while nothing has cut the walk short; otherwise Run hands it out as the result.
    // Offset 0 is a valid stop.
    int64_t stoppedAt_ = -1;
    // Belongs to this walk: the record's Content is not cleared at the start and may still hold
    // the texts of an earlier one.
    bool contentSeen_ = false;
    RmCutWriter cut_;
    // Kept between packets so that its memory is reused.
    std::vector<uint8_t> packet_;
    // The time stamp as the source has it, not the shifted one written to the cut.
    uint32_t lastCopied_ = 0;
};

std::string RmWalk::Text(const std::string& name, int64_t length, int64_t* at, int64_t size) {
    // Limits the allocation too: a declared length near 4 GiB takes no more memory than the chunk
    // really holds in the file. With 200 declared and 50 left, 50 bytes are read and the line
    // names 50.
    const int64_t held = std::min(length, ChunkLeft(*at, size));
    std::string text(static_cast<size_t>(held), '\0');
    file_.ReadAt(*at, reinterpret_cast<uint8_t*>(text.data()), text.size());
    if (held < length)
        run_.Write(kIndent + name + std::string(texts::kTextCut) + std::to_string(held));
    *at += held;
    return text;
}

bool RmWalk::FileHeader(int64_t size) {
    uint8_t fields[14];
    if (!file_.ReadExactly(k_ + 4, fields, sizeof fields))
        return Stop(texts::kEndsInsideChunk, k_);
    // The copy starts behind the tag, so its offsets are the chunk's less 4: size at 0, object
    // version at 4, file version at 6, header count at 10. ShowRealMediaHeaderTree relies on this.
    record_.FileHeader = Take<14>(fields);
    run_.Write("RealMedia File Header(.RMF) Size = " + HexBytes(fields, 4, " "));
    k_ += size;
    return true;
}

bool RmWalk::Properties(int64_t size) {
    uint8_t f[46];
    if (!file_.ReadExactly(k_ + 4, f, sizeof f))
        return Stop(texts::kEndsInsideChunk, k_);
    // Kept from the size field on, like the file header; the kRmPropField offsets count from
    // there, both here and in the tree.
    record_.Properties = Take<46>(f);
    run_.Write("Properties Header(PROP) Size = " + HexBytes(f, 4, " "));
    static const char* const kLabels[] = {
        "Max bit rate = ", "Avg bit rate = ", "Max packet size = ", "Avg packet size = ",
        "Num packets = ",  "duration = ",     "Preroll = "};
    for (size_t i = 0; i < std::size(kLabels); ++i)
        run_.Write(ValueText(kIndent + kLabels[i], Take<4>(f + kRmPropFieldMaxBitRate + 4 * i)));
    record_.StreamCount = GetBe16(f + kRmPropFieldStreamCount);
    run_.Write(kIndent + "num_streams = " + std::to_string(record_.StreamCount));
    // The streams are kept as their MDPR chunks come, up to this count.
    if (record_.MediaProperties.size() > static_cast<size_t>(record_.StreamCount)) {
        // Takes effect when a later PROP announces fewer streams. Both vectors are cut alike
        // because entry i of one belongs to entry i of the other.
        record_.MediaProperties.resize(static_cast<size_t>(record_.StreamCount));
        record_.DurationOffsets.resize(static_cast<size_t>(record_.StreamCount));
    }
    k_ += size;
    return true;
}

bool RmWalk::Content(int64_t size) {
    uint8_t f[kContFixedFields];
    if (!file_.ReadExactly(k_, f, sizeof f))
        return Stop(texts::kEndsInsideChunk, k_);
    RealMedia_Content_Description& c = record_.Content;
    // Clears what an earlier walk or an earlier CONT left.
    c = RealMedia_Content_Description{};
    contentSeen_ = true;
    c.Size = Take<4>(f + 4);
    c.ObjectVersion = Take<2>(f + 8);
    int64_t at = k_ + kContFixedFields;
    // Reads one 2-byte length and its text, leaving `at` behind them, so the calls below must
    // follow the order in the file.
    const auto text = [&](const char* name, RmBe16& length, std::string& value) {
        uint8_t bytes[2] = {0, 0};
        // With fewer than two bytes left the length counts as 0. `at` moves on all the same, so
        // the texts after it come out empty as well.
        if (ChunkLeft(at, size) >= 2)
            file_.ReadAt(at, bytes, 2);
        at += 2;
        length = Take<2>(bytes);
        value = Text(name, GetBe16(bytes), &at, size);
    };
    text("title", c.TitleLength, c.Title);
    text("author", c.AuthorLength, c.Author);
    text("copyright", c.CopyrightLength, c.Copyright);
    text("comment", c.CommentLength, c.Comment);
    run_.Write("Content Description Header(CONT) Size = " + HexBytes(f + 4, 4, " "));
    k_ += size;
    return true;
}

bool RmWalk::MediaProperties(int64_t size) {
    uint8_t f[kMdprFixedFields];
    if (!file_.ReadExactly(k_, f, sizeof f))
        return Stop(texts::kEndsInsideChunk, k_);
    RealMedia_Media_Properties m;
    m.Size = Take<4>(f + 4);
    run_.Write("Media Properties Header(MDPR) Size = " + HexBytes(f + 4, 4, " "));
    m.ObjectVersion = Take<2>(f + 8);
    m.StreamNumber = Take<2>(f + 10);
    // File order, matched by the labels below: seven fields of 4 bytes from offset 12 on end
    // exactly at the 40 fixed bytes.
    RmBe32* fields[] = {&m.MaxBitRate, &m.AvgBitRate, &m.MaxPacketSize, &m.AvgPacketSize,
                        &m.StartTime,  &m.Preroll,    &m.Duration};
    static const char* const kLabels[] = {
        "Max bit rate = ", "Avg bit rate = ", "Max packet size = ", "Avg packet size = ",
        "Start time = ",   "preroll = ",      "duration = "};
    for (size_t i = 0; i < std::size(fields); ++i) {
        *fields[i] = Take<4>(f + 12 + 4 * i);
        run_.Write(ValueText(kIndent + kLabels[i], *fields[i]));
    }
    int64_t at = k_ + kMdprFixedFields;
    // A size byte beyond the chunk reads as 0, which makes the name after it empty.
    const auto sizeByte = [&]() {
        uint8_t b = 0;
        if (ChunkLeft(at, size) >= 1)
            file_.ReadAt(at, &b, 1);
        ++at;
        return b;
    };
    m.StreamNameSize = sizeByte();
    m.StreamName = Text("stream name", m.StreamNameSize, &at, size);
    m.MimeTypeSize = sizeByte();
    m.MimeType = Text("mime type", m.MimeTypeSize, &at, size);
    uint8_t length[4] = {0, 0, 0, 0};
    if (ChunkLeft(at, size) >= 4)
        file_.ReadAt(at, length, 4);
    at += 4;
    // Keeps the declared length, which is larger than the stored data when Text had to cut it.
    m.TypeSpecificLength = Take<4>(length);
    m.TypeSpecificData = Text("type-specific data", GetBe32(length), &at, size);
    // Only as many streams as PROP announced are kept.
    if (record_.MediaProperties.size() < static_cast<size_t>(record_.StreamCount)) {
        // The two vectors grow together, so they share their indexes. The offset is absolute in
        // the source file.
        record_.MediaProperties.push_back(std::move(m));
        record_.DurationOffsets.push_back(k_ + kRmMdprDurationOffset);
    } else {
        run_.Write(kIndent + std::string(texts::kMdprNotKept));
    }
    k_ += size;
    return true;
}

bool RmWalk::Index(int64_t size) {
    uint8_t f[kIndexHeader];
    if (!file_.ReadExactly(k_, f, sizeof f))
        return Stop(texts::kEndsInsideChunk, k_);
    const int64_t declared = GetBe32(f + 10);
    run_.Write("Index Section Header(INDX) Size = " + HexBytes(f + 4, 16, " ", true) +
               std::string(texts::kIndexHas) + std::to_string(declared) +
               std::string(texts::kIndexRecords));
    // The recorder's index chunks declare the size of their header alone,
    // their records following it: records are read as far as the file holds
    // them, and the walk goes on behind the last.
    const int64_t held = std::max<int64_t>(0, file_.Size() - k_ - kIndexHeader) / kIndexRecord;
    const int64_t count = std::min(declared, held);
    uint8_t record[kIndexRecord];
    for (int64_t i = 0; i < count; ++i) {
        file_.ReadAt(k_ + kIndexHeader + i * kIndexRecord, record, sizeof record);
        run_.Write("Index Record = " + HexBytes(record, sizeof record, " "));
    }
    if (declared > held)
        run_.Write(kIndent + std::to_string(declared) + std::string(texts::kCountBeyondFile) +
                   std::to_string(held));
    // Serves both ways of declaring the size: with 3 records, a size of 20 and one of 62 both move
    // the walk on by 62.
    k_ += std::max(size, kIndexHeader + count * kIndexRecord);
    return true;
}

bool RmWalk::IsShown(uint16_t stream, uint32_t timeStamp, uint8_t flags) const {
    const AnalysisSettings& s = run_.Settings;
    // Skips the time range and key frame tests below as well, not just the choice of stream.
    if (s.checkdispalldata || s.DispMode == RmStreamChoice::Both)
        return true;
    // A stream is audio or video by its MDPR's MIME type, else by the
    // numbers 0 and 1.
    bool audio = (stream & 0xFF) == 0;
    bool video = (stream & 0xFF) == 1;
    for (const auto& m : record_.MediaProperties) {
        if (RmValue(m.StreamNumber) != stream)
            continue;
        if (Contains(m.MimeType, "audio")) {
            audio = true;
            video = false;
        } else if (Contains(m.MimeType, "video")) {
            audio = false;
            video = true;
        }
        // The first MDPR with this stream number decides.
        break;
    }
    if (!(s.DispMode == RmStreamChoice::Audio ? audio : video))
        return false;
    // Both ends of the range belong to it. Packets sets the first time offset before it asks here,
    // so the packet that sets it can be shown itself.
    if (s.AnalysisFromToCheck &&
        (timeStamp < s.CutStartTime || timeStamp > s.CutEndTime || !result_.FirstTimeOffset))
        return false;
    if (s.CheckKeyFrame && flags != kRmKeyFrameFlags)
        return false;
    return true;
}

// Returns true when the walk may go on behind the DATA chunk, which includes reaching one of the
// packet limits, and false when the analysis has to end.
bool RmWalk::Packets(uint32_t dataSize, int64_t* indexAt) {
    const AnalysisSettings& s = run_.Settings;
    const int64_t start = k_ + kRmDataHeaderSize;
    const int64_t dataEnd = k_ + dataSize;
    const uint32_t firstBitRate =
        record_.MediaProperties.empty() ? 0 : RmValue(record_.MediaProperties[0].AvgBitRate);
    // The clamp keeps the setting within `head`, and a negative value shows no bytes.
    const size_t shownBytes = static_cast<size_t>(std::clamp(s.DispByteQuan, 0, kRmPacketReadSize));
    int64_t off = 0;
    int64_t n = 0;
    int64_t shownTotal = 0; // C
    uint8_t head[kRmPacketReadSize];
    for (;;) {
        // `n` counts every packet walked, shown or not, so this setting limits the packets read
        // rather than the lines written.
        if (n >= s.DispPacketQuan)
            return true;
        // Calculated in signed 64 bits: a DATA size smaller than its header gives a negative limit
        // and ends the walk at once, where unsigned arithmetic would wrap to a huge one.
        if (off >= static_cast<int64_t>(dataSize) - kRmDataHeaderSize) {
            run_.Write(std::string(texts::kDecompositionFinished) + ", l_DataChunkPos = " +
                       std::to_string(off) + ", l_DataChunkLen = " + std::to_string(dataSize));
            return true;
        }
        const int64_t pos = start + off;
        if (run_.StopRequested())
            return Stop(texts::kStopped, pos);
        // May come back short near the end of the file, so the tag test and the header test each
        // check how much was read.
        const size_t read = file_.ReadAt(pos, head, sizeof head);
        // A recording's DATA size runs to the end of the file, over the
        // index chunks behind its packets: the packets end at the first.
        if (read >= 4 && UpperTag(head) == kRmIndexTag) {
            run_.Write(std::string(texts::kDecompositionFinished) + ", l_DataChunkPos = " +
                       std::to_string(off) + ", l_DataChunkLen = " + std::to_string(dataSize));
            *indexAt = pos;
            return true;
        }
        if (read < static_cast<size_t>(kRmPacketHeaderSize))
            return Stop(texts::kEndsInsidePacket, pos);
        // The length includes the packet header. One below the header size is refused, which also
        // keeps a length of 0 from holding the loop at the same packet.
        const int64_t length = GetBe16(head + 2);
        if (length < kRmPacketHeaderSize)
            return Stop(texts::kPacketTooSmall, pos);
        // The declared DATA size is tested before the real file size; when a packet crosses both,
        // the line names the DATA chunk.
        if (pos + length > dataEnd)
            return Stop(texts::kPacketPastData, pos);
        if (pos + length > file_.Size())
            return Stop(texts::kEndsInsidePacket, pos);
        const uint16_t stream = GetBe16(head + 4);
        const uint32_t timeStamp = GetBe32(head + 6);
        const uint8_t flags = head[11];
        // Set once, by the first packet of any stream that has flags and lies in the cut range,
        // whether or not AnalysisFromToCheck is on. It becomes time 0 of the cut.
        if (!result_.FirstTimeOffset && flags != 0 && timeStamp >= s.CutStartTime &&
            timeStamp <= s.CutEndTime) {
            result_.FirstTimeOffset = timeStamp;
            run_.Write("l_FirstTimeOffset = " + std::to_string(timeStamp));
        }
        ++n;
        if (IsShown(stream, timeStamp, flags)) {
            // Adds up the payload of shown packets only, so the count and the time derived from it
            // depend on the display settings.
            shownTotal += length - kRmPacketHeaderSize;
            // A time in milliseconds worked out from the payload so far and the first stream's
            // average bit rate, not the packet's own stamp. At 32000 bits per second, 4000 bytes
            // give 4000 * 8 / 32000 * 1000 = 1000, written as "03E8". Without a bit rate it is 0,
            // which avoids the division.
            const uint64_t stamp = firstBitRate == 0
                                       ? 0
                                       : static_cast<uint64_t>(static_cast<double>(shownTotal) *
                                                               8.0 / firstBitRate * 1000.0);
            // The packet's length is one of the limits so that a short packet does not show bytes
            // of the next one.
            const size_t bytes = std::min({shownBytes, read, static_cast<size_t>(length)});
            run_.Write(PaddedNumber(n, 4) + " = " + HexBytes(head, bytes, " ", true) +
                       " Pos = " + OffsetPairs(pos) + " (" + std::to_string(pos) + "), PckLen = " +
                       std::to_string(length) + ", Count = " + std::to_string(shownTotal) +
                       ", TimeStemp = " + HexAtLeastFour(stamp));
        }
        if (cut_.Active() && !CutPacket(pos, length, timeStamp))
            return false;
        // Tested after listing and cutting, so the packet that crosses the limit is still counted.
        // With the range check on, the first stamp above the end time ends the walk, even if a
        // later packet would lie in the range again.
        if (n > kWalkedPacketLimit || (s.AnalysisFromToCheck && timeStamp > s.CutEndTime)) {
            run_.Write(std::string(texts::kDecomposedPackets) + std::to_string(n) +
                       std::string(texts::kLastPacketTimeSlice) + std::to_string(timeStamp));
            return true;
        }
        off += length;
    }
}

bool RmWalk::CutPacket(int64_t pos, int64_t length, uint32_t timeStamp) {
    const AnalysisSettings& s = run_.Settings;
    // A packet outside the range is skipped, not an error, so the walk goes on. The range holds
    // for the cut even when AnalysisFromToCheck is off.
    if (!result_.FirstTimeOffset || timeStamp < s.CutStartTime || timeStamp > s.CutEndTime)
        return true;
    // `head` holds only the start of a packet, so the whole packet is read again for the copy.
    packet_.resize(static_cast<size_t>(length));
    if (!file_.ReadExactly(pos, packet_.data(), packet_.size()))
        return Stop(texts::kEndsInsidePacket, pos);
    // Another stream's packet may lie below the first time offset: it
    // starts the cut at 0 too.
    const int64_t shifted = static_cast<int64_t>(timeStamp) - *result_.FirstTimeOffset;
    if (!cut_.AddPacket(packet_.data(), packet_.size(),
                        static_cast<uint32_t>(std::max<int64_t>(0, shifted)))) {
        cut_.Abandon();
        run_.Write(std::string(texts::kCutWriteError));
        // Set by hand instead of through Stop, because this message carries no offset.
        stoppedAt_ = pos;
        return false;
    }
    lastCopied_ = timeStamp;
    return true;
}

void RmWalk::FinishCut() {
    // Asks the flag again instead of relying on how the walk ended, so a stop raised after the
    // last packet discards the cut too.
    if (run_.StopRequested()) {
        cut_.Abandon();
        return;
    }
    run_.Write("l_LastPacketDuration = " + std::to_string(lastCopied_));
    // Both totals are taken before Finish, but they reach the result only when it succeeds.
    const int64_t packets = cut_.CopiedPackets();
    const int64_t bytes = cut_.CopiedBytes();
    if (!cut_.Finish()) {
        run_.Write(std::string(texts::kCutWriteError));
        return;
    }
    result_.CutWritten = true;
    result_.CutPackets = packets;
    result_.CutBytes = bytes;
    run_.Write(std::string(texts::kCutSavedTotal) + std::to_string(packets) +
               std::string(texts::kCutSavedPackets) + std::to_string(bytes));
}

bool RmWalk::Data(int64_t size) {
    // Built here because the header chunks lie before DATA. A file whose walk never gets to a DATA
    // chunk leaves the tree empty.
    result_.Tree = ShowRealMediaHeaderTree(row_);
    if (mode_ == RmAnalysisMode::HeaderOnly) {
        // This is the regular end of a header walk, yet it is reported as an early one, with the
        // DATA chunk's offset as the result.
        stoppedAt_ = k_;
        return false;
    }
    uint8_t f[kRmDataHeaderSize];
    if (!file_.ReadExactly(k_, f, sizeof f))
        return Stop(texts::kEndsInsideChunk, k_);
    if (!cutFileName_.empty()) {
        // Begun only now, when the record holds the header chunks; a file that ends or fails
        // before DATA starts no cut.
        if (!cut_.Begin(cutFileName_, record_, contentSeen_)) {
            run_.Write(std::string(texts::kCutWriteError));
            stoppedAt_ = k_;
            return false;
        }
        run_.Write(std::string(texts::kWriteToFile) + cutFileName_);
    }
    run_.Write("Data Chunk Header(DATA) Size = " + HexBytes(f + 4, 4, " "));
    int64_t indexAt = -1;
    // The cast loses nothing, as the size was read from a 32-bit field.
    const bool walked = Packets(static_cast<uint32_t>(size), &indexAt);
    // Comes before the test of `walked`, so a cut is also finished when the source turns out
    // damaged: the packets copied up to there are kept.
    if (cut_.Active())
        FinishCut();
    if (!walked)
        return false;
    // An index found inside the DATA chunk becomes the next chunk for Run, instead of being
    // skipped by the declared size.
    k_ = indexAt >= 0 ? indexAt : k_ + size;
    return true;
}

void RmWalk::Run() {
    run_.Write(std::string(texts::kTotalFileLength) + std::to_string(file_.Size()));
    // The streams are those of this walk's PROP.
    record_.StreamCount = 0;
    record_.MediaProperties.clear();
    record_.DurationOffsets.clear();
    uint8_t tag[kRmChunkHeaderSize];
    if (file_.ReadAt(0, tag, 4) < 4 || UpperTag(tag) != kRmFileTag) {
        run_.Write(std::string(texts::kNotRtspFile));
        // The result is 0 here as on success, so callers have to look at this flag first.
        result_.NotRealMedia = true;
        result_.Result = 0;
        return;
    }
    bool more = true;
    // Each pass moves k_ forward by at least a chunk header, because smaller sizes are refused
    // below; that is what ends the loop.
    while (more && k_ < file_.Size()) {
        if (!file_.ReadExactly(k_, tag, sizeof tag)) {
            Stop(texts::kEndsInsideChunk, k_);
            break;
        }
        const std::string id = UpperTag(tag);
        const int64_t size = GetBe32(tag + 4);
        // An index counts as known only with CheckReadIndex set; otherwise its tag ends the walk
        // like any unknown one.
        const bool known = id == kRmFileTag || id == kRmPropTag || id == kRmContTag ||
                           id == kRmMdprTag || id == kRmDataTag ||
                           (id == kRmIndexTag && run_.Settings.CheckReadIndex);
        if (!known) {
            run_.Write(std::string(k_ == 0 ? texts::kNotRealFile : texts::kFileHasError));
            stoppedAt_ = k_;
            break;
        }
        if (size < kRmChunkHeaderSize) {
            Stop(texts::kChunkTooSmall, k_);
            break;
        }
        if (id == kRmFileTag)
            more = FileHeader(size);
        else if (id == kRmPropTag)
            more = Properties(size);
        else if (id == kRmContTag)
            more = Content(size);
        else if (id == kRmMdprTag)
            more = MediaProperties(size);
        else if (id == kRmDataTag)
            more = Data(size);
        else
            more = Index(size);
    }
    if (stoppedAt_ >= 0) {
        result_.EndedEarly = true;
        result_.Result = stoppedAt_;
    } else {
        // Reached when no step stopped the walk. A last chunk that declares more than the file
        // holds leaves k_ beyond the end: for a file of 1000 bytes it may be 1040, which is then
        // the result.
        result_.Result = k_ == file_.Size() ? 0 : k_;
    }
}

// Null for a row outside the table. The pointer holds only until the table grows or is cleared.
RealMedia_DataStructure* Record(int32_t row) {
    if (row < 1 || row > static_cast<int32_t>(g_RealMediaFiles.size()))
        return nullptr;
    return &g_RealMediaFiles[static_cast<size_t>(row - 1)];
}

// Only regular files count; a directory of that name is treated as missing.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// Leaves the page's own list, g_MmsFileInfos, as it is.
void ResetRealMediaFiles() {
    g_RealMediaFiles.clear();
    g_RealMediaFileQuan = 0;
}

// Compares names exactly and finds removed entries too, so callers have to check the status
// themselves.
int32_t FindRealMediaFileRow(const std::string& fileName) {
    for (size_t i = 0; i < g_RealMediaFiles.size(); ++i)
        if (g_RealMediaFiles[i].FileName == fileName)
            return static_cast<int32_t>(i + 1);
    return 0;
}

// Works from the stored record alone and does not open the file. An unknown row gives an empty
// tree.
RmHeaderTree ShowRealMediaHeaderTree(int32_t row) {
    RmHeaderTree tree;
    const RealMedia_DataStructure* r = Record(row);
    if (r == nullptr)
        return tree;
    const uint8_t* h = r->FileHeader.data();
    tree.push_back(
        {".RMF",
         {ValueText("Size = ", Take<4>(h)), ValueText("object version = ", Take<2>(h + 4)),
          ValueText("file version = ", Take<4>(h + 6)),
          ValueText("num headers = ", Take<4>(h + 10))}});
    const uint8_t* p = r->Properties.data();
    RmHeaderTreeGroup prop{
        "PROP", {ValueText("Size = ", Take<4>(p)), ValueText("Object Version = ", Take<2>(p + 4))}};
    static const char* const kPropLabels[] = {
        "Max bit rate = ",    "avg bit rate = ", "max packet size = ",
        "avg packet size = ", "num packets = ",  "duration = ",
        "preroll = ",         "index offset = ", "data offset = "};
    for (size_t i = 0; i < std::size(kPropLabels); ++i)
        prop.Values.push_back(
            ValueText(kPropLabels[i], Take<4>(p + kRmPropFieldMaxBitRate + 4 * i)));
    prop.Values.push_back(ValueText("num streams = ", Take<2>(p + kRmPropFieldStreamCount)));
    tree.push_back(std::move(prop));
    const RealMedia_Content_Description& c = r->Content;
    tree.push_back({"CONT",
                    {ValueText("Size = ", c.Size), ValueText("object version = ", c.ObjectVersion),
                     "title = " + c.Title, "author = " + c.Author, "copyright = " + c.Copyright,
                     "comment = " + c.Comment}});
    // The number in the group's title is the position in the record; the stream number from the
    // file is a value of its own below.
    for (size_t i = 0; i < r->MediaProperties.size(); ++i) {
        const RealMedia_Media_Properties& m = r->MediaProperties[i];
        tree.push_back(
            {"MDPR(" + std::to_string(i + 1) + ")",
             {ValueText("Size = ", m.Size), ValueText("object version = ", m.ObjectVersion),
              ValueText("stream number = ", m.StreamNumber),
              ValueText("max bit rate = ", m.MaxBitRate),
              ValueText("avg bit rate = ", m.AvgBitRate),
              ValueText("max packet size = ", m.MaxPacketSize),
              ValueText("avg packet size = ", m.AvgPacketSize),
              ValueText("start time = ", m.StartTime), ValueText("preroll = ", m.Preroll),
              ValueText("duration = ", m.Duration), "Stream name = " + m.StreamName,
              "Mime type = " + m.MimeType, "OpequData = " + m.TypeSpecificData}});
    }
    return tree;
}

RmAnalysisResult AnalyseRealMediaFile(int32_t row, RmAnalysisMode mode, const AnalysisRun& run,
                                      const std::string& cutFileName) {
    RmAnalysisResult result;
    RealMedia_DataStructure* record = Record(row);
    if (record == nullptr)
        return result;
    const AnalysisFile file(record->FileName);
    if (!file.IsOpen()) {
        run.Write(record->FileName + std::string(texts::kFileNotExist));
        // Tells a file that could not be opened from an unknown row, which returns the untouched
        // default result.
        result.Result = -1;
        return result;
    }
    // A header walk never gets a cut name. The string needs a name of its own here because RmWalk
    // keeps a reference to it.
    const std::string cut = mode == RmAnalysisMode::Full ? cutFileName : std::string();
    RmWalk(file, run, *record, mode, row, cut, result).Run();
    return result;
}

RmOpenResult OpenRealMediaFile(const std::string& fileName, const AnalysisRun& run) {
    RmOpenResult open;
    int32_t row = FindRealMediaFileRow(fileName);
    // A live entry is refused, while a removed one is taken over below and keeps its row.
    if (row != 0 && g_RealMediaFiles[static_cast<size_t>(row - 1)].Status != kRmFileStatusRemoved) {
        open.Message = std::string(texts::kRmFileExists);
        return open;
    }
    if (row == 0) {
        g_RealMediaFiles.emplace_back();
        row = static_cast<int32_t>(g_RealMediaFiles.size());
        g_RealMediaFileQuan = row;
    }
    RealMedia_DataStructure& record = g_RealMediaFiles[static_cast<size_t>(row - 1)];
    // Wipes the old contents including the status, so a removed entry counts as live again.
    record = RealMedia_DataStructure{};
    record.FileName = fileName;
    TMmsFileInfo info;
    info.FileName = fileName;
    // Appended even when the record is a reused one. The list is shared with the ASF files, so a
    // position in it is not the RealMedia row.
    g_MmsFileInfos.push_back(info);
    g_MmsFileInfoQuan = static_cast<int32_t>(g_MmsFileInfos.size());
    // Set before the walk and whatever its outcome: a file that proves not to be RealMedia keeps
    // its row, and the caller learns of it from Analysis.
    open.Added = true;
    open.Row = row;
    open.Analysis = AnalyseRealMediaFile(row, RmAnalysisMode::HeaderOnly, run);
    return open;
}

// Returns the row to analyse or nothing. A bad range, a missing file and a cut onto its own source
// are told as messages, a busy file gets a memo line, and an unknown or removed one is refused
// without a word.
std::optional<int32_t> CheckRtspAnalysis(const std::string& fileName, const AnalysisRun& run) {
    const AnalysisSettings& s = run.Settings;
    if (s.AnalysisFromToCheck && s.CutStartTime > s.CutEndTime) {
        run.Tell(std::string(texts::kRangeUnreasonable));
        return std::nullopt;
    }
    if (!FileExists(fileName)) {
        run.Tell(fileName + std::string(texts::kFileNotExist));
        return std::nullopt;
    }
    const int32_t row = FindRealMediaFileRow(fileName);
    if (row == 0 || g_RealMediaFiles[static_cast<size_t>(row - 1)].Status == kRmFileStatusRemoved)
        return std::nullopt;
    if (const uint8_t status = g_RealMediaFiles[static_cast<size_t>(row - 1)].Status;
        status == kRmFileStatusBusy) {
        run.Write(std::string(texts::kFileBeingProcessed) + "t_Status = " + std::to_string(status));
        return std::nullopt;
    }
    // Refused because the cut would be written over the file it is being read from.
    if (!s.CutToFileName.empty() && CutTargetIsSource(fileName, s.CutToFileName)) {
        run.Tell(std::string(texts::kCutIsSource));
        return std::nullopt;
    }
    return row;
}

RmAnalysisResult AnalyseRtspRow(int32_t row, const AnalysisRun& run) {
    RmAnalysisResult result =
        AnalyseRealMediaFile(row, RmAnalysisMode::Full, run, run.Settings.CutToFileName);
    // A file that is not RealMedia has had its line from the walk already. EndedEarly is tested as
    // well because a stop at offset 0 also gives the result 0.
    if (!result.NotRealMedia)
        run.Write(result.Result == 0 && !result.EndedEarly
                      ? std::string(texts::kRtspAnalysisOk)
                      : std::string(texts::kRtspAnalysisError) + std::to_string(result.Result));
    return result;
}

// Runs the check and the analysis in one go; an empty return means that the walk never started.
std::optional<RmAnalysisResult> RunRtspAnalysis(const std::string& fileName,
                                                const AnalysisRun& run) {
    const std::optional<int32_t> row = CheckRtspAnalysis(fileName, run);
    if (!row)
        return std::nullopt;
    return AnalyseRtspRow(*row, run);
}

} // namespace kv::tools
