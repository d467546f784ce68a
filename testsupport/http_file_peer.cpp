/*
 * Answers one HTTP request per connection: Serve reads up to the empty line, records the request,
 * then sends the test's own reply or the body, whole or cut to the range ParseRangeHeader found.
 * The mutex guards the options and the request list, so the setters may be called while a transfer
 * runs. Serve works on a copy of the options taken when its request is recorded, so a change
 * reaches later requests only.
 */
#include "testsupport/http_file_peer.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "testsupport/net_util.h"

namespace kv::test {

// The header must have this exact spelling. A suffix range such as "bytes=-500" is read as the
// number -500 with no '-' behind it, so it returns false although first has changed.
bool ParseRangeHeader(const std::string& request, int64_t& first, int64_t& last) {
    size_t at = request.find("\r\nRange: bytes=");
    if (at == std::string::npos)
        return false;
    const char* p = request.c_str() + at + 15;
    char* end = nullptr;
    first = std::strtoll(p, &end, 10);
    if (end == p || *end != '-')
        return false;
    p = end + 1;
    last = -1;
    if (*p >= '0' && *p <= '9')
        last = std::strtoll(p, &end, 10);
    return true;
}

HttpFilePeer::HttpFilePeer(Options options)
    : options_(std::move(options)), peer_([this](int fd) { Serve(fd); }) {}

std::string HttpFilePeer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<std::string> HttpFilePeer::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

void HttpFilePeer::SetBody(std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    options_.body = std::move(body);
}

void HttpFilePeer::SetIgnoreRange(bool ignore) {
    std::lock_guard<std::mutex> lock(mu_);
    options_.ignore_range = ignore;
}

void HttpFilePeer::Serve(int fd) {
    std::string request = ReadUntil(fd, "\r\n\r\n");
    int index;
    Options options;
    {
        // The index is the list's size before the push, so the first request gets 0. Writes and
        // sleeps come after the lock is released and do not hold up SetBody.
        std::lock_guard<std::mutex> lock(mu_);
        index = static_cast<int>(requests_.size());
        requests_.push_back(request);
        options = options_;
    }
    if (options.override_reply) {
        std::string reply = options.override_reply(index, request);
        if (!reply.empty()) {
            WriteAll(fd, reply);
            return;
        }
    }
    const int64_t total = static_cast<int64_t>(options.body.size());
    int64_t first = 0, last = -1;
    std::string head;
    if (!options.ignore_range && ParseRangeHeader(request, first, last)) {
        if (first >= total) {
            WriteAll(fd, "HTTP/1.1 416 Requested Range Not Satisfiable\r\nContent-Range: bytes */" +
                             std::to_string(total) + "\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        // An open end, or one past the document, becomes its last byte: "90-200" of 100 bytes
        // gives 90-99.
        if (last < 0 || last >= total)
            last = total - 1;
        head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) +
               "-" + std::to_string(last) + "/" + std::to_string(total) + "\r\n";
    } else {
        // Both are set again because a failed parse may have left a number in first. An empty body
        // gives last = -1, length 0 and no pass of the loop.
        first = 0;
        last = total - 1;
        head = "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n";
    }
    head += "Content-Type: application/octet-stream\r\nContent-Length: " +
            std::to_string(last - first + 1) + "\r\nConnection: close\r\n\r\n";
    if (!WriteAll(fd, head))
        return;
    // The document in slices of a tenth of a second's worth of bytes.
    const int64_t slice =
        options.rate_limit > 0 ? std::max<int64_t>(1, options.rate_limit / 10) : int64_t{1} << 20;
    // A limit of 1000 gives 100 bytes every 100 ms; limits below 10 still send one byte a slice.
    for (int64_t pos = first; pos <= last; pos += slice) {
        int64_t n = std::min(slice, last - pos + 1);
        if (!WriteAll(fd, options.body.data() + pos, static_cast<size_t>(n)))
            return;
        if (options.rate_limit > 0 && pos + n <= last)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::shutdown(fd, SHUT_WR);
}

} // namespace kv::test
