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

// The program's sessions: HTTP and FTP as in EngineSessions, Windows-Media
// recordings as in WmSessions, and RealMedia recordings with their own
// description and data steps.
class RealRecordingSessions : public WmSessions {
public:
    void RunRealRtspSession(TVuskThread& thread) override;

private:
    RealRecordingStages stages_;
};

} // namespace kv
