// The MMS (TCP) session of one connection: the command sequence of a run,
// its retries, the packet blocks of a multi-connection recording, the
// extra connections and the restarts after a block change or a network
// error; and the handler of everything the server sends
// (MmsSocketDataAvailable, mms_replies.cpp).  A task marked for
// Windows-Media RTSP runs the RTSP requests in place of the commands
// (wmrtsp_session.cpp), their replies in the same handler
// (wmrtsp_replies.cpp).
//
// One MmsSession lives for one RunMmsSession on the connection thread; its
// handlers run on that thread inside the socket's wait.  Other threads
// reach it only through the connection's state, the Stream component's
// quit and the thread's RetryEvent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/vusk_thread.h"
#include "streaming/wm/asf_header_parse.h"
#include "streaming/wm/asf_packet_retiming.h"
#include "streaming/wm/mms_messages.h"
#include "streaming/wm/stream_socket.h"
#include "streaming/wm/wmrtsp_replies.h"

namespace kv {

class MmsSession;

// Report ids of the server (low byte of the 32-bit message id).
constexpr uint8_t MMS_REPORT_CONNECTED = 0x01;
constexpr uint8_t MMS_REPORT_CONNECTED_FUNNEL = 0x02;
constexpr uint8_t MMS_REPORT_DISCONNECTED_FUNNEL = 0x03;
constexpr uint8_t MMS_REPORT_STARTED_PLAYING = 0x05;
constexpr uint8_t MMS_REPORT_OPEN_FILE = 0x06;
constexpr uint8_t MMS_REPORT_READ_BLOCK = 0x11;
constexpr uint8_t MMS_REPORT_FUNNEL_INFO = 0x15;
constexpr uint8_t MMS_REPORT_SECURITY_CHALLENGE = 0x1A;
constexpr uint8_t MMS_REPORT_PING = 0x1B;
constexpr uint8_t MMS_REPORT_END_OF_STREAM = 0x1E;
constexpr uint8_t MMS_REPORT_STREAM_CHANGE = 0x20;
constexpr uint8_t MMS_REPORT_STREAM_SWITCH = 0x21;

// Sizes of the read buffers.
constexpr size_t kMmsReadSize = 40960;
constexpr size_t kMmsCarrySize = 40961;
constexpr size_t kMmsWorkAreaSize = 81922;
constexpr size_t kStreamCarryStorageSize = 122892;

// The handlers of the header stage "15" (the read-block report, the ASF
// header packets and the output file) and of the data stages "99" and "98"
// (the data packets, with their command messages through
// MmsSession::DataCommand).  Each gets the work area of one read: `total`
// bytes from `data`, the carried remainder first.
class MmsStageHandlers {
public:
    virtual ~MmsStageHandlers() = default;
    virtual void HeaderBytes(MmsSession& session, const uint8_t* data, size_t total) = 0;
    virtual void DataBytes(MmsSession& session, const uint8_t* data, size_t total) = 0;
};

// What the data pass does after a command message at its position.
enum class MmsCommandStep {
    NotCommand, // no command message starts here: a data packet
    Incomplete, // the message goes on in the next read: the rest is kept
    Continue,   // go on at Next
    StopPass,   // the rest of the read is dropped
    EndOfPhase, // the wait has ended (stream change or a bad length)
};

struct MmsCommandResult {
    MmsCommandStep Step = MmsCommandStep::NotCommand;
    size_t Next = 0;
};

class MmsSession {
public:
    MmsSession(TVuskThread& thread, MmsStageHandlers& stages);

    // TVuskThread.RunMmsSession.
    void Run();

    // --- the reply handler (mms_replies.cpp) ------------------------------
    void MmsSocketDataAvailable(plat::TWSocket& socket);
    // The bytes of one read as the handler takes them (the carried
    // remainder before them); tests and the fuzz target feed them here.
    void HandleRead(const uint8_t* bytes, size_t length);
    // A command message at position p of the data pass.
    MmsCommandResult DataCommand(const uint8_t* data, size_t total, size_t p);
    // Keeps bytes for the next read; more than the carry holds ends the
    // step as a network error.
    bool KeepRemainder(const uint8_t* data, size_t length);

