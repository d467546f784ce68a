// The connection thread: one TVuskThread serves one connection of a running
// task.  It holds its task and connection numbers (1-based) and reaches the
// task through g_DownTaskInfo on every access.
//
// Execute is the frame of the download engine: start checks, the connection
// key, the URL split with protocol, default port and login, the dispatch to
// the protocol's session, and the ending: count-down, and for the task's
// last connection the task's closing work.  The sessions themselves and the
// closing work proper are reached through ConnectionSessions, which the
// protocol rooms fill in and tests replace with fakes.
//
// Other threads use a running thread only through its atomic fields
// (StartMode, WaitingRetry, NewRangeAssigned), its RetryEvent, the wakes of
// its components (each posted to this thread, never run across threads) and
// TaskRedirectUrl/Stage read under the thread's field lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/core_lock.h"
#include "core/task_records.h"
#include "engine/asf_closing.h"
#include "engine/block_planner.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace kv {

// Where the idle check reports a failed save.
using IdleCheckLog = std::function<void(int32_t level, const std::string& text)>;

// TVuskThread.ProtocolSwitch: the session handed the task to another protocol.
constexpr int32_t PROTO_SWITCH_NONE = 0;
constexpr int32_t PROTO_SWITCH_FTP = 1;
constexpr int32_t PROTO_SWITCH_MMS = 3;
constexpr int32_t PROTO_SWITCH_RTSP = 4;

// TVuskThread.Stage while media data flows.
inline constexpr const char* STAGE_DATA = "99";

// The retry wait time (seconds) is multiplied by this to get milliseconds;
// tests shorten it.
extern std::atomic<int32_t> g_RetryWaitUnitMs;

class TVuskThread;

// The components a session runs, as other threads wake them: an HTTP or FTP
// request is aborted, a stream socket's loop gets a quit.  The wake is a
// routine that posts to the owning thread.
enum class ThreadComponent { Http, Ftp, Stream };

// The protocol sessions and the closing work of finished tasks.  The
// defaults end the connection with a log line saying that the protocol is
// not available, and do the plain closing (stream freed).
class ConnectionSessions {
public:
    virtual ~ConnectionSessions() = default;

    virtual void RunHttpSession(TVuskThread& thread);
    virtual void RunMmshSession(TVuskThread& thread);
    virtual void RunFtpSession(TVuskThread& thread);
    virtual void RunMmsSession(TVuskThread& thread);
    virtual void RunRealRtspSession(TVuskThread& thread);

    // MMS over HTTP: live-stream closing, ASF patch and continuation, run
    // after the session and before the count-down.
    virtual void CloseMmshStream(TVuskThread& thread);
    // Completion work of a finished HTTP download (final name, zip entry,
    // playlist, notice, virus scan); frees the task's stream.
    virtual void CompleteHttpTask(TVuskThread& thread);
    // The MMS closing of the task's last connection; it sets the final
    // status, leaves the running list and asks for the next task.  The
    // default does the plain task closing.
    virtual void CloseMmsTask(TVuskThread& thread);
    // The RealMedia closing of the task's last connection (complete or not).
    virtual void CloseRealTask(TVuskThread& thread);
};

// The installed sessions (the defaults when none are installed); returns
// the previous one.
ConnectionSessions& GetConnectionSessions();
ConnectionSessions* SetConnectionSessions(ConnectionSessions* sessions);

// The thread is also the block planner's view of the world: its partial
// file and log, and the other connections of its task, each reached only
// while its thread runs and woken by a post to that thread.
class TVuskThread : public plat::TThread, public BlockPlannerHost {
public:
    TVuskThread();
    ~TVuskThread() override;

