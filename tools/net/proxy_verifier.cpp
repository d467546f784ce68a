/*
 * Tests proxy entries in the background with a small pool of threads fed from one queue. Callers
 * queue entries and then start the pool; each verifier takes an entry, runs the SOCKS, HTTP or FTP
 * test for its type, stores the outcome and leaves when the queue is empty. The network clients
 * live on the verifier's thread, so a stop from another thread works by posting a message to a
 * window handle the verifier has published. Entry states tell the two sides who owns an entry at
 * the moment.
 */
#include "tools/net/proxy_verifier.h"

#include <algorithm>
#include <exception>

#include "core/core_lock.h"
#include "core/proxy_verifier_stop.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_services.h"
#include "engine/ftp_client.h"
#include "engine/http_client.h"
#include "i18n/text_table.h"
#include "platform/date_time.h"
#include "platform/socket_errors.h"
#include "platform/text.h"

namespace kv {

// Guards the queue, the slots, the count of running verifiers and their stop and abort fields.
// Where g_TaskLock is needed as well, this lock is taken first; the reverse order could deadlock.
std::mutex g_ProxyVerifyLock;
// Entry numbers as decimal text, oldest first. An entry is not queued twice, because its QUEUED or
// VERIFYING state makes QueueProxyVerification refuse it.
std::vector<std::string> g_ProxyVerifyQueue;
// Verifiers still at work, not slots; a new pool is started when this is 0.
int32_t g_ProxyVerifierQuan = 0;
int32_t g_ProxyFtpVerifyTimeout = 60;
// Slot i holds the verifier numbered i + 1. Ended verifiers keep their slot, so a number stored in
// VerifierNo goes on meaning the same verifier.
std::vector<std::unique_ptr<TVerifyProxyThread>> g_ProxyVerifiers;

namespace {

constexpr size_t kLogTextLimit = 200;
constexpr int32_t kFewestVerifiers = 1;
constexpr int32_t kMostVerifiers = 5;
// Used for a setting below 1. A setting of 0 thus gives 2 verifiers, 1 gives 1, and 9 is cut to 5.
constexpr int32_t kVerifiersWhenTooFew = 2;

// The entry as the window last wrote it: its fields other than the
// verification ones change under g_TaskLock.
KVProxyInfo CopyEntry(int32_t entry) {
    CoreLockGuard lock(g_TaskLock);
    return g_ProxyInfo.At(entry);
}

std::string AddressText(const KVProxyInfo& entry) {
    return Text(TextId::g_String1_59) + "(" + entry.Server + ":" + std::to_string(entry.Port) + ")";
}

// The verifier running with this number, or nullptr (under the lock).
TVerifyProxyThread* RunningVerifierLocked(int32_t number) {
    if (number < 1 || number > static_cast<int32_t>(g_ProxyVerifiers.size()))
        return nullptr;
    TVerifyProxyThread* verifier = g_ProxyVerifiers[static_cast<size_t>(number - 1)].get();
    return verifier != nullptr && verifier->Running ? verifier : nullptr;
}

// Posts a message and does not touch the client, because the caller may be on another thread. The
// kind decides which message the client behind the handle understands.
void PostAbortLocked(TVerifyProxyThread& verifier) {
    switch (verifier.Abort) {
    case TVerifyProxyThread::AbortKind::SocketQuit:
        verifier.AbortWindow.PostQuit();
        break;
    case TVerifyProxyThread::AbortKind::HttpAbort:
        verifier.AbortWindow.PostMessage(WM_HTTP_ABORT);
        break;
    case TVerifyProxyThread::AbortKind::FtpAbort:
        TFtpClient::PostAbort(verifier.AbortWindow);
        break;
    case TVerifyProxyThread::AbortKind::None:
        break;
    }
}

// The flag covers the moment before a window is published: the post then reaches nobody, and
// PublishAbort repeats it on seeing the flag.
void StopVerifierLocked(TVerifyProxyThread& verifier) {
    verifier.StopRequested = true;
    PostAbortLocked(verifier);
}

// The threads of verifiers that have left, to be joined outside the lock.
std::vector<std::thread> TakeEndedThreadsLocked(bool all) {
    // The threads are moved out, which leaves the slots not joinable, so none is joined twice.
    // Joining under the lock could deadlock, as a verifier needs that lock to record its result
    // and leave.
    std::vector<std::thread> ended;
    for (auto& verifier : g_ProxyVerifiers)
        if (verifier && verifier->Thread.joinable() && (all || !verifier->Running))
            ended.push_back(std::move(verifier->Thread));
    return ended;
}

void JoinAll(std::vector<std::thread>& threads) {
    for (std::thread& t : threads)
        t.join();
}

} // namespace

int32_t ProxyVerifierCount() {
    // Counts slots, ended verifiers included, unlike g_ProxyVerifierQuan.
    std::lock_guard lock(g_ProxyVerifyLock);
    return static_cast<int32_t>(g_ProxyVerifiers.size());
}

// The text may come from a server, so it is cut to 200 bytes and its control characters, line
// breaks among them, become "?". The cast to unsigned keeps bytes from 0x80 up, which a signed
// char would make negative and so less than 0x20.
void AddProxyLog(const std::string& text) {
    std::string shown = text.substr(0, kLogTextLimit);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    GetWindowServices().AddProxyLog(plat::FormatDateTime("hh:nn:ss", plat::Now()) + "    " + shown);
}

// Reads the four characters after "HTTP/1.x": "HTTP/1.1 200 OK" gives " 200", trimmed to 200, a
// pass. A redirect such as 302 passes too, while 407 or a status that is no number fails.
ProxyStatusVerdict ProxyStatusOfLine(const std::string& line) {
    if (plat::UpperCase(line).find("HTTP/1.") == std::string::npos)
        return ProxyStatusVerdict::NotStatus;
    const std::string status = line.size() > 8 ? plat::Trim(line.substr(8, 4)) : std::string();
    int32_t code = 0;
    if (!plat::TryStrToInt(status, code))
        return ProxyStatusVerdict::Fail;
    return code < 400 ? ProxyStatusVerdict::Pass : ProxyStatusVerdict::Fail;
}

// Accepts an empty setting, a URL or "host:port". "box:8080" gives host "box" and port "8080";
// "box" and "box:" both keep port "80".
void SocksVerifyTarget(const std::string& setting, std::string& host, std::string& port) {
    const std::string value = plat::Trim(setting);
    port = "80";
    if (value.empty()) {
        host = kProxyVerifyHost;
        return;
    }
    // Tested before the plain form, where the colon of "://" would be taken for the one before a
    // port.
    if (value.find("://") != std::string::npos) {
        std::string protocol, user, password, urlPort, path;
        SplitUrl(value, protocol, user, password, host, urlPort, path);
        if (!urlPort.empty())
            port = urlPort;
        return;
    }
    const size_t colon = value.find(':');
    host = value.substr(0, colon);
    if (colon != std::string::npos && colon + 1 < value.size())
        port = value.substr(colon + 1);
}

// --- queue and pool -------------------------------------------------------

void QueueProxyVerification(int32_t entry) {
    // Queues without starting anything; StartProxyVerifiers has to follow when no verifier runs.
    // The lock is held across both the push and the state change, so a verifier cannot take the
    // entry before it is marked QUEUED.
    std::lock_guard lock(g_ProxyVerifyLock);
    KVProxyInfo* proxy = g_ProxyInfo.Find(entry);
    if (proxy == nullptr || proxy->State == PROXY_STATE_VERIFYING ||
        proxy->State == PROXY_STATE_QUEUED || proxy->State == PROXY_STATE_DELETED)
        return;
    g_ProxyVerifyQueue.push_back(std::to_string(entry));
    CoreLockGuard table(g_TaskLock);
    proxy->State = PROXY_STATE_QUEUED;
}

void StartProxyVerifiers() {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(g_ProxyVerifyLock);
        ended = TakeEndedThreadsLocked(false);
        // While even one verifier runs the pool is not topped up: that verifier goes on taking
        // entries until the queue is empty.
        if (g_ProxyVerifierQuan == 0) {
            int32_t count = SimuVerifyProxyConnections;
            if (count < kFewestVerifiers)
                count = kVerifiersWhenTooFew;
            count = std::min(count, kMostVerifiers);
            for (int32_t i = 0; i < count; ++i) {
                const int32_t number = static_cast<int32_t>(g_ProxyVerifiers.size()) + 1;
                auto verifier = std::make_unique<TVerifyProxyThread>(number);
                // The object stays at this address when the vector grows, since the vector moves
                // just the owning pointers, so the thread can hold on to it.
                TVerifyProxyThread* body = verifier.get();
                g_ProxyVerifiers.push_back(std::move(verifier));
                // Counted from its creation, so that a second command in
                // quick succession starts no second pool.
                ++g_ProxyVerifierQuan;
                try {
                    // Execute begins by taking g_ProxyVerifyLock, which is held here, so the new
                    // thread cannot act before its Thread member is assigned and the whole pool is
                    // set up.
                    body->Thread = std::thread([body] { body->Execute(); });
                } catch (const std::exception&) {
                    // No thread to be had: the slot stays ended, the queue
                    // waits for the next start.
                    body->Running = false;
                    --g_ProxyVerifierQuan;
                }
            }
        }
    }
    JoinAll(ended);
}

