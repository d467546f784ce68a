// Small in-repo servers on 127.0.0.1 for protocols or behaviours that no
// Debian server offers.  Each accepted connection runs its handler on a
// thread of its own; the destructor shuts every connection down and joins.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kv::test {

class TcpPeer {
public:
    // The handler gets the connected socket (blocking); the peer closes it
    // after the handler returns.
    using Handler = std::function<void(int fd)>;
    // port 0 takes a free port.
    explicit TcpPeer(Handler handler, uint16_t port = 0);
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    uint16_t port() const { return port_; }
    int accepted() const { return accepted_.load(); }

private:
    void AcceptLoop();

    Handler handler_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::mutex mu_;
    std::set<int> open_fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// Sends back every byte it receives, until the client closes.
class EchoPeer {
public:
    EchoPeer();
    uint16_t port() const { return peer_.port(); }

private:
    TcpPeer peer_;
};

// Accepts connections and never answers; each stays open until the client
// closes it or the peer goes.
class SilentPeer {
public:
    SilentPeer();
    uint16_t port() const { return peer_.port(); }
    int accepted() const { return peer_.accepted(); }

private:
    TcpPeer peer_;
};

// Sends `bytes` on every connection, then stays silent (close_after false)
// or closes it: a greeting such as "421 ...\r\n", or bytes no protocol
// expects.
class GreetingPeer {
public:
    explicit GreetingPeer(std::string bytes, bool close_after = true);
    uint16_t port() const { return peer_.port(); }
    int accepted() const { return peer_.accepted(); }

private:
    TcpPeer peer_;
};

// A SOCKS 4 and 4A server (CONNECT only): it connects where the request
// names (4A: resolving the host name itself), answers 90 or 91 and relays
// bytes both ways.  A non-empty required_user makes it refuse (91) any
// other user id.
class Socks4aPeer {
public:
    explicit Socks4aPeer(std::string required_user = std::string());
    uint16_t port() const { return peer_.port(); }
    // What the last request carried: user id and, for 4A, the host name
    // ("" for a plain SOCKS 4 request).
    std::string last_user() const;
    std::string last_host() const;

private:
    void Serve(int fd);

    std::string required_user_;
    mutable std::mutex mu_;
    std::string last_user_, last_host_;
    TcpPeer peer_;
};

// Records each request up to the end of its header (an empty line) and
// answers with the reply that the reply function gives for it (by request
// number, 0-based), then closes the connection.
class CapturePeer {
public:
    using Reply = std::function<std::string(int index, const std::string& request)>;
    explicit CapturePeer(Reply reply);
    explicit CapturePeer(std::string reply);
    uint16_t port() const { return peer_.port(); }
    std::vector<std::string> requests() const;

private:
    Reply reply_;
    mutable std::mutex mu_;
    std::vector<std::string> requests_;
    TcpPeer peer_;
};

// Relays bytes between two connected sockets until either side closes
// (used by proxy-like peers).
void RelayBoth(int a, int b);

} // namespace kv::test
