// The proxy verifier: a small pool of threads that take entries of the
// proxy table from a shared queue and test whether each proxy answers.
//
// A SOCKS 4 or 5 proxy is tested by connecting through it to a web host, an
// HTTP proxy by fetching a page through it (the status line decides), an
// FTP proxy by reading its greeting.  Outcomes go to the entries' state,
// result and time stamp; a running log and list refreshes go to the Proxy
// page through the window services, handed over and never waited for.
//
// Locks: g_ProxyVerifyLock guards the queue, the verifier count and slots
// and the entries' verification fields (State, VerifierNo, VerifyResult,
// LastVerifyTime).  Those fields are written with g_TaskLock taken inside
// it as well, because connection threads copy whole entries under
// g_TaskLock.  g_ProxyVerifyLock is never taken while g_TaskLock is held.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/proxy_records.h"
#include "platform/socket_loop.h"
#include "platform/wsocket.h"

namespace kv {

class THttpCli;
class TFtpClient;

// The web host reached through a proxy when the target setting is empty.
inline constexpr const char* kProxyVerifyHost = "www.example.com";

extern std::mutex g_ProxyVerifyLock;
// Decimal entry numbers waiting for a test, first queued first.
extern std::vector<std::string> g_ProxyVerifyQueue;
// Verifiers alive now: counted from their creation until they leave.
extern int32_t g_ProxyVerifierQuan;
// Seconds an FTP proxy has to greet (tests shorten it).
extern int32_t g_ProxyFtpVerifyTimeout;

class TVerifyProxyThread {
public:
    explicit TVerifyProxyThread(int32_t threadNo);
    ~TVerifyProxyThread(); // joins a thread nobody has joined
    TVerifyProxyThread(const TVerifyProxyThread&) = delete;
    TVerifyProxyThread& operator=(const TVerifyProxyThread&) = delete;

    // The body: takes entries from the queue until it is empty.
    void Execute();

    // How a test in progress is ended from another thread.
    enum class AbortKind : uint8_t { None, SocketQuit, HttpAbort, FtpAbort };

    const int32_t ThreadNo; // 1-based in g_ProxyVerifiers
    int32_t ProxyNo = 0;    // the entry under test, 0 = none (verifier's thread)
    uint8_t HttpOk = 0;     // outcome of the HTTP test

    // The test objects while a test runs, owned and used by the verifier's
    // thread only.
    std::unique_ptr<plat::TWSocket> SocksSocket;
    std::unique_ptr<THttpCli> HttpClient;
    std::unique_ptr<TFtpClient> FtpClient;

    // Under g_ProxyVerifyLock: whether the thread still runs the body, a
    // stop asked for the current entry, and the handle through which a
    // stop reaches the test object (published while the object lives).
    bool Running = true;
    bool StopRequested = false;
    AbortKind Abort = AbortKind::None;
    plat::TWindowHandle AbortWindow;

    std::thread Thread;

private:
    bool VerifySocksProxy(const KVProxyInfo& entry);
    bool VerifyHttpProxy(const KVProxyInfo& entry);
    bool VerifyFtpProxy(const KVProxyInfo& entry);
    void HttpHeaderData(THttpCli& client);
    void SocketDnsLookupDone(uint16_t error);
    void SocketSessionConnected(uint16_t error);

    int32_t TakeNextLocked(const char* logPrefix);
    void PublishAbort(AbortKind kind, plat::TWindowHandle window);
    void WithdrawAbort();
    // Pumps the thread's loop until `done`, a quit, or `seconds` pass.
    // False when the time ran out.
    bool PumpUntil(const bool& done, int32_t seconds);

    bool socketDone_ = false;
    bool socketQuit_ = false;
};

// Every verifier ever started, by thread number (index + 1); only grows.
extern std::vector<std::unique_ptr<TVerifyProxyThread>> g_ProxyVerifiers;
int32_t ProxyVerifierCount(); // g_ProxyVerifierCount

// Queues an entry (1-based) for a test unless it is verifying or queued.
void QueueProxyVerification(int32_t entry);
// Starts SimuVerifyProxyConnections verifiers (1..5; out of range 2 or 5)
// when none runs; running ones take new entries themselves.
void StartProxyVerifiers();
// A queued entry leaves the queue (state 0); the test of a verifying one
// is ended (it fails).  Other entries are left alone.
void StopProxyVerification(int32_t entry);
// Empties the queue, ends every test and waits until every verifier has
// ended: before the proxy table is replaced or saved.
void StopProxyVerifierPool();
// Installs StopProxyVerifierPool as the program's StopAllProxyVerifiers.
void InstallProxyVerifierStop();

// Appends one line, "hh:mm:ss", four blanks and the text (cut to 200
// characters, control characters shown as "?"), to the Proxy page's log.
void AddProxyLog(const std::string& text);

// The verdict of one header line of the HTTP test.
enum class ProxyStatusVerdict : uint8_t {
    NotStatus, // no "HTTP/1." in the line
    Pass,      // a status below 400
    Fail,      // 400 or more, or no number
};
// When the line, upper-cased, holds "HTTP/1.", its characters 9 to 12
// (1-based), trimmed, are the status.
ProxyStatusVerdict ProxyStatusOfLine(const std::string& line);

// The host and port a SOCKS test connects to: a host, host:port or a URL
// (port 80 when it names none); empty gives kProxyVerifyHost.
void SocksVerifyTarget(const std::string& setting, std::string& host, std::string& port);

} // namespace kv
