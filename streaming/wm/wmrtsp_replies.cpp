/*
 * Takes the bytes of each read to the handler of the current stage and moves the session on by
 * what the replies say. WmRtspReply picks the handler; DescribeReply has to succeed first, because
 * its ASF header fixes the packet size and leads to the open file that StreamingBytes appends to.
 * What must outlast a read lives in s.Rtsp, and bytes not yet usable go back through KeepRemainder
 * to head the next read. A handler finishes its step with EndWait or reports a failure through
 * Fail. The task's file and figures are changed under TaskLock.
 */
#include "streaming/wm/wmrtsp_replies.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>

#include "core/system_helpers.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "streaming/wm/asf_recorded_length.h"
#include "streaming/wm/mms_recording.h"
#include "streaming/wm/mms_session.h"
#include "streaming/wm/wmrtsp_frames.h"

namespace kv {
namespace {

// KeepAliveCheck runs as data is handled, so the request goes out with the first read after this
// time has passed, not at the exact moment.
constexpr int64_t kKeepAliveAfterMs = 60000;

std::string_view View(const uint8_t* d, size_t length) {
    return {reinterpret_cast<const char*>(d), length};
}

// Case is the caller's part: the first argument must be lower-cased already and the text written
// in lower case, or the test finds nothing.
bool Contains(const std::string& lower, std::string_view text) {
    return lower.find(text) != std::string::npos;
}

// Stopped and Running are not opposites: a connection that ended with an error or as done is
// neither.
bool Stopped(MmsSession& s) {
    return GetConnState(s.Thread().Conn()) == CONN_STATE_STOPPED;
}

bool Running(MmsSession& s) {
    return GetConnState(s.Thread().Conn()) == CONN_STATE_RUNNING;
}

std::string PartialFile(const DownTaskInfo& task) {
    return task.LocalFile + ".@@@";
}

// The attempt fails as a network error.
void Fail(MmsSession& s, const std::string& text) {
    s.FailWithError(text);
}

// A file that cannot be made or opened ends the connection without a retry.
void FileFailed(MmsSession& s, const std::string& text) {
    s.GiveUp = 1;
    Fail(s, text);
}

// The whole lines of a reply header, one at a time.  A line cut by the end
// of the bytes is left for the next read.
class LineReader {
public:
    LineReader(const uint8_t* d, size_t total, size_t at = 0) : all_(View(d, total)), at_(at) {}
    bool Next(std::string_view& line) {
        // Without a CR LF ahead at_ stays put, so At() then tells where the cut line starts. A
        // read that ends between CR and LF counts as cut too.
        const size_t eol = all_.find("\r\n", at_);
        if (eol == std::string_view::npos)
            return false;
        line = all_.substr(at_, eol - at_);
        at_ = eol + 2;
        return true;
    }
    size_t At() const { return at_; }

private:
    std::string_view all_;
    size_t at_;
};

void LogReceived(MmsSession& s, std::string_view line) {
    if (!plat::Trim(line).empty())
        s.Thread().AddLog(LOG_LEVEL_RECEIVED, std::string(line));
}

// Keeps the bytes from `at` (a line not yet whole) for the next read.
void KeepFrom(MmsSession& s, const uint8_t* d, size_t total, size_t at) {
    if (at < total)
        s.KeepRemainder(d + at, total - at);
}

// The lines of a reply header up to its empty line, each given to onLine
// (false from it ends the read).  The offset after the empty line; nothing
// when the header goes on in the next read (its cut line kept), a stop came
// or onLine ended the read.
template <typename OnLine>
std::optional<size_t> ReadReplyHeader(MmsSession& s, const uint8_t* d, size_t total,
                                      OnLine onLine) {
    LineReader lines(d, total);
    std::string_view line;
    for (;;) {
        // Lines given out before the cut are not kept, so a line does not reach onLine twice. A
        // read of "CSeq: 1", CR LF and "Sess" hands over the first line and keeps the four bytes
        // "Sess" for the next read.
        if (!lines.Next(line)) {
            KeepFrom(s, d, total, lines.At());
            return std::nullopt;
        }
        if (Stopped(s))
            return std::nullopt;
        if (line.empty())
            return lines.At();
        if (!onLine(line))
            return std::nullopt;
    }
}

// --- the session description ---------------------------------------------

// The file of a fresh recording: the header written, packets appended after it.
bool CreateRecordingFile(MmsSession& s, const std::string& header) {
    TVuskThread& thread = s.Thread();
    DownTaskInfo& task = thread.Task();
    if (!CreateDirectoryPath(plat::ExtractFilePath(task.LocalFile))) {
        FileFailed(s, Text(TextId::g_String1_26));
        return false;
    }
    std::shared_ptr<plat::TFileStream> stream =
        plat::TFileStream::TryOpen(PartialFile(task), plat::FileMode::Create);
    if (!stream || !stream->WriteBuffer(header.data(), static_cast<int64_t>(header.size()))) {
        FileFailed(s, Text(TextId::g_String1_26));
        return false;
    }
    // The task gets the stream only after the header was written, so whoever takes the lock does
    // not find a new file without its header.
    CoreLockGuard guard(*thread.TaskLock);
    task.FileStream = std::move(stream);
    return true;
}

// The partial file of a resumed recording, positioned after its last whole
// packet (a packet cut by an earlier end is written again).
bool OpenRecordingFile(MmsSession& s) {
    TVuskThread& thread = s.Thread();
    DownTaskInfo& task = thread.Task();
    std::shared_ptr<plat::TFileStream> stream =
        plat::TFileStream::TryOpen(PartialFile(task), plat::FileMode::OpenReadWrite);
    // A file that did not open gets size -1, below any header length, so it shares one failure
    // path with a file cut inside its header.
    const int64_t size = stream ? stream->Size() : -1;
    if (size < task.Stream().MmsHeaderLength) {
        FileFailed(s, Text(TextId::g_String1_32));
        return false;
    }
    const int64_t packetSize = task.Stream().MmsPacketSize;
    // TakeAsfHeader has refused a packet size of 0 or less, so the division holds. With a
    // 5000-byte header, 1400-byte packets and a file of 50000 bytes, 45000 / 1400 gives 32
    // packets; the position becomes 49800 and the 200 bytes after it are overwritten.
    const int64_t packets = (size - task.Stream().MmsHeaderLength) / packetSize;
    stream->Seek(task.Stream().MmsHeaderLength + packets * packetSize, plat::SeekOrigin::Begin);
    CoreLockGuard guard(*thread.TaskLock);
    task.FileStream = std::move(stream);
    return true;
}

// The description's ASF header line; false when it ended the attempt.
bool TakeAsfHeader(MmsSession& s) {
    TVuskThread& thread = s.Thread();
    DownTaskInfo& task = thread.Task();
    WmRtspConnection& r = s.Rtsp;
    const std::optional<std::string>& header = r.Description.Header();
    if (!header || header->size() < kAsfMinHeaderLength || header->size() > kAsfHeaderBufferSize) {
        Fail(s, "the ASF header of the session description is not readable");
        return false;
    }
    const int32_t mode = thread.StartMode;
    const bool streams = TakesStreamInfo(thread);
    {
        CoreLockGuard guard(*thread.TaskLock);
        task.EditStream().MmsHeaderLength = static_cast<int32_t>(header->size());
        if (streams) {
            task.EditStream().AsfAudioStreamCount = 0;
            task.EditStream().AsfVideoStreamCount = 0;
            task.EditStream().MultiStreamCount = 0;
            task.EditStream().MultiStreams.clear();
        }
    }
    s.AsfNotes.FilePropertiesSeen = 0;
    ParseAsfHeaderObjects(thread, s.AsfNotes, reinterpret_cast<const uint8_t*>(header->data()),
                          header->size());
    r.HeaderReceived = 1;
    // A connection that is no longer running keeps the state it has; only the waiting step is
    // released, with no new error set.
    if (!Running(s)) {
        s.Step().EndWait();
        return false;
    }
    // OpenRecordingFile and ReadStoredTail divide by this size and TakeFrame pads to it, so a
    // zero, negative or oversized value has to end the attempt here.
    if (task.Stream().MmsPacketSize <= 0 || task.Stream().MmsPacketSize > kAsfMaxPacketSize) {
        Fail(s, "bad ASF packet size " + std::to_string(task.Stream().MmsPacketSize));
        return false;
    }
    // The length of the finished file: 100 packets of 1400 bytes and a 5000-byte header give
    // 145000. The first factor is widened so that the product is formed in 64 bits.
    const int64_t full = int64_t{task.Stream().MmsPacketCount} * task.Stream().MmsPacketSize +
                         task.Stream().MmsHeaderLength;
    thread.AddLog(LOG_LEVEL_INFO, task.LiveStream == 1
                                      ? Text(TextId::KV21String11)
                                      : Text(TextId::g_String9_2) + " " + std::to_string(full));
    if (mode == START_MODE_FRESH) {
        {
            CoreLockGuard guard(*thread.TaskLock);
            task.Size = static_cast<uint32_t>(full);
            task.RecvTotalBytes = static_cast<uint32_t>(task.Stream().MmsHeaderLength);
        }
        return CreateRecordingFile(s, *header);
    }
    if (mode == START_MODE_RESUME)
        return OpenRecordingFile(s);
    return true;
}

// One line through the description tests; false when it ended the attempt.
bool DescriptionLineTaken(MmsSession& s, std::string_view line) {
    TVuskThread& thread = s.Thread();
    DownTaskInfo& task = thread.Task();
    WmRtspDescriptionReader& reader = s.Rtsp.Description;
    const DescriptionLine kind = reader.Line(line);
    // Handled before the guard below is taken, since TakeAsfHeader takes the same lock itself.
    if (kind == DescriptionLine::Header)
        return TakeAsfHeader(s);
    // The data file's saves read these fields under the task's lock.
    CoreLockGuard guard(*thread.TaskLock);
    switch (kind) {
    case DescriptionLine::Broadcast:
        task.LiveStream = 1;
        break;
    case DescriptionLine::Range:
        // A resumed recording keeps the duration it has. For a fresh one the value is held to the
        // field's range: a negative length becomes 0, one above 4294967295 ms becomes that
        // maximum.
        if (thread.StartMode == START_MODE_FRESH) {
            if (const std::optional<int64_t> ms = reader.DurationMs())
                task.Duration = static_cast<uint32_t>(std::clamp<int64_t>(*ms, 0, UINT32_MAX));
            else
                task.Size = 0;
        }
        break;
    default:
        break;
    }
    return true;
}

// A line of the DESCRIBE reply read with its header; false when it ended
// the attempt.
bool DescribeHeaderLine(MmsSession& s, std::string_view line) {
    WmRtspConnection& r = s.Rtsp;
    LogReceived(s, line);
    const std::string lower = plat::LowerCase(line);
    // The status line is known by its first six characters, in either case. Just these two status
    // texts change StepSucceeded; another one leaves it as it was.
    if (plat::UpperCase(plat::Trim(line.substr(0, 6))) == "RTSP/1") {
        if (Contains(lower, "200 ok"))
            s.Step().StepSucceeded = 1;
        else if (Contains(lower, "not found"))
            s.Step().StepSucceeded = 0;
    } else if (Contains(lower, "x-playlist-gen-id")) {
        r.Requests.PlaylistGenId = RtspLineValue(line);
    } else if (Contains(lower, "content-length")) {
        r.ContentLength = plat::StrToIntDef(RtspLineValue(line), 0);
    } else if (Contains(lower, "cache-control: x-wms-stream-type=\"broadcast\"")) {
        CoreLockGuard guard(*s.Thread().TaskLock);
        s.Thread().Task().LiveStream = 1;
    } else {
        return DescriptionLineTaken(s, line);
    }
    return true;
}

// The lines of a body in [at, end); the last one may end without CR LF.
template <typename OnLine>
bool EachBodyLine(const uint8_t* d, size_t at, size_t end, OnLine onLine) {
    // The view stops at the body's end, so no line runs past it. A last line without CR LF moves
    // the offset to end + 2, which also ends the loop.
    const std::string_view body = View(d, end);
    while (at < end) {
        size_t eol = body.find("\r\n", at);
        if (eol == std::string_view::npos)
            eol = end;
        if (!onLine(body.substr(at, eol - at)))
            return false;
        at = eol + 2;
    }
    return true;
}

// Ends the DESCRIBE step. A 200 reply without an ASF header is an error except in block mode; a
// refused request goes on to EndWait, and StepSucceeded tells the outcome.
void DescriptionComplete(MmsSession& s) {
    WmRtspConnection& r = s.Rtsp;
    r.HeaderState = 2;
    r.StreamControls = r.Description.StreamControls();
    if (s.Step().StepSucceeded == 1 && r.HeaderReceived == 0 &&
        s.Thread().StartMode != START_MODE_BLOCK) {
        Fail(s, "the session description holds no ASF header");
        return;
    }
    s.Step().EndWait();
}

// HeaderState guides the reads: 0 collects header lines, 1 waits until the body is whole, 2
// ignores further bytes. A body that is whole in the header's read is parsed through
// DescribeHeaderLine; one completed later goes to DescriptionLineTaken, with a reader made for a
// description alone.
void DescribeReply(MmsSession& s, const uint8_t* d, size_t total) {
    WmRtspConnection& r = s.Rtsp;
    if (r.HeaderState == 1) {
        // The description in reads of its own.
        const size_t length = static_cast<size_t>(r.ContentLength);
        // The carried remainder leads the read, so total covers the body from its start: with 8000
        // bytes announced and 5000 here, all 5000 are kept and looked at again when more arrives.
        if (length > total) {
            s.KeepRemainder(d, total);
            return;
        }
        if (TakesStreamInfo(s.Thread())) {
            r.Description = WmRtspDescriptionReader(DescriptionRead::Alone);
            if (!EachBodyLine(d, 0, length > 0 ? length : total, [&](std::string_view line) {
                    return Stopped(s) ? false : DescriptionLineTaken(s, line);
                }))
                return;
        }
        DescriptionComplete(s);
        return;
    }
    if (r.HeaderState != 0)
        return;
    const std::optional<size_t> bodyAt = ReadReplyHeader(
        s, d, total, [&](std::string_view line) { return DescribeHeaderLine(s, line); });
    if (!bodyAt)
        return;
    // The header has ended; the description follows.
    r.HeaderState = 1;
    r.BodyBytes = 0;
    // Tested before the cast to size_t below, where a negative length would turn into a huge one.
    // The upper limit bounds what a body arriving in pieces makes the session carry.
    if (r.ContentLength < 0 || r.ContentLength > static_cast<int64_t>(kMmsCarrySize)) {
        Fail(s, "the session description is too long");
        return;
    }
    const size_t body = total - *bodyAt;
    const size_t length = static_cast<size_t>(r.ContentLength);
    if (body == 0 && length > 0)
        return;
    if (body < length) {
        s.KeepRemainder(d + *bodyAt, body);
        r.BodyBytes += static_cast<int64_t>(body);
        return;
    }
    // A new reader is needed, since the one before has already been fed lines of the reply header.
    r.Description = WmRtspDescriptionReader(DescriptionRead::WithReplyHeader);
    if (!EachBodyLine(d, *bodyAt, length > 0 ? *bodyAt + length : total,
                      [&](std::string_view bodyLine) {
                          return Stopped(s) ? false : DescribeHeaderLine(s, bodyLine);
                      }))
        return;
    DescriptionComplete(s);
}

// --- packet pair, SETUP, PLAY ----------------------------------------------

void PacketPairReply(MmsSession& s, const uint8_t* d, size_t total) {
    WmRtspConnection& r = s.Rtsp;
    if (r.HeaderState == 1) {
        // The body is only counted, not kept. With 3000 bytes announced and 1000 beside the
        // header, a read of 1500 is short of the 2000 missing and raises BodyBytes to 2500; the
        // next 500 bytes complete it.
        if (r.PacketPairLength - r.BodyBytes > static_cast<int64_t>(total)) {
            r.BodyBytes += static_cast<int64_t>(total);
            return;
        }
        r.BodyBytes = r.PacketPairLength;
        r.HeaderState = 2;
        s.Step().EndWait();
        return;
    }
    if (r.HeaderState != 0)
        return;
    const std::optional<size_t> bodyAt = ReadReplyHeader(s, d, total, [&](std::string_view line) {
        LogReceived(s, line);
        const std::string lower = plat::LowerCase(line);
        if (Contains(lower, "200 ok"))
            s.Step().StepSucceeded = 1;
        if (Contains(lower, "content-length"))
            r.PacketPairLength = plat::StrToIntDef(RtspLineValue(line), 0);
        return true;
    });
    if (!bodyAt)
        return;
    r.HeaderState = 1;
    r.BodyBytes = 0;
    const int64_t body = static_cast<int64_t>(total - *bodyAt);
    if (body == 0 && r.PacketPairLength > 0)
        return;
    if (body < r.PacketPairLength) {
        r.BodyBytes += body;
        return;
    }
    r.HeaderState = 2;
    s.Step().EndWait();
}

// Later requests carry the session id found here, so it is stored before EndWait lets the step go
// on. A header cut by the read returns without ending the wait.
void SetupReply(MmsSession& s, const uint8_t* d, size_t total) {
    const bool ended = ReadReplyHeader(s, d, total, [&](std::string_view line) {
                           LogReceived(s, line);
                           const std::string lower = plat::LowerCase(line);
                           if (Contains(lower, "200 ok"))
                               s.Step().StepSucceeded = 1;
                           if (Contains(lower, "session:"))
                               s.Rtsp.Requests.SessionId = RtspSessionId(RtspLineValue(line));
                           return true;
                       }).has_value();
    if (ended)
        s.Step().EndWait();
}

void StreamingBytes(MmsSession& s, const uint8_t* d, size_t total, size_t newBytes);

void PlayReply(MmsSession& s, const uint8_t* d, size_t total) {
    const std::optional<size_t> dataAt = ReadReplyHeader(s, d, total, [&](std::string_view line) {
        LogReceived(s, line);
        if (Contains(plat::LowerCase(line), "200 ok"))
            s.Step().StepSucceeded = 1;
        return true;
    });
    if (!dataAt)
        return;
    // With this stage set, the reads that follow belong to StreamingBytes. Bytes after the empty
    // line are all new, as the carried part was at most a cut header line, so one number serves as
    // both total and newBytes.
    s.Thread().SetStage(STAGE_WMRTSP_STREAMING);
    if (s.Step().StepSucceeded == 1)
        s.Thread().AddLog(LOG_LEVEL_INFO, Text(TextId::g_String1_1));
    // Frames in the reply's read are the first of the data phase.
    if (*dataAt < total)
        StreamingBytes(s, d + *dataAt, total - *dataAt, total - *dataAt);
}

// --- the data phase --------------------------------------------------------

void KeepAliveCheck(MmsSession& s) {
    // The second comparison asks that the clock stand after the last keep-alive, so a clock that
    // was set back sends no request.
    if (plat::MilliSecondsBetween(plat::Now(), s.Rtsp.LastKeepAlive) > kKeepAliveAfterMs &&
        plat::Now() > s.Rtsp.LastKeepAlive)
        s.SendWmRtspGetParameter();
}

// The end of the stream the server reports.  An end that is accepted is the
// stream's end: a whole stream then counts the packets it got, so that the
// closing finds it complete instead of leaving it to a resume that would get
// nothing more.
void EndOfStream(MmsSession& s, InBandMessage::Kind kind) {
    TVuskThread& thread = s.Thread();
    DownTaskInfo& task = thread.Task();
    // An end that comes too early counts as a network error: of 1000000 bytes expected, a request
    // needs 950000 and a reply 900000.
    if (!EndOfStreamCompletes(kind, task.Size, task.RecvTotalBytes)) {
        SetConnState(thread.Conn(), CONN_STATE_NET_ERROR);
    } else {
        CoreLockGuard guard(*thread.TaskLock);
        // A whole stream that sent every packet its header announced keeps
        // the length its description gave: the last packet's time stamp is
        // when it was sent, short of where its media ends.
        const bool whole = task.LiveStream != 1 && task.Duration > 0 &&
                           task.Stream().MmsPacketCount > 0 &&
                           task.RecvPackets >= task.Stream().MmsPacketCount;
        // Both branches leave Size and RecvTotalBytes equal: a request sets the size to what
        // arrived, a reply sets the received count to the expected size.
        if (kind == InBandMessage::Kind::EndRequest) {
            task.Size = task.RecvTotalBytes;
            if (!whole)
                task.Duration = task.RecvDuration;
        } else {
            task.RecvTotalBytes = task.Size;
        }
        if (whole)
            task.RecvDuration = task.Duration;
        if (task.LiveStream != 1 && task.DownloadPart == 0 && task.RecvPackets >= 1)
            task.EditStream().MmsPacketCount = task.RecvPackets;
        SetConnState(thread.Conn(), CONN_STATE_DONE);
    }
    s.Step().EndWait();
}

// Ended means that the connection's outcome is already set and the remaining frames of the read
// must not be written.
enum class FrameEnd { Next, Ended };

// One frame's packet, padded and appended (or passed over while resuming).
FrameEnd TakeFrame(MmsSession& s, const InterleavedFrame& frame) {
    // StreamingBytes holds TaskLock during this whole function, so the task's fields are changed
    // here without another guard.
    TVuskThread& thread = s.Thread();
    DownTaskInfo& task = thread.Task();
    WmRtspConnection& r = s.Rtsp;
    plat::TFileStream* file = task.FileStream.get();
    const size_t packetSize = static_cast<size_t>(task.Stream().MmsPacketSize);
    // The first frame that matches no stored packet ends the comparison for good; from there on
    // frames are appended, even if a later one would match.
    if (r.ResumeMatching == 1 && thread.StartMode == START_MODE_RESUME) {
        if (MatchesStoredPacket(frame.Whole, r.StoredTail, packetSize))
            return FrameEnd::Next;
        r.ResumeMatching = 0;
        r.StoredTail.clear();
    }
    uint8_t* packet = s.PacketBuffer.data();
    // The walk was given the same packet size as its limit, so the copy fits one packet and the
    // padding count below cannot turn negative.
    const size_t length = frame.Packet.size();
    std::memcpy(packet, frame.Packet.data(), length);
    if (task.LiveStream == 0) {
        // RecvDuration only moves forward here. A stamp with the top bit set, such as 0xFFFFFFF0,
        // reads as -16 and is passed over; taken as unsigned it would stand for nearly 50 days.
        const uint32_t timestamp = frame.RtpTimestamp;
        if (static_cast<int32_t>(timestamp) >= 0 && timestamp >= task.RecvDuration)
            task.RecvDuration = timestamp;
    } else {
        RetimeLivePacket(packet, length, AsfRetimingRule::WmRtsp, s.Retiming, 0,
                         s.Retiming.PlayEnd);
        // The closing writes the recording's length into the header.
        NoteLivePlayEnd(task, s.Retiming.PlayEnd);
    }
    // Each stored packet has to fill its full size, since a resume finds packet borders by
    // dividing the file's length. A packet of 1200 bytes with a size of 1400 gets 200 zero bytes.
    std::memset(packet + length, 0, packetSize - length);
    if (!file->WriteBuffer(packet, static_cast<int64_t>(packetSize))) {
        Fail(s, "write error " + file->FileName());
        return FrameEnd::Ended;
    }
    ++task.RecvPackets;
    task.RecvTotalBytes += static_cast<uint32_t>(packetSize);
    if (task.LiveStream == 1) {
        // Size follows the file while a live stream grows: 10 packets of 1400 bytes after a
        // 5000-byte header make 19000. The duration test below is not reached.
        task.Size = static_cast<uint32_t>(int64_t{task.RecvPackets} * task.Stream().MmsPacketSize +
                                          task.Stream().MmsHeaderLength);
        return FrameEnd::Next;
    }
    // The product is formed in 64 bits because it passes 32 bits from about 42.9 million ms, near
    // twelve hours. 45000 of 60000 ms gives 75, and a time past the end is held at 100.
    task.FinishRate = task.Duration > 0
                          ? static_cast<int32_t>(std::min<uint64_t>(
                                100, uint64_t{task.RecvDuration} * 100 / task.Duration))
                          : 0;
    // A stream without a duration records until its end is reported.
    if (task.Duration > 0 && task.RecvDuration >= task.Duration) {
        SetConnState(thread.Conn(), CONN_STATE_DONE);
        s.Step().EndWait();
        return FrameEnd::Ended;
    }
    return FrameEnd::Next;
}

// The resume's comparison base: the file's last packets.
void ReadStoredTail(MmsSession& s) {
    const DownTaskInfo& task = s.Thread().Task();
    WmRtspConnection& r = s.Rtsp;
    r.StoredTail.clear();
    plat::TFileStream* file = task.FileStream.get();
    if (file == nullptr)
        return;
    const int64_t packetSize = task.Stream().MmsPacketSize;
    const int64_t end = file->Position();
    // The position left by OpenRecordingFile marks the end of the whole packets. At 145000, with a
    // 5000-byte header and 1400-byte packets, there are 100; 30 of them are taken, which is 42000
    // bytes from offset 103000.
    const int64_t packets = (end - task.Stream().MmsHeaderLength) / packetSize;
    const int64_t taken = std::min<int64_t>(packets, kResumeMatchPackets);
    if (taken <= 0)
        return;
    r.StoredTail.resize(static_cast<size_t>(taken * packetSize));
    if (file->ReadAt(end - taken * packetSize, r.StoredTail.data(), taken * packetSize) !=
        taken * packetSize)
        r.StoredTail.clear();
}

void StreamingBytes(MmsSession& s, const uint8_t* d, size_t total, size_t newBytes) {
    TVuskThread& thread = s.Thread();
    DownTaskInfo& task = thread.Task();
    // Only new bytes are counted, because total also holds the carried remainder, which was
    // counted when it first arrived.
    g_TotalRecvBytes.fetch_add(static_cast<int64_t>(newBytes));
    SetLastTick(thread.Conn(), plat::GetTickCount());
    if (!task.FileStream || task.Stream().MmsPacketSize <= 0 ||
        task.Stream().MmsPacketSize > static_cast<int32_t>(kAsfMaxPacketSize)) {
        Fail(s, "no recording file for the stream");
        return;
    }
    // This has to happen before the first packet is written, while the file position still stands
    // where the resume began.
    if (s.Rtsp.ResumeMatching == 1 && s.Rtsp.StoredTail.empty())
        ReadStoredTail(s);
    size_t p = 0;
    while (p < total) {
        const std::string_view rest = View(d + p, total - p);
        InterleavedWalk walk;
        {
            // The guard covers the walk and the writes but ends before messages are handled,
            // because EndOfStream takes the lock itself.
            CoreLockGuard guard(*thread.TaskLock);
            walk = WalkInterleaved(rest, static_cast<size_t>(task.Stream().MmsPacketSize));
            for (const InterleavedFrame& frame : walk.Frames)
                if (TakeFrame(s, frame) == FrameEnd::Ended)
                    return;
        }
        // Rest counts from p, not from the start of the read, so it is added. Two frames of 1420
        // bytes and a message of 150 bring p to 2840 and then 2990, where the next walk starts.
        p += walk.Rest;
        switch (walk.StoppedBy) {
        case InterleavedWalk::Stop::NeedMore:
            KeepAliveCheck(s);
            KeepFrom(s, d, total, p);
            return;
        case InterleavedWalk::Stop::NoPacket:
            Fail(s, "a frame without an ASF packet");
            return;
        case InterleavedWalk::Stop::Message:
            break;
        }
        const InBandMessage message = ReadInBandMessage(View(d + p, total - p));
        switch (message.What) {
        case InBandMessage::Kind::Incomplete:
            KeepFrom(s, d, total, p);
            return;
        case InBandMessage::Kind::NotRtsp:
            // Unlike a frame without a packet, unknown data sets GiveUp, so the connection ends
            // without a retry.
            s.GiveUp = 1;
            Fail(s, "unknown data in the stream");
            return;
        case InBandMessage::Kind::EndRequest:
        case InBandMessage::Kind::EndReply:
            EndOfStream(s, message.What);
            return;
        case InBandMessage::Kind::Other:
            p += message.Length;
            break;
        }
    }
    // Reached when the read ended exactly with a message; a read that ends in frames leaves
    // through NeedMore.
    KeepAliveCheck(s);
}

} // namespace

// A stage outside these five is ignored. A standard exception from a handler becomes a failed
// attempt here instead of reaching the caller.
void WmRtspReply(MmsSession& s, const std::string& stage, const uint8_t* d, size_t total) {
    try {
        if (stage == STAGE_WMRTSP_DESCRIBE)
            DescribeReply(s, d, total);
        else if (stage == STAGE_WMRTSP_PACKET_PAIR)
            PacketPairReply(s, d, total);
        else if (stage == STAGE_WMRTSP_SETUP)
            SetupReply(s, d, total);
        else if (stage == STAGE_WMRTSP_PLAY)
            PlayReply(s, d, total);
        else if (stage == STAGE_WMRTSP_STREAMING)
            StreamingBytes(s, d, total, s.ReadBytes);
    } catch (const std::exception& e) {
        Fail(s, e.what());
    }
}

} // namespace kv