// A queued entry is withdrawn at once. For one under test this just asks the verifier to break
// off; the state stays VERIFYING until the verifier stores the outcome itself.
void StopProxyVerification(int32_t entry) {
    std::lock_guard lock(g_ProxyVerifyLock);
    KVProxyInfo* proxy = g_ProxyInfo.Find(entry);
    if (proxy == nullptr)
        return;
    if (proxy->State == PROXY_STATE_QUEUED) {
        const std::string item = std::to_string(entry);
        auto it = std::find(g_ProxyVerifyQueue.begin(), g_ProxyVerifyQueue.end(), item);
        if (it != g_ProxyVerifyQueue.end())
            g_ProxyVerifyQueue.erase(it);
        CoreLockGuard table(g_TaskLock);
        proxy->State = PROXY_STATE_UNVERIFIED;
    } else if (proxy->State == PROXY_STATE_VERIFYING) {
        TVerifyProxyThread* verifier = RunningVerifierLocked(proxy->VerifierNo);
        // ProxyNo is compared so that a stop never hits a verifier busy with another entry.
        if (verifier != nullptr && verifier->ProxyNo == entry)
            StopVerifierLocked(*verifier);
    }
}

// Returns when the verifiers have ended. It must not be called from a verifier, which would join
// itself, nor with g_TaskLock or g_ProxyVerifyLock held, which the verifiers need in order to
// finish.
void StopProxyVerifierPool() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(g_ProxyVerifyLock);
        for (const std::string& item : g_ProxyVerifyQueue) {
            KVProxyInfo* proxy = g_ProxyInfo.Find(plat::StrToIntDef(item, 0));
            // Just entries still marked QUEUED go back to UNVERIFIED; one deleted while waiting
            // keeps its state.
            if (proxy != nullptr && proxy->State == PROXY_STATE_QUEUED) {
                CoreLockGuard table(g_TaskLock);
                proxy->State = PROXY_STATE_UNVERIFIED;
            }
        }
        // Emptied under the same lock as the stop requests, so a verifier that breaks off finds
        // nothing further to take and leaves.
        g_ProxyVerifyQueue.clear();
        for (auto& verifier : g_ProxyVerifiers)
            if (verifier && verifier->Running)
                StopVerifierLocked(*verifier);
        threads = TakeEndedThreadsLocked(true);
    }
    JoinAll(threads);
}

