/*
 * Passes the engine's Windows-Media calls on to the session functions, and builds the input of the
 * closing functions from the thread's own fields.
 */
#include "streaming/wm/wm_sessions.h"

#include "engine/stream_task_closing.h"
#include "streaming/wm/mmsh_session.h"

namespace kv {
namespace {

// The lock is handed over as a plain pointer that the thread still owns, so the thread must
// outlive the input.
StreamClosingInput ClosingInputOf(const TVuskThread& thread) {
    StreamClosingInput input;
    input.TaskNo = thread.TaskIndex;
    input.ZibNo = thread.ConnIndex;
    input.TaskUrl = thread.TaskUrl;
    input.Positions = thread.AsfPositions;
    input.TaskLock = thread.TaskLock.get();
    return input;
}

bool RunsMmshSession(const TVuskThread& thread) {
    return thread.StartMode == START_MODE_FRESH || thread.StartMode == START_MODE_RESUME;
}

} // namespace

void WmSessions::RunMmsSession(TVuskThread& thread) {
    kv::RunMmsSession(thread, stages_);
}

void WmSessions::CloseMmsTask(TVuskThread& thread) {
    CloseMmsRecordingTask(ClosingInputOf(thread));
}

void WmSessions::RunMmshSession(TVuskThread& thread) {
    // Without kv:: the name would find this method, which would then call itself without end.
    kv::RunMmshSession(thread);
}

// Only the connections that ran the session close the recording.
void WmSessions::CloseMmshStream(TVuskThread& thread) {
    if (RunsMmshSession(thread))
        CloseMmshRecording(ClosingInputOf(thread));
}

} // namespace kv
