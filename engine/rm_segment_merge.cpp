/*
 * Appends what later segments add to the head segment, so that one RealMedia file results.
 * MergeRealSegments checks the head segment, loads its packet lengths and index, and hands each
 * further segment to MergeSegmentFile; there SearchHeadSegment finds for a stream the frame from
 * which the segment holds something new, and AppendFrame writes from that frame on. At the end the
 * header is corrected and the index chunks are written behind the packets. The steps share a
 * Merge, whose write offset must match the packet lengths in the task record, because the search
 * walks back by them.
 */
#include "engine/rm_segment_merge.h"

#include <algorithm>
#include <array>
#include <memory>

#include "core/connection_log.h"
#include "core/run_error_count.h"
#include "core/task_table.h"
#include "media/rm_format.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kv {
namespace {

// First, second and third stream (stream bytes 0x40, 0x42, 0x45).
constexpr size_t kStreamSlots = 3;
// Payload bytes compared to find a duplicate, by frame layout.
constexpr int64_t kCompareDirect = 10;
constexpr int64_t kCompareBehindShortPacket = 7;

bool Fail(std::string* error, const std::string& text) {
    if (error != nullptr)
        *error = text;
    return false;
}

// write is the end of the last packet and PacketLengths holds the lengths up to it; AppendFrame
// moves both together. joined is kept by stream slot and holds for one segment only.
struct Merge {
    DownTaskInfo& task;
    int32_t head;    // order-list index of the head segment entry
    int32_t streams; // usable stream records
    plat::TFileStream& file;
    int64_t dataStart = 0; // first packet byte of the head segment
    int64_t write = 0;     // W: where the next packet goes
    std::array<bool, kStreamSlots> joined{};
};

// Only Join changes anything in MergeSegmentFile. After Duplicate or Drop the frame is left out
// and the stream's next frame is searched for afresh.
enum class SearchOutcome { Duplicate, Join, Drop };

int32_t StreamSlotOf(uint8_t streamByte) {
    switch (streamByte) {
    case kRdtFirstStreamByte:
        return 0;
    case kRdtSecondStreamByte:
        return 1;
    default:
        return 2;
    }
}

// The stream number the recorder gives packets of a slot in the head
// segment: a third-stream packet behind a short packet carries 1.
uint16_t StreamNumberOf(int32_t slot, int64_t dataOffset) {
    if (slot == 2 && dataOffset != kInterleavedFrameHeaderSize)
        return 1;
    return static_cast<uint16_t>(slot);
}

// Reads up to `count` bytes at `offset`, fewer at the end of the file.
int64_t ReadUpTo(plat::TFileStream& file, int64_t offset, uint8_t* buffer, int64_t count) {
    const int64_t size = file.Size();
    if (offset < 0 || offset >= size)
        return 0;
    const int64_t n = file.ReadAt(offset, buffer, std::min(count, size - offset));
    return std::max<int64_t>(n, 0);
}

// The index offset of the head segment's PROP chunk among its first ten
// chunks.
bool FindPropIndexOffset(plat::TFileStream& file, int64_t& indexOffset) {
    const int64_t size = file.Size();
    int64_t at = 0;
    for (int chunk = 0; chunk < kRmMaxHeaderChunks; ++chunk) {
        std::array<uint8_t, kRmPropChunkSize> bytes{};
        if (ReadUpTo(file, at, bytes.data(), kRmChunkHeaderSize) != kRmChunkHeaderSize)
            return false;
        if (std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) == kRmPropTag) {
            if (ReadUpTo(file, at, bytes.data(), kRmPropChunkSize) != kRmPropChunkSize)
                return false;
            indexOffset = GetBe32(bytes.data() + kRmPropIndexOffsetOffset);
            return true;
        }
        const int64_t next = at + GetBe32(bytes.data() + 4);
        if (next < at + kRmChunkHeaderSize || next > size)
            return false;
        at = next;
    }
    return false;
}

