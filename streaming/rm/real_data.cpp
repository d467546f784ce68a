#include "streaming/rm/real_data.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "core/connection_log.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "engine/vusk_thread.h"
#include "i18n/text_table.h"
#include "media/rm_format.h"
#include "platform/date_time.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/text.h"
#include "streaming/rm/real_session_state.h"

namespace kv {
namespace {

constexpr uint8_t kRdtFirstStreamOtherByte = 0x41;
constexpr int64_t kShortPacketSize = 9;
constexpr int64_t kBehindShortPacketAt = kInterleavedFrameHeaderSize + kShortPacketSize;
// A text in the stream is looked at once more than this many bytes are there.
constexpr size_t kCarriedText = 90;
constexpr size_t kTextHeadLimit = 10000;
// Milliseconds short of its end a block still counts as finished at the end
// marker.
constexpr int64_t kNearlyFinishedMs = 4000;
constexpr uint32_t kHalfTakeOverAboveMs = 30000;

bool IsDataByte(uint8_t b) {
    return b == kRdtFirstStreamByte || b == kRdtFirstStreamOtherByte || b == kRdtSecondStreamByte ||
           b == kRdtThirdStreamByte;
}

enum class KeyRule { Interval, Rule, None };

struct Packet {
    const uint8_t* frame = nullptr; // the whole frame
    size_t frameLength = 0;         // L + 4
    const uint8_t* data = nullptr;  // the RDT data packet
    size_t payloadLength = 0;
    bool direct = true;
    uint8_t first = 0;
    size_t record = 0; // stream record
    uint16_t sequence = 0;
    uint8_t rule = 0;
    uint32_t timeStamp = 0;
};

struct FrameLoop {
    RealDataContext& c;
    const std::string& bytes;
    std::string& carry;
    ZibDownRange* block = nullptr;
    int32_t segment = 0;
    bool live = false;
    size_t pos = 0;

    DownTaskInfo& task() { return c.Task; }
    void SetState(int32_t state) { SetConnState(c.Conn, state); }
    int32_t State() const { return GetConnState(c.Conn); }
    const uint8_t* At(size_t p) const { return reinterpret_cast<const uint8_t*>(bytes.data()) + p; }
    size_t Left() const { return bytes.size() - pos; }
    void CarryRest() { carry.assign(bytes, pos, std::string::npos); }

    KeyRule RuleOf(const Packet& p) const {
        const bool videoFirst = c.Task.Stream().FirstStreamKeyFrames == 1;
        if (p.first == kRdtFirstStreamByte)
            return live || !videoFirst ? KeyRule::Interval : KeyRule::Rule;
        if (p.first == kRdtFirstStreamOtherByte)
            return live ? KeyRule::Interval : KeyRule::None;
        if (live && p.direct)
            return KeyRule::Rule;
        return videoFirst ? KeyRule::Interval : KeyRule::Rule;
    }

    uint16_t StreamNumberOf(const Packet& p) const {
        if (p.record < 2)
            return static_cast<uint16_t>(p.record);
        return p.direct && !live ? 2 : 1;
    }

    uint32_t Estimate() const {
        const RtspStreamInfo& s = c.Task.Stream().RtspStreams[0];
        if (s.AvgBitRate <= 0)
            return c.Pass.StreamTimes[0];
        const double ms = static_cast<double>(c.Pass.LostPackets + s.ReceivePacketCount) *
                          s.AvgPacketSize * 8 / s.AvgBitRate * 1000;
        return static_cast<uint32_t>(std::nearbyint(ms));
    }

    // The packet's time; false when it is dropped.
    bool TimeOf(const Packet& p, uint32_t& t) const {
        if (!live) {
            t = p.timeStamp;
            return true;
        }
        if (p.record == 0) {
            if (p.first == kRdtFirstStreamByte && c.ServerVersion == 9)
                t = p.timeStamp - c.Pass.FirstTimeStamp;
            else
                t = Estimate();
            return true;
        }
        if (c.Pass.FirstPacketSeen == 0)
            return false;
        t = p.timeStamp - c.Pass.FirstTimeStamp;
        return true;
    }