void InstallProxyVerifierStop() {
    SetProxyVerifierStop(&StopProxyVerifierPool);
}

// --- the body -------------------------------------------------------------

TVerifyProxyThread::TVerifyProxyThread(int32_t threadNo) : ThreadNo(threadNo) {}

TVerifyProxyThread::~TVerifyProxyThread() {
    // Destroying a std::thread that is still joinable would end the program.
    if (Thread.joinable())
        Thread.join();
}

// Needs g_ProxyVerifyLock held by the caller. Returns the entry it has claimed for this verifier,
// or 0 when the queue is empty.
int32_t TVerifyProxyThread::TakeNextLocked(const char* logPrefix) {
    // A stop request belongs to the test just finished; kept, it would abort the next entry as
    // well.
    StopRequested = false;
    while (!g_ProxyVerifyQueue.empty()) {
        const int32_t entry = plat::StrToIntDef(g_ProxyVerifyQueue.front(), 0);
        g_ProxyVerifyQueue.erase(g_ProxyVerifyQueue.begin());
        KVProxyInfo* proxy = g_ProxyInfo.Find(entry);
        // A deleted entry is dropped without a test.
        if (proxy == nullptr || proxy->State == PROXY_STATE_DELETED)
            continue;
        std::string name;
        {
            CoreLockGuard table(g_TaskLock);
            proxy->State = PROXY_STATE_VERIFYING;
            proxy->VerifierNo = ThreadNo;
            name = proxy->Name;
        }
        ProxyNo = entry;
        AddProxyLog(logPrefix + name);
        return entry;
    }
    ProxyNo = 0;
    return 0;
}

