// The RealMedia RTSP session of one connection: its passes and attempts,
// the requests over the streaming socket, the retry rule, the time blocks
// of a download over several connections, and the end of each pass (the
// segment kept or dropped, the header fixed, another block taken over, the
// continuation of a limited live recording).
//
// One RealSession lives for one RunRealRtspSession on the connection
// thread; its reply handler runs on that thread inside the socket's wait.
// The session description and the data stage are reached through
// RealStageHandlers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/vusk_thread.h"
#include "streaming/rm/real_challenge.h"
#include "streaming/rm/real_data.h"
#include "streaming/rm/real_requests.h"
#include "streaming/rm/real_session_state.h"
#include "streaming/wm/stream_socket.h"

namespace kv {

class RealSession;

// The description step (the stream records, the block and the recording
// file of a DESCRIBE reply; it decides the step through
// RealSession::Step().StepSucceeded and ends the wait) and the data step
// (the bytes of each read of the data stage, the carried ones first).
class RealStageHandlers {
public:
    virtual ~RealStageHandlers() = default;
    virtual void Description(RealSession& session, const std::string& sdp) = 0;
    virtual void DataBytes(RealSession& session, const std::string& bytes) = 0;
};

class RealSession {
public:
    RealSession(TVuskThread& thread, RealStageHandlers& stages);

    // TVuskThread.RunRealRtspSession.
    bool Run();
    // TVuskThread.ConnectRealSocket.
    bool ConnectRealSocket();

    // The requests, each through the command step (the ping without one).
    bool SendRealOptions();
    bool SendRealDescribe();
    bool SendRealSetup(int32_t stream);
    bool SendRealSubscribe();
    bool SendRealPlay();
    bool SendRtspOkReply();
    void SendRtspSetParameterPing(int32_t seq);

    // The bytes of one read before the data stage; tests and the fuzz
    // target feed them here.
    void HandleReplyBytes(const std::string& bytes);

    TVuskThread& Thread() const { return thread_; }
    StreamSocketStep& Step() { return step_; }
    DownTaskInfo& Task() const { return thread_.Task(); }
    SaveZibDownLog& Conn() const { return thread_.Conn(); }
    // The connection's own block; nullptr without one.
    ZibDownRange* OwnBlock() const;

    RealSessionState State;
    uint8_t RestartSession = 0;
    uint8_t KeepSegment = 1;
    uint8_t SegmentOpen = 0;
    uint8_t GiveUp = 0;
    uint8_t HeaderFixed = 0;
    int32_t RtspProxyIndex = 0;
    // The data stage's carried bytes (RealSessionState::Carry before it).
    std::string DataCarry;
    // What the data stage keeps over one pass (cleared by OPTIONS).
    RealDataPass DataPass;

private:
    enum class AttemptResult { Return, EndOfPass, NextAttempt };
    struct Outcome {
        AttemptResult What;
        bool Result = false; // what Run returns for Return
    };

    int32_t ConnState() const { return GetConnState(Conn()); }
    void Log(int32_t level, const std::string& text) const { thread_.AddLog(level, text); }
    void SocketDataAvailable(plat::TWSocket& socket);
    bool SendStep(const RealRequest& request, const char* stage);
    void NameFreshRecording();
    Outcome Attempt();
    // The retry rule: nothing when the attempt goes on as the caller says,
    // else how it ends.  `message` is A or B.
    std::optional<Outcome> RetryWait(const std::string& message, bool dropSegment = false);
    bool LimitReached() const;
    Outcome GiveUpNow();
    void PlanBlocksAndStartConnections();
    void DropOpenSegment();
    void FreeSegmentStream();
    Outcome DataPhase();
    // The end of a pass; true to run the next pass.
    bool EndOfPass();
    void ContinueLiveRecording();
    std::string MessageA() const;
    std::string MessageB() const;

    TVuskThread& thread_;
    RealStageHandlers& stages_;
    StreamSocketStep step_;
    int32_t attempts_ = 0;
};

// The RealMedia session of a connection thread with the given stages.
bool RunRealRtspSession(TVuskThread& thread, RealStageHandlers& stages);

} // namespace kv
