#include "streaming/wm/wm_sessions.h"

#include "engine/stream_task_closing.h"

namespace kv {

void WmSessions::RunMmsSession(TVuskThread& thread) {
    kv::RunMmsSession(thread, stages_);
}

void WmSessions::CloseMmsTask(TVuskThread& thread) {
    StreamClosingInput input;
    input.TaskNo = thread.TaskIndex;
    input.ZibNo = thread.ConnIndex;
    input.TaskUrl = thread.TaskUrl;
    input.Positions = thread.AsfPositions;
    input.TaskLock = thread.TaskLock.get();
    CloseMmsRecordingTask(input);
}

} // namespace kv
