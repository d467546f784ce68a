/*
 * Turns the bytes of two receive stages into a partial file on disk. Header packets gather in the
 * session's carry storage until the announced length is reached, are parsed, and in a fresh start
 * are written at offset 0. HeaderBytes keeps its progress between reads in HeaderState,
 * HeaderLength and HeaderBytes. DataBytes then runs Pass over each read under the task lock and,
 * outside that lock scope, lets EndOfStream and BlockEnd decide whether the connection finishes,
 * fails or goes on in an enlarged block. The header stage has to come first, because file offsets
 * are computed from its packet size and header length.
 */
#include "streaming/wm/mms_recording.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/system_helpers.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "media/asf_format.h"
#include "platform/date_time.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "streaming/wm/asf_recorded_length.h"

namespace kv {
namespace {

constexpr size_t kMaxHeaderPackets = 20;
constexpr int64_t kBytesPerMegabyte = 1048576;
// The padding of a packet shorter than the packet size.
constexpr std::array<uint8_t, kAsfMaxPacketSize> kZeros{};

uint16_t U16At(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The 48-byte minimum also covers the result at offset 40, so callers may read it once this
// returns true.
bool IsReadBlockReport(const uint8_t* d, size_t total) {
    return total >= 48 && GetLe32(d + 4) == 0xB00BFACE && std::memcmp(d + 12, "MMS ", 4) == 0 &&
           d[36] == MMS_REPORT_READ_BLOCK;
}

// The length field at offset 8 does not count the first 16 bytes of the frame: a field of 32 means
// a 48-byte report. At least 12 bytes must be readable at `d`.
size_t ReportSize(const uint8_t* d) {
    return size_t{16} + GetLe32(d + 8);
}

std::string PartialFile(const DownTaskInfo& task) {
    return task.LocalFile + ".@@@";
}

// Widened to 64 bits before multiplying, so a large packet count times the packet size does not
// overflow an int32_t.
int64_t FullSize(const DownTaskInfo& task) {
    return int64_t{task.Stream().MmsPacketCount} * task.Stream().MmsPacketSize +
           task.Stream().MmsHeaderLength;
}

// The state is set before the wait ends, so the woken step already finds the error. Unlike
// FileFailed, this leaves GiveUp untouched.
void NetError(MmsSession& s) {
    SetConnState(s.Thread().Conn(), CONN_STATE_NET_ERROR);
    s.Step().EndWait();
}

// The partial file could not be created or sized: the connection stops.
void FileFailed(MmsSession& s) {
    s.GiveUp = 1;
    SetConnState(s.Thread().Conn(), CONN_STATE_NET_ERROR);
    SetLastTick(s.Thread().Conn(), plat::GetTickCount());
    s.Thread().WaitingRetry = 0;
    s.Step().EndWait();
}

// WaitingRetry holds 2 while the file is being created or enlarged and returns to 0 on both
// outcomes. The tick is renewed after the call, so it does not date from before a long allocation.
bool CreatePartial(MmsSession& s, int32_t append, uint32_t size) {
    TVuskThread& thread = s.Thread();
    thread.WaitingRetry = 2;
    const bool ok = thread.CreateLocalFile(append, PartialFile(thread.Task()), size);
    SetLastTick(thread.Conn(), plat::GetTickCount());
    thread.WaitingRetry = 0;
    return ok;
}

// The file is opened without the lock, and only the hand-over to the task is made under it. If
// opening fails, the task keeps the stream it had.
bool OpenOutput(MmsSession& s, bool atEnd) {
    TVuskThread& thread = s.Thread();
    std::shared_ptr<plat::TFileStream> stream =
        plat::TFileStream::TryOpen(PartialFile(thread.Task()), plat::FileMode::OpenReadWrite);
    if (!stream)
        return false;
    if (atEnd)
        stream->Seek(0, plat::SeekOrigin::End);
    CoreLockGuard guard(*thread.TaskLock);
    thread.Task().FileStream = std::move(stream);
    return true;
}

// The header lies behind the first kMmsCarrySize bytes of the carry storage. KeepRemainder never
// stores more than that many bytes, so carrying a cut packet cannot overwrite the header collected
// so far.
uint8_t* HeaderBuffer(MmsSession& s) {
    return s.CarryStorage.data() + kMmsCarrySize;
}

// Succeeds only if the stream exists, the whole header is written and the position is back at 0.
// The header buffer must already hold its final contents, including the changes made by
// SetPartFileProperties.
bool WriteHeader(MmsSession& s) {
    TVuskThread& thread = s.Thread();
    CoreLockGuard guard(*thread.TaskLock);
    DownTaskInfo& task = thread.Task();
    return task.FileStream &&
           task.FileStream->WriteAt(0, HeaderBuffer(s), task.Stream().MmsHeaderLength) &&
           task.FileStream->Seek(0, plat::SeekOrigin::Begin) == 0;
}

// The File Properties of one part of a split recording.
void SetPartFileProperties(MmsSession& s) {
    const DownTaskInfo& task = s.Thread().Task();
    // A position of 0 or less, or an object reaching past the header, leaves the header as it was
    // parsed. The packet count is checked here too because it divides the durations below.
    const int32_t at = s.Thread().AsfPositions.AsfFilePropertiesPos;
    if (at <= 0 || at + 80 > task.Stream().MmsHeaderLength || task.Stream().MmsPacketCount <= 0)
        return;
    uint8_t* fp = HeaderBuffer(s) + at;
    const uint64_t packets = static_cast<uint64_t>(task.DownloadTo - task.DownloadFrom + 1);
    PutLe64(fp + kAsfFileSizeOffset, task.CreatedFileSize);
    PutLe64(fp + kAsfDataPacketsCountOffset, packets);
    // Durations shrink in proportion to the packets: with 1000 packets in the recording and 250 in
    // this part, a duration of 80000 becomes 80000 / 1000 * 250 = 20000.
    for (const int64_t field : {kAsfPlayDurationOffset, kAsfSendDurationOffset}) {
        const double old = static_cast<double>(GetLe64(fp + field));
        PutLe64(fp + field, static_cast<uint64_t>(old / task.Stream().MmsPacketCount *
                                                  static_cast<double>(packets)));
    }
}

// The part tasks of a recording bigger than the part size; the last part
// takes the packets the division leaves over.
void SplitIntoParts(MmsSession& s, int64_t full) {
    TVuskThread& thread = s.Thread();
    DownTaskInfo& task = thread.Task();
    const int64_t partSize = task.EveryFileSize * kBytesPerMegabyte;
    // Division rounded up, so an exact multiple adds no empty part: 200 MB in 100 MB parts gives
    // 2, one byte more gives 3. The caller has checked that EveryFileSize is above zero.
    const int64_t parts = (full - 1) / partSize + 1;
    task.SubTaskType = SUBTASK_PARTS;
    const int64_t per = task.Stream().MmsPacketCount / parts;
    // Packet ranges are 1-based and inclusive. With 1000 packets and 3 parts, `per` is 333 and the
    // ranges are 1-333, 334-666 and 667-1000.
    for (int64_t i = 1; i <= parts; ++i)
        AddSplitPartTask(thread.TaskIndex, static_cast<uint8_t>(i), per * (i - 1) + 1,
                         i == parts ? int64_t{task.Stream().MmsPacketCount} : per * i);
    // The part tasks do the downloading, so this connection stops here without creating a file of
    // its own.
    SetConnState(thread.Conn(), CONN_STATE_STOPPED);
    s.Step().EndWait();
}

// Order matters here: the directory comes first, then the choice between broadcast, split and
// single file, then creation, and the header last. Each path ends the wait, either directly or
// through a helper.
void PrepareFreshFile(MmsSession& s) {
    TVuskThread& thread = s.Thread();
    DownTaskInfo& task = thread.Task();
    const int64_t full = FullSize(task);
    task.Size = static_cast<uint32_t>(s.Broadcast == 1 ? task.Stream().MmsHeaderLength : full);
    thread.RepaintRow();
    if (!CreateDirectoryPath(plat::ExtractFilePath(task.LocalFile)))
        return NetError(s);
    const uint32_t headerLength = static_cast<uint32_t>(task.Stream().MmsHeaderLength);
    // A broadcast has no known length, so the file starts with room for the header alone and grows
    // as packets are written behind it.
    if (s.Broadcast == 1) {
        if (!CreatePartial(s, 0, headerLength))
            return FileFailed(s);
        if (!OpenOutput(s, false) || !WriteHeader(s))
            return NetError(s);
        s.Step().EndWait();
        return;
    }
    if (task.SaveDataToMultiFiles == 1 && task.EveryFileSize > 0 &&
        full > task.EveryFileSize * kBytesPerMegabyte)
        return SplitIntoParts(s, full);
    uint32_t size = 0;
    if (g_AllocateInSteps == 1) {
        size = thread.GetNextAllocationSize();
        thread.AddLog(LOG_LEVEL_INFO, Text(TextId::g_String1_24));
    } else {
        thread.AddLog(LOG_LEVEL_INFO, Text(TextId::g_String1_24));
        // A part needs room for its own packets plus a full header: packets 334 to 666 of 1000
        // bytes with a 5000-byte header give 333 * 1000 + 5000 = 338000 bytes.
        size = static_cast<uint32_t>(task.DownloadPart == 0 ? full
                                                            : (task.DownloadTo - task.DownloadFrom +
                                                               1) * task.Stream().MmsPacketSize +
                                                                  headerLength);
    }
    if (!CreatePartial(s, 0, size) || !OpenOutput(s, false)) {
        if (g_AllocateInSteps == 0 && task.DownloadPart == 0)
            thread.AddLog(LOG_LEVEL_ERROR, Text(TextId::g_String1_26));
        return FileFailed(s);
    }
    // Stepwise allocation adds to what was created before, while a single allocation replaces it.
    // This has to precede SetPartFileProperties, which writes the value into the header.
    task.CreatedFileSize = g_AllocateInSteps == 1 ? task.CreatedFileSize + size : size;
    // Part ranges begin at packet 1, so a positive DownloadFrom marks a part. Its header is
    // adjusted in memory before WriteHeader puts it on disk.
    if (task.DownloadFrom > 0)
        SetPartFileProperties(s);
    thread.AddLog(LOG_LEVEL_INFO, Text(TextId::g_String1_25) + " " + PartialFile(task));
    if (!WriteHeader(s))
        return NetError(s);
    s.Step().EndWait();
}

void PrepareFile(MmsSession& s) {
    TVuskThread& thread = s.Thread();
    DownTaskInfo& task = thread.Task();
    // A stream that is not live needs a packet count, since progress and the end of the stream are
    // judged by it. A fresh start with a count of zero has already been turned into a live one by
    // HeaderComplete.
    if (task.LiveStream == 0 && task.Stream().MmsPacketCount == 0)
        return NetError(s);
    // Marks the header step as successful before the file work, so a failure below is reported
    // through the connection state.
    s.Step().StepSucceeded = 1;
    switch (thread.StartMode) {
    case START_MODE_FRESH:
        return PrepareFreshFile(s);
    case START_MODE_RESUME:
        // Resuming opens the existing partial file and does not write the header again. A missing
        // or unopenable file is an error; no new one is started in its place.
        if (plat::FileExists(PartialFile(task)) && OpenOutput(s, true)) {
            s.Step().EndWait();
            return;
        }
        thread.AddLog(LOG_LEVEL_ERROR, Text(TextId::g_String1_32));
        return NetError(s);
    // Other start modes open nothing here; Pass then works with the stream the task already holds
    // and fails if there is none.
    default:
        s.Step().EndWait();
    }
}

// The whole header: parse, then the file.
void HeaderComplete(MmsSession& s) {
    TVuskThread& thread = s.Thread();
    DownTaskInfo& task = thread.Task();
    // From now on HeaderBytes collects nothing more and accepts just a successful read-block
    // report.
    s.HeaderState = 2;
    if (TakesStreamInfo(thread)) {
        // The data file's saves read these fields under the task's lock.
        CoreLockGuard guard(*thread.TaskLock);
        task.EditStream().MmsHeaderLength = static_cast<int32_t>(s.HeaderLength);
        task.EditStream().AsfAudioStreamCount = 0;
        task.EditStream().AsfVideoStreamCount = 0;
        task.EditStream().MultiStreamCount = 0;
        task.EditStream().MultiStreams.clear();
    }
    // The stream counts and list were emptied above, before this parse, so entries of an earlier
    // header do not remain beside the new ones.
    ParseAsfHeaderObjects(thread, s.AsfNotes, HeaderBuffer(s), s.HeaderLength);
    if (GetConnState(thread.Conn()) != CONN_STATE_RUNNING) {
        s.Step().EndWait();
        return;
    }
    // The packet size later divides file lengths in BlockEnd and bounds the padding taken from
    // kZeros, so zero, negative and oversized values must stop here.
    if (task.Stream().MmsPacketSize <= 0 || task.Stream().MmsPacketSize > kAsfMaxPacketSize) {
        s.FailWithError("bad ASF packet size " + std::to_string(task.Stream().MmsPacketSize));
        return;
    }
    // A header announcing no packets is taken as a live broadcast, even if the open-file report
    // did not say so. This must happen before PrepareFile, which would reject a zero count.
    if (thread.StartMode == START_MODE_FRESH && task.Stream().MmsPacketCount == 0) {
        {
            CoreLockGuard guard(*thread.TaskLock);
            task.LiveStream = 1;
        }
        s.Broadcast = 1;
    }
    if (thread.StartMode == START_MODE_FRESH && task.LiveStream == 0 && task.DownloadPart == 0) {
        const uint32_t length = AnnouncedAsfLengthMs(HeaderBuffer(s), s.HeaderLength,
                                                     thread.AsfPositions.AsfFilePropertiesPos);
        CoreLockGuard guard(*thread.TaskLock);
        task.Duration = length;
    }
    PrepareFile(s);
}

// Header packets from `p`: their payloads are appended until the header
// length is reached.  False while more is awaited (or after an error).
bool CollectHeaderPackets(MmsSession& s, const uint8_t* d, size_t total, size_t& p) {
    if (s.HeaderLength == 0) {
        // The length needs 28 bytes: 8 of packet header, the 16-byte object GUID and the low 4
        // bytes of the object size. A shorter piece is carried over, and HeaderLength stays 0 so
        // the next read tries again.
        if (total - p < 28) {
            s.KeepRemainder(d + p, total - p);
            return false;
        }
        const uint64_t length = uint64_t{GetLe32(d + p + 24)} + kAsfDataObjectHeaderSize;
        // The upper bound keeps the copies below inside the header buffer. The sum is made in 64
        // bits, so a size near the 32-bit limit cannot wrap to a small one.
        if (length < kAsfMinHeaderLength || length > kAsfHeaderBufferSize) {
            s.FailWithError("bad ASF header length " + std::to_string(length));
            return false;
        }
        s.HeaderLength = static_cast<size_t>(length);
        s.HeaderBytes = 0;
    }
    const size_t headerLength = s.HeaderLength;
    // The count starts anew with each call, so kMaxHeaderPackets limits the packets taken from one
    // read and not those of the whole header.
    for (size_t packets = 1;; ++packets) {
        if (packets > kMaxHeaderPackets) {
            NetError(s);
            return false;
        }
        if (total - p < 8) {
            s.KeepRemainder(d + p, total - p);
            return false;
        }
        const size_t length = U16At(d + p + 6);
        // The length includes the 8-byte packet header. A smaller value would make `length - 8`
        // wrap around, and zero would leave `p` where it is.
        if (length < 8) {
            s.FailWithError("bad ASF header packet length");
            return false;
        }
        if (length > total - p) {
            s.KeepRemainder(d + p, total - p);
            return false;
        }
        // The last packet may hold more than the header still lacks. With 5000 wanted, 4000
        // present and a packet length of 1500, the payload is 1492 bytes, 1000 are copied and `p`
        // still moves on by 1500.
        const size_t take = std::min(length - 8, headerLength - s.HeaderBytes);
        std::memcpy(HeaderBuffer(s) + s.HeaderBytes, d + p + 8, take);
        s.HeaderBytes += take;
        p += length;
        if (s.HeaderBytes >= headerLength)
            return true;
        // The read ended exactly between two packets, so there is nothing to carry. HeaderLength
        // and HeaderBytes keep the progress for the next read.
        if (p >= total)
            return false;
    }
}

} // namespace

void MmsRecordingStages::HeaderBytes(MmsSession& s, const uint8_t* d, size_t total) {
    TVuskThread& thread = s.Thread();
    if (s.HeaderState == 2) {
        if (IsReadBlockReport(d, total) && GetLe32(d + 40) == 0)
            s.Step().StepSucceeded = 1;
        else
            NetError(s);
        return;
    }
    size_t p = 0;
    if (s.HeaderState == 0) {
        // A report cut by the end of the read is completed first.
        const bool report = total >= 16 && GetLe32(d + 4) == 0xB00BFACE;
        // The completion target is capped at the carry size, because a longer report could never
        // be gathered whole by KeepRemainder.
        if (total < 8 || (report && total < std::min<size_t>(ReportSize(d), kMmsCarrySize))) {
            s.KeepRemainder(d, total);
            return;
        }
        s.HeaderLength = 0;
        s.HeaderBytes = 0;
        // The report is optional: without one, `p` stays 0 and the bytes are taken as header
        // packets from the start.
        if (IsReadBlockReport(d, total)) {
            if (GetLe32(d + 40) != 0)
                return NetError(s);
            thread.AddLog(LOG_LEVEL_SUCCESS, "15 " + Text(TextId::g_String1_51));
            thread.AddLog(LOG_LEVEL_INFO, Text(TextId::g_String1_30));
            p = std::min(ReportSize(d), total);
        }
        s.HeaderState = 1;
        if (p >= total)
            return;
    }
    if (!CollectHeaderPackets(s, d, total, p))
        return;
    // A read-block report after the header is passed over; anything else
    // is kept for the next step.
    if (total - p >= 48 && IsReadBlockReport(d + p, total - p) && ReportSize(d + p) <= total - p)
        p += ReportSize(d + p);
    // The leftover is saved before HeaderComplete, which may end the wait and let the next step
    // begin. If it does not fit, KeepRemainder has already failed the connection.
    if (p < total && !s.KeepRemainder(d + p, total - p))
        return;
    HeaderComplete(s);
}

namespace {

// Read means the input was used up, Kept that a cut piece is in the carry, Stopped that a command
// halted the pass, Ended that the outcome is already set on the connection, and Finished that the
// block has all its packets.
enum class PassEnd { Read, Kept, Stopped, Ended, Finished };

ZibDownRange* OwnBlock(TVuskThread& thread) {
    return thread.OwnBlock();
}

// Both ends are inclusive: a block from 100 to 149 holds 50 packets.
uint32_t BlockLength(const ZibDownRange& block) {
    return block.End - block.Start + 1;
}

// One pass over the read from `p`, under the task's lock.  `p` ends after
// the last packet handled.
PassEnd Pass(MmsSession& s, const uint8_t* d, size_t total, size_t& p) {
    TVuskThread& thread = s.Thread();
    DownTaskInfo& task = thread.Task();
    ZibDownRange* block = OwnBlock(thread);
    plat::TFileStream* file = task.FileStream.get();
    if (block == nullptr || file == nullptr) {
        NetError(s);
        return PassEnd::Ended;
    }
    const size_t packetSize = static_cast<size_t>(task.Stream().MmsPacketSize);
    const int64_t headerLength = task.Stream().MmsHeaderLength;
    while (p < total) {
        // Short tails wait for the next read, so the command check and the length read below
        // always have more than 20 bytes to look at.
        if (total - p <= 20) {
            s.KeepRemainder(d + p, total - p);
            return PassEnd::Kept;
        }
        // Server commands are sorted out before the bytes are read as a packet. For Incomplete,
        // DataCommand has already put the remainder into the carry, so nothing is kept a second
        // time here.
        const MmsCommandResult command = s.DataCommand(d, total, p);
        switch (command.Step) {
        case MmsCommandStep::Continue:
            p = command.Next;
            continue;
        case MmsCommandStep::Incomplete:
            return PassEnd::Kept;
        case MmsCommandStep::StopPass:
            return PassEnd::Stopped;
        case MmsCommandStep::EndOfPhase:
            return PassEnd::Ended;
        case MmsCommandStep::NotCommand:
            break;
        }
        const size_t length = U16At(d + p + 6);
        if (length < 8) {
            s.FailWithError("bad data packet length " + std::to_string(length));
            return PassEnd::Ended;
        }
        if (length > total - p) {
            s.KeepRemainder(d + p, total - p);
            return PassEnd::Kept;
        }
        ++block->SessionPackets;
        ++block->DonePackets;
        ++task.RecvPackets;
        task.RecvTotalBytes = static_cast<uint32_t>(
            int64_t{task.RecvPackets} * task.Stream().MmsPacketSize + headerLength);
        // SessionPackets was raised just above, hence the minus one. With a 5000-byte header,
        // 1000-byte packets and a block starting at 334, the first packet goes to 5000 + 334 *
        // 1000 = 339000.
        const int64_t at = headerLength + (int64_t{block->Start} + block->SessionPackets - 1) *
                                              static_cast<int64_t>(packetSize);
        // A payload longer than the packet size is clipped, so it cannot run into the place of the
        // following packet.
        const size_t bytes = std::min(length - 8, packetSize);
        const uint8_t* packet = d + p + 8;
        if (task.LiveStream == 1) {
            task.Size = task.RecvTotalBytes;
            // Retiming changes the packet in place, and the input is const, so a live packet is
            // copied first and written from the copy.
            std::memcpy(s.PacketBuffer.data(), packet, bytes);
            RetimeLivePacket(s.PacketBuffer.data(), bytes, AsfRetimingRule::Mms, s.Retiming,
                             static_cast<uint32_t>(task.Stream().AsfPreroll), s.Retiming.PlayEnd);
            NoteLivePlayEnd(task, s.Retiming.PlayEnd);
            packet = s.PacketBuffer.data();
        } else if (task.Stream().MmsPacketCount > 0) {
            task.FinishRate = static_cast<int32_t>(std::min<int64_t>(
                100, int64_t{task.RecvPackets} * 100 / task.Stream().MmsPacketCount));
            NoteWholeStreamPackets(task);
        }
        // Every packet takes a full slot: a 900-byte payload with a packet size of 1000 is
        // followed by 100 zero bytes.
        if (!file->WriteAt(at, packet, static_cast<int64_t>(bytes)) ||
            (bytes < packetSize && !file->WriteAt(at + static_cast<int64_t>(bytes), kZeros.data(),
                                                  static_cast<int64_t>(packetSize - bytes)))) {
            s.FailWithError("write error " + file->FileName());
            return PassEnd::Ended;
        }
        p += length;
        // Leaves `p` just behind the packet that filled the block, so DataBytes can continue there
        // if the block grows. A broadcast has no such end.
        if (s.Broadcast == 0 && static_cast<uint32_t>(block->SessionPackets) >= BlockLength(*block))
            return PassEnd::Finished;
    }
    return PassEnd::Read;
}

// The stream ended (stage "98"): the block counts as complete when little
// enough of it is missing, else the connection reconnects for the rest.
bool EndOfStream(MmsSession& s) {
    TVuskThread& thread = s.Thread();
    if (s.Broadcast == 1) {
        SetConnState(thread.Conn(), CONN_STATE_DONE);
        s.Step().EndWait();
        return false;
    }
    CoreLockGuard guard(*thread.TaskLock);
    DownTaskInfo& task = thread.Task();
    ZibDownRange* block = OwnBlock(thread);
    bool complete = false;
    if (block != nullptr && task.Stream().MmsPacketCount > 0) {
        const double length = BlockLength(*block);
        const double left = (static_cast<double>(block->End) - block->SessionPackets) /
                            task.Stream().MmsPacketCount * 100.0;
        // With RunningZibs above 1, the block ending at the last packet passes at 85 % of its own
        // length: for 750 to 999 that is 213 of 250 packets. With RunningZibs at 1, a FinishRate
        // of 85 is enough.
        complete = (block->End == static_cast<uint32_t>(task.Stream().MmsPacketCount - 1) &&
                    task.RunningZibs > 1 && block->SessionPackets >= 0.85 * length) ||
                   (task.RunningZibs == 1 && task.FinishRate >= 85) ||
                   (task.RunningZibs > 1 && left <= 1.5);
    }
    if (!complete) {
        NetError(s);
        return false;
    }
    // `complete` can only be true with a block present, so the pointer is valid from here on.
    const int64_t missing = int64_t{BlockLength(*block)} - block->SessionPackets;
    if (missing > 0)
        thread.AddLog(LOG_LEVEL_WARNING, "end of stream, " + std::to_string(missing) + " " +
                                             Text(TextId::g_String1_58) + " never came");
    // The missing packets are booked as done and the session count is raised to the block length,
    // so the block reads as full although those packets were not written.
    block->DonePackets += static_cast<int32_t>(std::max<int64_t>(0, missing));
    block->SessionPackets = static_cast<int32_t>(BlockLength(*block));
    task.RecvPackets = task.Stream().MmsPacketCount;
    NoteWholeStreamPackets(task);
    return true;
}

// The block is complete.  True when the recording goes on in this wait
// (the file was enlarged where the block ended).
bool BlockEnd(MmsSession& s) {
    TVuskThread& thread = s.Thread();
    DownTaskInfo& task = thread.Task();
    thread.AddLog(LOG_LEVEL_SUCCESS, Text(TextId::g_String1_4));
    // Carried bytes are dropped here. DataBytes still holds the current read and goes on from `p`,
    // so keeping them as well would feed them in twice.
    s.CarryLength = 0;
    const int64_t full = FullSize(task);
    const uint32_t step = task.DownloadPart == 1 ? 0 : thread.GetNextAllocationSize();
    // Nothing is left to allocate: a part task has its full size from the start, the file has
    // reached its full length, or no further step is granted.
    if (task.DownloadPart == 1 || task.CreatedFileSize >= full || step == 0) {
        SetConnState(thread.Conn(), CONN_STATE_DONE);
        s.Step().EndWait();
        return false;
    }
    const int64_t headerLength = task.Stream().MmsHeaderLength;
    const int64_t created = std::max<int64_t>(task.CreatedFileSize, headerLength);
    const int64_t enlarged = std::min<int64_t>(created + step, full);
    if (!CreatePartial(s, 1, static_cast<uint32_t>(enlarged - headerLength))) {
        FileFailed(s);
        return false;
    }
    CoreLockGuard guard(*thread.TaskLock);
    ZibDownRange* block = OwnBlock(thread);
    const int64_t packetSize = task.Stream().MmsPacketSize;
    // With a 5000-byte header, 1000-byte packets, 105000 bytes created and a step of 50000,
    // `allocated` is 100 and `end` is 149: the new space holds packets 100 to 149.
    const uint32_t allocated = static_cast<uint32_t>((created - headerLength) / packetSize);
    const uint32_t end = static_cast<uint32_t>((enlarged - headerLength) / packetSize) - 1;
    task.CreatedFileSize = static_cast<uint32_t>(enlarged);
    if (block == nullptr)
        return false;
    // The new space directly follows this block, as with End at 99 and `allocated` at 100, so the
    // server's running stream simply continues into it.
    if (allocated == block->End + 1) {
        block->End = end;
        block->Length = static_cast<int32_t>(BlockLength(*block));
        return true;
    }
    // The new space lies elsewhere, so the block moves there with fresh counters. The current
    // stream would deliver the wrong packets, which is why a session restart is requested.
    block->Start = allocated;
    block->End = end;
    block->Length = static_cast<int32_t>(BlockLength(*block));
    block->State = RANGE_STATE_PENDING;
    block->SessionPackets = 0;
    block->DonePackets = 0;
    s.RestartSession = 1;
    SetConnState(thread.Conn(), CONN_STATE_DONE);
    s.Step().EndWait();
    return false;
}

} // namespace

void MmsRecordingStages::DataBytes(MmsSession& s, const uint8_t* d, size_t total) {
    TVuskThread& thread = s.Thread();
    DownTaskInfo& task = thread.Task();
    if (GetConnState(thread.Conn()) != CONN_STATE_RUNNING)
        return;
    if (task.LiveStream == 0) {
        CoreLockGuard guard(*thread.TaskLock);
        const ZibDownRange* block = OwnBlock(thread);
        // A block that is already full takes no more packets; the rest of what the server sends
        // for it is ignored.
        if (block == nullptr || static_cast<uint32_t>(block->SessionPackets) >= BlockLength(*block))
            return;
    }
    SetLastTick(thread.Conn(), plat::GetTickCount());
    // Counts just the newly received bytes, since carried ones were counted with the read that
    // brought them.
    g_TotalRecvBytes.fetch_add(static_cast<int64_t>(s.ReadBytes));
    size_t p = 0;
    for (;;) {
        PassEnd end = PassEnd::Read;
        {
            CoreLockGuard guard(*thread.TaskLock);
            end = Pass(s, d, total, p);
        }
        bool finished = end == PassEnd::Finished;
        // The end-of-stream command only changes the stage during Pass, so packets behind it in
        // the same read are written before the end is judged. EndOfStream stands first in the
        // expression and therefore runs even when the block is already finished.
        if (end != PassEnd::Ended && thread.Stage() == STAGE_MMS_END_OF_STREAM &&
            GetConnState(thread.Conn()) == CONN_STATE_RUNNING)
            finished = EndOfStream(s) || finished;
        if (!finished || GetConnState(thread.Conn()) != CONN_STATE_RUNNING)
            return;
        // True means the block was extended in place, so another pass handles the unread bytes
        // from `p`.
        if (!BlockEnd(s) || p >= total)
            return;
        // The block grew where it ended: the rest of the read goes on into it.
    }
}

} // namespace kv
