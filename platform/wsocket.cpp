/*
 * Runs a non-blocking IPv4 TCP socket as a state machine that reports through events. Connect
 * checks the settings and, if needed, resolves a name on a detached thread; StartConnect then
 * opens the descriptor, and ConnectDone or the SOCKS negotiation in SocksData completes the
 * session. Input arrives on two paths: messages handled by WindowProc and descriptor readiness
 * handled by OnReady. Outgoing bytes wait in send_buffer_ until FlushSend can pass them on.
 * generation_ marks messages so that those of an earlier connection are ignored, and alive_ tells
 * code resuming after an event whether the handler destroyed the socket.
 */
#include "platform/wsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <thread>

#include "platform/socket_errors.h"
#include "platform/socks_client.h"

namespace kv::plat {

namespace {

enum SocketMessage : uint32_t {
    kMsgLookupDone = 1, // wparam: look-up id
    kMsgConnectFailed,  // wparam: connect generation, lparam: error
    kMsgDataPending,    // wparam: connect generation
    kMsgSendFailed,     // wparam: connect generation, lparam: error
};

std::mutex g_resolver_mu;
TResolver g_resolver;
std::atomic<uint64_t> g_next_lookup{1};

// Returns a copy made under the lock, so a look-up already started keeps its resolver when
// SetResolver installs another. An empty resolver selects SystemResolve.
TResolver CurrentResolver() {
    std::lock_guard<std::mutex> lock(g_resolver_mu);
    if (g_resolver)
        return g_resolver;
    return SystemResolve;
}

bool IsDottedIpv4(const std::string& s) {
    in_addr a{};
    return ::inet_pton(AF_INET, s.c_str(), &a) == 1;
}

// The whole text must be digits: "80" gives 80, while "", "80x", "-1" and "65536" fail and leave
// port unchanged.
bool ParsePort(const std::string& s, uint16_t& port) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || p != s.data() + s.size() || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// An empty address means any local address and an empty port means 0, which lets the kernel choose
// when binding. Host names fail, because inet_pton takes only dotted addresses.
bool MakeAddr(const std::string& ip, const std::string& port, sockaddr_in& sa) {
    sa = {};
    sa.sin_family = AF_INET;
    uint16_t p = 0;
    if (!ParsePort(port.empty() ? "0" : port, p))
        return false;
    sa.sin_port = htons(p);
    std::string host = ip.empty() ? "0.0.0.0" : ip;
    return ::inet_pton(AF_INET, host.c_str(), &sa.sin_addr) == 1;
}

std::string AddrText(const sockaddr_in& sa) {
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sa.sin_addr, buf, sizeof buf);
    return buf;
}

// Reading SO_ERROR also clears it, so a second call for the same completion would no longer see
// the failure.
int SocketErrorOf(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    return ErrnoToWinsock(err);
}

} // namespace

void SetResolver(TResolver resolver) {
    std::lock_guard<std::mutex> lock(g_resolver_mu);
    g_resolver = std::move(resolver);
}

int SystemResolve(const std::string& host, std::string& ipv4) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0 || !res) {
        if (res)
            ::freeaddrinfo(res);
        return rc != 0 ? ResolverToWinsock(rc) : WSANO_DATA;
    }
    // The hints restrict results to AF_INET, which makes this cast valid. Only the first address
    // is used.
    ipv4 = AddrText(*reinterpret_cast<sockaddr_in*>(res->ai_addr));
    ::freeaddrinfo(res);
    return 0;
}

// Shared by the socket and the resolver thread, so either may let go first. The id tells a current
// result from one that was cancelled or replaced.
struct TWSocket::Lookup {
    uint64_t id = g_next_lookup++;
    std::mutex mu;
    int error = 0;
    std::string ip;
};

TWSocket::TWSocket()
    : window_([this](uint32_t m, uint64_t w, int64_t l) { WindowProc(m, w, l); }),
      watch_([this](short revents) { OnReady(revents); }), alive_(std::make_shared<bool>(true)) {}

// Clearing the flag first lets a caller further up the stack, holding its own copy of alive_, see
// that the object is gone. No event is fired from here.
TWSocket::~TWSocket() {
    *alive_ = false;
    lookup_.reset();
    watch_.Set(-1, 0);
    if (fd_ >= 0)
        ::close(fd_);
}