    void Convert(const Packet& p, uint32_t t) {
        DownTaskInfo& task = c.Task;
        RtspStreamInfo& stream = task.EditStream().RtspStreams[p.record];
        ++task.RecvPackets;
        ++stream.ReceivePacketCount;
        const int64_t count = stream.ReceivePacketCount;
        bool indexed = false;
        uint8_t flags = 0;
        const KeyRule rule = RuleOf(p);
        if (rule == KeyRule::Interval && stream.IndexInterval > 0) {
            indexed = (count - 1) % stream.IndexInterval == 0;
            if ((c.Pass.LostPackets + count - 1) % stream.IndexInterval == 0)
                flags = kRmKeyFrameFlags;
        } else if (rule == KeyRule::Rule) {
            const uint8_t second = p.payloadLength > 1 ? p.data[kRdtPayloadOffset + 1] : 0;
            flags = (p.rule & 1) != 0 ? kRmKeyFrameFlags : 0;
            indexed = (p.rule & 1) == 0 && (second & 1) != 0;
        }
        plat::TFileStream& file = *block->SegmentStream;
        if (indexed) {
            RtspIndexEntry entry;
            entry.TimeStamp = t;
            entry.FileOffset = file.Position();
            const bool single = rule == KeyRule::Interval && task.Stream().StreamCount == 1;
            int64_t number = stream.ReceivePacketCount;
            if (!single) {
                number = task.Stream().RtspStreams[0].ReceivePacketCount;
                if (task.Stream().RtspStreams.size() > 1)
                    number += task.Stream().RtspStreams[1].ReceivePacketCount;
            }
            entry.PacketNumber = static_cast<uint32_t>(number);
            stream.IndexEntries.push_back(entry);
            stream.IndexCount = static_cast<int32_t>(stream.IndexEntries.size());
        }
        const auto length = static_cast<uint16_t>(kRmPacketHeaderSize + p.payloadLength);
        const auto header = BuildRmPacketHeader(length, StreamNumberOf(p), t, flags);
        std::string packet(header.begin(), header.end());
        packet.append(reinterpret_cast<const char*>(p.data + kRdtPayloadOffset), p.payloadLength);
        if (!file.WriteBuffer(packet.data(), static_cast<int64_t>(packet.size())))
            throw plat::FileError("cannot write " + file.FileName(), errno);
        task.EditStream().PacketLengths.push_back(length);
        task.EditStream().PacketLengthCount =
            static_cast<int32_t>(task.Stream().PacketLengths.size());
    }

    RtspLocalFile* SegmentEntry() {
        if (segment < 1 || static_cast<size_t>(segment) > c.Task.Stream().RtspLocalFiles.size())
            return nullptr;
        return &c.Task.EditStream().RtspLocalFiles[static_cast<size_t>(segment - 1)];
    }

    // The block's progress and the time received follow the packet times as
    // they rise.  A packet older than the block's progress (an audio stream
    // the server interleaves behind the video, or one whose times all stay
    // at 0) moves neither, so that the time it goes back over is not counted
    // again when the times rise past it.
    void AdvanceBlock(uint32_t t) {
        const int64_t done = block->DoneAmount;
        if (done != 0 && t < done)
            return;
        const auto start = static_cast<int64_t>(block->Start);
        if (!(done != 0 && block->End < t) && start < t) {
            const int64_t from = done != 0 ? done : start;
            c.Task.RecvDuration = static_cast<uint32_t>(c.Task.RecvDuration + (int64_t{t} - from));
        }
        if (t >= block->Start)
            block->DoneAmount = static_cast<int32_t>(t);
    }

