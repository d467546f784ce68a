// Closing of Windows-Media recordings: over MMS over HTTP every ending
// connection closes a live recording's file and may continue a recording
// whose time or size rule is not met yet; over MMS (TCP) and Windows-Media
// RTSP the task's last connection decides completeness from the packets,
// closes the file, gives it its final name and serves the queue.
#pragma once

#include <cstdint>
#include <string>

#include "core/core_lock.h"
#include "engine/asf_closing.h"

namespace kv {

struct StreamClosingInput {
    int32_t TaskNo = 0;
    int32_t ZibNo = 0;
    std::string TaskUrl;
    AsfHeaderPositions Positions;
    // The run's task lock; the output stream is freed under it when given.
    CoreCriticalSection* TaskLock = nullptr;
};

// MMS over HTTP, after the session and before the count-down: a live
// recording is finished when a packet arrived (else stopped) and its file
// gets the header patch, the index and the header walk; a recording's
// live-broadcast entry gets its state again and the continuation rule is
// applied.  Errors of these steps are ignored.
void CloseMmshRecording(const StreamClosingInput& input);

// The continuation of a limited live recording of entry `entry` (1-based in
// g_LiveBroadcastInfo) by the ending task: while the entry's time rule (or
// else its size rule) is not met, the time (bytes) recorded so far grow by
// the task's, the task's memo says so, and a new recording of the entry is
// added.  True when one was added.
bool ContinueLimitedRecording(int32_t task, int32_t entry);

// Whether an MMS recording is complete by its packets: a live one with a
// packet, a part with every packet of its range, a whole stream with every
// packet (never when the packet count is unknown).
bool MmsRecordingComplete(const DownTaskInfo& task);

// MMS (TCP) and Windows-Media RTSP, the task's last connection: the task
// leaves its running list, its status is set from the packets, the file is
// closed (header patch when live, index when complete), a complete one gets
// its final name, notice and scan, an incomplete one keeps its unfinished
// blocks; then the counters, the row and the next queued task.  A failing
// ASF step throws AsfClosingError for the thread's error handler.
void CloseMmsRecordingTask(const StreamClosingInput& input);

} // namespace kv