void TWSocket::Fire(const TSessionEvent& ev, int error) {
    if (!ev)
        return;
    // The handler may destroy this socket; the copied pointer keeps the flag readable afterwards,
    // when members no longer are.
    auto alive = alive_;
    try {
        ev(*this, static_cast<uint16_t>(error));
    } catch (const std::exception& e) {
        if (*alive)
            HandleBackgroundException(e);
    } catch (...) {
        if (*alive)
            HandleBackgroundException(std::runtime_error("unknown exception"));
    }
}

// Closes the connection unless the handler clears can_close or destroys the socket. A handler that
// throws itself forces the close, and without a handler the close is unconditional.
void TWSocket::HandleBackgroundException(const std::exception& e) {
    bool can_close = true;
    if (OnBgException) {
        auto alive = alive_;
        try {
            OnBgException(*this, e, can_close);
        } catch (...) {
            can_close = true;
        }
        if (!*alive)
            return;
    }
    if (can_close)
        Abort();
}

void TWSocket::StartLookup(const std::string& host, Pending purpose) {
    auto lookup = std::make_shared<Lookup>();
    lookup_ = lookup;
    lookup_purpose_ = purpose;
    // A dotted address needs no resolver, but its result still travels as a message, so the event
    // comes after the caller has returned.
    if (IsDottedIpv4(host)) {
        lookup->ip = host;
        window_.PostMessage(kMsgLookupDone, lookup->id);
        return;
    }
    // The thread captures values and never `this`, because it may outlive the socket. The resolver
    // is picked here, on the calling thread.
    std::thread([lookup, host, handle = window_.Handle(), resolve = CurrentResolver()] {
        std::string ip;
        int error = resolve(host, ip);
        {
            std::lock_guard<std::mutex> lock(lookup->mu);
            lookup->error = error;
            lookup->ip = ip;
        }
        handle.PostMessage(kMsgLookupDone, lookup->id);
    }).detach();
}

void TWSocket::DnsLookup(const std::string& host) {
    CancelDnsLookup();
    dns_result_.clear();
    if (host.empty())
        throw ESocketException("DNS lookup: invalid host name", WSAEINVAL);
    StartLookup(host, Pending::None);
}

void TWSocket::CancelDnsLookup() {
    // Only a look-up started by DnsLookup is dropped; one that serves a Connect has another
    // purpose and goes on.
    if (lookup_purpose_ == Pending::None)
        lookup_.reset();
}

void TWSocket::WindowProc(uint32_t msg, uint64_t wparam, int64_t lparam) {
    switch (msg) {
    case kMsgLookupDone: {
        // Dropping or replacing lookup_ is all that cancelling takes: if look-up 7 was replaced by
        // 8, the late message for 7 stops here.
        if (!lookup_ || lookup_->id != wparam)
            return;
        // Moved out before any event, so a handler can start a new look-up without it being
        // cleared afterwards.
        auto lookup = std::move(lookup_);
        int error;
        std::string ip;
        {
            std::lock_guard<std::mutex> lock(lookup->mu);
            error = lookup->error;
            ip = lookup->ip;
        }
        if (lookup_purpose_ == Pending::None) {
            if (error == 0)
                dns_result_ = ip;
            last_error_ = error;
            Fire(OnDnsLookupDone, error);
        } else if (error != 0) {
            ConnectFailed(error);
        } else {
            StartConnect(ip, connect_port_);
        }
        return;
    }
    case kMsgConnectFailed:
        if (wparam == generation_ && state_ == TSocketState::wsConnecting)
            ConnectFailed(static_cast<int>(lparam));
        return;
    case kMsgDataPending:
        if (wparam == generation_ && state_ == TSocketState::wsConnected && !paused_ &&
            !pending_input_.empty()) {
            auto alive = alive_;
            // With 10000 bytes held and 4096 read by the handler, 5904 remain and another message
            // is posted.
            const size_t before = pending_input_.size();
            Fire(OnDataAvailable, 0);
            // A handler reads one chunk per event: what it left gets another
            // (a handler that reads nothing gets no more of these).
            if (*alive && wparam == generation_ && !pending_input_.empty() &&
                pending_input_.size() < before)
                window_.PostMessage(kMsgDataPending, generation_);
        }
        return;
    case kMsgSendFailed:
        if (wparam == generation_ && state_ == TSocketState::wsConnected)
            CloseWithEvent(static_cast<int>(lparam), true);
        return;
    default:
        return;
    }
}