void TVerifyProxyThread::Execute() {
    int32_t entry = 0;
    {
        std::lock_guard lock(g_ProxyVerifyLock);
        entry = TakeNextLocked("1. Get Proxy: ");
        if (entry == 0) {
            // The empty queue and the leaving are one step: an entry queued
            // after it finds no verifier and starts a new pool.
            Running = false;
            AddProxyLog("Exit Verify Thread, ThreadsQuan = " +
                        std::to_string(--g_ProxyVerifierQuan));
            return;
        }
    }
    while (entry > 0) {
        // The test works on this copy, so edits made in the window meanwhile do not change it
        // halfway and no lock is held during network waits.
        const KVProxyInfo proxy = CopyEntry(entry);
        AddProxyLog("Start Verify Proxy: " + proxy.Name);
        GetWindowServices().RefreshProxyList();

        bool ok = false;
        try {
            switch (proxy.Type) {
            case PROXY_TYPE_SOCKS4:
            case PROXY_TYPE_SOCKS5:
                ok = VerifySocksProxy(proxy);
                break;
            case PROXY_TYPE_HTTP:
                ok = VerifyHttpProxy(proxy);
                break;
            case PROXY_TYPE_FTP:
                ok = VerifyFtpProxy(proxy);
                break;
            default:
                break; // no test for the other types: a failure
            }
        } catch (const std::exception& e) {
            // An exception may leave a client half used. Its handle is withdrawn before the
            // clients are destroyed, so that a stop cannot post to a window that is gone.
            WithdrawAbort();
            SocksSocket.reset();
            HttpClient.reset();
            FtpClient.reset();
            AddProxyLog(e.what());
            ok = false;
        }

        {
            // Storing the outcome and claiming the next entry happen under one hold of the lock,
            // so a stop request sees this verifier with either the old entry or the new one, never
            // in between.
            std::lock_guard lock(g_ProxyVerifyLock);
            {
                CoreLockGuard table(g_TaskLock);
                KVProxyInfo& stored = g_ProxyInfo.At(entry);
                stored.VerifierNo = 0;
                // An entry deleted meanwhile keeps its state and gets nothing.
                if (stored.State != PROXY_STATE_DELETED) {
                    stored.LastVerifyTime =
                        plat::FormatDateTime("yyyy/mm/dd hh:nn:ss", plat::Now());
                    // A test that returns false because it was stopped is stored as failed, like
                    // any other failure.
                    stored.State = ok ? PROXY_STATE_VERIFIED : PROXY_STATE_FAILED;
                    stored.VerifyResult = ok ? VERIFY_RESULT_OK : VERIFY_RESULT_FAILED;
                }
            }
            AddProxyLog("Stop Verify Proxy: " + proxy.Name);
            entry = TakeNextLocked("2. Get Verify Proxy: ");
            if (entry == 0) {
                Running = false;
                AddProxyLog("Exit Verify Thread, ThreadsQuan = " +
                            std::to_string(--g_ProxyVerifierQuan));
            }
        }
        GetWindowServices().RefreshProxyList();
    }
}

// Called before the network work begins. If a stop came in earlier, its message is posted now and
// ends the wait once messages are pumped.
void TVerifyProxyThread::PublishAbort(AbortKind kind, plat::TWindowHandle window) {
    std::lock_guard lock(g_ProxyVerifyLock);
    Abort = kind;
    AbortWindow = std::move(window);
    if (StopRequested)
        PostAbortLocked(*this);
}

// Has to run before the client is destroyed; afterwards a stop request sets just the flag.
void TVerifyProxyThread::WithdrawAbort() {
    std::lock_guard lock(g_ProxyVerifyLock);
    Abort = AbortKind::None;
    AbortWindow = {};
}

