// The streaming socket of a connection thread and its command step.
//
// Every Windows-Media connection (and the RealMedia one) talks over one TCP
// socket per attempt.  ConnectStreamSocket makes it, binds the next local
// streaming port, chooses the proxy and connects; SendAndWait sends one
// command and runs the thread's message loop until the wait is ended: by
// one of the socket's handlers (EndWait), or from another thread by a quit
// posted to the socket's window (the stop command, the watchdog and
// WM_QUIT_CONNECTION reach it as the thread's Stream component).
//
// The step belongs to one session run on the connection thread; its
// handlers run on that thread inside the wait.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/proxy_records.h"
#include "engine/vusk_thread.h"
#include "platform/wsocket.h"

namespace kv {

// TVuskThread.Stage while the connect runs.
inline constexpr const char* STAGE_CONNECTING = "00";

// Local ports of streaming sockets run from MmsLocalPortStart + 1 up to
// 29999 and then start again at MmsLocalPortStart; a start of 30000 or more
// wraps after 65535.  Raise, wrap and read of g_NextLocalPort are one step.
int32_t NextStreamLocalPort();

// The server port of every Windows-Media RTSP connection: 554, whatever
// the URL names.  Tests that serve the protocol from a fake server on a
// free port move it with the setter (0 gives 554 back); nothing else does.
int32_t WmRtspServerPort();
void SetWmRtspServerPortForTests(int32_t port);

// What a protocol adds to the step: the handler of arriving bytes, and for
// MMS over HTTP the handler of a graceful close (the plain rule otherwise).
struct StreamSocketHandlers {
    std::function<void(plat::TWSocket& socket)> DataAvailable;
    std::function<void(plat::TWSocket& socket)> GracefulClose;
    // In place of every close rule when set (RealMedia only logs a close).
    std::function<void(plat::TWSocket& socket, uint16_t error)> SessionClosed{};
    // The proxy kind the connection talks its protocol to, instead of the
    // target host: MMS proxies for Windows-Media, RTSP proxies for RealMedia.
    int32_t ProtocolProxyType = PROXY_TYPE_MMS;
};

class StreamSocketStep {
public:
    StreamSocketStep(TVuskThread& thread, StreamSocketHandlers handlers);
    ~StreamSocketStep();
    StreamSocketStep(const StreamSocketStep&) = delete;
    StreamSocketStep& operator=(const StreamSocketStep&) = delete;

    // A new socket (the previous one released), its local port, proxy and
    // connect; returns by the result rules.
    bool ConnectStreamSocket();
    // Sends one command and waits for its decision.  logCode: the stage
    // code is logged as "start send command <code>" (MMS commands).
    bool SendAndWait(const std::string& bytes, const std::string& stage, bool logCode = true);
    // Sends without waiting; a send error is ignored.
    void SendNow(const std::string& bytes);
    // Runs the thread's message loop until the wait is ended.
    void Wait();
    // Ends the running wait (once; later calls in the same wait do nothing).
    void EndWait();
    // The retry wait of a failed attempt: RetryWaitTime units, message
    // aware, ended early by the thread's RetryEvent or a stop; false when
    // the connection was stopped.
    bool WaitRetryEvent();
    // Closes and releases the socket; its pending events are dropped.
    void ReleaseSocket();

    plat::TWSocket* Socket() const { return socket_.get(); }
    // The local port the socket was bound to.
    int32_t LocalPort() const { return localPort_; }

    // TVuskThread.StepSucceeded: set by the handlers when the step is
    // decided in its favour.
    uint8_t StepSucceeded = 0;

private:
    void ApplyProxy(std::string& lookupHost);
    // "through proxy <server>:<port> download", for RealMedia connections.
    void LogThroughProxy(const KVProxyInfo& p);
    void DnsLookupDone(plat::TWSocket& socket, uint16_t error);
    void SessionConnected(plat::TWSocket& socket, uint16_t error);
    void SessionClosed(plat::TWSocket& socket, uint16_t error);
    bool ResultByRules();
    SaveZibDownLog& Conn() const { return thread_.Conn(); }
    void Log(int32_t level, const std::string& text) const { thread_.AddLog(level, text); }

    TVuskThread& thread_;
    StreamSocketHandlers handlers_;
    std::unique_ptr<plat::TWSocket> socket_;
    int32_t localPort_ = 0;
    // The port of a connection through a protocol proxy; 0 otherwise.
    int32_t mmsProxyPort_ = 0;
    bool waitEnded_ = false;
};

} // namespace kv
