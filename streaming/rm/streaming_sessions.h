// The connection sessions of the program with both stream recorders: the
// Windows-Media sessions, and the RealMedia session for RTSP and PNM tasks,
// each with the stage handlers given.
#pragma once

#include "streaming/rm/real_recording_stages.h"
#include "streaming/rm/real_session.h"
#include "streaming/wm/wm_sessions.h"

namespace kv {

class StreamingSessions : public WmSessions {
public:
    StreamingSessions(MmsStageHandlers& mmsStages, RealStageHandlers& realStages)
        : WmSessions(mmsStages), realStages_(realStages) {}
    void RunRealRtspSession(TVuskThread& thread) override;

private:
    RealStageHandlers& realStages_;
};

// The engine's sessions with RealMedia recordings (their own description
// and data steps); what has no session of its own runs as in EngineSessions.
class RealRecordingSessions : public EngineSessions {
public:
    void RunRealRtspSession(TVuskThread& thread) override;

private:
    RealRecordingStages stages_;
};

} // namespace kv