// Reads the index chunk at `at` into a stream record; the offset after it,
// or -1 when no whole index chunk is there (the record keeps its entries).
int64_t ReadIndexChunk(plat::TFileStream& file, int64_t at, RtspStreamInfo& stream) {
    std::array<uint8_t, kRmIndexHeaderSize> head{};
    if (ReadUpTo(file, at, head.data(), kRmIndexHeaderSize) != kRmIndexHeaderSize ||
        std::string_view(reinterpret_cast<const char*>(head.data()), 4) != kRmIndexTag)
        return -1;
    const int64_t count = GetBe32(head.data() + kRmIndexRecordCountOffset);
    const int64_t end = at + kRmIndexHeaderSize + count * kRmIndexRecordSize;
    // The count comes from the file and can be anything up to 0xFFFFFFFF. It is measured against
    // the file size in 64 bits before a buffer for that many records is allocated.
    if (end > file.Size())
        return -1;
    std::string records(static_cast<size_t>(count * kRmIndexRecordSize), '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(records.data());
    if (ReadUpTo(file, at + kRmIndexHeaderSize, bytes, count * kRmIndexRecordSize) !=
        count * kRmIndexRecordSize)
        return -1;
    // The old entries go only once all records are read, so a return of -1 leaves them whole.
    stream.IndexEntries.clear();
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* record = bytes + i * kRmIndexRecordSize;
        RtspIndexEntry entry;
        entry.TimeStamp = GetBe32(record + 2);
        entry.FileOffset = GetBe32(record + 6);
        entry.PacketNumber = GetBe32(record + 10);
        stream.IndexEntries.push_back(entry);
    }
    stream.IndexCount = static_cast<int32_t>(count);
    return end;
}

// DownTaskInfo.Stream().PacketLengths from the ".ffi" file when it exists (as many
// lengths as its count names and it holds), else as the record has them.
bool LoadPacketLengths(DownTaskInfo& task) {
    std::string bytes;
    if (plat::FileExists(PacketLengthFilePath(task))) {
        if (!plat::ReadFileBytes(PacketLengthFilePath(task), bytes) || bytes.size() < 4)
            return false;
        const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
        // The file is a four-byte count followed by four-byte lengths. With a count of 5 in an
        // 18-byte file, (18 - 4) / 4 leaves 3 lengths to read.
        const size_t count = std::min<size_t>(GetBe32(at), (bytes.size() - 4) / 4);
        task.EditStream().PacketLengths.clear();
        for (size_t i = 0; i < count; ++i)
            task.EditStream().PacketLengths.push_back(GetBe32(at + 4 + 4 * i));
    } else if (task.Stream().PacketLengths.empty() ||
               task.Stream().PacketLengths.size() !=
                   static_cast<size_t>(task.Stream().PacketLengthCount)) {
        return false;
    }
    task.EditStream().PacketLengthCount = static_cast<int32_t>(task.Stream().PacketLengths.size());
    return true;
}

// Searches the head segment backwards from W for the frame's stream.
SearchOutcome SearchHeadSegment(Merge& m, uint16_t streamNumber, const InterleavedFrameProbe& probe,
                                const uint8_t* frame, int64_t frameLook) {
    const int64_t framePayload = probe.DataOffset + kRdtPayloadOffset;
    const int64_t limit = probe.DataOffset == kInterleavedFrameHeaderSize
                              ? kCompareDirect
                              : kCompareBehindShortPacket;
    bool streamSeen = false;
    // Lengths are taken from the last one back, each giving the start of its packet: with write at
    // 10000 and lengths ending in 500, 300 the packets start at 9700 and 9200.
    int64_t at = m.write;
    for (size_t i = m.task.Stream().PacketLengths.size(); i > 0; --i) {
        const int64_t length = m.task.Stream().PacketLengths[i - 1];
        if (length < kRmPacketHeaderSize || at - length < m.dataStart)
            break; // the lengths do not fit the file: no further packets
        at -= length;
        // The buffer has to hold 30 bytes, the most that the read below asks for. For a short
        // packet some of them lie past its end, and the length term in compare keeps those out.
        std::array<uint8_t, kFrameLookAheadSize> packet{};
        const int64_t packetLook =
            ReadUpTo(m.file, at, packet.data(), std::min<int64_t>(length, 26) + 4);
        if (packetLook < kRmPacketHeaderSize)
            break;
        // Low byte of the packet's stream number. The offset has already moved, so a packet of
        // another stream is simply stepped over.
        if (packet[5] != static_cast<uint8_t>(streamNumber))
            continue;
        streamSeen = true;
        // The smallest of the five decides: with a limit of 10 and only 6 payload bytes in the
        // packet, at most 6 are compared. At 0 or below there is nothing to compare and the times
        // alone decide.
        const int64_t compare =
            std::min({limit, length - kRmPacketHeaderSize, packetLook - kRmPacketHeaderSize,
                      frameLook - framePayload, probe.FrameLength - framePayload});
        if (compare > 0 &&
            std::equal(packet.begin() + kRmPacketHeaderSize,
                       packet.begin() + kRmPacketHeaderSize + compare, frame + framePayload))
            return SearchOutcome::Duplicate;
        // The walk goes from the last packet back. With head packets at 980 and 1000, a frame at
        // 1020 joins at once; a frame at 1000 with another payload is not newer than the packet at
        // 1000, but joins at 980.
        if (static_cast<int32_t>(probe.TimeStamp) >
            static_cast<int32_t>(GetBe32(packet.data() + 6)))
            return SearchOutcome::Join;
    }
    // A stream the head segment holds no packet of has nothing to repeat.
    return streamSeen ? SearchOutcome::Drop : SearchOutcome::Join;
}