// Bad settings are thrown to the caller and leave the socket closed; later failures arrive through
// OnSessionConnected with an error code.
void TWSocket::Connect() {
    if (state_ != TSocketState::wsClosed)
        throw ESocketException("Connect: socket already in use", WSAEISCONN);
    if (Proto != "tcp")
        throw ESocketException("Connect: unsupported protocol", WSAEPROTONOSUPPORT);
    // With a SOCKS server set, that server is looked up and dialled, and the target address goes
    // to the negotiation as text, unresolved here.
    bool socks = !SocksServer.empty();
    const std::string& host = socks ? SocksServer : Addr;
    const std::string& port = socks ? SocksPort : Port;
    uint16_t p = 0;
    if (!ParsePort(port, p) || p == 0)
        throw ESocketException("Connect: invalid port", WSAEINVAL);
    if (host.empty())
        throw ESocketException("Connect: no address", WSAEDESTADDRREQ);
    ++generation_;
    last_error_ = 0;
    state_ = TSocketState::wsConnecting;
    connect_port_ = port;
    if (socks) {
        uint16_t target_port = 0;
        if (!ParsePort(Port, target_port) || target_port == 0) {
            // The state was already changed above; without this reset the next Connect would be
            // refused as already in use.
            state_ = TSocketState::wsClosed;
            throw ESocketException("Connect: invalid port", WSAEINVAL);
        }
        socks_ = std::make_unique<TSocksNegotiation>(TSocksRequest{
            SocksLevel, SocksAuthentication == TSocksAuthentication::socksAuthenticateUsercode,
            SocksUsercode, SocksPassword, Addr, target_port});
    } else {
        socks_.reset();
    }
    if (IsDottedIpv4(host)) {
        StartConnect(host, port);
    } else {
        lookup_.reset();
        StartLookup(host, socks ? Pending::SocksServer : Pending::Target);
    }
}

void TWSocket::StartConnect(const std::string& ip, const std::string& port) {
    // Failures are posted instead of fired, so OnSessionConnected does not run inside the caller's
    // Connect.
    auto fail = [this](int error) { window_.PostMessage(kMsgConnectFailed, generation_, error); };
    sockaddr_in remote{}, local{};
    if (!MakeAddr(ip, port, remote))
        return fail(WSAEINVAL);
    if (!MakeAddr(LocalAddr, LocalPort, local))
        return fail(WSAEINVAL);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return fail(ErrnoToWinsock(errno));
    // Binding is needed only when a local address or port was asked for; otherwise connect picks
    // both.
    if (local.sin_port != 0 || local.sin_addr.s_addr != INADDR_ANY) {
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            // errno is saved first because close may overwrite it.
            int error = ErrnoToWinsock(errno);
            ::close(fd_);
            fd_ = -1;
            return fail(error);
        }
    }
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 &&
        errno != EINPROGRESS) {
        int error = ErrnoToWinsock(errno);
        ::close(fd_);
        fd_ = -1;
        return fail(error);
    }
    // Completion (immediate or not) is seen as writability.
    UpdateWatch();
}

// The watch is removed before the descriptor is closed, since the kernel may give the same number
// to another file. The state is closed before the event, so its handler may call Connect again.
void TWSocket::ConnectFailed(int error) {
    watch_.Set(-1, 0);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    lookup_.reset();
    socks_.reset();
    in_socks_ = false;
    state_ = TSocketState::wsClosed;
    last_error_ = error;
    Fire(OnSessionConnected, error);
}

void TWSocket::ConnectDone(int error) {
    if (error != 0)
        return ConnectFailed(error);
    if (socks_) {
        // The TCP connection reaches only the SOCKS server so far. The state stays wsConnecting,
        // and in_socks_ makes OnReady send further input to SocksData.
        in_socks_ = true;
        std::string out = socks_->Start();
        if (socks_->Failed())
            return SocksFailed(socks_->Error());
        send_buffer_ += out;
        if (!FlushSend())
            return SocksFailed(last_error_);
        UpdateWatch();
        return;
    }
    state_ = TSocketState::wsConnected;
    UpdateWatch();
    Fire(OnSessionConnected, 0);
}

// Reports twice when the socket survives the first handler: OnSocksError with the text, then
// OnSessionConnected with the same error through ConnectFailed.
void TWSocket::SocksFailed(int error) {
    std::string msg = WSocketErrorDesc(error);
    auto alive = alive_;
    if (OnSocksError) {
        try {
            OnSocksError(*this, static_cast<uint16_t>(error), msg);
        } catch (...) {
        }
        if (!*alive)
            return;
    }
    send_buffer_.clear();
    ConnectFailed(error);
}

