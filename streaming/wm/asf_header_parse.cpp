/*
 * Reads the objects of an ASF header into the task's stream record and the thread's saved
 * positions, by two routes. ParseAsfHeaderObjects walks a complete header, while ParseAsfObject
 * handles one object per call and returns where the next one starts, leaving the loop to its
 * caller. Both clip an object to the bytes at hand through ObjectView, share the helpers that
 * count streams and copy bitrates, and hold the task's lock while they change the stream record.
 * The one-object route adds no MultiStreams entry of its own; it updates the last one if there is
 * one.
 */
#include "streaming/wm/asf_header_parse.h"

#include <cstdio>
#include <mutex>

#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "i18n/text_table.h"
#include "media/asf_format.h"
#include "media/asf_objects.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kv {
namespace {

using K = AsfObjectKind;

bool Stopped(TVuskThread& thread) {
    return GetConnState(thread.Conn()) == CONN_STATE_STOPPED;
}

// The object's bytes within the walked range.
struct ObjectView {
    const uint8_t* Bytes;
    size_t Size; // what is there of it
    // The readers below do no bounds check, so a caller asks Has for the whole span first.
    bool Has(size_t offset, size_t width) const { return offset + width <= Size; }
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(Bytes[at] | Bytes[at + 1] << 8); }
    uint32_t U32(size_t at) const { return GetLe32(Bytes + at); }
    uint64_t U64(size_t at) const { return GetLe64(Bytes + at); }
};

// Clips the object's claimed size to the walked range: with `end` 100, an object at 60 that claims
// 80 bytes gets a view of 40. The offset must not lie beyond `end`, or the subtraction wraps to a
// huge size.
ObjectView ViewOf(const uint8_t* data, size_t end, const AsfObjectAt& object) {
    const size_t room = end - object.Offset;
    return {data + object.Offset, object.Size < room ? object.Size : room};
}