// Reads the whole frame and appends it at W as a RealMedia packet.
bool AppendFrame(Merge& m, int32_t slot, uint16_t streamNumber, const InterleavedFrameProbe& probe,
                 plat::TFileStream& segment, int64_t frameAt) {
    std::string frame(static_cast<size_t>(probe.FrameLength), '\0');
    if (segment.ReadAt(frameAt, frame.data(), probe.FrameLength) != probe.FrameLength)
        return false;
    const int64_t payloadAt = probe.DataOffset + kRdtPayloadOffset;
    const auto length = static_cast<uint16_t>(kRmPacketHeaderSize + probe.FrameLength - payloadAt);

    RtspStreamInfo& stream = m.task.EditStream().RtspStreams[static_cast<size_t>(slot)];
    // Raised before the interval rule and the packet number below, which rely on this packet being
    // counted.
    stream.ReceivePacketCount += 1;
    stream.Duration = static_cast<int32_t>(probe.TimeStamp);
    // With FirstStreamKeyFrames 1 the first stream follows the frame's own bits and the others the
    // interval; with another value it is the other way round.
    const bool keyFrameRule = (slot == 0) == (m.task.Stream().FirstStreamKeyFrames == 1);
    bool indexed = false;
    uint8_t flags = 0;
    if (keyFrameRule) {
        flags = (probe.Flags & 1) != 0 ? kRmKeyFrameFlags : 0;
        indexed = (probe.Flags & 1) == 0 && (probe.SecondPayloadByte & 1) != 0;
    } else if (stream.IndexInterval > 0 &&
               (stream.ReceivePacketCount - 1) % stream.IndexInterval == 0) {
        // An IndexInterval of 10 marks packets 1, 11, 21 and so on; the test for above 0 also
        // keeps the remainder from dividing by zero.
        flags = kRmKeyFrameFlags;
        indexed = true;
    }
    if (indexed) {
        RtspIndexEntry entry;
        entry.TimeStamp = probe.TimeStamp;
        // The packet is not written yet, so write is still the offset of its first byte.
        entry.FileOffset = m.write;
        const int64_t number = m.streams == 1
                                   ? stream.ReceivePacketCount
                                   : m.task.Stream().RtspStreams[0].ReceivePacketCount +
                                         m.task.Stream().RtspStreams[1].ReceivePacketCount;
        entry.PacketNumber = static_cast<uint32_t>(number);
        stream.IndexEntries.push_back(entry);
        stream.IndexCount = static_cast<int32_t>(stream.IndexEntries.size());
    }

    const auto header = BuildRmPacketHeader(length, streamNumber, probe.TimeStamp, flags);
    std::string packet(header.begin(), header.end());
    packet.append(frame, static_cast<size_t>(payloadAt), std::string::npos);
    if (!m.file.WriteAt(m.write, packet.data(), static_cast<int64_t>(packet.size())))
        return false;
    // These follow the file write: should it fail, packet count, lengths and write offset still
    // describe the packets before this one.
    m.task.EditStream().RtspLocalFiles[static_cast<size_t>(m.head)].PacketCount += 1;
    m.task.EditStream().PacketLengths.push_back(length);
    m.task.EditStream().PacketLengthCount =
        static_cast<int32_t>(m.task.Stream().PacketLengths.size());
    m.write += length;
    return true;
}

