// The connection sessions of the program with its Windows-Media sessions:
// an MMS, MMSU or MMST task runs the MMS session with the stage handlers
// given (header, output file and data packets), or, when the task is marked
// for Windows-Media RTSP, the RTSP sequence of the same session; the task's
// last MMS connection closes the recording with the header positions its
// parser noted.  An http:// task marked as MMS over HTTP runs the
// MMS-over-HTTP session, and its connection closes the recording after it.
#pragma once

#include "engine/engine_sessions.h"
#include "streaming/wm/mms_recording.h"
#include "streaming/wm/mms_session.h"

namespace kv {

class WmSessions : public EngineSessions {
public:
    // The recording stages of the program.
    WmSessions() : stages_(recording_) {}
    explicit WmSessions(MmsStageHandlers& stages) : stages_(stages) {}
    void RunMmsSession(TVuskThread& thread) override;
    void CloseMmsTask(TVuskThread& thread) override;
    void RunMmshSession(TVuskThread& thread) override;
    void CloseMmshStream(TVuskThread& thread) override;

private:
    MmsRecordingStages recording_;
    MmsStageHandlers& stages_;
};

} // namespace kv
