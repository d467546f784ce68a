// The protocol sessions the program runs: the connection thread's
// dispatch reaches the HTTP session, the FTP transfer and the completion of
// finished downloads through these.  The main program (and the headless
// runner) installs one EngineSessions with SetConnectionSessions.
#pragma once

#include "engine/vusk_thread.h"

namespace kv {

class EngineSessions : public ConnectionSessions {
public:
    void RunHttpSession(TVuskThread& thread) override;
    void RunFtpSession(TVuskThread& thread) override;
    void CompleteHttpTask(TVuskThread& thread) override;
};

} // namespace kv