// Handles the frames of one further segment file.
bool MergeSegmentFile(Merge& m, plat::TFileStream& segment, int32_t frames) {
    // Each segment may overlap the head segment at a place of its own, so a stream has to find its
    // joint again.
    m.joined = {};
    const int64_t size = segment.Size();
    int64_t at = 0;
    for (int32_t v = 0; v < frames && at < size; ++v) {
        // Progress over this segment: 5 frames give 0, 25, 50, 75 and 100. A single frame is
        // treated apart to avoid dividing by 0.
        m.task.MergeRate = frames > 1 ? static_cast<int32_t>(int64_t{v} * 100 / (frames - 1)) : 100;
        std::array<uint8_t, kFrameLookAheadSize> look{};
        const int64_t read = ReadUpTo(segment, at, look.data(), kFrameLookAheadSize);
        const auto probe = ProbeInterleavedFrame(look.data(), static_cast<size_t>(read));
        if (!probe || at + probe->FrameLength > size)
            break; // the file ends inside a frame
        // Comes to at most 30 bytes and does not pass the frame's end: a frame of 20 gives 20, so
        // bytes of the next frame are not compared.
        const int64_t frameLook =
            std::min<int64_t>(read, std::min<int64_t>(probe->FrameLength - 4, 26) + 4);
        const int32_t slot = probe->IsData ? StreamSlotOf(probe->StreamByte) : -1;
        // The packet's 16-bit length field must hold header and payload.
        const int64_t packetLength =
            kRmPacketHeaderSize + probe->FrameLength - (probe->DataOffset + kRdtPayloadOffset);
        // Frames of a stream without a usable record are passed over, which also keeps slot a
        // valid index for AppendFrame.
        if (slot >= 0 && slot < m.streams && packetLength <= 0xFFFF) {
            const uint16_t number = StreamNumberOf(slot, probe->DataOffset);
            auto& joined = m.joined[static_cast<size_t>(slot)];
            if (!joined) {
                const SearchOutcome outcome =
                    SearchHeadSegment(m, number, *probe, look.data(), frameLook);
                joined = outcome == SearchOutcome::Join;
            }
            if (joined && !AppendFrame(m, slot, number, *probe, segment, at))
                return false;
        }
        at += probe->FrameLength;
    }
    return true;
}

bool WriteIndexChunks(Merge& m, int64_t at) {
    const int32_t chunks = std::min<int32_t>(m.streams, static_cast<int32_t>(kStreamSlots));
    for (int32_t s = 0; s < chunks; ++s) {
        const RtspStreamInfo& stream = m.task.Stream().RtspStreams[static_cast<size_t>(s)];
        // Worked out from the entry count, so a chunk can name its successor's offset before that
        // one is written; the last chunk names 0.
        const int64_t next = at + kRmIndexHeaderSize +
                             kRmIndexRecordSize * static_cast<int64_t>(stream.IndexEntries.size());
        const std::string chunk =
            BuildRmIndexChunk(static_cast<uint16_t>(s), stream.IndexEntries,
                              s + 1 < chunks ? static_cast<uint32_t>(next) : 0);
        if (!m.file.WriteAt(at, chunk.data(), static_cast<int64_t>(chunk.size())))
            return false;
        at = next;
    }
    return true;
}

} // namespace

