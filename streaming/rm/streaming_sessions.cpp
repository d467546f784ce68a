/*
 * Both overrides call the free kv::RunRealRtspSession, qualified because the member name hides it,
 * with their own stage handlers.
 */
#include "streaming/rm/streaming_sessions.h"

namespace kv {

void StreamingSessions::RunRealRtspSession(TVuskThread& thread) {
    kv::RunRealRtspSession(thread, realStages_);
}

void RealRecordingSessions::RunRealRtspSession(TVuskThread& thread) {
    kv::RunRealRtspSession(thread, stages_);
}

} // namespace kv
