// The Windows-Media RTSP stages of the streaming socket's data handler: the
// replies to DESCRIBE "20" (the session description with the ASF header in
// Base64, which prepares the partial file), to the packet-pair
// GET_PARAMETER "21", to SETUP "22" and to PLAY "23"; and the data phase
// "30", in which every interleaved frame's ASF packet is padded to the
// packet size and appended to the partial file (re-timed when live) until
// the server reports the end of the stream, the duration is reached or an
// error ends the attempt.
//
// Reply lines are read whole: a line cut by the end of a read waits in the
// remainder for the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "streaming/wm/wmrtsp_description.h"
#include "streaming/wm/wmrtsp_requests.h"

namespace kv {

class MmsSession;

// What one connection thread keeps of its Windows-Media RTSP session.
struct WmRtspConnection {
    // CSeq (never reset while the thread runs), session and playlist ids.
    WmRtspRequestState Requests;
    // The reply being read: 0 its header, 1 its body, 2 complete.
    uint8_t HeaderState = 0;
    int64_t ContentLength = 0;
    int64_t PacketPairLength = 0;
    int64_t BodyBytes = 0;
    WmRtspDescriptionReader Description{DescriptionRead::WithReplyHeader};
    // 1 once the description's ASF header was taken.
    uint8_t HeaderReceived = 0;
    std::vector<std::string> StreamControls;
    plat::TDateTime LastKeepAlive = 0;
    // 1 while a resumed recording passes over packets the file holds.
    uint8_t ResumeMatching = 0;
    // The last packets of the partial file when the resume began.
    std::string StoredTail;
};

inline bool IsWmRtspStage(const std::string& stage) {
    return stage == STAGE_WMRTSP_DESCRIBE || stage == STAGE_WMRTSP_PACKET_PAIR ||
           stage == STAGE_WMRTSP_SETUP || stage == STAGE_WMRTSP_PLAY ||
           stage == STAGE_WMRTSP_STREAMING;
}

// The `total` bytes of one read (the carried remainder first) in one of the
// stages above.
void WmRtspReply(MmsSession& session, const std::string& stage, const uint8_t* data, size_t total);

} // namespace kv
