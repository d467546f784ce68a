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
        size_t p = 0;
        while (p < total) {
            const MmsCommandResult r = s.DataCommand(d, total, p);
            if (r.Step == MmsCommandStep::Continue) {
                p = r.Next;
                continue;
            }
            if (r.Step != MmsCommandStep::NotCommand)
                return;
            size_t length = 0;
            if (!WholePacket(s, d, total, p, length))
                return;
            const uint8_t flags = d[p + 5];
            p += length;
            if (flags == 0x08 || flags == 0x0C) {
                DownTaskInfo& task = s.Thread().Task();
                task.MmsPacketCount = PacketCount;
                task.MmsPacketSize = PacketSize;
                task.MmsHeaderLength = HeaderLength;
                task.AsfAudioStreamCount = AudioStreams;
                task.AsfVideoStreamCount = VideoStreams;
                s.Step().StepSucceeded = 1;
                s.Step().EndWait();
                return;
            }
        }
    }

    void DataBytes(MmsSession& s, const uint8_t* d, size_t total) override {
        TVuskThread& thread = s.Thread();
        size_t p = 0;
        while (p < total) {
            const MmsCommandResult r = s.DataCommand(d, total, p);
            if (r.Step == MmsCommandStep::Continue) {
                p = r.Next;
                continue;
            }
            if (r.Step != MmsCommandStep::NotCommand)
                break;
            size_t length = 0;
            if (!WholePacket(s, d, total, p, length))
                return;
            const uint32_t location = uint32_t{d[p]} | uint32_t{d[p + 1]} << 8 |
                                      uint32_t{d[p + 2]} << 16 | uint32_t{d[p + 3]} << 24;
            p += length;
            {
                std::lock_guard lock(mu_);
                packets_[thread.ConnIndex].push_back(location);
            }
            if (s.Broadcast != 0)
                continue;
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
            if (full) {
                SetConnState(thread.Conn(), CONN_STATE_DONE);
                s.Step().EndWait();
                return;
            }
        }
        if (thread.Stage() == STAGE_MMS_END_OF_STREAM) {
            SetConnState(thread.Conn(), CONN_STATE_DONE);
            s.Step().EndWait();
        }
    }

private:
    static bool WholePacket(MmsSession& s, const uint8_t* d, size_t total, size_t p,
                            size_t& length) {
        if (total - p < 8)
            return s.KeepRemainder(d + p, total - p) && false;
        length = size_t{d[p + 6]} | size_t{d[p + 7]} << 8;
        if (length < 8) {
            s.FailWithError("bad packet length");
            return false;
        }
        if (p + length > total) {
            s.KeepRemainder(d + p, total - p);
            return false;
        }
        return true;
    }

    mutable std::mutex mu_;
    std::map<int32_t, std::vector<uint32_t>> packets_;
};

} // namespace kv::test
