/*
 * Supplies the steps shared by closing and merging: ordering the segments by start, naming their
 * files, correcting the head segment's header and renaming the result. The first line of the order
 * list is the head segment, the one whose header WalkRmHeader corrects. Both path functions build
 * on the current LocalFile, and GiveRecordingFinalName may change that name, so a path needed
 * afterwards has to be taken before that call.
 */
#include "engine/rm_recording_files.h"

#include <algorithm>
#include <array>

#include "core/connection_log.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "media/rm_format.h"
#include "i18n/text_table.h"
#include "platform/files.h"

namespace kv {
namespace {

struct HeaderWrite {
    int64_t Position;
    uint32_t Value;
};

bool Fail(std::string* error, const std::string& text) {
    if (error != nullptr)
        *error = text;
    return false;
}

} // namespace

std::vector<SegmentOrderLine> BuildSegmentOrderList(const DownTaskInfo& task) {
    std::vector<SegmentOrderLine> lines;
    for (size_t i = 0; i < task.Stream().RtspLocalFiles.size(); ++i) {
        const RtspLocalFile& entry = task.Stream().RtspLocalFiles[i];
        if (entry.Deleted != 0)
            continue;
        const SegmentOrderLine line{static_cast<int32_t>(i), entry.Start};
        // Inserting before the first line with a greater start keeps equal starts in table order:
        // starts 0, 30000, 12000, 12000 give the indexes 0, 2, 3, 1.
        const auto later = std::find_if(lines.begin(), lines.end(), [&](const SegmentOrderLine& l) {
            return l.Start > line.Start;
        });
        lines.insert(later, line);
    }
    return lines;
}

std::string SegmentFilePath(const DownTaskInfo& task, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= task.Stream().RtspLocalFiles.size())
        return {};
    return task.LocalFile + ".@@@" + std::to_string(task.Stream().RtspLocalFiles[index].FileID);
}

std::string PacketLengthFilePath(const DownTaskInfo& task) {
    return task.LocalFile + ".ffi";
}

int32_t UsableStreamCount(const DownTaskInfo& task) {
    // All or nothing: a StreamCount of 2 with one record gives 0, so a caller may index the
    // records up to the result without a further check.
    return task.Stream().RtspStreams.size() < task.Stream().StreamCount ? 0
                                                                        : task.Stream().StreamCount;
}

bool WalkRmHeader(const DownTaskInfo& task, int32_t headIndex, RmHeaderWalkForm form,
                  uint32_t indexOffset, plat::TFileStream& file, std::string* error) {
    if (headIndex < 0 || static_cast<size_t>(headIndex) >= task.Stream().RtspLocalFiles.size())
        return Fail(error, "no head segment entry");
    const int32_t streams = UsableStreamCount(task);
    // At least one record is needed, since the SingleSegment form reads the preroll of the first.
    if (streams < 1)
        return Fail(error, "the task has no stream records");
    const auto packets = static_cast<uint32_t>(task.Stream().RtspLocalFiles[headIndex].PacketCount);
    const int64_t fileSize = file.Size();

    // The writes are collected first and made only when the walk reached
    // DATA, so that a damaged header is left as it is.
    std::vector<HeaderWrite> writes;
    bool propSeen = false;
    int32_t mdpr = 0;
    int64_t at = 0;
    for (int chunk = 0; chunk < kRmMaxHeaderChunks; ++chunk) {
        std::array<uint8_t, kRmChunkHeaderSize> head{};
        if (at + kRmChunkHeaderSize > fileSize ||
            file.ReadAt(at, head.data(), kRmChunkHeaderSize) != kRmChunkHeaderSize)
            return Fail(error, "the header ends before its DATA chunk");
        const std::string tag(reinterpret_cast<const char*>(head.data()), 4);
        const int64_t size = GetBe32(head.data() + 4);
        int64_t next = at + size;
        if (tag == kRmPropTag) {
            if (at + kRmPropChunkSize > fileSize)
                return Fail(error, "the PROP chunk runs past the file");
            propSeen = true;
            writes.push_back({at + kRmPropPacketCountOffset, packets});
            writes.push_back({at + kRmPropDurationOffset, task.Duration});
            if (form == RmHeaderWalkForm::SingleSegment)
                writes.push_back({at + kRmPropPrerollOffset,
                                  static_cast<uint32_t>(task.Stream().RtspStreams[0].Preroll)});
            else
                writes.push_back({at + kRmPropIndexOffsetOffset, indexOffset});
            next = at + kRmPropChunkSize;
        } else if (tag == kRmMdprTag && mdpr < std::min(streams, 2)) {
            const RtspStreamInfo& stream = task.Stream().RtspStreams[mdpr];
            writes.push_back({at + kRmMdprDurationOffset, static_cast<uint32_t>(stream.Duration)});
            // The length comes from the stream record. If it does not match the file, the next
            // read lands off a chunk border and finds other bytes in place of a tag.
            next = at + RmMdprSize(stream);
            ++mdpr;
        } else if (tag == kRmDataTag) {
            if (!propSeen)
                return Fail(error, "no PROP chunk before DATA");
            if (at + kRmDataHeaderSize > fileSize)
                return Fail(error, "the DATA chunk runs past the file");
            // Everything from the DATA chunk to the end of the file.
            writes.push_back({at + kRmDataSizeOffset, static_cast<uint32_t>(fileSize - at)});
            // With a file of 100000 bytes and DATA at 800, the size noted above is 99200, packets
            // and whatever follows them alike.
            writes.push_back({at + kRmDataPacketCountOffset, packets});
            for (const HeaderWrite& write : writes) {
                uint8_t bytes[4];
                PutBe32(bytes, write.Value);
                if (!file.WriteAt(write.Position, bytes, 4))
                    return Fail(error, "writing the header failed");
            }
            return true;
        }
        // A size of 0 would give next equal to at and read the same chunk again, so a size below
        // the chunk header's is refused. A chunk ending exactly at the end of the file passes here
        // and fails at the next header read.
        if (next < at + kRmChunkHeaderSize || next > fileSize)
            return Fail(error, "a header chunk runs past the file");
        at = next;
    }
    return Fail(error, propSeen ? "no DATA chunk among the first ten chunks"
                                : "no PROP chunk among the first ten chunks");
}

std::string GiveRecordingFinalName(int32_t taskNo, const std::string& from) {
    DownTaskInfo& task = g_DownTaskInfo.At(taskNo);
    if (plat::FileExists(task.LocalFile))
        UniqueTaskFileName(taskNo);
    // LocalFile is read again here, as UniqueTaskFileName may just have changed it.
    if (plat::RenameFile(from, task.LocalFile)) {
        // AddLog counts tasks and connections from 0, hence the minus one and the 0 for the first
        // connection.
        AddLog(taskNo - 1, 0, LOG_LEVEL_SUCCESS, Text(TextId::g_String1_9));
        return task.LocalFile;
    }
    AddLog(taskNo - 1, 0, LOG_LEVEL_ERROR, Text(TextId::g_String1_8));
    // Returning the old path lets a caller tell, by comparing it with LocalFile, that the rename
    // failed.
    return from;
}

} // namespace kv
