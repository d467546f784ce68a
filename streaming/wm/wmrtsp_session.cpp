// The Windows-Media RTSP sequence of an MMS task marked for it: DESCRIBE,
// the packet-pair GET_PARAMETER, one SETUP per stream of the description
// and PLAY, whose wait covers the whole data phase.  A failed request is
// retried by the failure rule with a new connect; a PLAY that ends without
// the recording done is retried in resume mode, appending to the file.
#include "core/settings.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "streaming/wm/mms_session.h"

namespace kv {

// Writes the request's text to the log only. The callers hand the bytes to step_ right after, so
// the log shows a request ahead of anything its reply brings.
void MmsSession::SendWmRtspRequest(const TextRequest& request) {
    for (const std::string& line : request.Logged)
        Log(LOG_LEVEL_SENT, line);
}

// Clears what an earlier reply left, since a retry comes through here on the same object.
// StreamControls matters most: WmRtspAttempt sends one SETUP per entry, so leftovers would be set
// up again.
bool MmsSession::SendWmRtspDescribe() {
    Rtsp.HeaderReceived = 0;
    Rtsp.HeaderState = 0;
    Rtsp.ContentLength = 0;
    Rtsp.BodyBytes = 0;
    Rtsp.Description = WmRtspDescriptionReader(DescriptionRead::WithReplyHeader);
    Rtsp.StreamControls.clear();
    const TextRequest request =
        BuildWmRtspDescribe(Rtsp.Requests, WmRtspRequestUrl(thread_.TaskUrl));
    SendWmRtspRequest(request);
    return step_.SendAndWait(request.Bytes, STAGE_WMRTSP_DESCRIBE, false);
}

bool MmsSession::SendWmRtspGetParameter() {
    const std::string url = WmRtspRequestUrl(thread_.TaskUrl);
    // In this stage PLAY's wait is still running, so the keep-alive is sent without a wait of its
    // own and leaves the reply counters alone.
    if (thread_.Stage() == STAGE_WMRTSP_STREAMING) {
        step_.SendNow(BuildWmRtspGetParameter(Rtsp.Requests, url, true).Bytes);
        Rtsp.LastKeepAlive = plat::Now();
        return true;
    }
    Rtsp.HeaderState = 0;
    Rtsp.PacketPairLength = 0;
    Rtsp.BodyBytes = 0;
    const TextRequest request = BuildWmRtspGetParameter(Rtsp.Requests, url, false);
    SendWmRtspRequest(request);
    const bool ok = step_.SendAndWait(request.Bytes, STAGE_WMRTSP_PACKET_PAIR, false);
    // Stamped after the wait, whatever its result, so the time spent waiting does not age the
    // keep-alive.
    Rtsp.LastKeepAlive = plat::Now();
    return ok;
}

// stream must be below StreamControls.size(); at() throws std::out_of_range otherwise.
bool MmsSession::SendWmRtspSetup(size_t stream) {
    SetLastTick(Conn(), plat::GetTickCount());
    const TextRequest request = BuildWmRtspSetup(Rtsp.Requests, WmRtspRequestUrl(thread_.TaskUrl),
                                                 Rtsp.StreamControls.at(stream));
    SendWmRtspRequest(request);
    return step_.SendAndWait(request.Bytes, STAGE_WMRTSP_SETUP, false);
}

bool MmsSession::SendWmRtspPlay() {
    const TextRequest request = BuildWmRtspPlay(Rtsp.Requests, WmRtspRequestUrl(thread_.TaskUrl),
                                                Task().RecvDuration, StreamBandWidth);
    SendWmRtspRequest(request);
    // Prepared before the send, because media can arrive inside the wait that follows.
    if (thread_.StartMode == START_MODE_RESUME) {
        Rtsp.ResumeMatching = 1;
        Rtsp.StoredTail.clear();
    }
    step_.SendAndWait(request.Bytes, STAGE_WMRTSP_PLAY, false);
    // The result of the wait is not used; the connection's state decides. A stop counts as
    // success, so no retry follows it.
    const int32_t state = State();
    return state == CONN_STATE_DONE || state == CONN_STATE_STOPPED;
}

MmsSession::AttemptResult MmsSession::WmRtspAttempt() {
    const auto failed = [this](int32_t modeAfter = 0) {
        return FailureRule(Text(TextId::g_String1_15), Text(TextId::g_String1_16), modeAfter);
    };
    // Tested after each step, even a successful one, and ahead of failed(), so a stop or a give-up
    // ends the attempt without the failure rule.
    const auto ended = [this] { return State() == CONN_STATE_STOPPED || GiveUp != 0; };
    if (!SendWmRtspDescribe() || ended())
        return ended() ? AttemptResult::End : failed();
    if (!SendWmRtspGetParameter() || ended())
        return ended() ? AttemptResult::End : failed();
    for (size_t i = 0; i < Rtsp.StreamControls.size(); ++i) {
        if (!SendWmRtspSetup(i) || ended())
            return ended() ? AttemptResult::End : failed();
    }
    if (SendWmRtspPlay() || ended())
        return AttemptResult::End;
    const AttemptResult next = failed(START_MODE_RESUME);
    if (next == AttemptResult::Retry) {
        // The lock is taken only for dropping the file stream, after FailureRule has returned.
        CoreLockGuard guard(*thread_.TaskLock);
        Task().FileStream.reset();
    }
    return next;
}

} // namespace kv
