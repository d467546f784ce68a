#include "streaming/wm/wm_sessions.h"

namespace kv {

void WmSessions::RunMmsSession(TVuskThread& thread) {
    kv::RunMmsSession(thread, stages_);
}

} // namespace kv
