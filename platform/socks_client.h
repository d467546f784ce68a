// The client side of a SOCKS 4, 4A or 5 CONNECT negotiation (RFC 1928 with
// the RFC 1929 user name and password login), as bytes in and bytes out, so
// that the asynchronous socket drives it from its events.
#pragma once

#include <cstdint>
#include <string>

namespace kv::plat {

struct TSocksRequest {
    std::string level; // "4", "4A" or "5"
    bool authenticate = false;
    std::string usercode; // SOCKS 4 user id / SOCKS 5 user name
    std::string password; // SOCKS 5 only
    std::string addr;     // target: dotted IPv4, or a host name (4A and 5)
    uint16_t port = 0;
};

class TSocksNegotiation {
public:
    explicit TSocksNegotiation(TSocksRequest request);

    // The first bytes to send once the TCP connection to the SOCKS server is
    // up; empty with Failed() set when the request cannot be made.
    std::string Start();

    // Takes bytes received from the SOCKS server and gives what to send next
    // (may be empty).  Bytes beyond the final reply belong to the target and
    // are kept in Leftover().
    std::string Feed(const char* data, size_t len);

    bool Done() const { return phase_ == Phase::Done; }
    bool Failed() const { return error_ != 0; }
    int Error() const { return error_; } // a socks* code of socket_errors.h
    std::string ErrorMessage() const;
    const std::string& Leftover() const { return leftover_; }

private:
    enum class Phase { Idle, Socks4Reply, Socks5Method, Socks5Auth, Socks5Reply, Done, Failed };
    std::string Socks5ConnectRequest();
    void Fail(int code);

    TSocksRequest req_;
    Phase phase_ = Phase::Idle;
    int error_ = 0;
    std::string in_;
    std::string leftover_;
};

} // namespace kv::plat