    // One data packet; false when the loop ends.
    bool DataPacket(const Packet& p) {
        DownTaskInfo& task = c.Task;
        RealDataPass& pass = c.Pass;
        if (p.record == 0) {
            if (pass.FirstPacketSeen == 0) {
                pass.LastSequence = p.sequence;
                pass.FirstTimeStamp = p.timeStamp;
                pass.FirstPacketSeen = 1;
            } else {
                const auto gap = static_cast<uint16_t>(p.sequence - pass.LastSequence);
                pass.LastSequence = p.sequence;
                if (gap != 1) {
                    if (gap > 1)
                        pass.LostPackets += gap - 1;
                    if (!live) {
                        SetState(CONN_STATE_NET_ERROR);
                        return false;
                    }
                }
            }
        }
        uint32_t t = 0;
        if (!TimeOf(p, t))
            return true;
        pass.StreamTimes[p.record == 2 && !live ? 2 : std::min<size_t>(p.record, 1)] = t;
        const auto length = static_cast<uint32_t>(kRmPacketHeaderSize + p.payloadLength);
        if (live) {
            if (block == nullptr || !block->SegmentStream)
                return true;
            task.Size += length;
            task.RecvTotalBytes += length;
            if (t > task.Duration) {
                task.Duration = t;
                task.RecvDuration = t;
            }
            Convert(p, t);
            return true;
        }
        if (block == nullptr || !block->SegmentStream)
            return true;
        AdvanceBlock(t);
        if (segment == task.Stream().HeadSegmentNo) {
            Convert(p, t);
            g_TaskDataChanged = 1;
        } else {
            plat::TFileStream& file = *block->SegmentStream;
            file.Seek(0, plat::SeekOrigin::End);
            if (!file.WriteBuffer(p.frame, static_cast<int64_t>(p.frameLength)))
                throw plat::FileError("cannot write " + file.FileName(), errno);
        }
        if (RtspLocalFile* entry = SegmentEntry())
            ++entry->PacketCount;
        if (t >= block->End) {
            c.Host.Log(LOG_LEVEL_SUCCESS, Text(TextId::g_String1_4));
            SetState(CONN_STATE_DONE);
            pos += p.frameLength;
            return false;
        }
        return true;
    }

    void EndMarker() {
        if (live) {
            SetState(!task().Category.empty() && task().Category[0] == '!' ? CONN_STATE_NET_ERROR
                                                                           : CONN_STATE_STOPPED);
            return;
        }
        if (block == nullptr) {
            SetState(CONN_STATE_NET_ERROR);
            return;
        }
        const double share =
            block->End == task().Duration - 1 ? StreamMediaFinishRate / 100.0 : 1.0;
        const int64_t done = block->DoneAmount;
        if (done >= block->End * share || int64_t{block->End} - done <= kNearlyFinishedMs) {
            c.Host.Log(LOG_LEVEL_SUCCESS, Text(TextId::g_String1_4));
            SetState(CONN_STATE_DONE);
        } else {
            SetState(CONN_STATE_NET_ERROR);
        }
    }

    enum class TextOutcome { Next, Carried, Failed };

    // A request or reply of the server inside the stream.
    TextOutcome ServerText() {
        if (Left() <= kCarriedText) {
            CarryRest();
            return TextOutcome::Carried;
        }
        const std::string head = plat::UpperCase(bytes.substr(pos, 13));
        const bool request = head == "SET_PARAMETER";
        if (!request && head.compare(0, 7, "RTSP/1.") != 0) {
            c.Host.Log(LOG_LEVEL_SUCCESS, "Error Occured.");
            SetState(CONN_STATE_NET_ERROR);
            return TextOutcome::Failed;
        }
        const size_t end = bytes.find("\r\n\r\n", pos);
        if (end == std::string::npos || end - pos > kTextHeadLimit) {
            if (Left() > kTextHeadLimit) {
                SetState(CONN_STATE_NET_ERROR);
                return TextOutcome::Failed;
            }
            CarryRest();
            return TextOutcome::Carried;
        }
        const std::string text = bytes.substr(pos, end - pos);
        pos = end + 4;
        if (request) {
            int32_t cseq = 0;
            for (size_t at = 0; at < text.size();) {
                size_t eol = text.find("\r\n", at);
                if (eol == std::string::npos)
                    eol = text.size();
                const std::string line = text.substr(at, eol - at);
                if (line.find("CSeq:") != std::string::npos) {
                    plat::TryStrToInt(plat::Trim(line.substr(line.find(':') + 1)), cseq);
                    break;
                }
                at = eol + 2;
            }
            c.Host.AnswerPing(cseq);
        }
        return TextOutcome::Next;
    }

