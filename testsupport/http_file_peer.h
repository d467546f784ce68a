// An in-repo HTTP/1.0 server for one document, for behaviours that nginx
// cannot be told to show: a per-connection rate limit that tests can set
// low, a server that ignores Range, a document that changes size, and
// replies of the test's own (redirects, loops, broken headers).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/tcp_peer.h"

namespace kv::test {

class HttpFilePeer {
public:
    // A reply of the test's own for request number index (0-based); an
    // empty result lets the peer serve the document as usual.
    using Override = std::function<std::string(int index, const std::string& request)>;

    struct Options {
        std::string body;          // the document, served at every path
        int64_t rate_limit = 0;    // bytes per second per connection, 0 = none
        bool ignore_range = false; // answer 200 with the whole document
        Override override_reply;
    };

    explicit HttpFilePeer(Options options);
    uint16_t port() const { return peer_.port(); }
    std::string Url(const std::string& path) const; // "http://127.0.0.1:port" + path

    // Every request so far, up to its empty line.
    std::vector<std::string> requests() const;
    // Replaces the document (for example to change its size between
    // requests).
    void SetBody(std::string body);
    void SetIgnoreRange(bool ignore);

private:
    void Serve(int fd);

    mutable std::mutex mu_;
    Options options_;
    std::vector<std::string> requests_;
    TcpPeer peer_;
};

// The first byte of an open-ended or closed "Range: bytes=A-[B]" line of a
// request, and its last byte (-1 when open-ended); false without a Range.
bool ParseRangeHeader(const std::string& request, int64_t& first, int64_t& last);

} // namespace kv::test