bool MergeRealSegments(int32_t taskNo, const std::vector<SegmentOrderLine>& order,
                       std::string* error, RmMergeForm form) {
    const bool inPlace = form == RmMergeForm::InPlace;
    DownTaskInfo* found = g_DownTaskInfo.Find(taskNo);
    if (found == nullptr)
        return Fail(error, "no such task");
    DownTaskInfo& task = *found;
    // In place a lone segment is allowed: the loop over further segments then does nothing, and
    // header and index are written anew.
    if (order.size() < (inPlace ? 1u : 2u))
        return Fail(error, "too few segments to merge");
    const int32_t head = order.front().Index;
    const std::string headPath = SegmentFilePath(task, head);
    const int32_t streams = UsableStreamCount(task);
    if (streams < 1)
        return Fail(error, "the task has no stream records");
    auto file = plat::TFileStream::TryOpen(headPath, plat::FileMode::OpenReadWrite);
    if (headPath.empty() || !file)
        return Fail(error, "the head segment is missing");
    int64_t indexOffset = 0;
    if (!FindPropIndexOffset(*file, indexOffset))
        return Fail(error, "the head segment has no PROP chunk");
    Merge m{task, head, streams, *file};
    // Header length by the stream records, against which the index offset is checked; an offset of
    // 0, for example, ends the merge here.
    m.dataStart = RmHeaderLength(task) + kRmDataHeaderSize;
    if (indexOffset < m.dataStart || indexOffset > file->Size())
        return Fail(error, "the head segment's index offset lies outside its packets");
    if (!LoadPacketLengths(task))
        return Fail(error, "the packet lengths of the head segment are missing");
    // The header must walk to its DATA chunk by the stream records before any
    // segment is taken up; the walk writes nothing when it does not, and a
    // header it passes is walked again with the merged counts at the end.
    if (!WalkRmHeader(task, head, RmHeaderWalkForm::Merge, static_cast<uint32_t>(indexOffset),
                      *file, error))
        return false;
    m.write = indexOffset;
    // The old index chunks start where the first new packet goes, so they must be in memory before
    // anything is appended. The second is looked for right behind the first.
    const int64_t afterFirst = ReadIndexChunk(*file, m.write, task.EditStream().RtspStreams[0]);
    if (afterFirst > 0 && streams > 1)
        ReadIndexChunk(*file, afterFirst, task.EditStream().RtspStreams[1]);

    task.EditStream().MergedSegmentCount = 0;
    const auto further = static_cast<int64_t>(order.size()) - 1;
    for (int64_t k = 1; k <= further; ++k) {
        task.EditStream().MergedSegmentCount += 1;
        const int32_t index = order[static_cast<size_t>(k)].Index;
        const std::string path = SegmentFilePath(task, index);
        if (!path.empty()) {
            if (auto segment = plat::TFileStream::TryOpen(path, plat::FileMode::OpenRead)) {
                const int32_t frames =
                    task.Stream().RtspLocalFiles[static_cast<size_t>(index)].PacketCount;
                if (!MergeSegmentFile(m, *segment, frames))
                    return Fail(error, "a file error while merging " + path);
                segment.reset();
                if (!inPlace)
                    plat::DeleteFile(path);
            } else if (inPlace) {
                AddConnectionLog(taskNo, 1, LOG_LEVEL_WARNING, "segment file missing: " + path);
            }
        }
        // Share of segments done: with 3 further ones 33, 66, 100. A segment counts as done even
        // when its file could not be opened.
        task.MergeRate = static_cast<int32_t>(k * 100 / further);
    }

    // This size becomes PROP's index offset, as the index chunks go right there. The walk runs
    // before they are written, so DATA's size leaves the new chunks out.
    const int64_t length = file->Size();
    if (!WalkRmHeader(task, head, RmHeaderWalkForm::Merge, static_cast<uint32_t>(length), *file,
                      error))
        return false;
    if (!WriteIndexChunks(m, length))
        return Fail(error, "writing the index failed");
    task.Size = static_cast<uint32_t>(file->Size());
    file.reset();
    // In place ends here: the head segment keeps its name and the packet-length file stays.
    if (inPlace)
        return true;
    // Goes before GiveRecordingFinalName, which may change LocalFile, the base of this path.
    plat::DeleteFile(PacketLengthFilePath(task));
    GiveRecordingFinalName(taskNo, headPath);
    return true;
}

void MergeRealSegments(int32_t taskNo, const std::vector<std::string>& lines) {
    DownTaskInfo* task = g_DownTaskInfo.Find(taskNo);
    // Without an order there is nothing to merge: the task keeps its status
    // rather than staying "merging".
    if (task == nullptr || lines.empty())
        return;
    {
        CoreLockGuard guard(g_TaskLock);
        NoteRunErrorCount(*task);
    }
    const int32_t earlier = task->TaskStatus;
    task->TaskStatus = TASK_STATUS_MERGING;
    std::vector<SegmentOrderLine> order;
    for (const std::string& line : lines) {
        int32_t index = 0;
        // The index is the text before the first bar, or the whole line without one: 3|12000 gives
        // 3. Lines that give no valid index are skipped; should none remain, the merge fails for
        // too few segments.
        if (!plat::TryStrToInt(plat::Trim(line.substr(0, line.find('|'))), index) || index < 0 ||
            static_cast<size_t>(index) >= task->Stream().RtspLocalFiles.size())
            continue;
        // Start comes from the table, not from the line. The lines keep their given order, so the
        // first valid one becomes the head segment.
        order.push_back({index, task->Stream().RtspLocalFiles[static_cast<size_t>(index)].Start});
    }
    std::string error;
    const bool merged = MergeRealSegments(taskNo, order, &error, RmMergeForm::InPlace);
    task->TaskStatus = merged ? earlier : TASK_STATUS_ERROR;
    if (!merged)
        AddConnectionLog(taskNo, 1, LOG_LEVEL_ERROR, "merge failed: " + error);
    SettleAndShowRunErrorCount(*task);
}

} // namespace kv