    // The frame loop; false when the loop ended with the bytes after pos
    // already dealt with.
    void Run() {
        while (pos < bytes.size()) {
            const uint8_t* f = At(pos);
            if (f[0] != '$' || (Left() > 1 && f[1] > 1)) {
                const TextOutcome outcome = ServerText();
                if (outcome != TextOutcome::Next)
                    return;
                continue;
            }
            if (Left() < kInterleavedFrameHeaderSize) {
                CarryRest();
                return;
            }
            const size_t length = GetBe16(f + 2);
            if (Left() < length + kInterleavedFrameHeaderSize) {
                CarryRest();
                return;
            }
            if (c.ContentKind == CONTENT_KIND_SMIL) {
                c.Host.SmilText(bytes.substr(pos));
                return;
            }
            if (length >= 2 && f[4] == 0x82 && f[5] == 0xFF) {
                EndMarker();
                return;
            }
            Packet p;
            p.frame = f;
            p.frameLength = length + kInterleavedFrameHeaderSize;
            if (length >= kRdtPayloadOffset && IsDataByte(f[kInterleavedFrameHeaderSize])) {
                p.data = f + kInterleavedFrameHeaderSize;
                p.payloadLength = length - kRdtPayloadOffset;
            } else if (length >= kShortPacketSize + kRdtPayloadOffset &&
                       IsDataByte(f[kBehindShortPacketAt])) {
                p.data = f + kBehindShortPacketAt;
                p.payloadLength = length - kShortPacketSize - kRdtPayloadOffset;
                p.direct = false;
            }
            if (p.data != nullptr && kRmPacketHeaderSize + p.payloadLength <= 0xFFFF) {
                p.first = p.data[0];
                p.record = p.first == kRdtSecondStreamByte  ? 1
                           : p.first == kRdtThirdStreamByte ? 2
                                                            : 0;
                p.sequence = GetBe16(p.data + 1);
                p.rule = p.data[kRdtFlagsOffset];
                p.timeStamp = GetBe32(p.data + kRdtTimeStampOffset);
                const bool known = p.record < task().Stream().RtspStreams.size() &&
                                   p.record < task().Stream().StreamCount;
                if (known && !DataPacket(p))
                    return;
            }
            pos += p.frameLength;
            if (task().Duration != 0) {
                const auto rate = static_cast<int32_t>(
                    std::trunc(double(task().RecvDuration) / task().Duration * 100));
                task().FinishRate = std::min(rate, 99);
            }
        }
    }
};

} // namespace

void ClearHeadSegmentRecords(DownTaskInfo& task) {
    task.RecvPackets = 0;
    for (RtspStreamInfo& stream : task.EditStream().RtspStreams) {
        stream.ReceivePacketCount = 0;
        stream.IndexEntries.clear();
        stream.IndexCount = 0;
    }
    task.EditStream().PacketLengths.clear();
    task.EditStream().PacketLengthCount = 0;
}

void DropSegmentEntry(DownTaskInfo& task, int32_t segment) {
    if (segment < 1 || static_cast<size_t>(segment) > task.Stream().RtspLocalFiles.size())
        return;
    RtspLocalFile& entry = task.EditStream().RtspLocalFiles[static_cast<size_t>(segment - 1)];
    if (entry.Deleted == 1)
        return;
    entry.Deleted = 1;
    --task.EditStream().ActiveLocalFilesCount;
}

void ForgetBlockProgress(DownTaskInfo& task, ZibDownRange& block) {
    const int64_t gained = int64_t{block.DoneAmount} - int64_t{block.Start};
    if (gained <= 0)
        return;
    task.RecvDuration -= static_cast<uint32_t>(std::min<int64_t>(gained, task.RecvDuration));
    block.DoneAmount = static_cast<int32_t>(block.Start);
}

bool TakeOverNextBlock(DownTaskInfo& task, size_t own, RealDataHost& host) {
    ZibDownRange& b = task.ZibDownRanges[own];
    const size_t count = std::min<size_t>(task.ZibDownRanges.size(),
                                          static_cast<size_t>(std::max(task.RangeCount, 0)));
    const auto entryOf = [&](int32_t segment) -> RtspLocalFile* {
        if (segment < 1 || static_cast<size_t>(segment) > task.Stream().RtspLocalFiles.size())
            return nullptr;
        return &task.EditStream().RtspLocalFiles[static_cast<size_t>(segment - 1)];
    };
    for (size_t i = 0; i < count; ++i) {
        ZibDownRange& n = task.ZibDownRanges[i];
        if (i == own || n.End < n.Start || n.DoneAmount != 0 || n.Start != b.End + 1)
            continue;
        const uint32_t d = n.End - n.Start + 1;
        if (d > kHalfTakeOverAboveMs) {
            b.End += d / 2;
            n.Start = b.End + 1;
            if (n.ZibNo > 0)
                if (RtspLocalFile* entry = entryOf(n.SegmentNo))
                    entry->Start = static_cast<int32_t>(n.Start);
        } else {
            b.End = n.End;
            n.Start = b.End + 1;
            if (entryOf(n.SegmentNo) != nullptr) {
                // Nothing of the block is needed any more: its connection
                // stops, and its file would outlive the recording.
                DropSegmentEntry(task, n.SegmentNo);
                plat::DeleteFile(task.LocalFile + ".@@@" + std::to_string(n.SegmentNo));
            }
            // Its connection is stopped whether it receives the block already
            // or has yet to begin: the block is gone either way.
            if (n.ZibNo > 0 && static_cast<size_t>(n.ZibNo) <= task.ZibDownLogs.size()) {
                const int32_t other = n.ZibNo;
                SetConnState(task.ZibDownLogs[static_cast<size_t>(other - 1)], CONN_STATE_STOPPED);
                if (task.ZibDownLogs[static_cast<size_t>(other - 1)].t_RunThrdID > 0) {
                    n.ZibNo = 0;
                    host.WakeConnection(other);
                }
            }
        }
        b.Length = static_cast<int32_t>(b.End - b.Start + 1);
        n.Length = static_cast<int32_t>(n.End - n.Start + 1);
        if (RtspLocalFile* entry = entryOf(b.SegmentNo))
            entry->End = static_cast<int32_t>(b.End);
        return true;
    }
    return false;
}

RealDataResult HandleRealData(RealDataContext& c, const std::string& bytes, std::string& carry) {
    carry.clear();
    if (GetConnState(c.Conn) != CONN_STATE_RUNNING)
        return RealDataResult::KeepWaiting;
    SetLastTick(c.Conn, plat::GetTickCount());
    CoreLockGuard guard(c.Lock);
    DownTaskInfo& task = c.Task;
    const int32_t index = c.Conn.RangeIndex;
    FrameLoop loop{c, bytes, carry};
    loop.live = task.LiveStream == 1;
    if (index >= 1 && index <= task.RangeCount &&
        static_cast<size_t>(index) <= task.ZibDownRanges.size())
        loop.block = &task.ZibDownRanges[static_cast<size_t>(index - 1)];
    if (c.ContentKind != CONTENT_KIND_SMIL && !loop.live && loop.block != nullptr)
        loop.segment = loop.block->SegmentNo;
    loop.Run();
    if (c.ContentKind == CONTENT_KIND_SMIL) {
        return GetConnState(c.Conn) == CONN_STATE_RUNNING ? RealDataResult::KeepWaiting
                                                          : RealDataResult::EndWait;
    }
    const int32_t state = GetConnState(c.Conn);
    if (state == CONN_STATE_NET_ERROR || state == CONN_STATE_STOPPED)
        return RealDataResult::EndWait;
    if (state != CONN_STATE_DONE)
        return RealDataResult::KeepWaiting;
    if (!loop.live && loop.block != nullptr &&
        TakeOverNextBlock(task, static_cast<size_t>(index - 1), c.Host)) {
        // The rest of what arrived belongs to the grown block and is handled
        // now: the server may have sent the whole stream already, and then no
        // further read would bring it in.
        SetConnState(c.Conn, CONN_STATE_RUNNING);
        return HandleRealData(c, bytes.substr(std::min(loop.pos, bytes.size())), carry);
    }
    if (loop.block != nullptr) {
        if (loop.live || (loop.segment != 0 && loop.segment == task.Stream().HeadSegmentNo)) {
            c.Host.FixHeader();
            if (c.HeaderFixed != nullptr)
                *c.HeaderFixed = 1;
        }
        loop.block->SegmentStream.reset();
        loop.block->State = RANGE_STATE_FINISHED;
        loop.block->EndReceived = true;
    }
    return RealDataResult::EndWait;
}

} // namespace kv
