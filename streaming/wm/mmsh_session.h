// The MMS-over-HTTP session of a task's one connection: the describe
// request, whose answer gives the stream's header, then after the retry
// wait the play request, whose answer is the stream; the retries of failed
// attempts; and the handler of everything the server sends
// (MmshSocketDataAvailable, mmsh_stages.cpp): the response header (stage
// "50"), the describe answer's body or the play answer's header chunk
// (stage "30") and the data chunks written into the ASF file (stage "99").
//
// One MmshSession lives for one RunMmshSession on the connection thread;
// its handlers run on that thread inside the socket's wait.  Other threads
// reach it only through the connection's state, the Stream component's
// quit and the thread's RetryEvent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/vusk_thread.h"
#include "streaming/wm/asf_header_parse.h"
#include "streaming/wm/asf_packet_retiming.h"
#include "streaming/wm/mmsh_chunks.h"
#include "streaming/wm/stream_socket.h"

namespace kv {

// TVuskThread.Stage: request sent, response header awaited; then the
// describe answer's body or the play answer's header chunk.
inline constexpr const char* STAGE_MMSH_REQUEST = "50";
inline constexpr const char* STAGE_MMSH_HEADER = "30";

// One socket read.
constexpr size_t kMmshReadSize = 40960;

class MmshSession {
public:
    explicit MmshSession(TVuskThread& thread);

    // TVuskThread.RunMmshSession.
    void Run();
    // One request (describe or play by DownTaskInfo.Stream().MmshHeaderFetched) and
    // the socket's wait; true when the recording is done or stopped.
    bool SendMmshRequest();

    // The socket's data event: one read behind the carried bytes.
    void MmshSocketDataAvailable(plat::TWSocket& socket);
    // The bytes of reads as the handler takes them (at most one read size
    // at a time); tests and the fuzz target feed them here.
    void HandleRead(const uint8_t* bytes, size_t length);
    // A graceful close by the server decides the attempt.
    void GracefulClose();

    StreamSocketStep& Step() { return step_; }
    size_t CarryLength() const { return carry_; }
    uint8_t GiveUp = 0;
    uint8_t Broadcast = 0;

private:
    // What a stage did with the input at hand: the bytes it used; the rest
    // either goes on to the (new) stage at once or waits for the next read.
    struct Taken {
        size_t Used = 0;
        bool CarryRest = false;
    };

    DownTaskInfo& Task() const { return thread_.Task(); }
    SaveZibDownLog& Conn() const { return thread_.Conn(); }
    int32_t State() const { return GetConnState(Conn()); }
    bool Running() const { return State() == CONN_STATE_RUNNING; }
    void Log(int32_t level, const std::string& text) const { thread_.AddLog(level, text); }
    void NetError();
    void NetError(const std::string& text);

    // The session loop's parts (mmsh_session.cpp).
    void BeginAttempt();
    bool RetryAfter(const std::string& text);
    void FreeOutput();

    // The handler's parts (mmsh_stages.cpp).
    void Dispatch(size_t total);
    Taken ResponseHeader(std::string_view input);
    Taken DescribeBody(std::string_view input);
    Taken PlayAnswerStart(std::string_view input);
    bool TakeHeaderChunk(const MmshChunk& chunk);
    void SetStartingLength();
    bool PrepareOutput();
    Taken DataStage(std::string_view input);
    Taken DataWalk(std::string_view input);
    bool WritePacket(std::string_view payload, ZibDownRange& block);
    Taken RepeatedHeader(std::string_view input, size_t at);
    void StreamChange();
    void EndOfStream();

    TVuskThread& thread_;
    StreamSocketStep step_;
    int32_t attempts_ = 0;
    // The describe answer of this attempt gave the header.
    bool described_ = false;
    // TVuskThread.WorkArea: the carried bytes (TVuskThread.CarryBuffer,
    // at most one whole chunk) at its start, then one read.
    std::vector<uint8_t> work_;
    size_t carry_ = 0;
    // TVuskThread.HeaderBuffer: the describe answer's body, then the ASF
    // header of the play answer's header chunk.
    std::vector<uint8_t> header_;
    size_t headerBytes_ = 0;
    uint8_t bodyPending_ = 0;
    int64_t contentLength_ = 0;
    // TVuskThread.PacketBuffer: the packet being re-timed and padded.
    std::vector<uint8_t> packet_;
    AsfParseNotes notes_;
    AsfRetimingBases retiming_;
};

// The MMS-over-HTTP session of a connection thread.
void RunMmshSession(TVuskThread& thread);

} // namespace kv
