// The data stage of a RealMedia connection: the interleaved RDT frames of
// each read turned into RealMedia packets of the head segment (or of a live
// recording's file), or appended unchanged to the segment file of a later
// block; the stream-0 sequence, packet times, key frames and index entries;
// the block's progress and its end, the take-over of the untouched block
// after it; pings and replies of the server inside the stream.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/core_lock.h"
#include "core/task_records.h"

namespace kv {

// What one pass of a connection keeps between reads (cleared by OPTIONS).
struct RealDataPass {
    uint8_t FirstPacketSeen = 0;
    uint32_t FirstTimeStamp = 0;
    uint16_t LastSequence = 0;
    int64_t LostPackets = 0;
    std::array<uint32_t, 3> StreamTimes{};
};

// What the data stage asks of its connection.
class RealDataHost {
public:
    virtual ~RealDataHost() = default;
    virtual void Log(int32_t level, const std::string& text) = 0;
    // Answers a server's SET_PARAMETER request with its CSeq.
    virtual void AnswerPing(int32_t cseq) = 0;
    // The header fix-up of the head segment or live file (under the lock).
    virtual void FixHeader() = 0;
    // Stops connection `conn` of the task (its state already set): wakes
    // its retry wait or ends its socket wait; never blocks.
    virtual void WakeConnection(int32_t conn) = 0;
    // The links of a SMIL presentation's text.
    virtual void SmilText(const std::string& text) = 0;
};

struct RealDataContext {
    DownTaskInfo& Task;
    SaveZibDownLog& Conn;
    CoreCriticalSection& Lock;
    RealDataHost& Host;
    RealDataPass& Pass;
    uint8_t ServerVersion = 9;
    uint8_t ContentKind = 0;
    // Set when the block was finished and the header fixed.
    uint8_t* HeaderFixed = nullptr;
};

enum class RealDataResult {
    KeepWaiting,
    EndWait, // the connection state says why
};

// Handles `bytes` (carried bytes first); incomplete frames or texts go back
// into `carry`.
RealDataResult HandleRealData(RealDataContext& context, const std::string& bytes,
                              std::string& carry);

// A new head segment (or live file) starts from nothing: the packets,
// stream packet counts, index entries and packet lengths that the header
// fix-up writes from are those of an earlier head segment that was dropped.
// The segment entries and blocks of other connections are left alone.
// Called under the task's lock.
void ClearHeadSegmentRecords(DownTaskInfo& task);

// Marks segment entry `segment` (its 1-based RtspLocalFile.FileID) dropped;
// DownTaskInfo.Stream().ActiveLocalFilesCount counts it out the first time only, so
// that it keeps counting the entries not dropped whichever connection drops
// an entry first.  Called under the task's lock.
void DropSegmentEntry(DownTaskInfo& task, int32_t segment);

// A dropped segment's received time no longer counts: the task's
// DownTaskInfo.RecvDuration loses what the block gained past its start, and
// the block's progress goes back to its start, so that the segment made
// again counts from there.  A block without such progress is left as it is.
// Called under the task's lock.
void ForgetBlockProgress(DownTaskInfo& task, ZibDownRange& block);

// The block take-over of a finished block `own` (0-based index): grows it
// by the untouched block right after it (half of it when that is longer than
// 30 s).  True when a block was taken over.  Called under the task's lock.
bool TakeOverNextBlock(DownTaskInfo& task, size_t own, RealDataHost& host);

} // namespace kv
