// The connection sessions of the program with both stream recorders: the
// Windows-Media sessions, and the RealMedia session for RTSP and PNM tasks,
// each with the stage handlers given.
#pragma once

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

} // namespace kv
