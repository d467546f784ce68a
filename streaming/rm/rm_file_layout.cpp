/*
 * Writes the head of a RealMedia recording before its totals are known, patches it in place when a
 * connection has finished, and reads the index back when a live recording resumes. No chunk
 * position is stored: each step works it out again from the CONT texts and stream records of the
 * task, so these must stay as they were when the head was written. The fix-up puts the index where
 * the packets end and names that offset in PROP; recovery follows the offset and cuts the file
 * there, ready for more packets and another fix-up.
 */
#include "streaming/rm/rm_file_layout.h"

#include <algorithm>
#include <cerrno>

#include "engine/rm_recording_files.h"
#include "engine/vusk_thread.h"
#include "media/rm_format.h"

namespace kv {
namespace {

// Bounds every loop over the streams by both the announced count and the records held: a
// StreamCount of 2 with one record gives 1, so indexing stays inside RtspStreams.
size_t StreamsOf(const DownTaskInfo& task) {
    return std::min<size_t>(task.Stream().StreamCount, task.Stream().RtspStreams.size());
}

void WriteOrThrow(plat::TFileStream& file, int64_t offset, const std::string& bytes) {
    if (!file.WriteAt(offset, bytes.data(), static_cast<int64_t>(bytes.size())))
        throw plat::FileError("cannot write " + file.FileName(), errno);
}

std::string Be32Text(uint32_t value) {
    std::string bytes(4, '\0');
    PutBe32(reinterpret_cast<uint8_t*>(bytes.data()), value);
    return bytes;
}

// Bit rates are added up over the streams, while packet sizes are plain averages: 600 and 1000
// give 800. The size sums are 64-bit so that they cannot wrap before the division.
RmPropValues PropValuesOf(const DownTaskInfo& task, uint32_t indexOffset) {
    const size_t n = StreamsOf(task);
    RmPropValues prop;
    uint64_t maxPacket = 0, avgPacket = 0;
    for (size_t i = 0; i < n; ++i) {
        const RtspStreamInfo& s = task.Stream().RtspStreams[i];
        prop.MaxBitRate += static_cast<uint32_t>(s.MaxBitRate);
        prop.AvgBitRate += static_cast<uint32_t>(s.AvgBitRate);
        maxPacket += static_cast<uint32_t>(s.MaxPacketSize);
        avgPacket += static_cast<uint32_t>(s.AvgPacketSize);
    }
    // Without streams the averages would divide by zero and there is no stream 0 to read, so these
    // fields keep their defaults.
    if (n > 0) {
        prop.MaxPacketSize = static_cast<uint32_t>(maxPacket / n);
        prop.AvgPacketSize = static_cast<uint32_t>(avgPacket / n);
        prop.PacketCount = static_cast<uint32_t>(task.Stream().RtspStreams[0].ReceivePacketCount);
        if (n > 1)
            prop.PacketCount +=
                static_cast<uint32_t>(task.Stream().RtspStreams[1].ReceivePacketCount);
        prop.Preroll = static_cast<uint32_t>(task.Stream().RtspStreams[0].Preroll);
    }
    // A recording of a time range announces what it received, as its MDPR
    // chunks do.
    prop.Duration = task.RecvDuration;
    prop.IndexOffset = indexOffset;
    prop.DataOffset = static_cast<uint32_t>(RmHeaderLength(task));
    prop.StreamCount = static_cast<uint16_t>(n);
    return prop;
}

} // namespace

// The chunk order is fixed: the fix-up looks for PROP right behind CONT, the MDPR chunks behind
// PROP and DATA after the last of them.
std::string BuildRmRecordingHeader(const DownTaskInfo& task) {
    std::string head = BuildRmFileHeader(0);
    head +=
        BuildRmContChunk(task.Stream().RmTitle, task.Stream().RmAuthor, task.Stream().RmCopyright);
    head += BuildRmEmptyPropChunk();
    for (size_t i = 0; i < StreamsOf(task); ++i)
        head += BuildRmMdprChunk(static_cast<uint16_t>(i), task.Stream().RtspStreams[i]);
    head += BuildRmEmptyDataHeader();
    return head;
}

// The file must end with its last packet when this is called. An index already there would be
// counted into DATA's size and a second one appended behind it.
void CompleteRmRecordingFile(const DownTaskInfo& task, plat::TFileStream& file) {
    const int64_t size = file.Size();
    if (size < 0)
        throw plat::FileError("cannot size " + file.FileName(), errno);
    const size_t n = StreamsOf(task);
    const auto fileSize = static_cast<uint32_t>(size);
    const int64_t propAt = kRmFileHeaderSize + RmContSize(task);
    // RmHeaderLength stops short of the DATA header, so this is where that header starts; packets
    // begin kRmDataHeaderSize bytes later.
    const int64_t dataAt = RmHeaderLength(task);

    WriteOrThrow(file, kRmFileHeaderCountOffset, Be32Text(static_cast<uint32_t>(n + 4)));
    WriteOrThrow(file, propAt + kRmPropFieldsOffset,
                 BuildRmPropFields(PropValuesOf(task, fileSize)));
    // MDPR chunks differ in length, so each one is found by adding the size of the one before.
    int64_t mdprAt = propAt + kRmPropChunkSize;
    for (size_t i = 0; i < n; ++i) {
        WriteOrThrow(file, mdprAt + kRmMdprDurationOffset, Be32Text(task.RecvDuration));
        mdprAt += RmMdprSize(task.Stream().RtspStreams[i]);
    }
    // The size counts the DATA header as well as the packets: a file of 10000 bytes with DATA at
    // 400 gets 9600.
    WriteOrThrow(file, dataAt + kRmDataSizeOffset, Be32Text(static_cast<uint32_t>(size - dataAt)));
    WriteOrThrow(file, dataAt + kRmDataPacketCountOffset,
                 Be32Text(static_cast<uint32_t>(task.RecvPackets)));
    if (n == 0)
        return;
    const auto& first = task.Stream().RtspStreams[0].IndexEntries;
    // The first index chunk names the offset of the second, and 0 ends the chain. With 3 entries
    // of 14 bytes the second starts 42 bytes plus one index header after the old end of the file.
    const uint32_t secondAt =
        n > 1 ? fileSize +
                    static_cast<uint32_t>(kRmIndexHeaderSize + kRmIndexRecordSize * first.size())
              : 0;
    std::string index = BuildRmIndexChunk(0, first, secondAt);
    if (n > 1)
        index += BuildRmIndexChunk(1, task.Stream().RtspStreams[1].IndexEntries, 0);
    WriteOrThrow(file, size, index);
}

// The number of lengths comes first, then the lengths, all as big-endian 32-bit values: three
// lengths make 16 bytes.
void WritePacketLengthFile(const DownTaskInfo& task) {
    std::string bytes = Be32Text(static_cast<uint32_t>(task.Stream().PacketLengths.size()));
    for (uint32_t length : task.Stream().PacketLengths)
        bytes += Be32Text(length);
    plat::TFileStream file(PacketLengthFilePath(task), plat::FileMode::Create);
    WriteOrThrow(file, 0, bytes);
}

void FixRmHeader(TVuskThread& thread) {
    DownTaskInfo& task = thread.Task();
    const SaveZibDownLog& conn = thread.Conn();
    const bool live = task.LiveStream == 1;
    std::string path;
    if (live) {
        path = task.LocalFile;
    } else {
        // RangeIndex counts from 1, so it is checked at both ends before block - 1 is used as an
        // index.
        const int32_t block = conn.RangeIndex;
        if (task.Stream().HeadSegmentNo <= 0 || block < 1 ||
            block > static_cast<int32_t>(task.ZibDownRanges.size()))
            return;
        path = task.LocalFile + ".@@@" + std::to_string(task.ZibDownRanges[block - 1].SegmentNo);
    }
    plat::TFileStream file(path, plat::FileMode::OpenReadWrite);
    CompleteRmRecordingFile(task, file);
    if (!live)
        WritePacketLengthFile(task);
}

// WritePosition changes only on success, but the index entries of stream 0 may already be replaced
// when stream 1 turns out unreadable.
bool RecoverLiveRecording(DownTaskInfo& task, plat::TFileStream& file) {
    const int64_t size = file.Size();
    const int64_t propAt = kRmFileHeaderSize + RmContSize(task);
    uint8_t prop[kRmPropChunkSize];
    if (size < RmHeaderLength(task) + kRmDataHeaderSize ||
        file.ReadAt(propAt, prop, kRmPropChunkSize) != kRmPropChunkSize ||
        std::string_view(reinterpret_cast<const char*>(prop), 4) != kRmPropTag)
        return false;
    const int64_t indexAt = GetBe32(prop + kRmPropIndexOffsetOffset);
    // An offset inside the head, such as 0, or beyond the end of the file cannot be an index
    // position.
    if (indexAt < RmHeaderLength(task) + kRmDataHeaderSize || indexAt > size)
        return false;
    int64_t at = indexAt;
    for (size_t s = 0; s < std::min<size_t>(StreamsOf(task), 2); ++s) {
        uint8_t header[kRmIndexHeaderSize];
        if (file.ReadAt(at, header, kRmIndexHeaderSize) != kRmIndexHeaderSize ||
            std::string_view(reinterpret_cast<const char*>(header), 4) != kRmIndexTag)
            return false;
        const int64_t count = GetBe32(header + kRmIndexRecordCountOffset);
        at += kRmIndexHeaderSize;
        // Checked before anything is allocated, since the count comes from the file: with 100
        // bytes left at most 7 records of 14 bytes fit, and a count of 8 is refused.
        if (count > (size - at) / kRmIndexRecordSize)
            return false;
        std::string records(static_cast<size_t>(count * kRmIndexRecordSize), '\0');
        if (file.ReadAt(at, records.data(), static_cast<int64_t>(records.size())) !=
            static_cast<int64_t>(records.size()))
            return false;
        std::vector<RtspIndexEntry> entries(static_cast<size_t>(count));
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto* r = reinterpret_cast<const uint8_t*>(records.data()) + i * 14;
            entries[i].Version = GetBe16(r);
            entries[i].TimeStamp = GetBe32(r + 2);
            entries[i].FileOffset = GetBe32(r + 6);
            entries[i].PacketNumber = GetBe32(r + 10);
        }
        // The second chunk is expected directly behind the first, as the fix-up writes them; the
        // offset in the first chunk's header is not consulted.
        at += static_cast<int64_t>(records.size());
        task.EditStream().RtspStreams[s].IndexEntries = std::move(entries);
        task.EditStream().RtspStreams[s].IndexCount = static_cast<int32_t>(count);
    }
    // The old index goes: new packets take its place.
    if (!file.SetSize(indexAt))
        return false;
    task.EditStream().WritePosition = indexAt;
    return true;
}

} // namespace kv