    // --- the per-run state the handlers and the driver share ---------------
    TVuskThread& Thread() const { return thread_; }
    StreamSocketStep& Step() { return step_; }
    int32_t NtlmRound = 0;
    uint8_t Unauthorized = 0;
    int32_t AuthKind = MMS_AUTH_NONE;
    uint8_t Broadcast = 0;
    uint8_t GiveUp = 0;
    uint8_t RestartSession = 0;
    uint32_t StartPosition = 0;
    uint32_t EndPosition = 0;
    size_t CarryLength = 0;
    // The carry storage: the remainder in its first kMmsCarrySize bytes,
    // the ASF header buffer above them.
    std::vector<uint8_t> CarryStorage;
    std::vector<uint8_t> WorkArea;
    std::vector<uint8_t> PacketBuffer;
    // Bytes the socket gave in the read being handled (without the carried
    // remainder).
    size_t ReadBytes = 0;
    // The header stage: 0 before the read-block report, 1 while header
    // packets are collected, 2 once the header is whole; and the header
    // bytes collected (in CarryStorage from kMmsCarrySize) of the header's
    // length.  The length is the connection's own until the header is
    // whole: the task's is read by the other connections' data passes.
    uint8_t HeaderState = 0;
    size_t HeaderBytes = 0;
    size_t HeaderLength = 0;
    AsfParseNotes AsfNotes;
    AsfRetimingBases Retiming;

    // The end of a step as the handlers decide it.
    void Succeed(const std::string& code);
    void FailWithResult(const uint8_t* message);
    void FailWithError(const std::string& text);

    // The commands, each through the command step.
    bool SendMmsConnect();
    bool SendMmsFunnelInfo();
    bool SendMmsConnectFunnel();
    bool SendMmsOpenFile();
    bool SendMmsAuthResponse();
    bool SendMmsReadBlock();
    bool SendMmsStreamSwitch();
    bool SendMmsStartPlaying();
    void SendMmsPong();
    void SendMmsEndOfStream();

    // Windows-Media RTSP (wmrtsp_session.cpp): the requests, each through
    // the command step; GET_PARAMETER is the keep-alive while streaming.
    WmRtspConnection Rtsp;
    bool SendWmRtspDescribe();
    bool SendWmRtspGetParameter();
    bool SendWmRtspSetup(size_t stream);
    bool SendWmRtspPlay();

private:
    enum class Outcome { End, Restart };
    DownTaskInfo& Task() const { return thread_.Task(); }
    SaveZibDownLog& Conn() const { return thread_.Conn(); }
    int32_t State() const { return GetConnState(Conn()); }
    void Log(int32_t level, const std::string& text) const { thread_.AddLog(level, text); }

    void NameFreshRecording();
    Outcome RunAttempts();
    // One connect and MMS sequence: the run ends, the sequence starts
    // again, or the next attempt follows the failure rule's wait.
    enum class AttemptResult { End, Restart, Retry };
    AttemptResult Attempt();
    // The Windows-Media RTSP requests of one attempt, after its connect.
    AttemptResult WmRtspAttempt();
    void SendWmRtspRequest(const TextRequest& request);
    AttemptResult FailureRule(const std::string& text, const std::string& suffix,
                              int32_t modeAfter = 0);
    AttemptResult CommandFailed(const std::string& code, int32_t modeAfter = 0);
    // The step's outcome as the sequence sees it; nothing when it goes on.
    std::optional<AttemptResult> AfterStep(bool ok, const std::string& code, int32_t modeAfter = 0);
    bool WaitRetryEvent();
    void PlanBlocks();
    void RequestExtraConnections(const std::vector<std::pair<int32_t, std::string>>& starts);
    AttemptResult DataPhase();
    AttemptResult DataPhaseEnded();
    void ContinueLiveRecording();
    ZibDownRange* OwnBlock() const;
    void CommitOwnBlock();

    // The reply handler's parts (mms_replies.cpp).
    void Dispatch(size_t total);
    // Bytes carried out of the handshake into the data phase are handled
    // at its start, not only when the next read comes.
    void ProcessCarried();
    // True when a whole message (or bytes that are no MMS message) starts
    // the data; an incomplete one is kept for the next read, a bad length
    // ends the step.
    bool WholeMessage(const uint8_t* data, size_t total, size_t& size);
    void HandshakeReply(const std::string& stage, const uint8_t* data, size_t total);
    void ConnectReply(const uint8_t* m, size_t size);
    void AuthReply(uint8_t id, uint32_t result);
    void StartPlayingReply(const uint8_t* data, size_t total);
    void StartedPlaying();

    TVuskThread& thread_;
    MmsStageHandlers& stages_;
    StreamSocketStep step_;
    int32_t attempts_ = 0;
};

// The English text of a server result code given as 8 upper-case
// hexadecimal digits.
std::string MmsErrorText(const std::string& code);

// The MMS session of a connection thread with the given stage handlers.
void RunMmsSession(TVuskThread& thread, MmsStageHandlers& stages);

} // namespace kv
