// The MMS-over-HTTP data handler: every read of the streaming socket,
// behind the bytes carried from the previous one, dispatched by the stage.
// What a stage leaves goes on at once to the stage it moved to, so that a
// read holding the response header, the header chunk, data and the end of
// the stream is handled whole; only an incomplete line or chunk waits for
// the next read.
#include <algorithm>
#include <cstring>

#include "core/system_helpers.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "media/asf_format.h"
#include "media/asf_objects.h"
#include "platform/date_time.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "streaming/wm/asf_recorded_length.h"
#include "streaming/wm/mmsh_response.h"
#include "streaming/wm/mmsh_session.h"

namespace kv {
namespace {

std::string_view AsView(const uint8_t* bytes, size_t length) {
    return {reinterpret_cast<const char*>(bytes), length};
}

const uint8_t* BytesOf(std::string_view view) {
    return reinterpret_cast<const uint8_t*>(view.data());
}

bool StartsWithHeaderObject(std::string_view payload) {
    return payload.size() >= static_cast<size_t>(kAsfHeaderObjectPreambleSize) &&
           IsAsfGuid(BytesOf(payload), kAsfHeaderObjectGuid);
}

// The packet size of a header's File Properties Object; 0 without one.
uint32_t HeaderPacketSize(std::string_view header) {
    if (!StartsWithHeaderObject(header))
        return 0;
    const uint8_t* h = BytesOf(header);
    // The header's own size field is cut to the bytes at hand, so a header that claims more than
    // arrived is not walked past its end.
    const size_t end = std::min<size_t>(GetLe32(h + 16), header.size());
    AsfObjectWalker walk(h, static_cast<size_t>(kAsfHeaderObjectPreambleSize), end);
    while (const std::optional<AsfObjectAt> object = walk.Next())
        if (object->Kind == AsfObjectKind::FileProperties && object->Offset + 96 <= end)
            return GetLe32(h + object->Offset + 92);
    return 0;
}

std::string PartialFile(const DownTaskInfo& task) {
    return task.LocalFile + ".@@@";
}

} // namespace

void MmshSession::MmshSocketDataAvailable(plat::TWSocket& socket) {
    if (g_AppClosing == 1 || !Running())
        return;
    // The read lands behind the carried bytes. carry_ is at most kMmshLargestChunk, so a full read
    // still fits in work_; a result below 1 leaves the carry as it was for the next event.
    const int n = socket.Receive(work_.data() + carry_, static_cast<int>(kMmshReadSize));
    if (n < 1)
        return;
    g_TotalRecvBytes.fetch_add(n);
    Dispatch(carry_ + static_cast<size_t>(n));
}

void MmshSession::HandleRead(const uint8_t* bytes, size_t length) {
    // 100000 bytes go through as 40960, 40960 and 18080. Running() is asked again each turn
    // because a dispatch can end the attempt, and carry_ is read afresh because it changes too.
    while (length > 0 && Running()) {
        const size_t n = std::min(length, kMmshReadSize);
        std::memcpy(work_.data() + carry_, bytes, n);
        g_TotalRecvBytes.fetch_add(static_cast<int64_t>(n));
        Dispatch(carry_ + n);
        bytes += n;
        length -= n;
    }
}

void MmshSession::Dispatch(size_t total) {
    // total already counts the carried bytes, so the carry starts again from zero; an exit that
    // does not set it drops what is left.
    carry_ = 0;
    size_t at = 0;
    try {
        while (at < total && Running()) {
            const std::string_view input = AsView(work_.data() + at, total - at);
            const std::string stage = thread_.Stage();
            Taken taken;
            if (stage == STAGE_MMSH_REQUEST)
                taken = ResponseHeader(input);
            else if (stage == STAGE_MMSH_HEADER)
                taken = bodyPending_ != 0 ? DescribeBody(input) : PlayAnswerStart(input);
            else if (stage == STAGE_DATA)
                taken = DataStage(input);
            else
                return;
            at += taken.Used;
            if (taken.CarryRest) {
                if (!Running() || at >= total)
                    return;
                const size_t rest = total - at;
                // Only a response header can grow past one chunk.
                if (rest > kMmshLargestChunk)
                    return NetError("The response header is too long");
                // The remainder moves to the front, where the next read is appended. Source and
                // target can overlap, hence memmove; the limit above keeps the next full read
                // inside work_.
                std::memmove(work_.data(), work_.data() + at, rest);
                carry_ = rest;
                return;
            }
            // No progress and no carry would hand the stage the same input again without end.
            if (taken.Used == 0)
                return;
        }
    } catch (const std::exception& e) {
        carry_ = 0;
        NetError(e.what());
    }
}

// --- stage "50": the response header ----------------------------------------

MmshSession::Taken MmshSession::ResponseHeader(std::string_view input) {
    contentLength_ = 0;
    bodyPending_ = 0;
    const MmshResponseHeader head = ReadMmshResponseHeader(input);
    // An error status is acted on without waiting for the empty line. Lines are logged below this
    // test, so a header read several times is logged once.
    if (!head.Ended && !head.ErrorStatus)
        return {0, true}; // the header is read whole with the next read
    for (const std::string& line : head.Lines)
        Log(LOG_LEVEL_RECEIVED, line);
    const Taken all{input.size(), false};
    if (!head.Ended) {
        NetError();
        return all;
    }
    if (head.BadContentLength)
        return all;
    if (head.Broadcast) {
        Broadcast = 1;
        CoreLockGuard guard(*thread_.TaskLock);
        Task().LiveStream = 1;
    }
    contentLength_ = head.ContentLength;
    // Moved on before returning, so that Dispatch hands the bytes behind the header to the next
    // stage in the same pass; bodyPending_ then picks between the describe body and the play
    // answer.
    thread_.SetStage(STAGE_MMSH_HEADER);
    if (contentLength_ > 0) {
        // DescribeBody copies into header_ without a size test of its own, so the length is held
        // to the buffer's 65539 bytes here.
        if (static_cast<uint64_t>(contentLength_) > header_.size()) {
            NetError("The describe answer is too long: " + std::to_string(contentLength_));
            return all;
        }
        bodyPending_ = 1;
        headerBytes_ = 0;
        return {head.BodyAt, false};
    }
    switch (ClassifyMmshBody(head, input)) {
    case MmshBodyStart::HeaderChunk:
        return {head.BodyAt, false};
    case MmshBodyStart::Nothing:
        // An error status with no body to come has nothing to wait for.
        if (!head.ErrorStatus)
            return {head.BodyAt, true};
        break;
    default:
        break;
    }
    Log(LOG_LEVEL_ERROR, "Error Occure!");
    // Makes Run leave its loop after the wait, so this answer is not retried.
    GiveUp = 1;
    NetError();
    return all;
}

// --- stage "30": the describe answer's body ---------------------------------

MmshSession::Taken MmshSession::DescribeBody(std::string_view input) {
    // Of a 5000-byte body with 4096 bytes stored, at most 904 more are taken, so headerBytes_
    // cannot pass contentLength_.
    const size_t take = std::min(input.size(), static_cast<size_t>(contentLength_) - headerBytes_);
    std::memcpy(header_.data() + headerBytes_, input.data(), take);
    headerBytes_ += take;
    if (headerBytes_ < static_cast<size_t>(contentLength_))
        return {take, false};
    bodyPending_ = 0;
    const Taken all{input.size(), false};
    DownTaskInfo& task = Task();
    {
        CoreLockGuard guard(*thread_.TaskLock);
        if (thread_.StartMode == START_MODE_FRESH) {
            ++task.EditStream().MultiStreamCount;
            task.EditStream().MultiStreams.emplace_back();
        }
        if (TakesStreamInfo(thread_)) {
            task.EditStream().AsfAudioStreamCount = 0;
            task.EditStream().AsfVideoStreamCount = 0;
        }
    }
    const std::string_view body = AsView(header_.data(), headerBytes_);
    const std::string_view asf = AsfHeaderInBody(body);
    if (asf.empty()) {
        NetError("The describe answer holds no ASF header");
        return all;
    }
    // The ASF header may sit behind other bytes of the body: behind a 4-byte chunk prefix and an
    // 8-byte extension, start is 12. Positions are counted from the start of header_, not from the
    // ASF header.
    const size_t start = static_cast<size_t>(asf.data() - body.data());
    size_t pos = start + static_cast<size_t>(kAsfHeaderObjectPreambleSize);
    while (pos < body.size()) {
        const int64_t next =
            ParseAsfObject(thread_, notes_, header_.data(), body.size(), pos, start);
        if (next < 0 || !Running()) {
            NetError();
            return all;
        }
        pos = static_cast<size_t>(next);
    }
    // The header is known: the attempt ends, and the next one plays.
    task.EditStream().MmshHeaderFetched = 1;
    // Success leaves through NetError: the wait ends, SendMmshRequest returns false and Run goes
    // on to the retry wait. described_ tells Run to give the attempt back.
    described_ = true;
    NetError();
    return all;
}

// --- stage "30": the start of the play answer -------------------------------

void MmshSession::StreamChange() {
    {
        CoreLockGuard guard(*thread_.TaskLock);
        ++Task().EditStream().StreamChangeCount;
    }
    // Stopped rather than failed: Run leaves its loop on this state, where a network error would
    // lead to another attempt.
    SetConnState(Conn(), CONN_STATE_STOPPED);
    step_.EndWait();
}

MmshSession::Taken MmshSession::PlayAnswerStart(std::string_view input) {
    const std::optional<uint8_t> type = MmshChunkTypeAt(input);
    if (!type)
        return {0, true};
    const Taken all{input.size(), false};
    if (*type == MMSH_CHUNK_CHANGE) {
        StreamChange();
        return all;
    }
    if (*type != MMSH_CHUNK_META && *type != MMSH_CHUNK_HEADER)
        return all;
    const std::optional<MmshChunk> chunk = CompleteMmshChunkAt(input);
    if (!chunk)
        return {0, true};
    // A complete metadata chunk is passed over and the stage stays. After a good header chunk the
    // stage is data, so what follows the chunk in this read goes to DataStage.
    if (*type == MMSH_CHUNK_HEADER && !TakeHeaderChunk(*chunk))
        return all;
    return {chunk->Whole.size(), false};
}

bool MmshSession::TakeHeaderChunk(const MmshChunk& chunk) {
    const std::string_view payload = chunk.Payload;
    if (!StartsWithHeaderObject(payload)) {
        NetError("The stream's header chunk holds no ASF header");
        return false;
    }
    DownTaskInfo& task = Task();
    Log(LOG_LEVEL_INFO, "Get Media Header Data...");
    // The chunk is a view into work_, which later reads overwrite, so the header is copied. Its
    // payload is at most 65535 - 8 = 65527 bytes and fits in header_.
    std::memcpy(header_.data(), payload.data(), payload.size());
    headerBytes_ = payload.size();
    notes_ = AsfParseNotes{};
    {
        CoreLockGuard guard(*thread_.TaskLock);
        task.EditStream().MmsHeaderLength = static_cast<int32_t>(payload.size());
        if (TakesStreamInfo(thread_)) {
            task.EditStream().AsfAudioStreamCount = 0;
            task.EditStream().AsfVideoStreamCount = 0;
            task.EditStream().MultiStreamCount = 0;
            task.EditStream().MultiStreams.clear();
        }
    }
    ParseAsfHeaderObjects(thread_, notes_, header_.data(), headerBytes_);
    if (!Running()) {
        step_.EndWait();
        return false;
    }
    // WritePacket fills packet_, which has kAsfMaxPacketSize bytes, up to this size without a
    // further test, and a size of 0 or less would give no packet to write.
    if (task.Stream().MmsPacketSize <= 0 || task.Stream().MmsPacketSize > kAsfMaxPacketSize) {
        NetError("bad ASF packet size " + std::to_string(task.Stream().MmsPacketSize));
        return false;
    }
    return PrepareOutput();
}

// The play starts from the stream's beginning, into a file that holds the
// header only: a whole stream takes the length its header announces, a
// broadcast grows its length from nothing with its packets.  Under the
// task's lock.
void MmshSession::SetStartingLength() {
    DownTaskInfo& task = Task();
    task.RecvDuration = 0;
    if (task.LiveStream == 1)
        task.Duration = 0;
    else if (task.DownloadPart == 0)
        task.Duration = AnnouncedAsfLengthMs(header_.data(), headerBytes_,
                                             thread_.AsfPositions.AsfFilePropertiesPos);
}

// The partial file with the header at its start, and the connection's
// block; the data stage follows.
bool MmshSession::PrepareOutput() {
    // The file is created or found, opened and given its header before the block and the stream
    // are put into the task, and the stage changes last, so a failure on the way leaves the data
    // stage unreached.
    DownTaskInfo& task = Task();
    const std::string partial = PartialFile(task);
    const uint32_t headerLength = static_cast<uint32_t>(task.Stream().MmsHeaderLength);
    if (thread_.StartMode == START_MODE_FRESH) {
        {
            CoreLockGuard guard(*thread_.TaskLock);
            if (task.LiveStream == 1) {
                task.EditStream().MmsPacketCount = 0;
                task.Size = headerLength;
            } else {
                // 1000 packets of 1400 bytes behind a 5000-byte header make 1405000. The product
                // is formed in 64 bits, so it cannot overflow a signed 32-bit value before the
                // cast.
                task.Size = static_cast<uint32_t>(int64_t{task.Stream().MmsPacketCount} *
                                                      task.Stream().MmsPacketSize +
                                                  headerLength);
            }
            SetStartingLength();
        }
        // The row is repainted on the window's thread, with no lock held.
        thread_.RepaintRow();
        CreateDirectoryPath(plat::ExtractFilePath(task.LocalFile));
        thread_.WaitingRetry = 2;
        const bool created = thread_.CreateLocalFile(0, partial, headerLength);
        SetLastTick(Conn(), plat::GetTickCount());
        thread_.WaitingRetry = 0;
        if (!created) {
            GiveUp = 1;
            NetError();
            return false;
        }
        CoreLockGuard guard(*thread_.TaskLock);
        task.CreatedFileSize = task.Size;
    } else if (!plat::FileExists(partial)) {
        NetError(Text(TextId::g_String1_32));
        return false;
    } else {
        CoreLockGuard guard(*thread_.TaskLock);
        SetStartingLength();
    }
    std::shared_ptr<plat::TFileStream> stream =
        plat::TFileStream::TryOpen(partial, plat::FileMode::OpenReadWrite);
    // The play request starts the stream from its beginning: a resumed
    // recording's packets replace the older ones, none of which may stay
    // behind the new.
    const bool resumed = thread_.StartMode == START_MODE_RESUME;
    // The tests run in order and stop at the first failure. The final seek matters: WritePacket
    // writes at the current position, so the first packet has to find it just behind the header.
    if (!stream || (resumed && !stream->SetSize(static_cast<int64_t>(headerBytes_))) ||
        !stream->WriteAt(0, header_.data(), headerBytes_) ||
        stream->Seek(static_cast<int64_t>(headerBytes_), plat::SeekOrigin::Begin) !=
            static_cast<int64_t>(headerBytes_)) {
        NetError("The partial file cannot be written: " + partial);
        return false;
    }
    {
        // One block, the connection's own: the session has one connection.
        CoreLockGuard guard(*thread_.TaskLock);
        ZibDownRange block;
        // Packet numbers from 1 become inclusive ones from 0: 101 to 200 gives Start 100, End 199
        // and Length 100.
        if (task.DownloadPart != 0) {
            block.Start = static_cast<uint32_t>(task.DownloadFrom - 1);
            block.End = static_cast<uint32_t>(task.DownloadTo - 1);
        } else {
            // A fresh broadcast has a packet count of 0 here, so End wraps to the largest 32-bit
            // value; with Start at 0, Length comes out as 0.
            block.End = static_cast<uint32_t>(int64_t{task.Stream().MmsPacketCount} - 1);
        }
        block.Length = static_cast<int32_t>(block.End - block.Start + 1);
        block.ZibNo = thread_.ConnIndex;
        task.ZibDownRanges.assign(1, block);
        task.RangeCount = 1;
        Conn().RangeIndex = 1;
        task.FileStream = std::move(stream);
        task.RecvTotalBytes = headerLength;
    }
    g_TaskDataChanged = 1;
    notes_.FilePropertiesSeen = 1;
    thread_.SetStage(STAGE_DATA);
    return true;
}

// --- stage "99": the data chunks --------------------------------------------

MmshSession::Taken MmshSession::DataStage(std::string_view input) {
    const std::optional<uint8_t> type = MmshChunkTypeAt(input);
    if (!type)
        return {0, true};
    const uint8_t first = static_cast<uint8_t>(input[0]);
    if (*type == MMSH_CHUNK_HEADER)
        return RepeatedHeader(input, 0);
    if (*type == MMSH_CHUNK_END) {
        EndOfStream();
        return {input.size(), false};
    }
    // 0xA4 is 0x24 with the top bit set. This test looks at the first chunk of the input alone;
    // the walk takes the ones behind it by their length.
    if ((*type == MMSH_CHUNK_DATA && (first == 0x24 || first == 0xA4)) || *type == MMSH_CHUNK_PAIR)
        return DataWalk(input);
    NetError();
    return {input.size(), false};
}

// A header chunk between packets would break the file: the same stream's
// header again is passed over, another one ends the recording as a stream
// change does.
MmshSession::Taken MmshSession::RepeatedHeader(std::string_view input, size_t at) {
    // at is where the header chunk begins. Reporting the bytes before it as used keeps the packets
    // already written from being carried and written twice.
    const std::optional<MmshChunk> chunk = CompleteMmshChunkAt(input.substr(at));
    if (!chunk)
        return {at, true};
    // The packet size alone decides whether the header is the same one; a header without File
    // Properties gives 0 and counts as another.
    const uint32_t packetSize = HeaderPacketSize(chunk->Payload);
    if (packetSize != 0 && packetSize == static_cast<uint32_t>(Task().Stream().MmsPacketSize))
        return {at + chunk->Whole.size(), false};
    StreamChange();
    return {input.size(), false};
}

MmshSession::Taken MmshSession::DataWalk(std::string_view input) {
    const Taken all{input.size(), false};
    // Held for the whole walk. EndOfStream and StreamChange, reached from here, take the same lock
    // again, so it has to let its owner enter twice.
    CoreLockGuard guard(*thread_.TaskLock);
    ZibDownRange* block = thread_.OwnBlock();
    SetLastTick(Conn(), plat::GetTickCount());
    if (block == nullptr)
        return all;
    const MmshDataWalk walk = WalkMmshData(input);
    // The payloads go out before the stop reason is looked at, so packets in front of an end or
    // header chunk are kept. They are views into work_, which stays unchanged until Dispatch moves
    // the rest.
    for (const std::string_view payload : walk.Packets)
        if (!WritePacket(payload, *block))
            return all;
    switch (walk.StoppedBy) {
    case MmshDataWalk::Stop::NeedMore:
        // Two chunks of 1412 bytes and 600 bytes of a third give Rest 2824, and the 600 are
        // carried.
        return {walk.Rest, true};
    case MmshDataWalk::Stop::End:
        EndOfStream();
        return all;
    case MmshDataWalk::Stop::Header:
        return RepeatedHeader(input, walk.Rest);
    case MmshDataWalk::Stop::Error:
        break;
    }
    NetError("A data chunk is shorter than its extension");
    return all;
}

// One packet re-timed, padded to the packet size and appended in one write.
bool MmshSession::WritePacket(std::string_view payload, ZibDownRange& block) {
    DownTaskInfo& task = Task();
    plat::TFileStream* file = task.FileStream.get();
    if (file == nullptr) {
        NetError();
        return false;
    }
    const size_t packetSize = static_cast<size_t>(task.Stream().MmsPacketSize);
    const size_t bytes = std::min(payload.size(), packetSize);
    std::memcpy(packet_.data(), payload.data(), bytes);
    // Re-timing comes before the padding and is given just the bytes that arrived. retiming_
    // carries its bases from packet to packet within an attempt.
    RetimeLivePacket(packet_.data(), bytes, AsfRetimingRule::Mms, retiming_,
                     static_cast<uint32_t>(task.Stream().AsfPreroll), retiming_.PlayEnd);
    // A payload of 1200 bytes in packets of 1400 gets 200 zeros, so packet n, counted from 0,
    // begins at the header length plus n times the packet size.
    std::memset(packet_.data() + bytes, 0, packetSize - bytes);
    if (file->Write(packet_.data(), static_cast<int64_t>(packetSize)) !=
        static_cast<int64_t>(packetSize)) {
        NetError("write error " + file->FileName());
        return false;
    }
    ++block.SessionPackets;
    ++task.RecvPackets;
    if (task.LiveStream == 1) {
        ++task.EditStream().MmsPacketCount;
        task.Size += static_cast<uint32_t>(packetSize);
        NoteLivePlayEnd(task, retiming_.PlayEnd);
    } else {
        NoteWholeStreamPackets(task);
    }
    // Computed from the count instead of added up: 10 packets of 1400 and a 5000-byte header make
    // 19000.
    task.RecvTotalBytes = static_cast<uint32_t>(
        int64_t{task.RecvPackets} * task.Stream().MmsPacketSize + task.Stream().MmsHeaderLength);
    return true;
}

void MmshSession::EndOfStream() {
    CoreLockGuard guard(*thread_.TaskLock);
    ZibDownRange* block = thread_.OwnBlock();
    SetLastTick(Conn(), plat::GetTickCount());
    if (block == nullptr)
        return;
    DownTaskInfo& task = Task();
    SetConnState(Conn(), CONN_STATE_DONE);
    // The received count replaces the announced one before the size is worked out: 990 packets of
    // an announced 1000 give 990 * 1400 + 5000 = 1391000.
    task.EditStream().MmsPacketCount = task.RecvPackets;
    if (task.LiveStream != 1)
        NoteWholeStreamPackets(task);
    task.Size =
        static_cast<uint32_t>(int64_t{task.Stream().MmsPacketSize} * task.Stream().MmsPacketCount +
                              task.Stream().MmsHeaderLength);
    task.CreatedFileSize = task.Size;
    // With Start at 0, 990 packets give End 989 and Length 990; with no packet End wraps to the
    // largest value and Length is 0.
    block->End = static_cast<uint32_t>(task.RecvPackets - 1);
    block->Length = static_cast<int32_t>(block->End - block->Start + 1);
    thread_.ProtocolSwitch = PROTO_SWITCH_NONE;
    step_.EndWait();
}

} // namespace kv