void TWSocket::SocksData() {
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // A peer that closes in mid-negotiation gives n == 0 and no errno, so it is reported as a
    // protocol error.
    if (n <= 0)
        return SocksFailed(n == 0 ? socksProtocolError : ErrnoToWinsock(errno));
    std::string out = socks_->Feed(buf, static_cast<size_t>(n));
    if (socks_->Failed())
        return SocksFailed(socks_->Error());
    if (!out.empty()) {
        send_buffer_ += out;
        if (!FlushSend())
            return SocksFailed(last_error_);
    }
    if (!socks_->Done())
        return;
    // Bytes behind the final SOCKS reply already belong to the target's stream; they are kept for
    // Receive to hand out first.
    pending_input_ = socks_->Leftover();
    socks_.reset();
    in_socks_ = false;
    state_ = TSocketState::wsConnected;
    UpdateWatch();
    auto alive = alive_;
    Fire(OnSocksConnected, 0);
    // The OnSocksConnected handler may have closed or destroyed the socket, and then no
    // OnSessionConnected may follow.
    if (!*alive || state_ != TSocketState::wsConnected)
        return;
    Fire(OnSessionConnected, 0);
    if (!*alive)
        return;
    // These bytes have left the kernel, so they cause no readiness; a message has to announce
    // them.
    if (!pending_input_.empty())
        window_.PostMessage(kMsgDataPending, generation_);
}

void TWSocket::OnReady(short revents) {
    auto alive = alive_;
    switch (state_) {
    case TSocketState::wsConnecting:
        if (in_socks_) {
            if (revents & (POLLIN | POLLHUP | POLLERR))
                SocksData();
            else if (revents & POLLOUT) {
                if (!FlushSend())
                    SocksFailed(last_error_);
                else
                    UpdateWatch();
            }
        } else {
            // Writability ends a pending connect whether it succeeded or not; SO_ERROR tells
            // which.
            ConnectDone(SocketErrorOf(fd_));
        }
        return;
    case TSocketState::wsListening:
        if (revents & POLLIN)
            Fire(OnSessionAvailable, 0);
        return;
    case TSocketState::wsConnected:
        break;
    default:
        return;
    }
    if (revents & POLLOUT) {
        if (!FlushSend()) {
            CloseWithEvent(last_error_, true);
            return;
        }
        if (send_buffer_.empty() && data_sent_pending_) {
            // Cleared before the event, so that a Send made in the handler can set it again and
            // earn its own OnDataSent.
            data_sent_pending_ = false;
            UpdateWatch();
            Fire(OnDataSent, 0);
            if (!*alive || state_ != TSocketState::wsConnected)
                return;
        }
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        if (paused_)
            return;
        // Target bytes that came with the SOCKS reply are read before a
        // close behind them is taken (unless the handler reads none).
        if (!pending_input_.empty()) {
            const size_t before = pending_input_.size();
            Fire(OnDataAvailable, 0);
            if (!*alive || state_ != TSocketState::wsConnected || paused_ ||
                pending_input_.size() < before)
                return;
        }
        char c;
        // Peeking one byte tells data, an orderly close (0) and an error apart without taking
        // anything from the handler's read.
        ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK);
        if (n > 0) {
            Fire(OnDataAvailable, 0);
        } else if (n == 0) {
            CloseWithEvent(0, false);
        } else if (errno != EAGAIN && errno != EINTR) {
            CloseWithEvent(ErrnoToWinsock(errno), false);
        }
    }
}

// True means that no error occurred, not that all was sent: if 6000 of 10000 bytes are accepted,
// 4000 stay buffered for the next POLLOUT. On failure the buffer is discarded and last_error_ set.
bool TWSocket::FlushSend() {
    while (!send_buffer_.empty()) {
        // MSG_NOSIGNAL turns a write to a broken connection into an error code instead of a
        // SIGPIPE, which by default ends the process.
        ssize_t n = ::send(fd_, send_buffer_.data(), send_buffer_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            send_buffer_.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        } else {
            last_error_ = ErrnoToWinsock(n < 0 ? errno : ECONNRESET);
            send_buffer_.clear();
            return false;
        }
    }
    return true;
}

