// The requests of a RealMedia RTSP connection, as text: OPTIONS, DESCRIBE,
// SETUP, the SET_PARAMETER with the subscription, PLAY, the 200 OK answer to
// a request of the server, and the ping.  Each builder raises the sequence
// number where its request carries one and gives the bytes to send and the
// lines to log (without their CR LF); login values never reach the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/task_records.h"
#include "streaming/rm/real_challenge.h"
#include "streaming/rm/real_session_state.h"

namespace kv {

struct RealRequest {
    std::string Bytes;
    std::vector<std::string> Logged;
};

// The URL the requests name: the redirect URL when there is one, else the
// URL.  The encoded form has each byte above 0x80 of its GB2312 form as
// "%XY" and each blank as "%20".
std::string RealRequestRawUrl(const DownTaskInfo& task);
std::string RealRequestUrl(const DownTaskInfo& task);


// Also clears the values of the previous pass (RealSessionState::ClearPassValues).
RealRequest BuildRealOptions(RealSessionState& state, const std::string& url);
// With the server's 401: an RN5 line (and Unauthorized cleared) when it
// asked for RN5, else the task's Basic line once more.
RealRequest BuildRealDescribe(RealSessionState& state, const std::string& url,
                              const DownTaskInfo& task, int32_t bandWidthSetting,
                              const RealChallengeAnswers& answers);
// `rawUrl` is what the log shows in the first line.
RealRequest BuildRealSetup(RealSessionState& state, const std::string& url,
                           const std::string& rawUrl, int32_t stream,
                           const RealChallengeAnswers& answers);
RealRequest BuildRealSubscribe(RealSessionState& state, const std::string& url,
                               const DownTaskInfo& task);
// No range line without a start.
RealRequest BuildRealPlay(RealSessionState& state, const std::string& url,
                          std::optional<uint32_t> rangeStartSeconds);
// The second the PLAY range starts at: a block from five seconds before its
// start (the overlap with the block before), a live stream from what it has,
// a recording of a time range from its start or from what it has; nothing
// for a connection without a block.
std::optional<uint32_t> RealPlayRangeStart(const DownTaskInfo& task, uint8_t contentKind,
                                           int32_t startMode, const ZibDownRange* block);
// `clock` is the local time as "hh:mm:ss".
RealRequest BuildRtspOkReply(RealSessionState& state, const std::string& clock);
// Carries the sequence number of the server request it answers.
std::string BuildRtspSetParameterPing(int32_t seq);

} // namespace kv