    // --- handed in by the start handler ---------------------------------
    int32_t TaskIndex = 0;
    int32_t ConnIndex = 0;
    std::atomic<int32_t> StartMode{START_MODE_FRESH};
    int32_t ProxyNumber = 0;
    uint8_t StartFlag = 0;
    uint8_t Origin = 0;
    std::string ZipEntryName;
    int32_t ThreadSlot = 0;
    // The task's lock of this run, shared with the task record.
    std::shared_ptr<CoreCriticalSection> TaskLock;
    // The thread that still served this connection when this one was
    // requested (a protocol hand-over asks for a new connection 1 before it
    // ends); this thread begins once that one has ended.
    std::shared_ptr<TVuskThread> Predecessor;

    // --- set by Execute and the sessions (this thread) -------------------
    std::string TaskUrl;
    uint8_t TaskSubTaskID = 0;
    std::string UrlProtocol, UrlUser, UrlPassword, UrlHost, UrlPort, UrlPath;
    int32_t ProtocolKind = URL_PROTO_HTTP;
    int32_t ProtocolSwitch = PROTO_SWITCH_NONE;
    uint8_t BlocksPlanned = 0;
    uint8_t NoRetry = 0;
    uint8_t LastConnection = 0;
    std::string FtpListFile;
    int32_t RealFileKind = 0;
    // Where the ASF header parser found the fields the closing patches;
    // kept past the session for the task's last connection.
    AsfHeaderPositions AsfPositions;

    // --- read (or set) by other threads -----------------------------------
    std::atomic<uint8_t> WaitingRetry{0};
    std::atomic<uint8_t> NewRangeAssigned{0};
    // 1 while the partial file is being sized.
    std::atomic<uint8_t> FileAllocating{0};
    plat::Event RetryEvent{plat::EventReset::Manual};

    std::string TaskRedirectUrl() const;
    void SetTaskRedirectUrl(const std::string& url);
    std::string Stage() const;
    void SetStage(const std::string& stage);

    // Sessions attach a component with the routine that wakes it from
    // another thread (it must post to this thread) and detach it before the
    // component goes; a wake runs under the thread's field lock, so once
    // DetachComponent returns no wake reaches the component.  WakeComponent
    // is false when none is attached.
    void AttachComponent(ThreadComponent which, std::function<void()> wake);
    void DetachComponent(ThreadComponent which);
    bool HasComponent(ThreadComponent which) const;
    bool WakeComponent(ThreadComponent which) const;

    // True from the start handler's creation until the thread's last touch
    // of its task.
    bool IsRunning() const { return running_; }
    void MarkStarting() { running_ = true; }

    // One line in this connection's log.
    void AddLog(int32_t level, const std::string& text) const;
    // This connection's log as the idle check's error sink.
    IdleCheckLog IdleLog() const {
        return [this](int32_t level, const std::string& text) { AddLog(level, text); };
    }

    // --- the block planner's host -----------------------------------------
    BlockPlanner Planner();
    uint32_t GetNextAllocationSize() override;
    bool CreateLocalFile(int32_t append, const std::string& path, uint32_t size) override;
    void AddLog(int32_t level, const std::string& text) override;
    bool IsThreadRunning(int32_t conn) override;
    bool IsWaitingRetry(int32_t conn) override;
    void SignalRetryEvent(int32_t conn) override;
    void AbortHttpRequest(int32_t conn) override;
    void AbortFtpTransfer(int32_t conn) override;
    void SetNewRangeAssigned(int32_t conn) override;
    // Ends the retry wait of streaming connection `conn` of the task, or
    // else its socket wait; never blocks.  Its state is set first.
    void WakeStreamConnection(int32_t conn) const;
    int32_t FindProxyByName(const std::string& name) override;

    // The retry wait shared by the sessions: true to try again, false when
    // the session is to end (no retry wanted, stop requested, or the limit
    // of failed attempts reached with NoLimitRetryQuan 1).
    bool WaitBeforeRetry(int32_t failedAttempts);
    // The wait itself: RetryWaitTime seconds while the thread's messages are
    // handled, ended early only by RetryEvent, a quit, or a stop.
    void WaitRetryTime();

