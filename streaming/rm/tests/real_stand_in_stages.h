// Stand-ins for the RealMedia description and data steps in session tests.
// The description gives the task its stream records from the
// description's stream count, length and live mark, the first block in fresh mode, and
// an empty segment for the connection's block (the head segment with its
// header when the block starts at 0).  The data step follows the frames'
// time stamps into the block, answers pings, and ends the block at its end
// or at the end marker.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "core/task_table.h"
#include "streaming/rm/real_session.h"
#include "streaming/rm/rm_file_layout.h"

namespace kv::test {

// Both steps report back by setting connection or step fields first and calling EndWait last. The
// task record is changed under the thread's TaskLock, while mu_ guards just the frame counts, and
// the two locks are not held together.
class RealStandInStages : public RealStageHandlers {
public:
    // The data stage fails (network error) once a block has this many
    // milliseconds past its start (0 = never).
    uint32_t FailAfterMs = 0;
    // The description finds no room for the recording (GiveUp).
    bool DiskFull = false;
    // Counts calls that end in DiskFull too, since it goes up before that check.
    std::atomic<int> Descriptions{0};

    // Gives 0 for a connection that has had no data frame; find is used so that asking adds no
    // entry.
    int FramesOf(int32_t conn) const {
        std::lock_guard lock(mu_);
        const auto it = frames_.find(conn);
        return it == frames_.end() ? 0 : it->second;
    }

    void Description(RealSession& s, const std::string& sdp) override {
        ++Descriptions;
        // Leaves before the task is locked or changed and without StepSucceeded; the wait must
        // still be ended here.
        if (DiskFull) {
            s.GiveUp = 1;
            SetConnState(s.Conn(), CONN_STATE_NET_ERROR);
            s.Step().EndWait();
            return;
        }
        TVuskThread& thread = s.Thread();
        DownTaskInfo& task = s.Task();
        const int32_t mode = thread.StartMode;
        CoreLockGuard guard(*thread.TaskLock);
        // In block mode the stream records already in the task stay as they are. In the other
        // modes assign replaces them, and with them their counts and index entries.
        if (mode != START_MODE_BLOCK) {
            task.EditStream().StreamCount =
                static_cast<uint8_t>(NumberAfter(sdp, "a=StreamCount:integer;"));
            task.EditStream().RtspStreams.assign(task.Stream().StreamCount, RtspStreamInfo());
            for (auto& stream : task.EditStream().RtspStreams) {
                stream.StreamName = "Stream";
                stream.MimeType = "audio/x-pn-realaudio";
            }
            // Seconds become milliseconds: "a=range:npt=0-12.5" gives 12500.
            task.Duration = static_cast<uint32_t>(SecondsAfter(sdp, "a=range:npt=0-") * 1000);
            if (sdp.find("a=LiveStream:integer;1") != std::string::npos)
                task.LiveStream = 1;
        }
        if (mode == START_MODE_FRESH) {
            ZibDownRange first;
            // End is inclusive: a duration of 12500 gives End 12499 and Length 12500.
            first.End = task.Duration - 1;
            first.Length = static_cast<int32_t>(first.End + 1);
            // Sizing the list to RangeCount first makes the new block land right behind the
            // counted ones. RangeIndex counts from 1: with RangeCount 0 the block becomes entry 0
            // and the connection gets RangeIndex 1.
            task.ZibDownRanges.resize(static_cast<size_t>(task.RangeCount));
            task.ZibDownRanges.push_back(first);
            ++task.RangeCount;
            s.Conn().RangeIndex = task.RangeCount;
        }
        // Without a block no segment is made, yet the step still succeeds.
        if (ZibDownRange* own = s.OwnBlock()) {
            RtspLocalFile entry;
            // Incrementing first makes the numbers start at 1, which leaves 0 free to mean no
            // segment.
            entry.FileID = ++task.EditStream().LocalFilesCount;
            entry.Start = static_cast<int32_t>(own->Start);
            entry.End = static_cast<int32_t>(own->End);
            task.EditStream().RtspLocalFiles.push_back(entry);
            ++task.EditStream().ActiveLocalFilesCount;
            own->SegmentNo = entry.FileID;
            const bool head = own->Start == 0;
            if (head)
                task.EditStream().HeadSegmentNo = entry.FileID;
            // A live recording goes straight into LocalFile; otherwise segment 2 of show.rm is
            // show.rm.@@@2.
            const std::string path = task.LiveStream == 1
                                         ? task.LocalFile
                                         : task.LocalFile + ".@@@" + std::to_string(entry.FileID);
            own->SegmentStream = std::make_shared<plat::TFileStream>(path, plat::FileMode::Create);
            // The header is built from the task's stream records, so this must come after they are
            // filled in above.
            if (head) {
                const std::string header = BuildRmRecordingHeader(task);
                own->SegmentStream->Write(header.data(), static_cast<int64_t>(header.size()));
            }
            s.SegmentOpen = 1;
        }
        // Set before EndWait, so the result is in place when the wait ends.
        s.Step().StepSucceeded = 1;
        s.Step().EndWait();
    }

