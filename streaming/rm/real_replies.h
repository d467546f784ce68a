// The reply side of a RealMedia RTSP connection before its data flows:
// received bytes become reply lines (collected across reads where a
// description is awaited), each recognised line fills the session state,
// and the stage's rule decides whether the waiting step ends and how.
// What the step does with the decision (state, quit, description, data)
// is the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/task_records.h"
#include "streaming/rm/real_session_state.h"

namespace kv {

struct RealReplyContext {
    std::string Stage;
    // The task whose cookie, size and login the replies touch.
    DownTaskInfo* Task = nullptr;
    std::function<void(int32_t level, const std::string& text)> Log;
    // True once the connection was stopped from outside.
    std::function<bool()> Stopped;
};

struct RealReplyDecision {
    // End the waiting step (WM_QUIT_CONNECTION).
    bool EndStep = false;
    bool StepSucceeded = false;
    // A new connection state, when the reply sets one.
    std::optional<int32_t> ConnState;
    // PLAY answered: the data stage begins; DataBytes are the first
    // interleaved bytes that came behind the reply.
    bool EnterDataStage = false;
    std::string DataBytes;
    // The session description, whole, to be read by the description step.
    std::optional<std::string> Description;
};

// Works on the bytes of one read (`fresh`, at most one socket read).
RealReplyDecision HandleRealReplyBytes(RealSessionState& state, const RealReplyContext& context,
                                       const std::string& fresh);

// The kind of object a Content-Base line names, by the end of its last
// path segment.
uint8_t RealContentKind(const std::string& line);

// The server generation a Server line names: 9 for "helix" or a major
// version digit above 8 at its 28th character, else 8.
uint8_t RealServerVersion(const std::string& line);

} // namespace kv