    // The task's row is repainted in its list (downloads or recordings).
    void RepaintRow();

    // The connection's record slot (the task record never moves).
    DownTaskInfo& Task() const;
    SaveZibDownLog& Conn() const;
    // The connection's block (SaveZibDownLog.RangeIndex); none when it has
    // none.  Read under the task's lock.
    ZibDownRange* OwnBlock() const;

    static bool SameHostAndPath(const std::string& url1, const std::string& url2);

    // Steps of the ending that the FTP session runs itself; each gives back
    // what it releases once, whoever calls it.
    void ReleaseProxy();
    void CountDown();
    void RemoveKey();
    // The last connection of the run lets go of the task's lock.
    void RemoveLock();
    // A recording's live-broadcast entry gets its record state again (and
    // the category tree its repaint); its schedule entry is cleared.
    void BroadcastRefresh(bool repaint);
    // The start handler has counted this connection in RunningZibs.
    void AdoptStartCount() { countHeld_ = true; }

protected:
    void Execute() override;

private:
    void Run();
    bool Begin();
    void SplitTaskUrl();
    void ChooseLogin();
    void RunHttpBranch();
    void RunFtpBranch();
    void RunMmsBranch();
    void RunRealBranch();
    void RefreshBaseInfoCount();
    // A recording's live-broadcast entry gets its record state again (and
    // the category tree its repaint).
    void RefreshBroadcastState(bool repaint);
    void HandleUnexpectedError();
    // Gives back the event and everything else the ended thread held.
    void ReleaseResources();

    std::atomic<bool> running_{false};
    // What this connection holds, so that every path gives it back once.
    bool countHeld_ = false;
    bool siteHeld_ = true; // raised by the requester of the connection
    bool keyHeld_ = false;
    bool proxyHeld_ = false;
    // This thread goes on with its task after a protocol hand-over.
    bool handOver_ = false;

    mutable std::mutex fields_;
    std::string taskRedirectUrl_;
    std::string stage_;
    std::function<void()> wakes_[3];
};

// TaskStateSummary: the task's overall status from its connections; -1 for a
// task number below 1 (or beyond the table).
int32_t TaskStateSummary(int32_t task);

// The key of a running connection: task, connection and slot left-padded
// to 5, 3 and 5 digits.  Registered and removed under g_TaskLock.
void RegisterConnectionKey(int32_t task, int32_t connection, int32_t slot);
void UnregisterConnectionKey(int32_t task, int32_t connection, int32_t slot);

// The idle check of an ending connection: when nothing is queued or running,
// saves a changed data file, shows the floating window's idle view and posts
// WM_AUTO_SHUTDOWN when shut-down-when-done is on.  A save that fails is
// logged through logError ("Save error, please check the disk space") and
// leaves the data marked changed, so the next idle check or the exit saves
// again.
void RunIdleCheck(const IdleCheckLog& logError = {});

// The plain task closing of a last connection: data changed, final status
// (TaskStateSummary), running list and counters, status bar, the next queued
// task, category tree, row and buttons.
void CloseTaskRun(TVuskThread& thread);

// Connection states are written by the connection's thread and by the stop
// handler: every access goes through these.
int32_t GetConnState(const SaveZibDownLog& conn);
void SetConnState(SaveZibDownLog& conn, int32_t state);
// CONN_STATE_STARTING in one step unless the connection was stopped: a stop
// that came first (from the user, or from a connection that took this one's
// block) stands.  False when it was stopped.
bool EnterConnStarting(SaveZibDownLog& conn);
// The same for CONN_STATE_RUNNING at the start of a stream session's attempt.
bool EnterConnRunning(SaveZibDownLog& conn);

// The connection's last activity is written by its thread and read (and
// refreshed) by the watchdog on the user-interface thread.
double GetLastTick(const SaveZibDownLog& conn);
void SetLastTick(SaveZibDownLog& conn, double tick);

} // namespace kv
