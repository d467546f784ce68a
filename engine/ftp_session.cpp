/*
 * Runs one connection of an FTP task, from login to the end of its last block. Run repeats Round,
 * which logs in and then takes turns between Transfer and AfterFinishedBlock until one of them
 * gives a Flow other than BlockDone. While a command runs, the client's callbacks do the rest:
 * FtpDisplayLogged and FtpRequestDone pick up the size or the folder listing according to
 * FtpStage, and FtpProgress counts received bytes into the connection's block. Outcomes pass
 * between these parts through the connection state, NewRangeAssigned, FtpRemoteSize and
 * FtpFolderListed rather than return values. Block entries are read and changed under the task's
 * TaskLock, while g_TaskLock guards the proxy table and shared task fields.
 */
#include "engine/ftp_session.h"

#include "engine/ftp_client.h"

#include <chrono>
#include <thread>

#include "core/connection_log.h"
#include "core/connection_request.h"
#include "core/proxy_records.h"
#include "core/proxy_table.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_queue_start.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_services.h"
#include "engine/block_planner.h"
#include "engine/completion_notice.h"
#include "engine/ftp_folder.h"
#include "engine/partial_file.h"
#include "engine/task_completion.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/message_wait.h"
#include "platform/paths.h"
#include "platform/socket_loop.h"
#include "platform/text.h"

namespace kv {

// NewClient copies this into each client it makes, so a changed value takes effect with the next
// login attempt.
std::atomic<int32_t> g_FtpClientTimeout{60};

namespace {

// The decimal number of a SIZE reply; 0 for anything else.  A number past
// 64 bits reads as the largest one, so that it is refused as too large
// rather than taken as unknown.
int64_t ReadReplySize(const std::string& text) {
    const std::string t = plat::Trim(text);
    if (t.empty())
        return 0;
    // A leading sign is stepped over; a sign with nothing behind it is no number and gives 0.
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i >= t.size())
        return 0;
    int64_t v = 0;
    // One character that is no digit spoils the whole text, even behind a valid number: "1048576
    // bytes" gives 0, not 1048576.
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return 0;
        const int digit = t[i] - '0';
        // The test runs before the multiplication, so v cannot overflow. At v = 922337203685477580
        // a digit 7 still fits and gives INT64_MAX exactly, while an 8 makes the bound
        // 922337203685477579 and v is pinned to INT64_MAX. Once pinned it stays there for the
        // remaining digits.
        v = v > (INT64_MAX - digit) / 10 ? INT64_MAX : v * 10 + digit;
    }
    return t[0] == '-' ? -v : v;
}

