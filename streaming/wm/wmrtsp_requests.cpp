/*
 * Builds the text of the session's RTSP requests from the URL and the state that the replies have
 * filled in. Each builder adds its lines through Add, which also decides what the log shows, and
 * closes with the empty line that ends the request. Numbering runs through one counter in
 * WmRtspRequestState, so the requests of one session have to share that state.
 */
#include "streaming/wm/wmrtsp_requests.h"

#include "core/codecs.h"
#include "platform/code_page.h"
#include "platform/text.h"

namespace kv {
namespace {

constexpr const char* kUserAgent =
    "User-Agent: WMPlayer/9.0.0.2991 guid/3300AD50-2C39-46C0-AE0A-8038C077EF16";
constexpr const char* kCharset = "Accept-Charset: UTF-8, *;q=0.1";
constexpr const char* kAuthentication = "X-Accept-Authentication: Negotiate, NTLM, Digest, Basic";
constexpr const char* kLanguage = "Accept-Language: en-us, *;q=0.1";

enum class Log { Yes, No };

// Appends the line with its CR LF to the bytes to send; Log::No keeps it out of the logged lines,
// not out of the request.
void Add(TextRequest& request, const std::string& line, Log log) {
    request.Bytes += line;
    request.Bytes += "\r\n";
    if (log == Log::Yes)
        request.Logged.push_back(line);
}

// Counts up before use, so a state at 0 numbers its first request 1. Each call uses up a number,
// so a builder calls it once.
std::string NextCSeq(WmRtspRequestState& state) {
    return "CSeq: " + std::to_string(++state.CSeq);
}

} // namespace

std::string WmRtspRequestUrl(const std::string& taskUrl) {
    const size_t scheme = taskUrl.find("://");
    // The part from "://" on is kept and only the scheme replaced; text without a scheme gets one
    // in front.
    const std::string raw =
        "rtsp" + (scheme == std::string::npos ? "://" + taskUrl : taskUrl.substr(scheme));
    // Text that does not convert to GBK is percent-encoded as it stands.
    const std::string gb = plat::TryFromUtf8(raw, plat::CodePage::GBK).value_or(raw);
    std::string doubleEscaped, escaped;
    PercentEncodeText(gb, "gb2312", doubleEscaped, escaped);
    return escaped;
}

uint32_t WmRtspBandwidth(int32_t setting) {
    constexpr uint32_t kValues[] = {28800,  33600,  57600,  65536,  115200,
                                    262200, 393216, 524300, 786432, 1544000};
    // 0 to 9 pick from the table, so 4 gives 115200; other values, such as -1 or 10, get the large
    // default.
    if (setting < 0 || setting > 9)
        return 10485800;
    return kValues[setting];
}

// Divides in floating point so that the milliseconds survive: 12500 becomes 12.5, not 12.
std::string NptSeconds(int64_t milliseconds) {
    return plat::FloatToStr(static_cast<double>(milliseconds) / 1000.0);
}

TextRequest BuildWmRtspDescribe(WmRtspRequestState& state, const std::string& url) {
    TextRequest r;
    Add(r, "DESCRIBE " + url + " RTSP/1.0", Log::Yes);
    Add(r, NextCSeq(state), Log::Yes);
    Add(r, kUserAgent, Log::Yes);
    Add(r, "Accept: application/sdp", Log::Yes);
    Add(r, kCharset, Log::Yes);
    Add(r, kAuthentication, Log::Yes);
    Add(r, kLanguage, Log::No);
    Add(r,
        "Supported: com.microsoft.wm.srvppair, com.microsoft.wm.sswitch, "
        "com.microsoft.wm.eosmsg, com.microsoft.wm.predstrm",
        Log::No);
    r.Bytes += "\r\n";
    return r;
}

// The keep-alive form needs the session id from a SETUP reply and is not logged; the packet-pair
// form goes without a session and names its content type instead.
TextRequest BuildWmRtspGetParameter(WmRtspRequestState& state, const std::string& url,
                                    bool keepAlive) {
    TextRequest r;
    const Log log = keepAlive ? Log::No : Log::Yes;
    Add(r, "GET_PARAMETER " + url + " RTSP/1.0", log);
    if (!keepAlive)
        Add(r, "Content-Length: 0", log);
    Add(r, NextCSeq(state), log);
    Add(r, kUserAgent, log);
    Add(r, kCharset, log);
    Add(r, kAuthentication, log);
    Add(r, kLanguage, log);
    if (keepAlive)
        Add(r, "Session: " + state.SessionId, log);
    else
        Add(r, "Content-Type: application/x-rtsp-packetpair", Log::No);
    r.Bytes += "\r\n";
    return r;
}

TextRequest BuildWmRtspSetup(WmRtspRequestState& state, const std::string& url,
                             const std::string& streamControl) {
    TextRequest r;
    Add(r, "SETUP " + url + "/" + streamControl + " RTSP/1.0", Log::Yes);
    Add(r, kUserAgent, Log::Yes);
    Add(r, kCharset, Log::Yes);
    Add(r, kAuthentication, Log::Yes);
    Add(r, kLanguage, Log::No);
    Add(r, "Session: " + state.SessionId, Log::No);
    Add(r, NextCSeq(state), Log::Yes);
    Add(r, "X-Playlist-Gen-Id: " + state.PlaylistGenId, Log::No);
    Add(r, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=54f33838;mode=PLAY", Log::No);
    r.Bytes += "\r\n";
    return r;
}

TextRequest BuildWmRtspPlay(WmRtspRequestState& state, const std::string& url,
                            int64_t recvDurationMs, int32_t streamBandWidth) {
    TextRequest r;
    Add(r, "PLAY " + url + " RTSP/1.0", Log::Yes);
    Add(r, "X-Playlist-Seek-Id: " + state.PlaylistGenId, Log::No);
    Add(r, kUserAgent, Log::Yes);
    Add(r, kCharset, Log::Yes);
    Add(r, kAuthentication, Log::Yes);
    Add(r, kLanguage, Log::No);
    if (!state.SessionId.empty())
        Add(r, "Session: " + state.SessionId, Log::No);
    Add(r, NextCSeq(state), Log::Yes);
    // The range has no end, so play runs on from the given time: 12500 ms makes npt=12.5-.
    Add(r, "Range: npt=" + NptSeconds(recvDurationMs) + "-", Log::No);
    Add(r, "Speed: 5.302", Log::No);
    Add(r, "Bandwidth: " + std::to_string(WmRtspBandwidth(streamBandWidth)), Log::No);
    Add(r, "X-Accelerate-Streaming: AccelDuration=10000;AccelBandwidth=2147483647", Log::No);
    r.Bytes += "\r\n";
    return r;
}

} // namespace kv
