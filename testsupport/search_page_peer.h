// A web server for the search threads' tests: it answers each GET by its
// path and query from the test's table, sending the body in the table's
// segments with a pause after each, or stays silent, or closes after the
// first segment.  It logs every request line and Host line.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/tcp_peer.h"

namespace kv::test {

struct SearchPageReply {
    enum class Mode { Answer, Silent, CloseEarly };
    Mode How = Mode::Answer;
    std::string Status = "200 OK";
    std::vector<std::string> Segments;
    std::chrono::milliseconds Pause{0};
};

class SearchPagePeer {
public:
    SearchPagePeer();
    uint16_t port() const { return peer_.port(); }

    // The reply to a path and query ("/search?q=a"); a request for one not
    // in the table gets the fallback (an empty 200 page unless set).
    void Set(const std::string& target, SearchPageReply reply);
    void SetFallback(SearchPageReply reply);

    // Each request line as sent ("GET /x HTTP/1.0"), and each request's
    // Host value, in arrival order.
    std::vector<std::string> RequestLines() const;
    std::vector<std::string> HostLines() const;
    // Body bytes sent so far.
    uint64_t BytesSent() const;

private:
    void Serve(int fd);

    mutable std::mutex mu_;
    std::map<std::string, SearchPageReply> replies_;
    SearchPageReply fallback_;
    std::vector<std::string> lines_;
    std::vector<std::string> hosts_;
    uint64_t sent_ = 0;
    TcpPeer peer_;
};

} // namespace kv::test
