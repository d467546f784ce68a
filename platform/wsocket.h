// The asynchronous socket (TCP over IPv4) on the owning thread's loop.
//
// A socket belongs to the thread that creates it: every event handler runs
// on that thread, from its message loop (platform/socket_loop.h).  Calls
// start an operation and return; its outcome arrives as an event.  Errors
// are Winsock-style codes (platform/socket_errors.h).  With SocksServer set
// the connection goes through a SOCKS 4, 4A or 5 server and
// OnSessionConnected fires once the tunnel stands.
//
// An exception that escapes an event handler is caught by the socket:
// OnBgException may keep the connection (CanClose false), otherwise the
// connection is aborted (OnSessionClosed follows); the thread goes on.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/socket_loop.h"

namespace kv::plat {

enum class TSocketState : uint8_t {
    wsInvalidState,
    wsOpened,
    wsBound,
    wsConnecting,
    wsSocksConnected,
    wsConnected,
    wsAccepting,
    wsListening,
    wsClosed,
};

enum class TSocksAuthentication : uint8_t { socksNoAuthentication, socksAuthenticateUsercode };

enum class TSocketLingerOnOff : uint8_t { wsLingerOff, wsLingerOn, wsLingerNoSet };

class ESocketException : public std::runtime_error {
public:
    ESocketException(const std::string& msg, int code) : std::runtime_error(msg), ErrorCode(code) {}
    int ErrorCode;
};

// The name look-up behind DnsLookup: gives 0 and the dotted IPv4 address, or
// a Winsock-style error.  It runs on a helper thread; tests may replace it.
using TResolver = std::function<int(const std::string& host, std::string& ipv4)>;
void SetResolver(TResolver resolver); // empty: the system resolver
int SystemResolve(const std::string& host, std::string& ipv4);

class TWSocket {
public:
    using TSessionEvent = std::function<void(TWSocket& sender, uint16_t error)>;
    using TSocksErrorEvent =
        std::function<void(TWSocket& sender, uint16_t error, const std::string& msg)>;
    using TBgExceptionEvent =
        std::function<void(TWSocket& sender, const std::exception& e, bool& can_close)>;

    TWSocket();
    ~TWSocket();
    TWSocket(const TWSocket&) = delete;
    TWSocket& operator=(const TWSocket&) = delete;

    // Where Connect goes and where Listen binds.
    std::string Addr;
    std::string Port;
    std::string Proto = "tcp";
    // The local end of a connect: address and port to bind ("0" any).
    std::string LocalAddr = "0.0.0.0";
    std::string LocalPort = "0";
    TSocketLingerOnOff LingerOnOff = TSocketLingerOnOff::wsLingerNoSet;
    int LingerTimeout = 0;

    std::string SocksServer; // empty: direct connection
    std::string SocksPort = "1080";
    std::string SocksLevel = "5"; // "4", "4A" or "5"
    std::string SocksUsercode;
    std::string SocksPassword;
    TSocksAuthentication SocksAuthentication = TSocksAuthentication::socksNoAuthentication;

    TSessionEvent OnDnsLookupDone;
    TSessionEvent OnSessionConnected;
    TSessionEvent OnSessionAvailable; // a listening socket has a connection to accept
    TSessionEvent OnDataAvailable;    // once per readiness; read with Receive
    TSessionEvent OnDataSent;         // the send buffer has gone out
    TSessionEvent OnSessionClosed;
    TSessionEvent OnSocksConnected;
    TSocksErrorEvent OnSocksError;
    TBgExceptionEvent OnBgException;

    // Name look-up of host on a helper thread; OnDnsLookupDone(error) follows
    // from the loop, with the address in DnsResult.  A dotted address gives
    // its result without a look-up (the event still comes from the loop).
    void DnsLookup(const std::string& host);
    // Drops a running look-up: no event follows.
    void CancelDnsLookup();
    const std::string& DnsResult() const { return dns_result_; }

