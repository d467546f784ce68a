// Stand-ins for the MMS header stage and data stages in session tests: the
// header packets are only collected, and the task gets the packet count,
// size and streams the test names; the data packets are only counted into
// the connection's block until it is full.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "core/core_lock.h"
#include "streaming/wm/mms_session.h"
#include "streaming/wm/wm_sessions.h"

namespace kv::test {

class StandInStages : public MmsStageHandlers {
public:
    // What the header tells the task.
    int32_t PacketCount = 0;
    int32_t PacketSize = 0;
    int32_t HeaderLength = 0;
    int32_t AudioStreams = 1;
    int32_t VideoStreams = 0;

    void ForgetPackets() {
        std::lock_guard lock(mu_);
        packets_.clear();
    }
    // Locations of the packets each connection received, in order.
    std::vector<uint32_t> PacketsOf(int32_t conn) const {
        std::lock_guard lock(mu_);
        const auto it = packets_.find(conn);
        return it == packets_.end() ? std::vector<uint32_t>() : it->second;
    }

    void HeaderBytes(MmsSession& s, const uint8_t* d, size_t total) override {
        Walk(s, d, total, [&](const uint8_t* packet) {
            const uint8_t flags = packet[5];
            if (flags != 0x08 && flags != 0x0C)
                return true;
            DownTaskInfo& task = s.Thread().Task();
            task.EditStream().MmsPacketCount = PacketCount;
            task.EditStream().MmsPacketSize = PacketSize;
            task.EditStream().MmsHeaderLength = HeaderLength;
            task.EditStream().AsfAudioStreamCount = AudioStreams;
            task.EditStream().AsfVideoStreamCount = VideoStreams;
            s.Step().StepSucceeded = 1;
            s.Step().EndWait();
            return false;
        });
    }

    void DataBytes(MmsSession& s, const uint8_t* d, size_t total) override {
        TVuskThread& thread = s.Thread();
        const bool ended = Walk(s, d, total, [&](const uint8_t* packet) {
            const uint32_t location = uint32_t{packet[0]} | uint32_t{packet[1]} << 8 |
                                      uint32_t{packet[2]} << 16 | uint32_t{packet[3]} << 24;
            {
                std::lock_guard lock(mu_);
                packets_[thread.ConnIndex].push_back(location);
            }
            return s.Broadcast != 0 || CountIntoBlock(s);
        });
        if (ended && thread.Stage() == STAGE_MMS_END_OF_STREAM)
            Finish(s);
    }

private:
    // Walks the read: command messages through the session, each whole
    // packet to onPacket until it returns false.  True when the pass came
    // to its end (nothing kept, nothing stopped it).
    template <typename OnPacket>
    static bool Walk(MmsSession& s, const uint8_t* d, size_t total, OnPacket onPacket) {
        size_t p = 0;
        while (p < total) {
            const MmsCommandResult r = s.DataCommand(d, total, p);
            if (r.Step == MmsCommandStep::Continue) {
                p = r.Next;
                continue;
            }
            if (r.Step != MmsCommandStep::NotCommand)
                return r.Step == MmsCommandStep::StopPass;
            if (total - p < 8) {
                s.KeepRemainder(d + p, total - p);
                return false;
            }
            const size_t length = size_t{d[p + 6]} | size_t{d[p + 7]} << 8;
            if (length < 8) {
                s.FailWithError("bad packet length");
                return false;
            }
            if (p + length > total) {
                s.KeepRemainder(d + p, total - p);
                return false;
            }
            if (!onPacket(d + p))
                return false;
            p += length;
        }
        return true;
    }

    // Counts a packet into the connection's block; false (and the block
    // done) once it is full.
    static bool CountIntoBlock(MmsSession& s) {
        TVuskThread& thread = s.Thread();
        bool full = false;
        {
            CoreLockGuard guard(*thread.TaskLock);
            DownTaskInfo& task = thread.Task();
            const int32_t b = thread.Conn().RangeIndex;
            if (b >= 1 && b <= task.RangeCount) {
                ZibDownRange& block = task.ZibDownRanges[static_cast<size_t>(b - 1)];
                ++block.SessionPackets;
                ++block.DonePackets;
                full = static_cast<uint32_t>(block.SessionPackets) >=
                       s.EndPosition - s.StartPosition + 1;
            }
        }
        if (full)
            Finish(s);
        return !full;
    }

    static void Finish(MmsSession& s) {
        SetConnState(s.Thread().Conn(), CONN_STATE_DONE);
        s.Step().EndWait();
    }

    mutable std::mutex mu_;
    std::map<int32_t, std::vector<uint32_t>> packets_;
};

// The Windows-Media sessions with stand-in stages: they write no file, so
// the task's last connection does the plain task closing.
class StandInWmSessions : public WmSessions {
public:
    explicit StandInWmSessions(MmsStageHandlers& stages) : WmSessions(stages) {}
    void CloseMmsTask(TVuskThread& thread) override { CloseTaskRun(thread); }
};

} // namespace kv::test