// Returns false for a time-out alone. True means done or quit, so a caller that must tell them
// apart checks socketQuit_. `done` is a reference because event handlers change it while messages
// are processed.
bool TVerifyProxyThread::PumpUntil(const bool& done, int32_t seconds) {
    // A time-out of 0 or less counts as 1 second. The product is formed in 64 bits, so large
    // settings do not overflow.
    const uint64_t deadline = plat::GetTickCount64() + uint64_t(std::max(seconds, 1)) * 1000;
    while (!done) {
        const uint64_t now = plat::GetTickCount64();
        if (now >= deadline)
            return false;
        // Waits at most 100 ms at a time, and less near the deadline: with 30 ms left it asks for
        // 30.
        if (plat::ProcessMessages(static_cast<int>(std::min<uint64_t>(deadline - now, 100))))
            socketQuit_ = true;
        if (socketQuit_)
            return true;
    }
    return true;
}

// --- SOCKS ----------------------------------------------------------------

void TVerifyProxyThread::SocketDnsLookupDone(uint16_t error) {
    AddProxyLog("Verify go into WSocketDnsLookupDone");
    if (error != 0) {
        AddProxyLog("DNS failure. Error #" + std::to_string(error));
        // Set for a failure alone; after a successful look-up the connection is still to come.
        socketDone_ = true;
    }
}

// Also called directly by VerifySocksProxy with WSAETIMEDOUT, so that a wait that ran out is
// logged like a time-out reported by the socket.
void TVerifyProxyThread::SocketSessionConnected(uint16_t error) {
    switch (error) {
    case 0:
        AddProxyLog("Socket Error 0");
        break;
    case plat::WSAECONNREFUSED:
        AddProxyLog("Socket Error #10061, " + Text(TextId::g_String1_87));
        break;
    case plat::WSAEADDRINUSE:
        AddProxyLog("Socket Error #10048, " + Text(TextId::g_String1_88));
        break;
    case plat::WSAETIMEDOUT:
        AddProxyLog("Socket Error #10060, " + Text(TextId::g_String1_62));
        break;
    default:
        AddProxyLog("Socket Error #" + std::to_string(error));
        break;
    }
    socketDone_ = true;
}

// Looks up the SOCKS server, then connects through it to the target from SocksVerifyTarget. Both
// steps get the full ConnectTimeout, so a setting of 30 allows up to 60 seconds in all.
bool TVerifyProxyThread::VerifySocksProxy(const KVProxyInfo& entry) {
    SocksSocket = std::make_unique<plat::TWSocket>();
    plat::TWSocket& socket = *SocksSocket;
    socketDone_ = false;
    socketQuit_ = false;
    bool looked = false;
    uint16_t lookupError = 0;
    // Notes the result in locals for the code below, which waits on `looked` and connects just
    // when the error is 0.
    socket.OnDnsLookupDone = [this, &looked, &lookupError](plat::TWSocket&, uint16_t error) {
        looked = true;
        lookupError = error;
        SocketDnsLookupDone(error);
    };
    socket.OnSessionConnected = [this](plat::TWSocket&, uint16_t error) {
        SocketSessionConnected(error);
    };
    socket.SocksLevel = entry.Type == PROXY_TYPE_SOCKS4 ? "4" : "5";
    socket.SocksPort = std::to_string(entry.Port);
    socket.SocksUsercode = entry.User;
    socket.SocksPassword = entry.Password;
    socket.SocksAuthentication = entry.Authorization != 0
                                     ? plat::TSocksAuthentication::socksAuthenticateUsercode
                                     : plat::TSocksAuthentication::socksNoAuthentication;
    socket.Proto = "tcp";
    SocksVerifyTarget(SOCKSProxyVerifyURL.Get(), socket.Addr, socket.Port);
    PublishAbort(AbortKind::SocketQuit, socket.Handle());

    AddProxyLog(AddressText(entry));
    const int32_t seconds = ConnectTimeout;
    // The SOCKS server's name first, so that a failing look-up is told
    // apart from a failing connection.
    socket.DnsLookup(entry.Server);
    bool connecting = false;
    if (!PumpUntil(looked, seconds)) {
        SocketSessionConnected(plat::WSAETIMEDOUT);
    } else if (!socketQuit_ && lookupError == 0) {
        socket.SocksServer = socket.DnsResult();
        connecting = true;
        socket.Connect();
        if (!PumpUntil(socketDone_, seconds))
            SocketSessionConnected(plat::WSAETIMEDOUT);
    }
    // A wait that returned true is not enough, as a quit or a refused connection ends it too; the
    // socket's own state decides.
    const bool ok = connecting && !socketQuit_ &&
                    socket.State() == plat::TSocketState::wsConnected && socket.LastError() == 0;
    AddProxyLog(Text(ok ? TextId::g_String1_60 : TextId::g_String1_61));
    WithdrawAbort();
    // The look-up handler refers to locals of this method, so both handlers are detached before
    // Abort could raise another event.
    socket.OnDnsLookupDone = nullptr;
    socket.OnSessionConnected = nullptr;
    socket.Abort();
    SocksSocket.reset();
    return ok;
}

