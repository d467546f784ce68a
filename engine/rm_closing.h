// Closing of a RealMedia recording by the task's last connection: the
// task's final status, the final file (a single segment corrected and
// renamed, several merged), and the tail: running list, live-broadcast
// entry, notice or resume blocks, task row and the next queued task.
#pragma once

#include <cstdint>
#include <string>

#include "core/task_records.h"

namespace kv {

// TVuskThread.RealFileKind of a SMIL presentation, whose links became tasks.
constexpr int32_t REAL_FILE_KIND_SMIL = 1;

// What the connection thread knows when its RealMedia session returned.
struct RealClosingInput {
    int32_t TaskNo = 0; // 1-based
    int32_t ZibNo = 0;  // 1-based connection
    bool LastConnection = false;
    bool DataStage = false; // TVuskThread.Stage is STAGE_DATA
    int32_t RealFileKind = 0;
    std::string TaskUrl; // the connection's copies, for the notice
    std::string ZipEntryName;
};

// Whether a finished block's received time reaches its end: its last packet
// time (or its start, when an earlier segment holds what came before) at
// least its End, or for the block that ends the stream at least the share
// StreamMediaFinishRate of it.  A block can pass as finished short of that
// (a stalled connection within seconds of its end), not so its recording.
bool FinishedBlockReachesItsEnd(const DownTaskInfo& task, const ZibDownRange& block);

// Whether a RealMedia recording has all of its data: a size that is neither
// 0 nor 0xFFFFFFFF, the data stage reached, and every block either empty
// (Start beyond End, unsigned) or finished up to its end
// (FinishedBlockReachesItsEnd).
bool IsRealRecordingComplete(const DownTaskInfo& task, bool dataStage);

// Whether connection `zibNo` (1-based) of a task with blocks has none of its
// own left to record: no block, or one another connection took over whole
// (emptied, Start beyond End, and not finished by this one).
bool HoldsNoBlock(const DownTaskInfo& task, int32_t zibNo);

// The closing step; does nothing unless input.LastConnection.  The data
// stage counts as reached also when the connection holds no block of its
// own (HoldsNoBlock): its block went to another connection.  A complete
// recording (not live, not a SMIL presentation) ends TASK_STATUS_FINISHED
// with its file under the final name; when its segment files cannot make a
// file (no segment left, the head segment or its PROP chunk missing, the
// merge failing) it ends TASK_STATUS_ERROR with DownTaskInfo.FinishRate
// below 100, the segment files left for a look.  A live recording ends
// finished when it holds packets, else stopped; every other recording ends
// stopped with its blocks rebuilt for a resume.
void CloseRealRecording(const RealClosingInput& input);

} // namespace kv
