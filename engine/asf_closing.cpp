/*
 * Finishes a recorded ASF file once its packets are in: corrects counts, sizes and durations in
 * the stored header and appends index objects. The two Close functions choose the steps from the
 * task's live flag, part and finish rate; one throws on failure, the other returns false. Both
 * Patch functions only build a list of field writes, which WriteHeaderFields checks and carries
 * out. The header positions must already have been recorded for this file, except in the walk,
 * which finds its field by reading the objects.
 */
#include "engine/asf_closing.h"

#include <algorithm>
#include <array>
#include <vector>

#include "media/asf_format.h"

namespace kv {
namespace {

// One pending overwrite: an absolute file position and the exact bytes to put there.
struct FieldWrite {
    int64_t Position;
    std::vector<uint8_t> Bytes;
};

std::vector<uint8_t> Le64Bytes(uint64_t value) {
    std::vector<uint8_t> bytes(8);
    PutLe64(bytes.data(), value);
    return bytes;
}

// Returns false in every case, so a caller can report and leave in one statement; a null `error`
// drops the text.
bool Fail(std::string* error, const std::string& text) {
    if (error != nullptr)
        *error = text;
    return false;
}

// Both factors go through unsigned 32 bits, so the product fits 64 bits. 10 packets of 1,000 bytes
// give 10,000 plus the Data Object's own header.
uint64_t DataObjectSize(const DownTaskInfo& task) {
    return static_cast<uint64_t>(static_cast<uint32_t>(task.RecvPackets)) *
               static_cast<uint64_t>(static_cast<uint32_t>(task.Stream().MmsPacketSize)) +
           static_cast<uint64_t>(kAsfDataObjectHeaderSize);
}

// The writes, each checked to lie inside the header at the file's start
// before any is made.
bool WriteHeaderFields(const DownTaskInfo& task, const AsfHeaderPositions& positions,
                       const std::vector<FieldWrite>& writes, plat::TFileStream& file,
                       std::string* error) {
    const int64_t headerLength = task.Stream().MmsHeaderLength;
    const int64_t fileSize = file.Size();
    // The stored header must have room for its preamble and for the Data Object header at its end,
    // because some fields are addressed backwards from that end.
    if (headerLength < kAsfHeaderObjectPreambleSize + kAsfDataObjectHeaderSize ||
        fileSize < headerLength)
        return Fail(error, "the header length does not fit the file");
    // An unset position of 0 plus a field offset could still land inside the header and pass the
    // loop below, so the base is tested by itself.
    if (positions.AsfFilePropertiesPos < kAsfHeaderObjectPreambleSize)
        return Fail(error, "no File Properties Object position");
    for (const FieldWrite& write : writes) {
        if (write.Position < kAsfHeaderObjectPreambleSize ||
            write.Position + static_cast<int64_t>(write.Bytes.size()) > headerLength)
            return Fail(error, "a header field lies outside the header");
    }
    // There is no rollback: when a write fails, the fields before it stay changed.
    for (const FieldWrite& write : writes) {
        if (!file.WriteAt(write.Position, write.Bytes.data(),
                          static_cast<int64_t>(write.Bytes.size())))
            return Fail(error, "writing the header failed");
    }
    return true;
}

} // namespace

bool PatchAsfHeader(const DownTaskInfo& task, const AsfHeaderPositions& positions,
                    plat::TFileStream& file, std::string* error) {
    const int64_t headerLength = task.Stream().MmsHeaderLength;
    const int64_t f = positions.AsfFilePropertiesPos;
    // The task holds the recording's length; the file's play runs on to the
    // end of the preroll behind it.
    const uint64_t duration =
        AsfPlayDurationTicks(task.Duration, static_cast<uint32_t>(task.Stream().AsfPreroll));
    const auto packets = static_cast<uint32_t>(task.RecvPackets);
    // The flags entry holds a single byte, so only the lowest byte of that little-endian field is
    // replaced. The last two entries lie in the Data Object header that closes the stored header.
    const std::vector<FieldWrite> writes = {
        {f + kAsfPlayDurationOffset, Le64Bytes(duration)},
        {f + kAsfSendDurationOffset, Le64Bytes(duration)},
        {f + kAsfFlagsOffset, {kAsfSeekableFlags}},
        {positions.AsfPacketCountPos, Le64Bytes(packets)},
        {positions.AsfFileSizePos, Le64Bytes(task.Size)},
        {headerLength - kAsfDataObjectSizeFromEnd, Le64Bytes(DataObjectSize(task))},
        {headerLength - kAsfTotalDataPacketsFromEnd, Le64Bytes(packets)},
    };
    return WriteHeaderFields(task, positions, writes, file, error);
}

bool PatchShortAsfStream(const DownTaskInfo& task, const AsfHeaderPositions& positions,
                         plat::TFileStream& file, std::string* error) {
    const int64_t headerLength = task.Stream().MmsHeaderLength;
    const int64_t countAt = positions.AsfPacketCountPos;
    uint8_t announced[8];
    // The field must lie inside the header before it is read, since its old value decides whether
    // anything is written.
    if (countAt < kAsfHeaderObjectPreambleSize || countAt + 8 > headerLength ||
        file.ReadAt(countAt, announced, 8) != 8)
        return Fail(error, "no Data Packets Count field in the header");
    const auto packets = static_cast<uint32_t>(task.RecvPackets);
    // Nothing is written when at least as many packets arrived as the header announces; 100
    // announced and 80 received goes on to the correction.
    if (GetLe64(announced) <= packets)
        return true;
    const uint64_t data = DataObjectSize(task);
    // Both headerLength and `data` include the Data Object header, so one is subtracted from the
    // file size. With 50 bytes for it, a 5,050-byte header and 10 packets of 1,000 bytes give
    // 5,050 + 10,050 - 50 = 15,050.
    const std::vector<FieldWrite> writes = {
        {countAt, Le64Bytes(packets)},
        {positions.AsfFileSizePos,
         Le64Bytes(static_cast<uint64_t>(headerLength) + data - kAsfDataObjectHeaderSize)},
        {headerLength - kAsfDataObjectSizeFromEnd, Le64Bytes(data)},
        {headerLength - kAsfTotalDataPacketsFromEnd, Le64Bytes(packets)},
    };
    return WriteHeaderFields(task, positions, writes, file, error);
}

// Appends the same index object once for each video stream, and succeeds without writing when
// there is none. It does not look for an existing index, so a second call would add another set.
bool AppendAsfSimpleIndex(const DownTaskInfo& task, plat::TFileStream& file, std::string* error) {
    if (task.Stream().AsfVideoStreamCount <= 0)
        return true;
    const auto fileId = AsfFileIdFromText(task.Stream().AsfFileID);
    if (!fileId)
        return Fail(error, "the File ID is not 32 hexadecimal digits");
    const auto object = BuildSimpleIndexObject(*fileId);
    int64_t end = file.Size();
    if (end < 0)
        return Fail(error, "the file size is unknown");
    for (int32_t i = 0; i < task.Stream().AsfVideoStreamCount; ++i) {
        if (!file.WriteAt(end, object.data(), kAsfSimpleIndexObjectSize))
            return Fail(error, "writing the index failed");
        end += kAsfSimpleIndexObjectSize;
    }
    return true;
}

bool WalkAsfHeaderPacketCount(const DownTaskInfo& task, plat::TFileStream& file,
                              std::string* error) {
    const int64_t fileSize = file.Size();
    std::array<uint8_t, kAsfObjectHeaderSize> head{};
    if (fileSize < kAsfHeaderObjectPreambleSize ||
        file.ReadAt(0, head.data(), kAsfObjectHeaderSize) != kAsfObjectHeaderSize)
        return Fail(error, "the file is shorter than a Header Object");
    if (!IsAsfGuid(head.data(), kAsfHeaderObjectGuid))
        return Fail(error, "the file does not start with a Header Object");
    const uint64_t headerSize = GetLe64(head.data() + 16);
    // Limited to the file's real length, so a header size larger than the file cannot lead the
    // walk past its end.
    const int64_t end =
        static_cast<int64_t>(std::min<uint64_t>(headerSize, static_cast<uint64_t>(fileSize)));
    int64_t at = kAsfHeaderObjectPreambleSize;
    // Each object starts with a 16-byte GUID and an 8-byte size that counts this start too. An
    // object at 30 with size 104 puts the next at 134.
    while (at + kAsfObjectHeaderSize <= end) {
        if (file.ReadAt(at, head.data(), kAsfObjectHeaderSize) != kAsfObjectHeaderSize)
            return Fail(error, "reading the header failed");
        const uint64_t size = GetLe64(head.data() + 16);
        if (IsAsfGuid(head.data(), kAsfFilePropertiesObjectGuid)) {
            const int64_t field = at + kAsfDataPacketsCountOffset;
            if (field + 8 > end)
                return Fail(error, "the File Properties Object runs past the header");
            uint8_t count[8];
            PutLe64(count, static_cast<uint32_t>(task.RecvPackets));
            if (!file.WriteAt(field, count, 8))
                return Fail(error, "writing the packet count failed");
            return true;
        }
        // A size of 0 would keep the walk on the same spot for good, and a small one would step
        // into the object's own start.
        if (size < static_cast<uint64_t>(kAsfObjectHeaderSize))
            return Fail(error, "an object size below 24 bytes");
        // Compared unsigned before the cast below, so a huge size is refused rather than turning
        // negative.
        if (size > static_cast<uint64_t>(end - at))
            return Fail(error, "an object runs past the end of the header");
        at += static_cast<int64_t>(size);
    }
    return Fail(error, "no File Properties Object in the header");
}

void CloseMmsAsfRecording(const DownTaskInfo& task, const AsfHeaderPositions& positions,
                          plat::TFileStream* file) {
    if (file == nullptr)
        return;
    std::string error;
    if (task.LiveStream == 1 && !PatchAsfHeader(task, positions, *file, &error))
        throw AsfClosingError(error);
    // A stream that is not live is corrected only when it was fetched whole, as part 0 and at 100
    // percent.
    if (task.LiveStream != 1 && task.DownloadPart == 0 && task.FinishRate == 100 &&
        !PatchShortAsfStream(task, positions, *file, &error))
        throw AsfClosingError(error);
    // Comes after the header step, so a header failure throws before any index is appended. A live
    // recording below 100 percent gets its header patched but no index.
    if (task.FinishRate == 100 && !AppendAsfSimpleIndex(task, *file, &error))
        throw AsfClosingError(error);
}

// False does not always mean a failed write: it is also the result for no file and for a stream
// that does not qualify. The steps pass no error text on.
bool CloseMmshAsfRecording(const DownTaskInfo& task, const AsfHeaderPositions& positions,
                           plat::TFileStream* file) {
    if (file == nullptr)
        return false;
    // The end chunk of a whole stream sets its packet count to the packets
    // received.
    if (task.LiveStream != 1)
        return task.DownloadPart == 0 && task.RecvPackets >= 1 &&
               task.Stream().MmsPacketCount == task.RecvPackets &&
               PatchShortAsfStream(task, positions, *file);
    // Stops at the first step that fails, leaving the earlier changes in the file.
    return PatchAsfHeader(task, positions, *file) && AppendAsfSimpleIndex(task, *file) &&
           WalkAsfHeaderPacketCount(task, *file);
}

} // namespace kv
