// The connection watchdog: a pass over every active connection (the keys
// of g_ConnectionKeys), run every 5 seconds by the main window.  A
// connection that has shown no activity for too long gets "Receiving data
// timeout" in its log, a new state, and its wait ended, so that its own
// thread retries (or, for a stream stalled in its last block with most of
// it received, finishes).  The same pass stops scheduled recordings of live
// broadcasts at their end time.
//
// The pass runs on the user-interface thread; it never waits for a
// connection thread.
#pragma once

#include <cstdint>

#include "core/task_records.h"

namespace kv {

// Whether a stalled stream's block counts as received: in the stream's
// last block the share StreamMediaFinishRate of it is enough, in any other
// all of it.  RealMedia and RTSP blocks count milliseconds (a block lacking
// at most 4000 ms is done), MMS blocks packets.  The caller holds the
// task's range lock where one exists.  The watchdog and the detail area's
// connection stop share it.
enum class StreamBlockUnits { Milliseconds, Packets };
bool StreamBlockFinished(const DownTaskInfo& task, const ZibDownRange& block,
                         StreamBlockUnits units);

// One pass (the tick of CheckTimeoutThreadID).  Returns at once while an
// exit is in progress; g_WatchdogBusy is 1 while it runs.
void CheckTimeoutThreadIDTimer();

} // namespace kv
