// The connection sessions of the program with its Windows-Media sessions:
// an MMS, MMSU or MMST task runs the MMS session with the stage handlers
// given (header, output file and data packets).
#pragma once

#include "engine/engine_sessions.h"
#include "streaming/wm/mms_session.h"

namespace kv {

class WmSessions : public EngineSessions {
public:
    explicit WmSessions(MmsStageHandlers& stages) : stages_(stages) {}
    void RunMmsSession(TVuskThread& thread) override;

private:
    MmsStageHandlers& stages_;
};

} // namespace kv
