/*
 * Loopback TCP servers that tests run inside their own process. TcpPeer owns the listening socket,
 * an acceptor thread and one worker thread per connection; the other peers hold a TcpPeer and
 * supply the handler that speaks their protocol. Handlers run concurrently, so what a peer records
 * for its test is guarded by that peer's own mutex. Shutdown goes in steps: accepting stops first,
 * then the open sockets are shut down so that blocked handlers return, then the workers are
 * joined.
 */
#include "testsupport/tcp_peer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "testsupport/net_util.h"

namespace kv::test {

TcpPeer::TcpPeer(Handler handler, uint16_t port) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0)
        throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::listen(listen_fd_, 64) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("bind/listen failed");
    }
    // With port 0 the system picks the port at bind, so the real number is read back before the
    // acceptor starts.
    socklen_t len = sizeof sa;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

TcpPeer::~TcpPeer() {
    // The acceptor is joined first; after that neither open_fds_ nor workers_ can gain an entry,
    // so the loops below miss no connection.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable())
        acceptor_.join();
    ::close(listen_fd_);
    {
        // The lock ends with this block because each worker takes mu_ to erase its descriptor;
        // joining under the lock would deadlock.
        std::lock_guard<std::mutex> lock(mu_);
        for (int fd : open_fds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : workers_)
        t.join();
}

void TcpPeer::AcceptLoop() {
    while (!stopping_) {
        // The 100 ms limit lets the loop look at stopping_ again even when no client comes.
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        if (stopping_) {
            ::close(fd);
            break;
        }
        ++accepted_;
        std::lock_guard<std::mutex> lock(mu_);
        open_fds_.insert(fd);
        workers_.emplace_back([this, fd] {
            // An exception leaving a thread would end the whole test program, so the handler's are
            // dropped here.
            try {
                handler_(fd);
            } catch (...) {
            }
            {
                // Erased before the close: once closed, the number may be reused for another
                // socket, and the destructor would shut down the wrong one.
                std::lock_guard<std::mutex> l(mu_);
                open_fds_.erase(fd);
            }
            ::close(fd);
        });
    }
}

EchoPeer::EchoPeer()
    : peer_([](int fd) {
          char buf[16384];
          while (true) {
              ssize_t n = ::recv(fd, buf, sizeof buf, 0);
              if (n <= 0 || !WriteAll(fd, buf, static_cast<size_t>(n)))
                  return;
          }
      }) {}

namespace {

void WaitForClientClose(int fd) {
    char buf[4096];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
}

} // namespace

SilentPeer::SilentPeer() : peer_(WaitForClientClose) {}

GreetingPeer::GreetingPeer(std::string bytes, bool close_after)
    : peer_([bytes = std::move(bytes), close_after](int fd) {
          WriteAll(fd, bytes);
          if (!close_after)
              WaitForClientClose(fd);
      }) {}

// One buffer serves both directions in turn. The relay ends for both as soon as one side closes or
// fails, or after 30 seconds without traffic.
void RelayBoth(int a, int b) {
    char buf[16384];
    while (true) {
        pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        if (::poll(p, 2, 30000) <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            int from = i == 0 ? a : b, to = i == 0 ? b : a;
            ssize_t n = ::recv(from, buf, sizeof buf, 0);
            if (n <= 0 || !WriteAll(to, buf, static_cast<size_t>(n)))
                return;
        }
    }
}

Socks4aPeer::Socks4aPeer(std::string required_user)
    : required_user_(std::move(required_user)), peer_([this](int fd) { Serve(fd); }) {}

std::string Socks4aPeer::last_user() const {
    std::lock_guard<std::mutex> lock(mu_);
    return last_user_;
}

std::string Socks4aPeer::last_host() const {
    std::lock_guard<std::mutex> lock(mu_);
    return last_host_;
}

namespace {

// Reads a zero-terminated text of at most 255 bytes.
bool ReadZText(int fd, std::string& out) {
    out.clear();
    char c;
    // A text of 255 bytes still gets its zero read on the last turn; a 256th non-zero byte ends
    // the loop and the request is dropped.
    while (out.size() < 256) {
        if (!ReadExact(fd, &c, 1))
            return false;
        if (c == '\0')
            return true;
        out += c;
    }
    return false;
}

} // namespace

void Socks4aPeer::Serve(int fd) {
    unsigned char head[8];
    if (!ReadExact(fd, head, sizeof head) || head[0] != 4 || head[1] != 1)
        return;
    // The port arrives high byte first: 0x1F 0x90 gives 0x1F90, port 8080.
    uint16_t port = static_cast<uint16_t>(head[2] << 8 | head[3]);
    std::string user, host;
    if (!ReadZText(fd, user))
        return;
    // An address of 0.0.0.x with x not zero marks a 4A request, whose host name follows the user
    // id.
    bool is4a = head[4] == 0 && head[5] == 0 && head[6] == 0 && head[7] != 0;
    if (is4a && !ReadZText(fd, host))
        return;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Stored before the user check, so a refused request can be read back too.
        last_user_ = user;
        last_host_ = host;
    }
    unsigned char reply[8] = {0, 91, 0, 0, 0, 0, 0, 0};
    int target = -1;
    if (required_user_.empty() || user == required_user_) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        bool have_addr = true;
        if (is4a) {
            addrinfo hints{}, *res = nullptr;
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            have_addr = ::getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0 && res;
            if (have_addr)
                sa.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
            if (res)
                ::freeaddrinfo(res);
        } else {
            std::memcpy(&sa.sin_addr, head + 4, 4);
        }
        if (have_addr) {
            target = ::socket(AF_INET, SOCK_STREAM, 0);
            if (target >= 0 &&
                ::connect(target, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
                ::close(target);
                target = -1;
            }
        }
    }
    if (target >= 0)
        reply[1] = 90;
    WriteAll(fd, reply, sizeof reply);
    if (target < 0)
        return;
    RelayBoth(fd, target);
    ::close(target);
}

CapturePeer::CapturePeer(Reply reply)
    : reply_(std::move(reply)), peer_([this](int fd) {
          std::string request = ReadUntil(fd, "\r\n\r\n");
          int index;
          {
              std::lock_guard<std::mutex> lock(mu_);
              // The count before the insert is the 0-based number. Recording comes before the
              // reply, so a client that has its answer finds its request in requests().
              index = static_cast<int>(requests_.size());
              requests_.push_back(request);
          }
          WriteAll(fd, reply_(index, request));
          ::shutdown(fd, SHUT_WR);
          // Let the client read everything before the socket closes.
          ReadAll(fd, std::chrono::seconds(5));
      }) {}

CapturePeer::CapturePeer(std::string reply)
    : CapturePeer(Reply([reply](int, const std::string&) { return reply; })) {}

std::vector<std::string> CapturePeer::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

} // namespace kv::test