    // Walks the bytes as a mix of RTSP text messages and '$' frames. An incomplete last piece is
    // stored whole in DataCarry; this method never reads it back, so the caller has to put it in
    // front of the next bytes.
    void DataBytes(RealSession& s, const std::string& bytes) override {
        size_t p = 0;
        while (p < bytes.size()) {
            if (bytes[p] != '$') {
                const size_t end = bytes.find("\r\n\r\n", p);
                if (end == std::string::npos) {
                    s.DataCarry = bytes.substr(p);
                    return;
                }
                const std::string request = bytes.substr(p, end + 4 - p);
                const size_t cseq = request.find("CSeq: ");
                // Other text messages are skipped unanswered; the 6 is the length of "CSeq: ".
                if (request.rfind("SET_PARAMETER", 0) == 0 && cseq != std::string::npos)
                    s.SendRtspSetParameterPing(std::atoi(request.c_str() + cseq + 6));
                p = end + 4;
                continue;
            }
            if (bytes.size() - p < 4) {
                s.DataCarry = bytes.substr(p);
                return;
            }
            // The length is big-endian and leaves out the 4-byte frame header: bytes 01 2C mean
            // 300, so the frame takes 304 bytes.
            const size_t length =
                (static_cast<uint8_t>(bytes[p + 2]) << 8) | static_cast<uint8_t>(bytes[p + 3]);
            if (bytes.size() - p < 4 + length) {
                s.DataCarry = bytes.substr(p);
                return;
            }
            const std::string packet = bytes.substr(p + 4, length);
            p += 4 + length;
            if (packet.size() >= 2 && static_cast<uint8_t>(packet[0]) == 0x82 &&
                static_cast<uint8_t>(packet[1]) == 0xFF) {
                // Ends the block as done whatever time it has reached; bytes behind the marker are
                // dropped, not carried.
                End(s, CONN_STATE_DONE);
                return;
            }
            // The data header may stand at the packet's start or 9 bytes in.
            size_t at = 0;
            if (!IsData(packet, 0))
                at = IsData(packet, 9) ? 9 : std::string::npos;
            // npos must be tested first, because npos + 10 wraps round to 9 and could pass the
            // size check.
            if (at == std::string::npos || packet.size() < at + 10)
                continue;
            uint32_t t = 0;
            for (int i = 0; i < 4; ++i)
                t = (t << 8) | static_cast<uint8_t>(packet[at + 4 + i]);
            {
                // Counted before the block is looked up, so frames of a connection without a block
                // count too. The scope frees mu_ before TaskLock is taken.
                std::lock_guard lock(mu_);
                ++frames_[s.Thread().ConnIndex];
            }
            CoreLockGuard guard(*s.Thread().TaskLock);
            ZibDownRange* own = s.OwnBlock();
            if (own == nullptr)
                continue;
            // DoneAmount is a time on the recording's scale, not an offset from Start; a frame
            // stamped before Start leaves it alone.
            if (t >= own->Start)
                own->DoneAmount = static_cast<int32_t>(t);
            s.Task().RecvDuration = std::max<uint32_t>(s.Task().RecvDuration, t);
            // Tested before the block's end, so a frame that meets both conditions fails. With
            // Start 5000 and FailAfterMs 2000, the first frame stamped 7000 or later fails.
            if (FailAfterMs > 0 && t >= own->Start + FailAfterMs) {
                End(s, CONN_STATE_NET_ERROR);
                return;
            }
            if (t >= own->End) {
                End(s, CONN_STATE_DONE);
                return;
            }
        }
    }

private:
    // An offset past the packet's end gives false, so short packets can be tested at 9.
    static bool IsData(const std::string& packet, size_t at) {
        if (packet.size() <= at)
            return false;
        const auto b = static_cast<uint8_t>(packet[at]);
        return b == 0x40 || b == 0x41 || b == 0x42 || b == 0x45;
    }
    static void End(RealSession& s, int32_t state) {
        SetConnState(s.Conn(), state);
        s.Step().EndWait();
    }
    // Gives 0 when the key is missing; atoi stops at the first character that is not a digit.
    static int NumberAfter(const std::string& text, const std::string& key) {
        const size_t at = text.find(key);
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + key.size());
    }
    static double SecondsAfter(const std::string& text, const std::string& key) {
        const size_t at = text.find(key);
        return at == std::string::npos ? 0 : std::atof(text.c_str() + at + key.size());
    }

    // Mutable so that the const FramesOf can lock it.
    mutable std::mutex mu_;
    std::map<int32_t, int> frames_;
};

} // namespace kv::test