    // Starts connecting to Addr:Port (or to the SOCKS server).  Throws
    // ESocketException when the socket cannot be made or Port is no number;
    // every other failure, a local port in use included, comes as
    // OnSessionConnected(error).
    void Connect();
    // Binds Addr:Port ("0" any) and listens; throws ESocketException.
    void Listen();
    // Takes the waiting connection of a listening socket; -1 when none.
    int Accept();
    // Takes over an accepted connection (state connected).
    void Dup(int fd);

    // Buffered send: what cannot go out now goes when the socket is ready;
    // OnDataSent follows once everything is out.  -1 when not connected.
    int Send(const void* data, int len);
    int SendStr(const std::string& s);
    // Reads what is there (at most len): bytes read, 0 when the peer has
    // closed, -1 with LastError() WSAEWOULDBLOCK when nothing is there.
    int Receive(void* buf, int len);
    std::string ReceiveStr();
    int RcvdCount() const; // bytes that Receive would give now

    // No more data events until Resume.
    void Pause();
    void Resume();
    // Keeps the receive window the peer is offered to at most `bytes` from
    // now on, but at least four segments (TCP_WINDOW_CLAMP): a receiver
    // that wants only so many more bytes of a stream lets little more be
    // sent.  False when it cannot be set (no connected socket).
    bool ClampReceiveWindow(int32_t bytes);
    // The connection's smoothed round-trip time in milliseconds, as the
    // system measures it; 0 when not connected.
    int32_t RoundTripMs() const;

    // Graceful close: OnSessionClosed(0) when the socket was open.
    void Close();
    // Abortive close (running look-up dropped, RST): OnSessionClosed(0) too.
    void Abort();
    void Shutdown(int how);
    void SetLingerOption();

    TSocketState State() const { return state_; }
    int LastError() const { return last_error_; }
    std::string GetXAddr() const; // local address
    std::string GetXPort() const; // local port
    std::string GetPeerAddr() const;
    std::string GetPeerPort() const;
    size_t BufferedByteCount() const { return send_buffer_.size(); }

    // The socket's window: a quit posted to it ends the message loop of the
    // socket's thread; usable from any thread while the socket lives, and
    // harmless after it is gone.
    TWindowHandle Handle() const { return window_.Handle(); }
    void PostQuit() const { window_.PostQuit(); }
    // The loop of the socket's thread (see socket_loop.h).
    void MessageLoop() { kv::plat::MessageLoop(); }
    bool ProcessMessages(int timeout_ms = 0) { return kv::plat::ProcessMessages(timeout_ms); }

private:
    struct Lookup;
    enum class Pending : uint8_t { None, Target, SocksServer };

    void WindowProc(uint32_t msg, uint64_t wparam, int64_t lparam);
    void OnReady(short revents);
    void StartConnect(const std::string& ip, const std::string& port);
    void ConnectDone(int error);
    void SocksData();
    void SocksFailed(int error);
    void ConnectFailed(int error);
    void CloseWithEvent(int error, bool abortive);
    bool FlushSend();
    void UpdateWatch();
    void StartLookup(const std::string& host, Pending purpose);
    void Fire(const TSessionEvent& ev, int error);
    void HandleBackgroundException(const std::exception& e);

    THiddenWindow window_;
    TFdWatch watch_;
    int fd_ = -1;
    TSocketState state_ = TSocketState::wsClosed;
    int last_error_ = 0;
    bool paused_ = false;
    bool data_sent_pending_ = false;
    bool in_socks_ = false;
    std::string send_buffer_;
    std::string pending_input_; // target bytes that came with the SOCKS reply
    std::string dns_result_;
    std::shared_ptr<Lookup> lookup_;
    Pending lookup_purpose_ = Pending::None;
    std::string connect_port_;
    uint64_t generation_ = 0; // one per Connect, to drop stale posted events
    std::unique_ptr<class TSocksNegotiation> socks_;
    // Set while the object lives, so an event handler that destroys its
    // socket stops the dispatch that called it.
    std::shared_ptr<bool> alive_;
};

} // namespace kv::plat
