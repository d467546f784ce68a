// The requests of a Windows-Media RTSP recording (RTSP/1.0 with the media
// interleaved on the same connection): DESCRIBE, the packet-pair
// GET_PARAMETER and its keep-alive form, SETUP per stream and PLAY.
// Builders give the text and the lines the log shows; each raises the
// connection's CSeq, which is never reset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "streaming/wm/mmsh_request.h"

namespace kv {

inline constexpr const char* STAGE_WMRTSP_DESCRIBE = "20";
inline constexpr const char* STAGE_WMRTSP_PACKET_PAIR = "21";
inline constexpr const char* STAGE_WMRTSP_SETUP = "22";
inline constexpr const char* STAGE_WMRTSP_PLAY = "23";
inline constexpr const char* STAGE_WMRTSP_STREAMING = "30";

struct WmRtspRequestState {
    int32_t CSeq = 0;
    std::string SessionId;
    std::string PlaylistGenId;
};

// "rtsp" + the URL from its "://" on, its GB2312 bytes above 0x80 as "%XY"
// and its blanks as "%20".  taskUrl is UTF-8.
std::string WmRtspRequestUrl(const std::string& taskUrl);

// The Bandwidth value of the StreamBandWidth setting (0 … 9, else the
// largest), for Windows-Media and RealMedia RTSP alike.
uint32_t WmRtspBandwidth(int32_t setting);

// "Range: npt=" value: milliseconds as seconds in general number format.
std::string NptSeconds(int64_t milliseconds);

TextRequest BuildWmRtspDescribe(WmRtspRequestState& state, const std::string& url);
// The packet-pair form logs its lines; the keep-alive form (while streaming)
// carries the session and logs nothing.
TextRequest BuildWmRtspGetParameter(WmRtspRequestState& state, const std::string& url,
                                    bool keepAlive);
TextRequest BuildWmRtspSetup(WmRtspRequestState& state, const std::string& url,
                             const std::string& streamControl);
TextRequest BuildWmRtspPlay(WmRtspRequestState& state, const std::string& url,
                            int64_t recvDurationMs, int32_t streamBandWidth);

} // namespace kv