// Derives the wanted events from the current state, so it must be called again after a change to
// the state, paused_, in_socks_ or the send buffer.
void TWSocket::UpdateWatch() {
    short events = 0;
    switch (state_) {
    case TSocketState::wsConnecting:
        if (fd_ >= 0)
            events = in_socks_ ? (POLLIN | (send_buffer_.empty() ? 0 : POLLOUT)) : POLLOUT;
        break;
    case TSocketState::wsConnected:
        if (!paused_)
            events |= POLLIN;
        // data_sent_pending_ asks for POLLOUT even with an empty buffer, so OnDataSent comes from
        // OnReady and not from within Send.
        if (!send_buffer_.empty() || data_sent_pending_)
            events |= POLLOUT;
        break;
    case TSocketState::wsListening:
        events = POLLIN;
        break;
    default:
        break;
    }
    watch_.Set(events ? fd_ : -1, events);
}

// Returns len once the bytes are buffered, even if the kernel has not yet taken them all;
// OnDataSent follows when the buffer has drained.
int TWSocket::Send(const void* data, int len) {
    if (state_ != TSocketState::wsConnected || len < 0) {
        last_error_ = WSAENOTCONN;
        return -1;
    }
    send_buffer_.append(static_cast<const char*>(data), static_cast<size_t>(len));
    data_sent_pending_ = true;
    if (!FlushSend()) {
        // The close is posted, so the caller gets its -1 before OnSessionClosed fires.
        window_.PostMessage(kMsgSendFailed, generation_, last_error_);
        return -1;
    }
    UpdateWatch();
    return len;
}

int TWSocket::SendStr(const std::string& s) {
    return Send(s.data(), static_cast<int>(s.size()));
}

int TWSocket::Receive(void* buf, int len) {
    if (len <= 0)
        return 0;
    // Held bytes come first to keep the stream in order. With 100 held and room for 4096, this
    // call returns 100 and leaves the kernel's data to the next one.
    if (!pending_input_.empty()) {
        size_t n = std::min(pending_input_.size(), static_cast<size_t>(len));
        pending_input_.copy(static_cast<char*>(buf), n);
        pending_input_.erase(0, n);
        return static_cast<int>(n);
    }
    if (fd_ < 0 || state_ != TSocketState::wsConnected) {
        last_error_ = WSAENOTCONN;
        return -1;
    }
    ssize_t n = ::recv(fd_, buf, static_cast<size_t>(len), 0);
    if (n >= 0)
        return static_cast<int>(n);
    // An interrupted read is reported like one that would block, so callers need only one "try
    // later" case.
    last_error_ = ErrnoToWinsock(errno == EINTR ? EAGAIN : errno);
    return -1;
}