// Uppercase hex in stored byte order, without swapping the little-endian GUID fields: the bytes 3F
// 0A give "3F0A".
std::string FileIdText(const uint8_t* bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(32, '0');
    for (size_t i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// The stream type GUID follows the 24-byte object header (GUID and 64-bit size). Types other than
// audio and video are not counted. `perHeader` also counts the stream in the newest MultiStreams
// entry, if one exists.
void CountStream(TVuskThread& thread, const ObjectView& object, bool perHeader) {
    if (!object.Has(24, 16))
        return;
    DownTaskInfo& task = thread.Task();
    const std::optional<K> type = FindAsfGuid(object.Bytes + 24);
    MultiStreamInfo* last = perHeader && !task.Stream().MultiStreams.empty()
                                ? &task.EditStream().MultiStreams.back()
                                : nullptr;
    if (type == K::AudioMedia) {
        ++task.EditStream().AsfAudioStreamCount;
        if (last != nullptr)
            ++last->AudioStreams;
    } else if (type == K::VideoMedia) {
        ++task.EditStream().AsfVideoStreamCount;
        if (last != nullptr)
            ++last->VideoStreams;
    }
}

void TakeBitrates(TVuskThread& thread, const ObjectView& object) {
    if (!object.Has(24, 2))
        return;
    DownTaskInfo& task = thread.Task();
    const uint16_t count = object.U16(24);
    task.EditStream().StreamBitrateCount = count;
    // The list gets the announced length even when the object is cut short; entries without bytes
    // keep their defaults. With a count of 3 and 38 bytes present, the records at 26 and 32 are
    // read and the third stays as assigned here.
    task.EditStream().StreamBitrates.assign(count, StreamBitrateInfo{});
    for (size_t k = 0; k < count && object.Has(26 + 6 * k, 6); ++k) {
        task.EditStream().StreamBitrates[k].StreamNo = object.U16(26 + 6 * k);
        task.EditStream().StreamBitrates[k].Bitrate = static_cast<int32_t>(object.U32(28 + 6 * k));
    }
}

bool IsStreamProperties(AsfObjectKind kind) {
    return kind == K::StreamProperties;
}

// Stream Properties objects embedded in an Extended Stream Properties
// object, from its offset 88.  False when a stop ended the search.
bool CountEmbeddedStreams(TVuskThread& thread, const ObjectView& object, bool perHeader) {
    // An object too short to embed anything counts as searched to the end, not as stopped.
    if (object.Size <= 88)
        return true;
    AsfObjectWalker walk(object.Bytes, 88, object.Size, IsStreamProperties);
    for (;;) {
        // Asked before each step, so that a stopped connection leaves without finishing the
        // search.
        if (Stopped(thread))
            return false;
        const std::optional<AsfObjectAt> inner = walk.Next();
        if (!inner)
            return true;
        CountStream(thread, ViewOf(object.Bytes, object.Size, *inner), perHeader);
    }
}

// The sub-objects ParseAsfObject steps over by their size.
bool IsSteppedSubObject(AsfObjectKind kind) {
    switch (kind) {
    case K::AdvancedMutualExclusion:
    case K::GroupMutualExclusion:
    case K::StreamPrioritization:
    case K::BandwidthSharing:
    case K::LanguageList:
    case K::Metadata:
    case K::MetadataLibrary:
    case K::IndexParameters:
    case K::MediaObjectIndexParameters:
    case K::TimecodeIndexParameters:
    case K::Compatibility:
    case K::Padding:
    case K::ExtendedStreamProperties:
    case K::StreamProperties:
        return true;
    default:
        return false;
    }
}

// The Header Extension's sub-objects from offset 46; false when a stop
// ended the walk.  `bySizeOnlyListed` is ParseAsfObject's rule (only the
// listed sub-objects are stepped over by their size, top-level Stream
// Properties counted too).
bool WalkHeaderExtension(TVuskThread& thread, const ObjectView& object, bool perHeader,
                         bool bySizeOnlyListed) {
    if (object.Size <= 46)
        return true;
    AsfObjectWalker walk(object.Bytes, 46, object.Size,
                         bySizeOnlyListed ? IsSteppedSubObject : nullptr);
    for (;;) {
        if (Stopped(thread))
            return false;
        const std::optional<AsfObjectAt> sub = walk.Next();
        if (!sub)
            return true;
        const ObjectView view = ViewOf(object.Bytes, object.Size, *sub);
        if (sub->Kind == K::ExtendedStreamProperties) {
            // A stop met in the inner search has to end this walk as well.
            if (!CountEmbeddedStreams(thread, view, perHeader))
                return false;
        } else if (sub->Kind == K::StreamProperties && bySizeOnlyListed) {
            CountStream(thread, view, perHeader);
        }
    }
}

// Positions count from the start of the ASF header, not of the receive buffer; ParseAsfObject
// subtracts `headerStart` before it calls this.
void NotePositions(TVuskThread& thread, AsfParseNotes& notes, int32_t offset) {
    thread.AsfPositions.AsfFilePropertiesPos = offset;
    thread.AsfPositions.AsfFileSizePos = offset + static_cast<int32_t>(kAsfFileSizeOffset);
    thread.AsfPositions.AsfPacketCountPos =
        offset + static_cast<int32_t>(kAsfDataPacketsCountOffset);
    notes.FilePropertiesSeen = 1;
}

// Judges the size already stored in the task, so a new one must be stored before the call. 40960
// passes and 40961 is refused. On a resumed connection ParseAsfObject stores none, so there the
// size the task already holds is judged.
bool RefusePacketSize(TVuskThread& thread) {
    if (thread.Task().Stream().MmsPacketSize <= kAsfMaxPacketSize)
        return false;
    thread.AddLog(LOG_LEVEL_ERROR, Text(TextId::g_String1_64) + "," + Text(TextId::g_String1_78));
    SetConnState(thread.Conn(), CONN_STATE_NET_ERROR);
    return true;
}

// File Properties of a whole header; false when the packet size ends the
// walk.
bool TakeFileProperties(TVuskThread& thread, AsfParseNotes& notes, const ObjectView& object,
                        size_t offset) {
    NotePositions(thread, notes, static_cast<int32_t>(offset));
    // The positions are noted even for block connections and cut objects. The details need all 104
    // bytes, since the last field read, the maximum bitrate, starts at 100.
    if (!TakesStreamInfo(thread) || !object.Has(0, 104))
        return true;
    DownTaskInfo& task = thread.Task();
    const uint64_t count = object.U64(56);
    // A packet count with all bits set marks a live stream, for which the task keeps 0.
    if (count == UINT64_MAX) {
        task.EditStream().MmsPacketCount = 0;
        task.LiveStream = 1;
    } else {
        task.EditStream().MmsPacketCount = static_cast<int32_t>(static_cast<uint32_t>(count));
    }
    task.EditStream().MmsPacketSize = static_cast<int32_t>(object.U32(92));
    ++task.EditStream().MultiStreamCount;
    // Each complete File Properties object opens a new entry. Its packet size is copied from the
    // stream record, so MmsPacketSize has to be written first.
    task.EditStream().MultiStreams.emplace_back();
    task.EditStream().MultiStreams.back().PacketSize = task.Stream().MmsPacketSize;
    task.EditStream().AsfFileID = FileIdText(object.Bytes + 24);
    task.EditStream().AsfPreroll = static_cast<int32_t>(object.U32(80));
    task.EditStream().AsfMaxBitrate = static_cast<int32_t>(object.U32(100));
    return !RefusePacketSize(thread);
}

} // namespace

bool TakesStreamInfo(const TVuskThread& thread) {
    return thread.StartMode == START_MODE_FRESH || thread.StartMode == START_MODE_RESUME;
}

void ParseAsfHeaderObjects(TVuskThread& thread, AsfParseNotes& notes, const uint8_t* header,
                           size_t length) {
    if (length < 30 || FindAsfGuid(header) != K::Header)
        return;
    // Only the low 32 bits of the Header Object's size are used, capped by the buffer: a claimed
    // 5000 with 3000 bytes held ends the walk at 3000.
    const size_t end = std::min<size_t>(GetLe32(header + 16), length);
    const bool streams = TakesStreamInfo(thread);
    // The data file's saves read these fields under the task's lock.
    CoreLockGuard guard(*thread.TaskLock);
    // The first object lies behind the Header Object's own 30 bytes: GUID, size, object count and
    // two reserved bytes.
    AsfObjectWalker walk(header, 30, end);
    while (const std::optional<AsfObjectAt> object = walk.Next()) {
        const ObjectView view = ViewOf(header, end, *object);
        switch (object->Kind) {
        case K::FileProperties:
            if (!TakeFileProperties(thread, notes, view, object->Offset))
                return;
            break;
        case K::StreamProperties:
            if (streams)
                CountStream(thread, view, false);
            break;
        case K::HeaderExtension:
            if (streams && !WalkHeaderExtension(thread, view, false, false))
                return;
            break;
        case K::StreamBitrateProperties:
            if (streams)
                TakeBitrates(thread, view);
            break;
        default:
            break;
        }
    }
}

namespace {

// The local file of a task's own connection when the header-only response
// names the stream: a fresh one gets a clean, unused name, a resumed one
// its partial file back.  False when the partial file is gone.
bool PrepareLocalFile(TVuskThread& thread) {
    DownTaskInfo& task = thread.Task();
    if (thread.StartMode == START_MODE_FRESH) {
        {
            CoreLockGuard guard(g_TaskLock);
            // The folder is split off first, so that only the file name goes through the cleaning.
            const std::string folder = plat::ExtractFilePath(task.LocalFile);
            g_DownTaskInfo.SetLocalFile(
                thread.TaskIndex,
                folder + StripInvalidFileNameChars(plat::ExtractFileName(task.LocalFile)));
        }
        // Repeats because a newly made name may itself clash with another task's file. It runs
        // after g_TaskLock has been let go.
        while (FindTaskWithSameLocalFile(thread.TaskIndex) != 0)
            UniqueTaskFileName(thread.TaskIndex);
        return true;
    }
    if (thread.StartMode != START_MODE_RESUME)
        return true;
    const std::string partial = task.LocalFile + ".@@@";
    std::shared_ptr<plat::TFileStream> stream;
    // The file is opened before the task's lock is taken, which then covers only the handover. A
    // missing file and one that cannot be opened end the same way.
    if (plat::FileExists(partial))
        stream = plat::TFileStream::TryOpen(partial, plat::FileMode::OpenReadWrite);
    if (!stream) {
        thread.AddLog(LOG_LEVEL_ERROR, Text(TextId::g_String1_32));
        SetConnState(thread.Conn(), CONN_STATE_NET_ERROR);
        return false;
    }
    CoreLockGuard guard(*thread.TaskLock);
    task.FileStream = std::move(stream);
    return true;
}

} // namespace

int64_t ParseAsfObject(TVuskThread& thread, AsfParseNotes& notes, const uint8_t* data,
                       size_t received, size_t pos, size_t headerStart) {
    // Too few bytes for a GUID: returning `received` tells the caller that nothing more can be
    // parsed from this buffer. The same answer serves a cut size field below.
    if (pos + 16 > received)
        return static_cast<int64_t>(received);
    const std::optional<K> kind = FindAsfGuid(data + pos);
    if (!kind)
        return static_cast<int64_t>(pos) + 1;
    if (pos + 20 > received)
        return static_cast<int64_t>(received);
    const uint32_t size = GetLe32(data + pos + 16);
    // A zero size would return the same position again and never advance.
    if (size == 0)
        return static_cast<int64_t>(received);
    // The result uses the full claimed size while the view is clipped. At pos 42 with size 5000
    // and 1000 bytes received, the view holds 958 bytes and the result is 5042, beyond the buffer.
    const int64_t next = static_cast<int64_t>(pos) + size;
    const ObjectView view = ViewOf(data, received, AsfObjectAt{*kind, pos, size});
    DownTaskInfo& task = thread.Task();
    const bool streams = TakesStreamInfo(thread);
    // The data file's saves read these fields under the task's lock; the
    // local file is named (under g_TaskLock) once it is let go.
    std::unique_lock<CoreCriticalSection> guard(*thread.TaskLock);
    switch (*kind) {
    case K::FileProperties: {
        if (!view.Has(0, 104))
            return next;
        NotePositions(thread, notes, static_cast<int32_t>(pos - headerStart));
        if (streams)
            task.EditStream().AsfFileID = FileIdText(view.Bytes + 24);
        // For a task already marked live the header's own count is ignored.
        notes.HeaderPacketCount =
            task.LiveStream == 1 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(view.U64(56)));
        if (thread.StartMode == START_MODE_FRESH) {
            task.EditStream().MmsPacketCount = notes.HeaderPacketCount;
            if (!task.Stream().MultiStreams.empty())
                task.EditStream().MultiStreams.back().PacketCount = notes.HeaderPacketCount;
        }
        // The minimum and maximum packet size must agree, because the task keeps a single size.
        if (view.U32(92) != view.U32(96)) {
            thread.AddLog(LOG_LEVEL_ERROR, Text(TextId::g_String9_4));
            return -1;
        }
        // A resumed task keeps the packet size and count it was started with.
        if (thread.StartMode == START_MODE_FRESH) {
            task.EditStream().MmsPacketSize = static_cast<int32_t>(view.U32(92));
            if (!task.Stream().MultiStreams.empty())
                task.EditStream().MultiStreams.back().PacketSize = task.Stream().MmsPacketSize;
        }
        if (RefusePacketSize(thread))
            return -1;
        if (streams)
            task.EditStream().AsfMaxBitrate = static_cast<int32_t>(view.U32(100));
        // PrepareLocalFile takes g_TaskLock or the task's lock itself, so this one is released
        // first.
        guard.unlock();
        if (thread.Origin == 0 && !PrepareLocalFile(thread))
            return -1;
        return next;
    }
    case K::StreamProperties:
        if (streams)
            CountStream(thread, view, true);
        return next;
    case K::HeaderExtension:
        // The walk's result is dropped: a stop only cuts the counting short, and the next position
        // stays the same.
        if (streams)
            WalkHeaderExtension(thread, view, true, true);
        return next;
    case K::StreamBitrateProperties:
        if (streams)
            TakeBitrates(thread, view);
        return next;
    default:
        return next;
    }
}

} // namespace kv
