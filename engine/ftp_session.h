// The FTP transfer of a connection thread: login, listing, size, partial
// file and block plan on a task's first connection, REST and RETR of the
// connection's block into the task's partial file, take-over at the end of
// a block, retries and start-overs; then the connection's own leaving of the
// task, the task's closing by its last connection, and the reuse of the
// logged-in control connection for the next queued task of the same host.
//
// One FtpSession serves one connection thread for the whole of its run
// (RunFtpSession).  Its three handlers run on that thread while one of the
// client's synchronous calls waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/vusk_thread.h"
#include "platform/file_stream.h"

namespace kv {

class TFtpClient;
using TFtpRequest = uint8_t;

// Steps of the FTP dialogue (FtpSession::FtpStage).
constexpr int32_t FTP_STAGE_CONNECT = 0;
constexpr int32_t FTP_STAGE_USER = 1;
constexpr int32_t FTP_STAGE_PASS = 2;
constexpr int32_t FTP_STAGE_TYPE = 3;
constexpr int32_t FTP_STAGE_LIST = 4;
constexpr int32_t FTP_STAGE_SIZE = 5;

// Seconds of silence the session's client allows a command or transfer
// (60); tests shorten it.
extern std::atomic<int32_t> g_FtpClientTimeout;

class FtpSession {
public:
    explicit FtpSession(TVuskThread& thread);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // TVuskThread.RunFtpSession: returns when the connection's work is over;
    // the connection has left its task (and closed it when it was the last).
    void Run();

    // The client's handlers.
    void FtpDisplayLogged(TFtpClient& sender, std::string& msg);
    void FtpProgress(TFtpClient& sender, int32_t count, bool& abort);
    void FtpRequestDone(TFtpClient& sender, TFtpRequest rqType, uint16_t error);

    int32_t FtpStage = FTP_STAGE_CONNECT;
    uint8_t FtpLogDialogue = 1;
    int64_t FtpRemoteSize = 0;
    uint8_t FtpFolderListed = 0;
    uint8_t ReuseForNextTask = 0;
    std::unique_ptr<TFtpClient> FtpClient;

private:
    enum class Flow {
        End,       // the final steps follow
        StartOver, // a new round: new client, connection and login
        BlockDone, // the block finished normally
        Left,      // the connection has left its task already
    };

    Flow Round();
    bool Login(bool& cancelled);
    Flow Transfer();
    Flow FirstConnectionFile();
    Flow Retrieve();
    Flow AfterRetrieval();
    Flow EndOrStartOver();
    Flow AfterFinishedBlock();
    bool SwitchToNextTask(int32_t next);
    void FinalSteps();
    void LeaveTask();
    void CloseTask(bool blockForm);

    void NewClient();
    void ReleaseClient();
    void ReleaseStream();
    void ApplyProxy();
    bool RunCommand(bool (TFtpClient::*call)());
    bool Stopped() const;
    bool BlockEndsTheFile() const;
    bool CheckStopped();
    // The retry wait; false when the session is cancelled.
    bool RetryWait();
    bool AttemptsLeft(int32_t attempts) const;
    // Whether a command loop of the transfer phase ends without a retry: the
    // watchdog marked the connection, or the control connection is gone.
    bool LoopEnds(const TFtpClient& c) const;
    // Empties the connection's log once it holds ShowDownloadLogLines lines.
    void ClearFullLog();
    // UniqueTaskFileName under g_TaskLock, where other connections, new
    // tasks and the data file save read the tasks' names.
    static void GiveUniqueName(int32_t task);
    void FreeBlockInBlockMode();
    void RequestFurtherConnections();
    std::string ListFilePath() const;
    std::string RetryTail() const;
    DownTaskInfo& Task() const { return thread_.Task(); }
    SaveZibDownLog& Conn() const { return thread_.Conn(); }
    ZibDownRange* OwnBlock() const;
    void Log(int32_t level, const std::string& text) const { thread_.AddLog(level, text); }
    void RepaintRow() const;

    TVuskThread& thread_;
    std::unique_ptr<plat::TFileStream> stream_;
    int32_t proxy_ = 0; // the connection's proxy entry, 0 direct
    int32_t proxyType_ = 0;
    bool cancelled_ = false;
    int32_t failedRounds_ = 0;
    uint32_t requestedFrom_ = 0; // the position the running retrieval asked REST for
    bool left_ = false;
    // Switched to another task: this session holds its count, site and key.
    bool switched_ = false;
};

// TVuskThread.RunFtpSession.
void RunFtpSession(TVuskThread& thread);

// Connection sessions with the FTP transfer; the other protocols keep the
// defaults.  The program's own sessions call RunFtpSession the same way.
class FtpConnectionSessions : public ConnectionSessions {
public:
    void RunFtpSession(TVuskThread& thread) override { kv::RunFtpSession(thread); }
};

} // namespace kv