// Reads until Receive gives 0 or -1, so a drained socket, a close by the peer and an error all end
// it alike. After a normal drain last_error_ holds the would-block code.
std::string TWSocket::ReceiveStr() {
    std::string out;
    char buf[8192];
    int n;
    while ((n = Receive(buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

int TWSocket::RcvdCount() const {
    int avail = 0;
    if (fd_ >= 0 && ::ioctl(fd_, FIONREAD, &avail) != 0)
        avail = 0;
    return avail + static_cast<int>(pending_input_.size());
}

bool TWSocket::ClampReceiveWindow(int32_t bytes) {
    if (fd_ < 0 || bytes <= 0)
        return false;
    // A window below a few segments would leave the sender waiting for a
    // probe instead of sending part of a segment.
    int segment = 0;
    socklen_t length = sizeof segment;
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &segment, &length) != 0)
        return false;
    // The floor is four segments: asking for 1000 with a segment of 1460 sets 5840. A segment
    // below 536 counts as 536, so the value is at least 2144.
    const int value = std::max<int>(bytes, 4 * std::max(segment, 536));
    return ::setsockopt(fd_, IPPROTO_TCP, TCP_WINDOW_CLAMP, &value, sizeof value) == 0;
}

int32_t TWSocket::RoundTripMs() const {
    if (fd_ < 0)
        return 0;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return 0;
    // tcpi_rtt is in microseconds and the division rounds down: 23456 gives 23, and 800 gives 0,
    // the same as without a connection.
    return static_cast<int32_t>(info.tcpi_rtt / 1000);
}

// Stops only the reading side; buffered output is still sent.
void TWSocket::Pause() {
    paused_ = true;
    UpdateWatch();
}

void TWSocket::Resume() {
    paused_ = false;
    UpdateWatch();
    // WindowProc drops a data message that arrives during a pause, so the held bytes must be
    // announced again.
    if (!pending_input_.empty())
        window_.PostMessage(kMsgDataPending, generation_);
}

// The common end for Close, Abort and failures of a connected socket. All state is reset before
// OnSessionClosed fires, so the handler may reconnect or destroy the socket; nothing is touched
// after it.
void TWSocket::CloseWithEvent(int error, bool abortive) {
    lookup_.reset();
    watch_.Set(-1, 0);
    if (fd_ >= 0) {
        if (abortive) {
            // Lingering for zero seconds makes close reset the connection and discard unsent data.
            linger l{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        } else if (state_ == TSocketState::wsConnected) {
            FlushSend();
        }
        ::close(fd_);
        fd_ = -1;
    }
    // Remembered before the reset, so closing an already closed socket fires no event.
    bool was_open = state_ != TSocketState::wsClosed;
    state_ = TSocketState::wsClosed;
    in_socks_ = false;
    socks_.reset();
    send_buffer_.clear();
    pending_input_.clear();
    data_sent_pending_ = false;
    paused_ = false;
    // Makes messages still queued for this connection stale.
    ++generation_;
    if (error != 0)
        last_error_ = error;
    if (was_open)
        Fire(OnSessionClosed, error);
}

void TWSocket::Close() {
    CloseWithEvent(0, false);
}

void TWSocket::Abort() {
    lookup_.reset();
    CloseWithEvent(0, true);
}

void TWSocket::Shutdown(int how) {
    if (fd_ >= 0)
        ::shutdown(fd_, how);
}

void TWSocket::SetLingerOption() {
    if (fd_ < 0 || LingerOnOff == TSocketLingerOnOff::wsLingerNoSet)
        return;
    // The timeout is in seconds and matters only when lingering is on.
    linger l{LingerOnOff == TSocketLingerOnOff::wsLingerOn ? 1 : 0, LingerTimeout};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

void TWSocket::Listen() {
    if (state_ != TSocketState::wsClosed)
        throw ESocketException("Listen: socket already in use", WSAEISCONN);
    sockaddr_in sa{};
    if (!MakeAddr(Addr.empty() ? "0.0.0.0" : Addr, Port, sa))
        throw ESocketException("Listen: invalid address", WSAEINVAL);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw ESocketException("Listen: socket failed", ErrnoToWinsock(errno));
    // Allows the port to be bound again while old connections on it are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 5) != 0) {
        int error = ErrnoToWinsock(errno);
        ::close(fd);
        throw ESocketException("Listen: " + WSocketErrorDesc(error), error);
    }
    // Stored only after bind and listen succeed, so a failed Listen leaves the socket closed and
    // usable.
    fd_ = fd;
    ++generation_;
    state_ = TSocketState::wsListening;
    SetLingerOption();
    UpdateWatch();
}

// Returns a bare descriptor that the caller owns and must close or pass to Dup; -1 also covers the
// case where no connection is waiting.
int TWSocket::Accept() {
    if (state_ != TSocketState::wsListening)
        return -1;
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        last_error_ = ErrnoToWinsock(errno);
    return fd;
}

// Takes ownership of a connected descriptor, which is closed with this socket. A session still
// open is closed first, with its event; no OnSessionConnected is fired for the new one.
void TWSocket::Dup(int fd) {
    if (state_ != TSocketState::wsClosed)
        CloseWithEvent(0, false);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    fd_ = fd;
    ++generation_;
    state_ = TSocketState::wsConnected;
    UpdateWatch();
}

namespace {

std::string EndAddr(int fd, bool peer, bool want_port) {
    if (fd < 0)
        return want_port ? "0" : "0.0.0.0";
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len)
                  : ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (rc != 0)
        return want_port ? "0" : "0.0.0.0";
    return want_port ? std::to_string(ntohs(sa.sin_port)) : AddrText(sa);
}

} // namespace

std::string TWSocket::GetXAddr() const {
    return EndAddr(fd_, false, false);
}
std::string TWSocket::GetXPort() const {
    return EndAddr(fd_, false, true);
}
std::string TWSocket::GetPeerAddr() const {
    return EndAddr(fd_, true, false);
}
std::string TWSocket::GetPeerPort() const {
    return EndAddr(fd_, true, true);
}

} // namespace kv::plat
