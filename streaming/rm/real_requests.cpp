#include "streaming/rm/real_requests.h"

#include "streaming/wm/wmrtsp_requests.h"

#include "core/codecs.h"
#include "platform/code_page.h"
#include "platform/text.h"

namespace kv {
namespace {

constexpr const char* kUserAgent = "User-Agent: RealMedia Player Version 6.0.7.1380 (win32)";
constexpr const char* kClientId = "ClientID: WinNT_5.0_6.0.10.505_RealPlayer_RN9GPD_en_686";
constexpr const char* kGuidLine = "GUID: 00000000-0000-0000-0000-000000000000";

class RequestText {
public:
    // A line logged as it is sent, or under another text.
    void Logged(const std::string& line) { Logged(line, line); }
    void Logged(const std::string& line, const std::string& shown) {
        request_.Bytes += line + "\r\n";
        request_.Logged.push_back(shown);
    }
    void Quiet(const std::string& line) { request_.Bytes += line + "\r\n"; }
    RealRequest End() {
        request_.Bytes += "\r\n";
        return std::move(request_);
    }

private:
    RealRequest request_;
};

std::string Next(RealSessionState& state) {
    return std::to_string(++state.CSeq);
}

void BasicLine(RequestText& text, const DownTaskInfo& task) {
    text.Logged("Authorization: Basic " + Base64Encode(task.AuthName + ":" + task.AuthPassword),
                "Authorization: Basic");
}

std::string Quoted(const std::string& value) {
    return "\"" + value + "\"";
}

std::string RulePair(int32_t stream, int32_t rule) {
    const std::string s = std::to_string(stream);
    return "stream=" + s + ";rule=" + std::to_string(rule) + ",stream=" + s +
           ";rule=" + std::to_string(rule + 1);
}

} // namespace

std::string RealRequestRawUrl(const DownTaskInfo& task) {
    return task.RedirectUrl.empty() ? task.Url : task.RedirectUrl;
}

std::string RealRequestUrl(const DownTaskInfo& task) {
    const std::string raw = RealRequestRawUrl(task);
    const std::string gb = plat::TryFromUtf8(raw, plat::CodePage::GBK).value_or(raw);
    std::string doubleEscaped, escaped;
    PercentEncodeText(gb, "gb2312", doubleEscaped, escaped);
    return escaped;
}

RealRequest BuildRealOptions(RealSessionState& state, const std::string& url) {
    state.ClearPassValues();
    RequestText text;
    text.Logged("OPTIONS " + url + " RTSP/1.0");
    text.Logged("CSeq: " + Next(state));
    text.Logged(kUserAgent);
    text.Quiet(std::string("ClientChallenge: ") + kRealClientChallenge);
    text.Quiet("PlayerStarttime: [25/05/2004:19:41:29 08:00]");
    text.Quiet(std::string("CompanyID: ") + kRealCompanyId);
    text.Quiet(kGuidLine);
    text.Logged(kClientId);
    text.Logged("Pragma: initiate-session");
    return text.End();
}

RealRequest BuildRealDescribe(RealSessionState& state, const std::string& url,
                              const DownTaskInfo& task, int32_t bandWidthSetting,
                              const RealChallengeAnswers& answers) {
    RequestText text;
    text.Logged("DESCRIBE " + url + " RTSP/1.0");
    text.Logged("CSeq: " + Next(state));
    if (task.Authentication == 1 && state.AuthKind != AUTH_KIND_RN5)
        BasicLine(text, task);
    text.Logged("Accept: application/sdp");
    if (!state.SessionId.empty())
        text.Logged("Session: " + state.SessionId);
    text.Logged("Bandwidth: " + std::to_string(WmRtspBandwidth(bandWidthSetting)));
    text.Quiet(kGuidLine);
    text.Quiet("RegionData: 0");
    text.Quiet(kClientId);
    if (state.Unauthorized == 1) {
        if (state.AuthKind == AUTH_KIND_RN5) {
            const std::string response = answers.GetResponse(
                state.AuthParamText, state.AuthUserText, state.AuthPasswordText);
            text.Logged("Authorization: RN5 username=" + Quoted(task.AuthName) +
                        ", GUID=" + Quoted(kRealClientGuid) + ",realm=" + Quoted(kRealAuthRealm) +
                        ",nonce=" + Quoted(state.AuthNonce) + ",response=" + Quoted(response));
            state.Unauthorized = 0;
        } else {
            BasicLine(text, task);
        }
    }
    text.Logged("SupportsMaximumASMBandwidth: 1");
    text.Quiet("Language: en-US. en.*");
    text.Logged("Require: com.real.retain-entity-for-setup");
    return text.End();
}

RealRequest BuildRealSetup(RealSessionState& state, const std::string& url,
                           const std::string& rawUrl, int32_t stream,
                           const RealChallengeAnswers& answers) {
    RequestText text;
    const std::string target = "/streamid=" + std::to_string(stream) + " RTSP/1.0";
    text.Logged("SETUP " + url + target, "SETUP " + rawUrl + target);
    text.Logged("CSeq: " + Next(state));
    if (stream == 0) {
        const std::string response = answers.MD5SumFromChal(state.RealChallenge);
        const std::string checksum = RealChallengeChecksum(response);
        text.Logged("RealChallenge2: " + plat::LowerCase(response) +
                    ", sd=" + plat::LowerCase(checksum));
    }
    text.Logged("Transport: x-pn-tng/tcp;mode=play");
    if (stream == 0)
        text.Logged("If-Match: " + state.SessionValue);
    else
        text.Logged("Session: " + state.SessionValue);
    return text.End();
}

RealRequest BuildRealSubscribe(RealSessionState& state, const std::string& url,
                               const DownTaskInfo& task) {
    const auto rule = [&](size_t i) {
        return i < task.Stream().RtspStreams.size() ? task.Stream().RtspStreams[i].SubscribeRule
                                                    : 0;
    };
    std::string subscribe = "Subscribe: ";
    if (task.Stream().StreamCount <= 1) {
        subscribe += RulePair(0, rule(0));
    } else {
        const int32_t deciding =
            task.Stream().StreamCount == 2 && task.Stream().FirstStreamKeyFrames == 1 ? rule(1)
                                                                                      : rule(0);
        if (deciding == 0)
            subscribe += "stream=0;rule=0,stream=0;rule=1,stream=1;rule=0,stream=1;rule=1";
        else
            subscribe += RulePair(0, rule(0)) + "," + RulePair(1, rule(1));
        for (int32_t k = 2; k < task.Stream().StreamCount; ++k)
            subscribe += ",stream=" + std::to_string(k) + ";rule=0";
    }
    RequestText text;
    text.Logged("SET_PARAMETER " + url + " RTSP/1.0");
    text.Logged("CSeq: " + Next(state));
    text.Logged(subscribe);
    text.Logged("Session: " + state.SessionValue);
    return text.End();
}

RealRequest BuildRealPlay(RealSessionState& state, const std::string& url,
                          std::optional<uint32_t> rangeStartSeconds) {
    RequestText text;
    text.Logged("PLAY " + url + " RTSP/1.0");
    text.Logged("Cseq: " + Next(state));
    text.Logged("Session: " + state.SessionValue);
    if (rangeStartSeconds)
        text.Logged("Range: npt=" + std::to_string(*rangeStartSeconds) + "-");
    return text.End();
}

std::optional<uint32_t> RealPlayRangeStart(const DownTaskInfo& task, uint8_t contentKind,
                                           int32_t startMode, const ZibDownRange* block) {
    if (task.DownloadPart == 1) {
        const int64_t from = startMode == START_MODE_FRESH
                                 ? task.DownloadFrom
                                 : static_cast<int64_t>(task.RecvTotalBytes);
        return static_cast<uint32_t>(from / 1000);
    }
    if (contentKind == CONTENT_KIND_SMIL)
        return 0;
    if (task.LiveStream == 1)
        return task.Size / 1000;
    if (!block)
        return std::nullopt;
    const uint32_t start = block->Start / 1000;
    return start <= 5 ? start : start - 5;
}

RealRequest BuildRtspOkReply(RealSessionState& state, const std::string& clock) {
    RequestText text;
    text.Logged("RTSP/1.0 200 OK");
    text.Logged("CSeq: " + Next(state));
    text.Logged("Date: Sat, 28 Jun 2003 " + clock + " GMT");
    return text.End();
}

std::string BuildRtspSetParameterPing(int32_t seq) {
    return "SET_PARAMETER * RTSP/1.0\r\nCseq: " + std::to_string(seq) + "\r\nPing: Pong\r\n\r\n";
}

} // namespace kv
