/*
 * Opens the TCP socket of a streaming connection, sends commands over it and turns the socket's
 * events into calls that return a result. ConnectStreamSocket prepares the socket and starts a
 * host lookup; the lookup's handler starts the connect, and the connect's handler ends the wait.
 * SendAndWait waits in the same way, but there the protocol's DataAvailable handler sees the
 * answer. Both clear StepSucceeded first and let ResultByRules judge it together with the
 * connection state. That state is not set back here, so a network error left from an earlier
 * attempt makes the next call return false.
 */
#include "streaming/wm/stream_socket.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "core/proxy_records.h"
#include "core/proxy_table.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/message_wait.h"
#include "platform/socket_errors.h"

namespace kv {

// Works without a lock: a failed exchange reloads current and the loop computes the next port
// again, so two connections starting together cannot both take the same step of the counter. With
// MmsLocalPortStart at 29990, a counter of 29998 gives 29999, and 29999 gives 30000, which wraps
// to 29990. A counter below zero also restarts there.
int32_t NextStreamLocalPort() {
    const int32_t start = MmsLocalPortStart;
    // Below 30000 the ports wrap at 30000, as designed; a start at or above
    // it would otherwise run out of the port range.
    const int32_t wrapAt = start < 30000 ? 30000 : 65536;
    int32_t current = g_NextLocalPort.load();
    int32_t next;
    do {
        next = current + 1;
        if (next >= wrapAt || next < 1)
            next = start;
    } while (!g_NextLocalPort.compare_exchange_weak(current, next));
    return next;
}

namespace {

constexpr int32_t kWmRtspServerPort = 554;
std::atomic<int32_t> g_WmRtspTestPort{0};

} // namespace

int32_t WmRtspServerPort() {
    const int32_t port = g_WmRtspTestPort.load();
    return port != 0 ? port : kWmRtspServerPort;
}

void SetWmRtspServerPortForTests(int32_t port) {
    g_WmRtspTestPort = port;
}

StreamSocketStep::StreamSocketStep(TVuskThread& thread, StreamSocketHandlers handlers)
    : thread_(thread), handlers_(std::move(handlers)) {}

StreamSocketStep::~StreamSocketStep() {
    ReleaseSocket();
}

// The order matters. Detaching first keeps other threads from posting a quit to a window that is
// about to go; clearing the handlers before Abort keeps a close raised by it from reaching
// SessionClosed, which could mark a running connection as failed.
void StreamSocketStep::ReleaseSocket() {
    if (!socket_)
        return;
    thread_.DetachComponent(ThreadComponent::Stream);
    plat::TWSocket& s = *socket_;
    s.OnDnsLookupDone = nullptr;
    s.OnSessionConnected = nullptr;
    s.OnDataAvailable = nullptr;
    s.OnSessionClosed = nullptr;
    s.Abort();
    socket_.reset();
}

// The flag has to be cleared before the loop starts: left set by the last wait, it would turn
// EndWait into a no-op and the loop would not end.
void StreamSocketStep::Wait() {
    waitEnded_ = false;
    plat::MessageLoop();
}

// Lets one quit through per wait. A second one, say from a close right after the answer, could
// stay queued and end the next wait too early.
void StreamSocketStep::EndWait() {
    if (waitEnded_ || !socket_)
        return;
    waitEnded_ = true;
    socket_->PostQuit();
}

// The order decides: a network error wins over a StepSucceeded of 1, and a stop returns true even
// when StepSucceeded is 0. So true does not prove that the step was done, and a caller must also
// look at the connection state.
bool StreamSocketStep::ResultByRules() {
    const int32_t state = GetConnState(Conn());
    if (state == CONN_STATE_NET_ERROR)
        return false;
    if (state == CONN_STATE_STOPPED) {
        Log(LOG_LEVEL_INFO, Text(TextId::g_String1_37));
        return true;
    }
    return StepSucceeded == 1;
}

// A SOCKS proxy is set on the socket and lookupHost stays the target. A proxy of ProtocolProxyType
// replaces lookupHost and leaves its port in mmsProxyPort_ for DnsLookupDone. In the other cases,
// an unusable index included, the connection goes directly to the target.
void StreamSocketStep::ApplyProxy(std::string& lookupHost) {
    DownTaskInfo& task = thread_.Task();
    if (task.UseProxyServer == 0)
        return;
    SaveZibDownLog& conn = Conn();
    // Indexes count from 1, and 0 means not chosen yet. The choice is kept in the connection, so a
    // later attempt that finds it set does not choose again.
    if (conn.ProxyIndex == 0)
        conn.ProxyIndex = ChooseConnectionProxy(thread_.TaskIndex, thread_.ConnIndex,
                                                static_cast<uint8_t>(thread_.StartMode.load()));
    if (conn.ProxyIndex < 1 || conn.ProxyIndex > g_ProxyInfo.Count()) {
        Log(LOG_LEVEL_INFO, "have not found usable proxy server");
        return;
    }
    KVProxyInfo p;
    {
        CoreLockGuard guard(g_TaskLock); // the window edits entries under it
        p = g_ProxyInfo.At(conn.ProxyIndex);
    }
    plat::TWSocket& s = *socket_;
    const bool login = p.Authorization != 0;
    if (p.Type == PROXY_TYPE_SOCKS4 || p.Type == PROXY_TYPE_SOCKS5) {
        s.SocksServer = p.Server;
        s.SocksPort = std::to_string(p.Port);
        s.SocksUsercode = p.User;
        s.SocksPassword = p.Password;
        if (p.Type == PROXY_TYPE_SOCKS4)
            s.SocksLevel = login ? "4A" : "4";
        else
            s.SocksLevel = "5";
        s.SocksAuthentication = login ? plat::TSocksAuthentication::socksAuthenticateUsercode
                                      : plat::TSocksAuthentication::socksNoAuthentication;
        LogThroughProxy(p);
    } else if (p.Type == handlers_.ProtocolProxyType) {
        lookupHost = p.Server;
        mmsProxyPort_ = p.Port;
        LogThroughProxy(p);
    }
}

void StreamSocketStep::LogThroughProxy(const KVProxyInfo& p) {
    // Only the RealMedia connection names the proxy it goes through; the
    // line holds the proxy's address, never its login.
    if (handlers_.ProtocolProxyType != PROXY_TYPE_RTSP)
        return;
    Log(LOG_LEVEL_INFO, Text(TextId::g_String1_74) + " " + p.Server + ":" + std::to_string(p.Port) +
                            " " + Text(TextId::g_String1_75));
}

bool StreamSocketStep::ConnectStreamSocket() {
    ReleaseSocket();
    socket_ = std::make_unique<plat::TWSocket>();
    plat::TWSocket& s = *socket_;
    // The callback holds the window's handle instead of the socket, so a quit from another thread
    // does not go through socket_.
    thread_.AttachComponent(ThreadComponent::Stream, [window = s.Handle()] { window.PostQuit(); });
    localPort_ = NextStreamLocalPort();
    s.LocalPort = std::to_string(localPort_);
    s.OnDnsLookupDone = [this](plat::TWSocket& sender, uint16_t e) { DnsLookupDone(sender, e); };
    s.OnSessionConnected = [this](plat::TWSocket& sender, uint16_t e) {
        SessionConnected(sender, e);
    };
    s.OnSessionClosed = [this](plat::TWSocket& sender, uint16_t e) { SessionClosed(sender, e); };
    s.OnDataAvailable = [this](plat::TWSocket& sender, uint16_t) {
        if (handlers_.DataAvailable)
            handlers_.DataAvailable(sender);
    };
    thread_.SetStage("");
    StepSucceeded = 0;
    SetLastTick(Conn(), plat::GetTickCount());
    // Must be zeroed before ApplyProxy, which sets it for a protocol proxy only; an old value
    // would send a direct connection to that proxy's port.
    mmsProxyPort_ = 0;
    std::string lookupHost = thread_.UrlHost;
    ApplyProxy(lookupHost);
    s.DnsLookup(lookupHost);
    Wait();
    SetLastTick(Conn(), plat::GetTickCount());
    return ResultByRules();
}

// Success does not end the wait, since the connect still has to report to SessionConnected. A
// protocol proxy's port comes first, then the RTSP port, then the URL's: an MMST URL naming 1755
// with the RTSP mark goes to 554 when no such proxy is used.
void StreamSocketStep::DnsLookupDone(plat::TWSocket& socket, uint16_t error) {
    if (error != 0) {
        Log(LOG_LEVEL_ERROR, "DNS failure. Error #" + std::to_string(error));
        SetConnState(Conn(), CONN_STATE_NET_ERROR);
        EndWait();
        return;
    }
    socket.Addr = socket.DnsResult();
    // The mark means Windows-Media RTSP only for an MMS URL; a RealMedia task
    // that carries it (the add-task dialog presets it for every URL) keeps
    // its URL's port.
    const bool wmRtsp = thread_.Task().MmsRTSPStream == 1 && thread_.ProtocolKind == URL_PROTO_MMST;
    if (mmsProxyPort_ != 0)
        socket.Port = std::to_string(mmsProxyPort_);
    else if (wmRtsp)
        socket.Port = std::to_string(WmRtspServerPort());
    else
        socket.Port = thread_.UrlPort;
    socket.Proto = "tcp";
    thread_.SetStage(STAGE_CONNECTING);
    StepSucceeded = 0;
    Log(LOG_LEVEL_INFO,
        Text(TextId::g_String1_46) + "(" + thread_.UrlHost + ":" + socket.Port + ")");
    try {
        socket.Connect();
    } catch (...) {
        // As designed: nothing more happens; the watchdog or a stop ends the
        // wait.
    }
}

void StreamSocketStep::SessionConnected(plat::TWSocket&, uint16_t error) {
    if (error == 0) {
        StepSucceeded = 1;
    } else {
        std::string text;
        switch (error) {
        case plat::WSAECONNREFUSED:
            text = "Socket Error #10061, " + Text(TextId::g_String1_87);
            break;
        case plat::WSAEADDRINUSE:
            text = "Socket Error #10048, " + Text(TextId::g_String1_88);
            break;
        case plat::WSAETIMEDOUT:
            text = "Socket Error #10060, " + Text(TextId::g_String1_62);
            break;
        default:
            text = "Socket Error #" + std::to_string(error);
        }
        Log(LOG_LEVEL_ERROR, text);
        SetConnState(Conn(), CONN_STATE_NET_ERROR);
    }
    EndWait();
}

// The first rule that applies decides. An error other than WSAECONNABORTED is only logged and
// leaves the wait running.
void StreamSocketStep::SessionClosed(plat::TWSocket& socket, uint16_t error) {
    if (handlers_.SessionClosed) {
        handlers_.SessionClosed(socket, error);
        return;
    }
    if (error != 0) {
        Log(LOG_LEVEL_ERROR, "Socket closed, Error #" + std::to_string(error));
        if (error == plat::WSAECONNABORTED) {
            SetConnState(Conn(), CONN_STATE_NET_ERROR);
            EndWait();
        }
        return;
    }
    if (handlers_.GracefulClose) {
        handlers_.GracefulClose(socket);
        return;
    }
    // A stopped connection keeps its state here, so ResultByRules still sees the stop and not an
    // error.
    if (GetConnState(Conn()) == CONN_STATE_RUNNING) {
        SetConnState(Conn(), CONN_STATE_NET_ERROR);
        EndWait();
    }
}

bool StreamSocketStep::SendAndWait(const std::string& bytes, const std::string& stage,
                                   bool logCode) {
    if (logCode)
        Log(LOG_LEVEL_SENT, Text(TextId::g_String1_47) + " " + stage);
    thread_.SetStage(stage);
    // Cleared before sending, so that success of the previous command cannot count for this one.
    StepSucceeded = 0;
    // Without a socket or after a failed send no wait is started, because no answer would come to
    // end it.
    if (!socket_ || socket_->Send(bytes.data(), static_cast<int>(bytes.size())) < 0) {
        Log(LOG_LEVEL_ERROR, "The network connection has failed");
        SetConnState(Conn(), CONN_STATE_NET_ERROR);
        return false;
    }
    SetLastTick(Conn(), plat::GetTickCount());
    Wait();
    SetLastTick(Conn(), plat::GetTickCount());
    return ResultByRules();
}

bool StreamSocketStep::WaitRetryEvent() {
    SetLastTick(Conn(), plat::GetTickCount());
    thread_.RetryEvent.Reset();
    thread_.WaitingRetry = 1;
    // A stop that came before the event was reset is seen here; one after it
    // sets the event and ends the wait.
    if (GetConnState(Conn()) != CONN_STATE_STOPPED)
        thread_.WaitRetryTime();
    thread_.WaitingRetry = 0;
    // Read again after the wait, because a stop may have been what ended it.
    return GetConnState(Conn()) != CONN_STATE_STOPPED;
}

void StreamSocketStep::SendNow(const std::string& bytes) {
    if (socket_)
        socket_->Send(bytes.data(), static_cast<int>(bytes.size()));
}

} // namespace kv
