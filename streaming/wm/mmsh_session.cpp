/*
 * Runs the attempts of one recording. Each attempt clears its counters, connects and, if that
 * works, sends one request and sits in the socket's wait, where the data and close handlers change
 * the connection state; the loop then reads that state to stop, finish or retry. A successful
 * describe is also reported as a network error, so the ordinary retry path leads on to the play
 * request.
 */
#include "streaming/wm/mmsh_session.h"

#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "streaming/wm/mmsh_request.h"

namespace kv {

// The work area holds a carried remainder of up to 65539 bytes plus one read of 40960, 106499 in
// total, so a read placed behind the carry fits. The callbacks capture this, which ties step_ to
// the life of the session object.
MmshSession::MmshSession(TVuskThread& thread)
    : thread_(thread), step_(thread, {[this](plat::TWSocket& s) { MmshSocketDataAvailable(s); },
                                      [this](plat::TWSocket&) { GracefulClose(); }}),
      work_(kMmshLargestChunk + kMmshReadSize), header_(kMmshLargestChunk),
      packet_(kAsfMaxPacketSize) {}

void RunMmshSession(TVuskThread& thread) {
    MmshSession session(thread);
    session.Run();
}

void MmshSession::NetError() {
    // The state goes first: the code that resumes after the wait decides by it.
    SetConnState(Conn(), CONN_STATE_NET_ERROR);
    step_.EndWait();
}

void MmshSession::NetError(const std::string& text) {
    Log(LOG_LEVEL_ERROR, text);
    NetError();
}

void MmshSession::FreeOutput() {
    CoreLockGuard guard(*thread_.TaskLock);
    Task().FileStream.reset();
}

bool MmshSession::SendMmshRequest() {
    const DownTaskInfo& task = Task();
    MmshRequestFields fields;
    fields.UrlPath = thread_.UrlPath;
    fields.UrlHost = thread_.UrlHost;
    fields.HeaderFetched = task.Stream().MmshHeaderFetched != 0;
    fields.AudioStreams = task.Stream().AsfAudioStreamCount;
    fields.VideoStreams = task.Stream().AsfVideoStreamCount;
    const TextRequest request = BuildMmshRequest(fields);
    for (const std::string& line : request.Logged)
        Log(LOG_LEVEL_SENT, line);
    step_.SendAndWait(request.Bytes, STAGE_MMSH_REQUEST, false);
    // A wait ended from outside while the stream still runs counts as done,
    // as the successful connect left it.
    return State() != CONN_STATE_NET_ERROR;
}

void MmshSession::BeginAttempt() {
    DownTaskInfo& task = Task();
    ++Conn().ConnectAttempts;
    ++attempts_;
    {
        CoreLockGuard guard(*thread_.TaskLock);
        // MmshHeaderFetched and the audio and video counts are left alone, since the play request
        // of a later attempt is built from what the describe answer gave.
        task.EditStream().MmsHeaderLength = 0;
        task.EditStream().MmsPacketCount = 0;
        task.EditStream().MmsPacketSize = 0;
        task.RecvPackets = 0;
    }
    notes_ = AsfParseNotes{};
    retiming_ = AsfRetimingBases{};
    carry_ = 0;
    bodyPending_ = 0;
    described_ = false;
    SetConnState(Conn(), CONN_STATE_RUNNING);
    SetLastTick(Conn(), plat::GetTickCount());
}

// The failed attempt's retry: false when the session ends (the limit of
// attempts, or a stop during the wait).
bool MmshSession::RetryAfter(const std::string& text) {
    // With a limit of 3, the third counted failure ends the session here. A NoLimitRetryQuan other
    // than 1 lifts the limit.
    if (NoLimitRetryQuan == 1 && attempts_ >= MaxReConnQuan) {
        FreeOutput();
        Log(LOG_LEVEL_ERROR, Text(TextId::g_String1_15) + Text(TextId::g_String1_72));
        return false;
    }
    step_.ReleaseSocket();
    Log(LOG_LEVEL_INFO, text);
    if (!step_.WaitRetryEvent()) {
        Log(LOG_LEVEL_INFO, Text(TextId::g_String1_37));
        return false;
    }
    FreeOutput();
    return true;
}

void MmshSession::Run() {
    if (thread_.StartMode == START_MODE_FRESH) {
        if (plat::FileExists(Task().LocalFile))
            UniqueTaskFileName(thread_.TaskIndex);
        thread_.RepaintRow();
    }
    const std::string seconds = std::to_string(RetryWaitTime) + " " + Text(TextId::g_String1_16);
    for (;;) {
        BeginAttempt();
        const bool connected = step_.ConnectStreamSocket();
        if (State() == CONN_STATE_STOPPED || GiveUp != 0)
            break;
        std::string retryText = Text(TextId::g_String1_15) + seconds;
        if (connected) {
            // Read before the request, because the handlers can set MmshHeaderFetched to 1 during
            // the wait.
            const bool describing = Task().Stream().MmshHeaderFetched == 0;
            const bool done = SendMmshRequest();
            if (State() == CONN_STATE_STOPPED || GiveUp != 0 || done)
                break;
            // The describe answer is the first half of every recording, not
            // a failure: it does not use up an attempt.  The same answer to
            // the play request does, or such a server is asked for ever.
            if (describing && described_)
                --attempts_;
            retryText = Text(TextId::g_String1_20) + " " + seconds;
        }
        if (!RetryAfter(retryText))
            break;
    }
    step_.ReleaseSocket();
}

void MmshSession::GracefulClose() {
    DownTaskInfo& task = Task();
    switch (State()) {
    case CONN_STATE_RUNNING:
        // A header of 5000 bytes and 10 packets of 1400 make a Size of 19000; a close with fewer
        // bytes received fails the attempt, and the next request is then a play request.
        if (task.Stream().MmshHeaderFetched != 0 && task.Size > 0 &&
            task.RecvTotalBytes >= task.Size) {
            SetConnState(Conn(), CONN_STATE_DONE);
            thread_.ProtocolSwitch = PROTO_SWITCH_NONE;
        } else {
            task.EditStream().MmshHeaderFetched = 1;
            SetConnState(Conn(), CONN_STATE_NET_ERROR);
        }
        step_.EndWait();
        break;
    case CONN_STATE_DONE:
        step_.EndWait();
        break;
    case CONN_STATE_NET_ERROR:
        // The wait was ended where this state was set, so what is left is the mark for the next
        // request.
        task.EditStream().MmshHeaderFetched = 1;
        break;
    default:
        break;
    }
}

} // namespace kv