// --- HTTP -----------------------------------------------------------------

void TVerifyProxyThread::HttpHeaderData(THttpCli& client) {
    // Called as header lines arrive; the newest is at the back. Lines that are no status line are
    // logged and passed over.
    if (client.ResponseHeaders.empty())
        return;
    const std::string line = client.ResponseHeaders.back();
    const ProxyStatusVerdict verdict = ProxyStatusOfLine(line);
    AddProxyLog(line);
    if (verdict == ProxyStatusVerdict::NotStatus)
        return;
    HttpOk = verdict == ProxyStatusVerdict::Pass ? 1 : 0;
    client.AbortRequest(); // the status line is all the test needs
}

// Asks for a page through the proxy and judges the first status line. HttpHeaderData sets HttpOk
// and aborts the request, and the request's end sets `done`. ConnectTimeout therefore covers the
// whole exchange up to the status line, not just the connection.
bool TVerifyProxyThread::VerifyHttpProxy(const KVProxyInfo& entry) {
    HttpOk = 0;
    HttpClient = std::make_unique<THttpCli>();
    THttpCli& client = *HttpClient;
    bool done = false;
    client.MultiThreaded = true;
    client.Accept = "*/*";
    client.OnHeaderData = [this](THttpCli& sender) { HttpHeaderData(sender); };
    client.OnHeaderEnd = [](THttpCli&) {};
    client.OnRequestDone = [&done](THttpCli&, THttpRequest, uint16_t) { done = true; };
    client.Proxy = entry.Server;
    client.ProxyPort = std::to_string(entry.Port);
    AddProxyLog(AddressText(entry));
    const std::string url = HTTPProxyVerifyURL.Get();
    client.URL = url.empty() ? std::string(kProxyVerifyHost) : url;
    client.NoCache = true;
    PublishAbort(AbortKind::HttpAbort, client.WindowHandle());
    client.StartGet();
    // A stopped SOCKS test may have left this true, which would end the wait below at once.
    socketQuit_ = false;
    if (!PumpUntil(done, ConnectTimeout)) {
        AddProxyLog("Socket Error #10060, " + Text(TextId::g_String1_62));
        // A request that ran out of time fails even if a passing status line had already set
        // HttpOk.
        HttpOk = 0;
        client.AbortRequest();
        // Gives the aborted request up to a second to report its end while `done` and the client
        // still exist.
        PumpUntil(done, 1);
    }
    WithdrawAbort();
    const bool ok = HttpOk == 1;
    client.OnHeaderData = nullptr;
    client.OnRequestDone = nullptr;
    HttpClient.reset();
    return ok;
}

// --- FTP ------------------------------------------------------------------

bool TVerifyProxyThread::VerifyFtpProxy(const KVProxyInfo& entry) {
    FtpClient = std::make_unique<TFtpClient>();
    TFtpClient& client = *FtpClient;
    client.MultiThreaded = true;
    client.Timeout = g_ProxyFtpVerifyTimeout;
    client.HostName = entry.Server;
    client.Port = std::to_string(entry.Port);
    AddProxyLog(AddressText(entry));
    PublishAbort(AbortKind::FtpAbort, client.WindowHandle());
    // No PumpUntil here: the status is read as soon as Open returns, and the client applies the
    // time limit through its Timeout.
    client.Open();
    // 220 is the FTP greeting "service ready"; no other reply counts as a working proxy.
    const bool ok = client.StatusCode == 220;
    WithdrawAbort();
    client.Abort();
    FtpClient.reset();
    return ok;
}

} // namespace kv