// Gives up after 10000 sleeps of at least 1 ms, so a flag that stays set holds the caller for ten
// seconds or a little more, but not forever. A return therefore does not prove that the flag is
// clear.
void WaitWhileSet(const std::atomic<int32_t>& flag) {
    for (int i = 0; flag.load() != 0 && i < 10000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

void RunFtpSession(TVuskThread& thread) {
    FtpSession session(thread);
    session.Run();
}

FtpSession::FtpSession(TVuskThread& thread) : thread_(thread) {}

// Covers the ways out that miss the release at the end of Run, such as an exception from the final
// steps; after a normal run there is no client left and this does nothing.
FtpSession::~FtpSession() {
    ReleaseClient();
}

// The same path serves the PASS stage and LIST, so it is deleted before each use; otherwise lines
// of an earlier command would be read as the new one's.
std::string FtpSession::ListFilePath() const {
    return g_InstallDir + "\\" + thread_.FtpListFile;
}

// Common end of the retry messages: the wait time between two translated texts. The caller puts
// the name of the failed command in front.
std::string FtpSession::RetryTail() const {
    return Text(TextId::g_String1_20) + " " + std::to_string(RetryWaitTime) + " " +
           Text(TextId::g_String1_19);
}

// Call this with TaskLock held and drop the pointer when the lock is released: a take-over by
// another connection may grow the block table and move its entries. The result is null when the
// connection has no block.
ZibDownRange* FtpSession::OwnBlock() const {
    return thread_.OwnBlock();
}

void FtpSession::RepaintRow() const {
    const int32_t task = thread_.TaskIndex;
    const TaskListKind list =
        IsRecordingCategory(Task().Category) ? TaskListKind::Recordings : TaskListKind::Downloads;
    const TaskRow row = FindTaskNode(task);
    if (row != 0)
        GetWindowServices().RepaintTaskRow(list, row);
}

// End is the last byte of the block, not the one behind it, so in a file of 1000 bytes the last
// block has End 999. Size 0 stands for a size not yet known and matches no block. TaskLock is
// taken here, which is why FtpProgress calls this only after its own guard has ended.
bool FtpSession::BlockEndsTheFile() const {
    CoreLockGuard guard(*thread_.TaskLock);
    const ZibDownRange* b = OwnBlock();
    return b != nullptr && Task().Size != 0 && b->End == Task().Size - 1;
}

bool FtpSession::Stopped() const {
    return GetConnState(Conn()) == CONN_STATE_STOPPED;
}

// Has effects beyond the test: it logs the stop and sets cancelled_, which stays set until the
// next Round clears it. Use Stopped for a plain look at the state.
bool FtpSession::CheckStopped() {
    if (!Stopped())
        return false;
    Log(LOG_LEVEL_INFO, Text(TextId::g_String1_37));
    cancelled_ = true;
    return true;
}

bool FtpSession::LoopEnds(const TFtpClient& c) const {
    // A lost control connection cannot answer a command tried again on it.
    return GetConnState(Conn()) == CONN_STATE_NET_ERROR || !c.Connected;
}

// The limit counts only while NoLimitRetryQuan is 1; with another value retries go on without end.
// At MaxReConnQuan 3, attempts 1 and 2 give true and attempt 3 gives false, so three tries are
// made in all.
bool FtpSession::AttemptsLeft(int32_t attempts) const {
    return !(NoLimitRetryQuan == 1 && attempts >= MaxReConnQuan);
}

// Returns false when the connection was stopped before or during the wait. The event is reset
// first, so that a signal left from earlier is not carried into this wait, and the state is tested
// after that, so a stop already made still skips the wait. The tick is renewed on both sides so
// that the pause does not count as silence.
bool FtpSession::RetryWait() {
    thread_.RetryEvent.Reset();
    thread_.WaitingRetry = 1;
    SetLastTick(Conn(), plat::GetTickCount());
    if (!Stopped())
        thread_.WaitRetryTime();
    thread_.WaitingRetry = 0;
    SetLastTick(Conn(), plat::GetTickCount());
    return !CheckStopped();
}

// The result says only whether the connection was stopped: true does not mean that the command
// succeeded. The command's own result is dropped, and callers judge it by the client's StatusCode.
bool FtpSession::RunCommand(bool (TFtpClient::*call)()) {
    SetLastTick(Conn(), plat::GetTickCount());
    ((*FtpClient).*call)();
    SetLastTick(Conn(), plat::GetTickCount());
    return !CheckStopped();
}

void FtpSession::NewClient() {
    // The old client is detached before the new one is attached, so the thread's Ftp component
    // does not point to a window that is gone.
    ReleaseClient();
    FtpClient = std::make_unique<TFtpClient>();
    TFtpClient& c = *FtpClient;
    // The callbacks hold a bare pointer to this session. That holds good because the session owns
    // the client and so outlives it.
    c.OnProgress = [this](TFtpClient& s, int32_t n, bool& a) { FtpProgress(s, n, a); };
    c.OnRequestDone = [this](TFtpClient& s, TFtpRequest r, uint16_t e) { FtpRequestDone(s, r, e); };
    c.OnDisplay = [this](TFtpClient& s, std::string& m) { FtpDisplayLogged(s, m); };
    c.MultiThreaded = true;
    c.Timeout = g_FtpClientTimeout;
    c.SetConnectionType(TFtpConnectionType::ftpDirect);
    c.HostFileName = thread_.UrlPath;
    // The abort hook keeps the window handle and not the client, so it posts a message without
    // touching an object that belongs to this thread.
    thread_.AttachComponent(ThreadComponent::Ftp,
                            [window = c.WindowHandle()] { TFtpClient::PostAbort(window); });
}

void FtpSession::ReleaseClient() {
    if (!FtpClient)
        return;
    // Detaching comes first, so that no abort is sent through the hook while the client is being
    // destroyed. The stream is then taken from the client, which only borrows it from stream_.
    thread_.DetachComponent(ThreadComponent::Ftp);
    FtpClient->SetLocalStream(nullptr);
    FtpClient.reset();
}

void FtpSession::ReleaseStream() {
    // The client must let go of the stream before it is freed, or it would keep a pointer to a
    // destroyed object.
    if (FtpClient)
        FtpClient->SetLocalStream(nullptr);
    stream_.reset();
}

// Needs a fresh client, as Login provides. With no usable proxy, or with a type not handled below,
// proxy_ stays 0 and proxyType_ stays direct, and the login goes straight to the server.
void FtpSession::ApplyProxy() {
    proxy_ = 0;
    proxyType_ = PROXY_TYPE_DIRECT;
    if (Task().UseProxyServer != 1)
        return;
    SaveZibDownLog& conn = Conn();
    // Index 0 means that no proxy has been chosen yet. The choice is stored with the connection,
    // so a later attempt that finds it nonzero keeps the same proxy.
    if (conn.ProxyIndex == 0)
        conn.ProxyIndex = ChooseConnectionProxy(thread_.TaskIndex, thread_.ConnIndex,
                                                static_cast<uint8_t>(thread_.StartMode.load()));
    // Proxy numbers run from 1 to Count, both included.
    if (conn.ProxyIndex < 1 || conn.ProxyIndex > g_ProxyInfo.Count()) {
        Log(LOG_LEVEL_INFO, "have not found usable proxy server");
        return;
    }
    KVProxyInfo p;
    {
        CoreLockGuard guard(g_TaskLock); // the window edits entries under it
        // Working on a copy lets the lock go before the sockets are set up and the log is written.
        p = g_ProxyInfo.At(conn.ProxyIndex);
    }
    TFtpClient& c = *FtpClient;
    if (p.Type == PROXY_TYPE_SOCKS4 || p.Type == PROXY_TYPE_SOCKS5) {
        const bool v5 = p.Type == PROXY_TYPE_SOCKS5;
        // The connection type sets user-code authentication on both sockets;
        // a proxy without a login takes it off again.
        c.SetConnectionType(v5 ? TFtpConnectionType::ftpSocks5 : TFtpConnectionType::ftpSocks4);
        for (plat::TWSocket* s : {&c.ControlSocket, &c.DataSocket}) {
            s->SocksLevel = v5 ? "5" : "4";
            s->SocksAuthentication = p.Authorization == 1
                                         ? plat::TSocksAuthentication::socksAuthenticateUsercode
                                         : plat::TSocksAuthentication::socksNoAuthentication;
        }
        c.SetSocksServer(p.Server);
        c.SetSocksPort(std::to_string(p.Port));
        // Without authorization the login fields are emptied, so a user name still stored in the
        // record is not handed to the client.
        c.SetSocksUserCode(p.Authorization == 1 ? p.User : std::string());
        c.SetSocksPassword(p.Authorization == 1 ? p.Password : std::string());
        Log(LOG_LEVEL_INFO, Text(TextId::g_String1_74) + "(" + p.Server + ":" +
                                std::to_string(p.Port) + ")" + Text(TextId::g_String1_75));
        proxy_ = conn.ProxyIndex;
        proxyType_ = p.Type;
    } else if (p.Type == PROXY_TYPE_FTP) {
        // An FTP proxy needs no socket settings. It is only noted here; Login then connects to the
        // proxy's address and puts the real host into the user name.
        proxy_ = conn.ProxyIndex;
        proxyType_ = p.Type;
    }
}

void FtpSession::GiveUniqueName(int32_t task) {
    CoreLockGuard guard(g_TaskLock);
    UniqueTaskFileName(task);
}

void FtpSession::ClearFullLog() {
    // A limit of 0 or less turns the clearing off. The check is made at the start of a login
    // attempt and of a transfer phase, so a log may grow past the limit in between.
    if (ShowDownloadLogLines > 0 && Conn().LineCount >= ShowDownloadLogLines) {
        ClearConnectionLog(thread_.TaskIndex, thread_.ConnIndex);
        // The log view counts tasks and connections from 0.
        GetWindowServices().ClearConnectionLogView(thread_.TaskIndex - 1, thread_.ConnIndex - 1);
    }
}

void FtpSession::FreeBlockInBlockMode() {
    // ZibNo is the number of the connection a block is given to, and 0 leaves the block without
    // one. Only a connection started for a block gives it back like this; in the fresh and resume
    // modes the call changes nothing.
    if (thread_.StartMode != START_MODE_BLOCK)
        return;
    CoreLockGuard guard(*thread_.TaskLock);
    if (ZibDownRange* b = OwnBlock())
        b->ZibNo = 0;
}

// --- the run ---------------------------------------------------------------

void FtpSession::Run() {
    DownTaskInfo& task = Task();
    // A fresh task must not write over a file that is already there. When the local name is still
    // empty, FirstConnectionFile settles it later and makes the same check.
    if (thread_.StartMode == START_MODE_FRESH && !task.LocalFile.empty() &&
        plat::FileExists(task.LocalFile))
        GiveUniqueName(thread_.TaskIndex);
    RepaintRow();
    Flow flow = Flow::End;
    try {
        for (;;) {
            flow = Round();
            if (flow != Flow::StartOver)
                break;
            // Once the blocks are planned, a repeated round must not run as a first connection
            // again, which would query the size and plan the task a second time. Block mode goes
            // straight to RETR for the connection's block.
            if (thread_.BlocksPlanned == 1)
                thread_.StartMode = START_MODE_BLOCK;
        }
    } catch (...) {
        // An exception ends only this connection: it counts as stopped, and the final steps still
        // run because flow is End.
        SetConnState(Conn(), CONN_STATE_STOPPED);
        flow = Flow::End;
    }
    // Flow::Left skips the final steps, but the client is released on that way out too.
    if (flow != Flow::Left)
        FinalSteps();
    ReleaseClient();
    if (switched_) {
        // The frame gives back what it took for the first task only.
        UnregisterConnectionKey(thread_.TaskIndex, thread_.ConnIndex, thread_.ThreadSlot);
    }
}

FtpSession::Flow FtpSession::Round() {
    FtpLogDialogue = 1;
    // Cleared for each round, since a 1 left from the round before would make EndOrStartOver begin
    // yet another one.
    thread_.NewRangeAssigned = 0;
    cancelled_ = false;
    SetConnState(Conn(), CONN_STATE_RUNNING);
    bool cancelled = false;
    if (!Login(cancelled)) {
        // Two kinds of failure come back from Login. A stop ends quietly, or starts over when a
        // new range was assigned meanwhile; a login that was given up is logged, and its block is
        // freed for others.
        if (cancelled)
            return thread_.NewRangeAssigned == 1 ? Flow::StartOver : Flow::End;
        Log(LOG_LEVEL_ERROR, Text(TextId::g_String1_18));
        SetConnState(Conn(), CONN_STATE_STOPPED);
        FreeBlockInBlockMode();
        return Flow::End;
    }
    for (;;) {
        const Flow flow = Transfer();
        if (flow != Flow::BlockDone)
            return flow;
        const Flow after = AfterFinishedBlock();
        if (after != Flow::BlockDone)
            return after;
        // Switched: the next task's transfer phase on this connection.
    }
}

// True means logged in. On false, `cancelled` tells the reason: set when the connection was
// stopped, untouched when the attempts ran out or the network failed. Every attempt builds a new
// client, so nothing of a failed dialogue is carried over.
bool FtpSession::Login(bool& cancelled) {
    for (int32_t attempts = 1;; ++attempts) {
        ClearFullLog();
        NewClient();
        ApplyProxy();
        TFtpClient& c = *FtpClient;
        FtpStage = FTP_STAGE_CONNECT;
        c.HostName = thread_.UrlHost;
        c.Port = thread_.UrlPort;
        if (proxyType_ == PROXY_TYPE_FTP) {
            KVProxyInfo p;
            {
                CoreLockGuard guard(g_TaskLock);
                p = g_ProxyInfo.At(proxy_);
            }
            Log(LOG_LEVEL_SENT,
                Text(TextId::g_String1_59) + " " + p.Server + ", " + Text(TextId::g_String1_84));
            c.HostName = p.Server;
            c.Port = std::to_string(p.Port);
        } else {
            Log(LOG_LEVEL_SENT, Text(TextId::g_String1_14) + "(" + thread_.UrlHost + ":" +
                                    thread_.UrlPort + "), " + Text(TextId::g_String1_84));
        }
        std::string failure;
        if (!RunCommand(&TFtpClient::Open)) {
            cancelled = true;
            return false;
        }
        // 220 is the server's greeting; without it no user name is sent.
        if (c.StatusCode != 220) {
            failure = Text(TextId::g_String1_15) + std::to_string(RetryWaitTime) + " " +
                      Text(TextId::g_String1_16);
        } else {
            FtpStage = FTP_STAGE_USER;
            // An FTP proxy learns the real server from the user name, which then reads user@host.
            // Without such a proxy the name goes out unchanged.
            c.UserName = proxyType_ == PROXY_TYPE_FTP ? thread_.UrlUser + "@" + thread_.UrlHost
                                                      : thread_.UrlUser;
            if (!RunCommand(&TFtpClient::User)) {
                cancelled = true;
                return false;
            }
            if (c.StatusCode != 331 && c.StatusCode != 230) {
                failure = "User " + RetryTail();
            } else {
                FtpStage = FTP_STAGE_PASS;
                // In this stage FtpRequestDone logs the lines it finds in the list file, so an old
                // file has to go before PASS is sent.
                c.DisplayFileFlag = false;
                plat::DeleteFile(ListFilePath());
                c.SetLocalFileName(ListFilePath());
                c.PassWord = thread_.UrlPassword;
                if (!RunCommand(&TFtpClient::Pass)) {
                    cancelled = true;
                    return false;
                }
                if (c.StatusCode == 230)
                    return true;
                failure = "Password " + RetryTail();
            }
        }
        // After a network error no further attempt is made here; Round logs the failure and stops
        // the connection.
        if (GetConnState(Conn()) == CONN_STATE_NET_ERROR)
            return false;
        c.Abort();
        Log(LOG_LEVEL_ERROR, failure);
        if (!RetryWait()) {
            cancelled = true;
            return false;
        }
        if (!AttemptsLeft(attempts))
            return false;
    }
}

// Shared way out for the failures and stops of a transfer: the round is repeated only if a new
// range was assigned to this connection meanwhile.
FtpSession::Flow FtpSession::EndOrStartOver() {
    return thread_.NewRangeAssigned == 1 ? Flow::StartOver : Flow::End;
}

// Takes one transfer through its commands in a fixed order: TYPE, LIST when the size is unknown,
// SIZE, the planning of file and blocks, then RETR. Connections in block mode skip the middle
// part. BlockDone is passed on from Retrieve and means that the block is finished with the control
// connection kept.
FtpSession::Flow FtpSession::Transfer() {
    DownTaskInfo& task = Task();
    TFtpClient& c = *FtpClient;
    const int32_t mode = thread_.StartMode;
    const bool firstConn = mode == START_MODE_FRESH || mode == START_MODE_RESUME;
    ClearFullLog();
    FtpLogDialogue = 1;
    FtpFolderListed = 0;
    ReuseForNextTask = 0;
    FtpStage = FTP_STAGE_TYPE;
    if (!c.Connected) {
        // The server closed a reused control connection: log in again.
        thread_.NewRangeAssigned = 1;
        return Flow::StartOver;
    }

    // For refusals that further tries did not cure. The block is freed so that it does not stay
    // tied to a stopped connection.
    auto failStopped = [&]() {
        Log(LOG_LEVEL_ERROR, Text(TextId::g_String1_18));
        SetConnState(Conn(), CONN_STATE_STOPPED);
        FreeBlockInBlockMode();
        return EndOrStartOver();
    };

    // First TYPE.
    const bool listFirst = task.Size == 0 && firstConn;
    for (int32_t attempts = 1;; ++attempts) {
        c.SetBinary(!listFirst);
        if (!RunCommand(&TFtpClient::SendType))
            return EndOrStartOver();
        if (c.StatusCode == 200 || LoopEnds(c))
            break;
        Log(LOG_LEVEL_ERROR, std::string(c.Binary() ? "Type I " : "Type A ") + RetryTail());
        if (!RetryWait())
            return EndOrStartOver();
        if (!AttemptsLeft(attempts))
            break;
    }
    if (c.StatusCode >= 400 || c.StatusCode != 200)
        return failStopped();

    if (listFirst) {
        // FtpRequestDone fills in the size while LIST runs, so an old value must go first: it
        // would look like the answer and keep SIZE from being sent.
        FtpRemoteSize = 0;
        FtpStage = FTP_STAGE_LIST;
        for (int32_t attempts = 1;; ++attempts) {
            plat::DeleteFile(ListFilePath());
            c.SetLocalFileName(ListFilePath());
            c.HostFileName = thread_.UrlPath;
            // Behind a SOCKS proxy the listing is passive whatever PassiveMode says, because in
            // active mode the server would have to open the data connection back to this client.
            c.SetPassive(!c.ControlSocket.SocksServer.empty() || PassiveMode == 1);
            if (!RunCommand(&TFtpClient::Dir))
                return EndOrStartOver();
            if (c.StatusCode == 226 || c.StatusCode == 421 || LoopEnds(c))
                break;
            Log(LOG_LEVEL_ERROR, "List " + RetryTail());
            if (!RetryWait())
                return EndOrStartOver();
            if (!AttemptsLeft(attempts))
                break;
        }
        plat::DeleteFile(ListFilePath());
        if (c.StatusCode >= 500) {
            Log(LOG_LEVEL_ERROR, Text(TextId::g_String1_87) + ", " + Text(TextId::g_String1_79));
            SetConnState(Conn(), CONN_STATE_STOPPED);
            FreeBlockInBlockMode();
            return EndOrStartOver();
        }
        // 421 announces that the server is closing the control connection, so the client is
        // dropped. From here on `c` refers to a destroyed object and must not be used.
        if (c.StatusCode == 421) {
            ReleaseClient();
            return EndOrStartOver();
        }
        if (c.StatusCode != 226) {
            Log(LOG_LEVEL_ERROR, Text(TextId::g_String1_18));
            FreeBlockInBlockMode();
            return EndOrStartOver();
        }
        FtpStage = FTP_STAGE_TYPE;
        for (int32_t attempts = 1;; ++attempts) {
            // Every file comes in binary: blocks, REST offsets and the
            // received count are reckoned in SIZE's bytes, which a server's
            // line-end conversion would no longer match.
            c.SetBinary(true);
            if (!RunCommand(&TFtpClient::SendType))
                return EndOrStartOver();
            if (c.StatusCode < 400 || LoopEnds(c))
                break;
            Log(LOG_LEVEL_ERROR, std::string(c.Binary() ? "Type I " : "Type A ") + RetryTail());
            if (!RetryWait())
                return EndOrStartOver();
            if (!AttemptsLeft(attempts))
                break;
        }
        if (c.StatusCode == 421) {
            ReleaseClient();
            return EndOrStartOver();
        }
        if (c.StatusCode != 200)
            return failStopped();
    }

    // The listing turned the task into a folder task. Its children fetch the files, so this
    // connection has nothing to retrieve.
    if (FtpFolderListed == 1) {
        SetConnState(Conn(), CONN_STATE_STOPPED);
        return Flow::End;
    }

    // SIZE is needed only when the listing gave no size, or when a resumed task skipped LIST
    // because its size is known. The number does not come back through the call: FtpDisplayLogged
    // reads it from the 213 reply while the command runs.
    if (firstConn && FtpRemoteSize == 0) {
        FtpStage = FTP_STAGE_SIZE;
        for (int32_t attempts = 1;; ++attempts) {
            c.HostFileName = thread_.UrlPath;
            if (!RunCommand(&TFtpClient::Size))
                return EndOrStartOver();
            if (c.StatusCode == 213 || LoopEnds(c))
                break;
            Log(LOG_LEVEL_ERROR, "SIZE " + RetryTail());
            if (!RetryWait())
                return EndOrStartOver();
            if (!AttemptsLeft(attempts))
                break;
        }
        if (c.StatusCode != 213)
            return failStopped();
    }

    if (firstConn) {
        const Flow f = FirstConnectionFile();
        if (f != Flow::BlockDone)
            return f;
    }
    return Retrieve();
}

void FtpSession::RequestFurtherConnections() {
    DownTaskInfo& task = Task();
    // The starts are gathered under TaskLock and sent after it is released, so g_TaskLock, needed
    // further down, is not taken inside it.
    std::vector<std::pair<int32_t, std::string>> starts;
    {
        CoreLockGuard guard(*thread_.TaskLock);
        // Counts blocks from 1 and begins with the second, so only connections beyond the first
        // are asked for. Blocks without an end or a connection number are passed over.
        for (int32_t b = 2; b <= task.RangeCount; ++b) {
            const ZibDownRange& r = task.ZibDownRanges[static_cast<size_t>(b - 1)];
            if (r.End != 0 && r.ZibNo > 0)
                starts.emplace_back(r.ZibNo, r.ProxyName);
        }
    }
    for (const auto& [zib, proxyName] : starts) {
        // The site count is raised right after each start, not once at the end. A block refused
        // here gets a warning in its own connection's log, and the loop goes on with the next.
        if (SiteLimitAllows(thread_.TaskIndex)) {
            SendStartConnection(thread_.TaskIndex, 0, zib, START_MODE_BLOCK, thread_.Origin,
                                FindProxyByName(proxyName));
            CoreLockGuard guard(g_TaskLock);
            CountSiteConnection(1, thread_.TaskIndex);
        } else {
            AddConnectionLog(thread_.TaskIndex, zib, LOG_LEVEL_WARNING, Text(TextId::KV33String14));
        }
    }
}

// Size, file and blocks of a first connection; BlockDone means "go on".
FtpSession::Flow FtpSession::FirstConnectionFile() {
    DownTaskInfo& task = Task();
    const int32_t mode = thread_.StartMode;
    if (mode == START_MODE_RESUME) {
        // A different size on the server means that the file has changed, and new bytes would not
        // fit those already saved. The resume ends here, before a block is touched.
        if (static_cast<int64_t>(task.Size) != FtpRemoteSize) {
            Log(LOG_LEVEL_ERROR, Text(TextId::g_String1_77));
            SetConnState(Conn(), CONN_STATE_NET_ERROR);
            return EndOrStartOver();
        }
        {
            CoreLockGuard guard(*thread_.TaskLock);
            thread_.Planner().PlanByteBlocks(task.ZibsQuan);
        }
        // Tells Run to use block mode if this connection has to start over.
        thread_.BlocksPlanned = 1;
        RequestFurtherConnections();
        return Flow::BlockDone;
    }
    // The blocks exist already. Going on would create the file anew and replace the table, and
    // with it the progress kept there.
    if (task.RangeCount != 0)
        return Flow::BlockDone;
    if (FtpRemoteSize > kMaxTaskFileSize) {
        // Another attempt would get the same answer: the task fails.
        Log(LOG_LEVEL_ERROR, FileTooLargeText(FtpRemoteSize));
        {
            CoreLockGuard guard(g_TaskLock);
            task.TaskStatus = TASK_STATUS_ERROR;
        }
        SetConnState(Conn(), CONN_STATE_NET_ERROR);
        return Flow::End;
    }
    // Catches a size that neither LIST nor SIZE could tell, a negative one, and also a file the
    // server reports as 0 bytes long.
    if (FtpRemoteSize <= 0) {
        Log(LOG_LEVEL_ERROR, Text(TextId::g_String1_28));
        SetConnState(Conn(), CONN_STATE_STOPPED);
        return EndOrStartOver();
    }
    {
        CoreLockGuard guard(g_TaskLock);
        // The narrowing keeps the value only because both bounds were tested above;
        // kMaxTaskFileSize must therefore stay within 32 bits.
        task.Size = static_cast<uint32_t>(FtpRemoteSize);
    }
    RepaintRow();
    if (task.FileName.empty() || task.LocalFile.empty()) {
        {
            CoreLockGuard guard(g_TaskLock);
            if (task.FileName.empty()) {
                const std::string redirect = thread_.TaskRedirectUrl();
                task.FileName =
                    UnescapedFileNameFromUrl(redirect.empty() ? thread_.TaskUrl : redirect);
            }
            // The parts are joined without a separator being added, so DownToPath and the URL
            // folder must each end with their own: "D:\dl\" and "a.zip" give "D:\dl\a.zip".
            g_DownTaskInfo.SetLocalFile(thread_.TaskIndex, task.CreateUrlFolder == 1
                                                               ? task.DownToPath +
                                                                     UrlToLocalFolder(task.Url) +
                                                                     task.FileName
                                                               : task.DownToPath + task.FileName);
        }
        RepaintRow();
    }
    // The partial name counts as taken too, since it may hold the unfinished data of another task.
    // This comes before the folder and the partial path are worked out, because both depend on the
    // final name.
    if (plat::FileExists(task.LocalFile) || plat::FileExists(task.LocalFile + ".@@@"))
        GiveUniqueName(thread_.TaskIndex);
    plat::ForceDirectories(plat::ExtractFileDir(task.LocalFile));
    const std::string partial = task.LocalFile + ".@@@";
    // Either the whole file is created now, or only a first piece that FtpProgress enlarges as
    // blocks fill up. CreatedFileSize records how much exists and may be smaller than Size in the
    // second case.
    if (g_AllocateInSteps == 0) {
        if (!thread_.CreateLocalFile(0, partial, task.Size)) {
            Log(LOG_LEVEL_ERROR, Text(TextId::g_String1_26));
            SetConnState(Conn(), CONN_STATE_STOPPED);
            FtpClient->Abort();
            return EndOrStartOver();
        }
        task.CreatedFileSize = task.Size;
    } else {
        const uint32_t k = thread_.GetNextAllocationSize();
        if (!thread_.CreateLocalFile(0, partial, k)) {
            Log(LOG_LEVEL_ERROR, Text(TextId::g_String1_26));
            SetConnState(Conn(), CONN_STATE_NET_ERROR);
            FtpClient->Abort();
            return EndOrStartOver();
        }
        task.CreatedFileSize += k;
    }
    {
        CoreLockGuard guard(*thread_.TaskLock);
        if (task.ZibDownRanges.size() < 1)
            task.ZibDownRanges.resize(1);
        ZibDownRange& r = task.ZibDownRanges[0];
        // Begins with one block over everything created so far, which the planner then divides.
        // End is inclusive: 1000 created bytes give Start 0, End 999 and Length 1000.
        r = ZibDownRange{};
        r.Start = 0;
        r.End = (g_AllocateInSteps == 0 ? task.Size : task.CreatedFileSize) - 1;
        r.Length = r.End - r.Start + 1;
        task.RangeCount = 1;
        thread_.Planner().PlanByteBlocks(task.ZibsQuan);
    }
    thread_.BlocksPlanned = 1;
    RequestFurtherConnections();
    return Flow::BlockDone;
}

FtpSession::Flow FtpSession::Retrieve() {
    DownTaskInfo& task = Task();
    TFtpClient& c = *FtpClient;
    uint32_t position = 0;
    {
        // Another connection's take-over may grow the block table meanwhile:
        // the block is read under the task's range lock only.
        CoreLockGuard guard(*thread_.TaskLock);
        ZibDownRange* b = OwnBlock();
        if (b == nullptr) {
            SetConnState(Conn(), CONN_STATE_STOPPED);
            return Flow::End;
        }
        // DoneAmount counts from Start, where this request begins, so it goes back to 0 with each
        // RETR.
        b->DoneAmount = 0;
        position = b->Start;
    }
    // Kept for FtpProgress, which compares it with the client's resume position to notice that the
    // server refused the offset.
    requestedFrom_ = position;
    // The offset must come from the block. The partial file is created at its full or stepped
    // length in advance, so its length says nothing about how much was received.
    c.Options = ftpNoAutoResumeAt;
    c.ResumePosition = static_cast<int32_t>(position);
    c.SetPassive(PassiveMode == 1);
    SetConnState(Conn(), CONN_STATE_RUNNING);
    // Several connections write their blocks into the same partial file at once, so it is opened
    // without shutting the others out.
    c.SetShareMode(TFtpShareMode::ftpShareDenyNone);
    stream_ = plat::TFileStream::TryOpen(task.LocalFile + ".@@@", plat::FileMode::OpenReadWrite);
    if (!stream_) {
        Log(LOG_LEVEL_ERROR, Text(TextId::g_String1_26));
        SetConnState(Conn(), CONN_STATE_STOPPED);
        return Flow::End;
    }
    c.SetLocalStream(stream_.get());
    c.HostFileName = thread_.UrlPath;
    Log(LOG_LEVEL_INFO, Text(TextId::g_String1_1));
    // Cleared just before the transfer, so that a 1 found afterwards comes from a take-over during
    // this RETR.
    thread_.NewRangeAssigned = 0;
    SetLastTick(Conn(), plat::GetTickCount());
    // FtpProgress does the counting while this runs. The result is not looked at here, as
    // AfterRetrieval judges by the connection state and StatusCode.
    c.ResumeGet();
    SetLastTick(Conn(), plat::GetTickCount());
    return AfterRetrieval();
}

FtpSession::Flow FtpSession::AfterRetrieval() {
    DownTaskInfo& task = Task();
    TFtpClient& c = *FtpClient;
    bool hasBlock = false;
    {
        // A finished connection's take-over may cut this block meanwhile.
        CoreLockGuard guard(*thread_.TaskLock);
        const ZibDownRange* b = OwnBlock();
        hasBlock = b != nullptr;
        // Start behind End, such as 1000 and 999, is a block with no bytes left, which counts as
        // done whatever the server answered.
        if (hasBlock && b->Start > b->End)
            SetConnState(Conn(), CONN_STATE_DONE);
    }
    // RangeIndex counts from 1 and the planner's index from 0, so a connection without a block
    // gives -1 and commit does nothing.
    const int32_t blockIndex = Conn().RangeIndex - 1;
    auto commit = [&] {
        CoreLockGuard guard(*thread_.TaskLock);
        if (blockIndex >= 0 && blockIndex < task.RangeCount)
            thread_.Planner().CommitBlockProgress(blockIndex);
    };
    const int32_t state = GetConnState(Conn());
    bool counted = false; // this failed round counted against the limit
    // A status of 400 or more may also follow a transfer that FtpProgress cut short on purpose.
    // States DONE and STOPPED are therefore kept out, or a finished block would be fetched again.
    if (c.StatusCode >= 400 && state != CONN_STATE_DONE && state != CONN_STATE_STOPPED) {
        thread_.NewRangeAssigned = 1;
        commit();
        ReleaseStream();
        c.Abort();
        Log(LOG_LEVEL_ERROR, RetryTail());
        // With RetryWaitTime 5 and a unit of 1000 ms the wait lasts 5000 ms. Messages are handled
        // throughout, and a stop is noticed within a few milliseconds; it clears NewRangeAssigned
        // so that no new round follows.
        const uint64_t until =
            plat::GetTickCount64() + static_cast<uint64_t>(RetryWaitTime) * g_RetryWaitUnitMs;
        while (plat::GetTickCount64() < until) {
            plat::ProcessMessages(0);
            if (Stopped()) {
                thread_.NewRangeAssigned = 0;
                Log(LOG_LEVEL_INFO, Text(TextId::g_String1_37));
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Failed rounds in a row are bounded like every other retry.
        if (!Stopped() && thread_.NewRangeAssigned == 1) {
            ++failedRounds_;
            counted = true;
            if (!AttemptsLeft(failedRounds_)) {
                Log(LOG_LEVEL_ERROR, Text(TextId::g_String1_18));
                SetConnState(Conn(), CONN_STATE_STOPPED);
                FreeBlockInBlockMode();
                thread_.NewRangeAssigned = 0;
                return Flow::End;
            }
        }
    } else {
        failedRounds_ = 0;
    }
    // The state is read afresh, because a stop may have come during the wait above.
    switch (GetConnState(Conn())) {
    case CONN_STATE_STOPPED:
        if (task.RangeCount > 0 && hasBlock) {
            int32_t done = 0;
            {
                CoreLockGuard guard(*thread_.TaskLock);
                // The lock was released since hasBlock was set, so the block is looked up and
                // tested again.
                if (const ZibDownRange* b = OwnBlock())
                    done = b->DoneAmount;
            }
            Log(LOG_LEVEL_INFO, Text(TextId::g_String1_37) + ", " + std::to_string(done) + " " +
                                    Text(TextId::g_String1_38));
        }
        commit();
        ReleaseStream();
        c.Abort();
        return thread_.NewRangeAssigned == 1 ? Flow::StartOver : Flow::End;
    case CONN_STATE_NET_ERROR:
        commit();
        ReleaseStream();
        c.Abort();
        if (thread_.NewRangeAssigned == 1) {
            if (!counted)
                ++failedRounds_;
            if (!AttemptsLeft(failedRounds_))
                return Flow::End;
            return Flow::StartOver;
        }
        return Flow::End;
    case CONN_STATE_DONE:
        ReleaseStream();
        // A take-over gave this connection a block elsewhere, which needs a new round with its own
        // RETR. Without one, BlockDone leaves the client logged in for AfterFinishedBlock.
        if (thread_.NewRangeAssigned == 1) {
            commit();
            return Flow::StartOver;
        }
        return Flow::BlockDone;
    default:
        // A short transfer keeps what was counted; a failed one starts over.
        if (thread_.NewRangeAssigned == 1)
            commit();
        return EndOrStartOver();
    }
}

// --- handlers ---------------------------------------------------------------

void FtpSession::FtpDisplayLogged(TFtpClient& /*sender*/, std::string& msg) {
    if (FtpLogDialogue != 1)
        return;
    {
        // A folder task's progress is set by its children under g_TaskLock.
        CoreLockGuard guard(g_TaskLock);
        if (Task().FinishRate == 100)
            return;
    }
    const std::string line = plat::Trim(msg);
    if (line.empty())
        return;
    // The client marks what it sent with ">" and what it received with "<"; other lines are not
    // logged.
    if (line[0] == '>') {
        std::string rest = plat::Trim(line.substr(1));
        // Five characters behind the mark cover the command with or without a blank before it:
        // both ">PASS x" and "> PASS x" give "PASS". The password is then replaced before the line
        // reaches the log.
        if (plat::UpperCase(plat::Trim(line.substr(1, 5))) == "PASS")
            Log(LOG_LEVEL_SENT, "PASS ********");
        else if (!rest.empty())
            Log(LOG_LEVEL_SENT, FtpLogLine(rest));
    } else if (line[0] == '<') {
        const std::string rest = plat::Trim(line.substr(1));
        if (!rest.empty())
            Log(LOG_LEVEL_RECEIVED, rest);
        // Only the reply in the SIZE stage may set the size, as "213 " could turn up in other
        // text. In "< 213 1048576" the code is found at position 2 and the number read from
        // position 6.
        if (FtpStage == FTP_STAGE_SIZE) {
            const std::string up = plat::UpperCase(line);
            const size_t at = up.find("213 ");
            if (at != std::string::npos)
                FtpRemoteSize = ReadReplySize(line.substr(at + 4));
        }
    }
}

// Called by the client for received data. Full blocks are the hard part: the surplus is passed to
// whatever block comes next, and the connection goes on, moves elsewhere or finishes.
void FtpSession::FtpProgress(TFtpClient& sender, int32_t /*count*/, bool& /*abort*/) {
    if (g_AppClosing != 0)
        return;
    WaitWhileSet(g_SavingDataFile);
    WaitWhileSet(g_WatchdogBusy);
    // The chunk size is taken and set to 0 at once, so a further call without new data counts
    // nothing.
    int32_t n = sender.LastChunkSize;
    sender.LastChunkSize = 0;
    // The program-wide total takes in all received bytes, even those that the tests below leave
    // out of the block.
    if (n > 0)
        g_TotalRecvBytes.fetch_add(n);
    SaveZibDownLog& conn = Conn();
    SetLastTick(conn, plat::GetTickCount());
    // Data may still arrive after the connection was stopped or its block was finished; it must
    // not change the block any more.
    if (GetConnState(conn) != CONN_STATE_RUNNING || n <= 0)
        return;
    DownTaskInfo& task = Task();
    TakeOverResult result;
    bool tookOver = false;
    {
        CoreLockGuard guard(*thread_.TaskLock);
        ZibDownRange* b = OwnBlock();
        if (b == nullptr)
            return;
        // End is inclusive, hence the + 1, and 64 bits keep the sum from overflowing for large
        // blocks.
        const int64_t L = int64_t{b->End} - int64_t{b->Start} + 1;
        const int64_t D = b->DoneAmount;
        if (L <= D)
            return;
        if (requestedFrom_ > 0 && sender.ResumePosition == 0) {
            // The server refused REST and sends the file from its first
            // byte, which the client writes at its own place: only what
            // reaches this block's next byte counts.
            const uint64_t end = static_cast<uint32_t>(sender.TransferCount);
            const uint64_t next = uint64_t{b->Start} + static_cast<uint64_t>(D);
            if (end <= next)
                return;
            // Example: the block starts at 1000 with nothing done, and a chunk of 1460 bytes
            // brings the transfer to 1500. Only 500 bytes lie inside the block, so n becomes 500.
            n = static_cast<int32_t>(std::min<uint64_t>(end - next, static_cast<uint64_t>(n)));
        }
        g_TaskDataChanged = 1;
        if (D + n < L) {
            task.RecvTotalBytes += static_cast<uint32_t>(n);
            b->DoneAmount += n;
            return;
        }
        // Bytes beyond the end of the block. With a length of 1000, 900 done and a chunk of 300,
        // 100 complete the block and 200 are excess that belongs to what follows.
        const uint32_t excess = static_cast<uint32_t>(D + n - L);
        task.RecvTotalBytes += static_cast<uint32_t>(L - D);
        conn.BufferedBytes += static_cast<int32_t>(L - D);
        b->DoneAmount = static_cast<int32_t>(L);

        if (task.CreatedFileSize != task.Size) {
            const uint32_t k = thread_.GetNextAllocationSize();
            const uint32_t created = task.CreatedFileSize;
            if (!thread_.CreateLocalFile(1, task.LocalFile + ".@@@", created + k)) {
                SetConnState(conn, CONN_STATE_NET_ERROR);
            } else if (b->End + 1 == created) {
                // Moving Start by the excess keeps Start + DoneAmount at the next byte due. A
                // block from 0 to 999 with 200 bytes of excess becomes Start 200 with DoneAmount
                // 1000, so byte 1200 comes next and the running RETR simply continues.
                b->Start += excess;
                task.RecvTotalBytes += excess;
                b->End = created + k - 1;
                b->Length = b->End - b->Start + 1;
            } else {
                b->Start = created;
                b->End = created + k - 1;
                b->Length = k;
                b->State = 0;
                thread_.NewRangeAssigned = 1;
                SetConnState(conn, CONN_STATE_DONE);
            }
            // The new size is recorded only if the file could be enlarged; otherwise it would
            // claim room that does not exist.
            if (GetConnState(conn) != CONN_STATE_NET_ERROR)
                task.CreatedFileSize = created + k;
            return;
        }
        // The planner changes the block table and so runs under TaskLock. Its result is carried
        // out after the lock is released, because the steps below send messages and
        // BlockEndsTheFile takes the lock itself.
        result = thread_.Planner().TakeOverBlock(Conn().RangeIndex, excess);
        tookOver = true;
    }
    if (!tookOver)
        return;
    using Step = TakeOverResult::Step;
    switch (result.Taken) {
    case Step::FollowingBlock:
        break; // the running RETR goes on into the extended block
    case Step::FreeBlock:
    case Step::LargestSplit:
        // The new block lies elsewhere in the file, where the running RETR does not lead. The
        // transfer is cut, and AfterRetrieval sees DONE with NewRangeAssigned set and starts a
        // round for the new block. The abort is posted, since this code runs inside the client's
        // own callback.
        thread_.NewRangeAssigned = 1;
        thread_.StartMode = START_MODE_BLOCK;
        SetConnState(conn, CONN_STATE_DONE);
        sender.PostAbort();
        break;
    case Step::RestartFailed:
        // This connection is finished and takes no block itself; instead it asks for the failed
        // connection that the planner picked to be started again.
        SetConnState(conn, CONN_STATE_DONE);
        SendStartConnection(result.Restart.TaskNo, result.Restart.Flag, result.Restart.ZibNo,
                            result.Restart.StartMode, result.Restart.Origin,
                            result.Restart.ProxyNo);
        break;
    case Step::NothingToTake:
        SetConnState(conn, CONN_STATE_DONE);
        // A block that ends with the file ends with the server's transfer:
        // the control connection stays logged in for the next task of the
        // host.  Any other block is cut short here.
        if (!BlockEndsTheFile())
            sender.PostAbort();
        break;
    }
}

// Reads the file a login or listing command left behind. FtpStage, not the request type, decides
// what its lines mean, and the requests not named here, RETR among them, are left to the code that
// issued them.
void FtpSession::FtpRequestDone(TFtpClient& /*sender*/, TFtpRequest rqType, uint16_t error) {
    switch (rqType) {
    case ftpOpenAsync:
    case ftpUserAsync:
    case ftpPassAsync:
    case ftpDirAsync:
    case ftpLsAsync:
    case ftpDirectoryAsync:
    case ftpLsFullAsync:
        break;
    default:
        return;
    }
    const std::string path = ListFilePath();
    if (FtpStage == FTP_STAGE_PASS) {
        if (plat::FileExists(path))
            for (const std::string& line : ReadListFileLines(path))
                Log(LOG_LEVEL_RECEIVED, line);
        plat::DeleteFile(path);
    } else if (FtpStage == FTP_STAGE_LIST) {
        // An empty folder may leave no result file; a folder URL still
        // names a folder then, but only when the listing succeeded: a
        // refused one leaves an empty file and decides nothing.
        const std::string redirectNow = thread_.TaskRedirectUrl();
        const std::string& url = redirectNow.empty() ? thread_.TaskUrl : redirectNow;
        const std::vector<std::string> lines = ReadListFileLines(path);
        const bool emptyFolder = error == 0 && !url.empty() && url.back() == '/';
        if (!lines.empty() || emptyFolder) {
            // ReadFtpListLines may add a final "/" to the URL, so it gets a local copy of the
            // redirect URL, stored back only when changed. TaskUrl is passed directly and changes
            // in place.
            std::string redirect = thread_.TaskRedirectUrl();
            const FtpListResult r = ReadFtpListLines(
                thread_.TaskIndex, lines, thread_.TaskUrl, redirect, thread_.TaskSubTaskID,
                [this](const std::string& line) { Log(LOG_LEVEL_RECEIVED, line); });
            if (redirect != thread_.TaskRedirectUrl())
                thread_.SetTaskRedirectUrl(redirect);
            // When neither case holds, FtpRemoteSize stays 0 and Transfer goes on to ask with
            // SIZE.
            if (r.FolderListed)
                FtpFolderListed = 1;
            else if (r.RemoteSize != 0)
                FtpRemoteSize = r.RemoteSize;
        }
        plat::DeleteFile(path);
    }
}

} // namespace kv
