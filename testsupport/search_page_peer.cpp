/*
 * Answers HTTP requests with scripted replies and records what was asked. Serve handles one
 * connection: it reads a request header, looks up the reply by path and query, and sends it
 * segment by segment. One mutex covers the script and the recordings; it is not held while Serve
 * reads, writes or pauses, so a test can look at the counters during a reply.
 */
#include "testsupport/search_page_peer.h"

#include <sys/socket.h>

#include <thread>

#include "testsupport/net_util.h"

namespace kv::test {

namespace {

// The value of a header line in a request header, empty when missing.
std::string HeaderValue(const std::string& request, const std::string& name) {
    size_t at = 0;
    while ((at = request.find("\r\n", at)) != std::string::npos) {
        at += 2;
        // The search starts behind the first line break, so the request line is not taken for a
        // header. The name must match in case and stand at the start of a line.
        if (request.compare(at, name.size() + 1, name + ":") == 0) {
            size_t begin = at + name.size() + 1;
            while (begin < request.size() && request[begin] == ' ')
                ++begin;
            return request.substr(begin, request.find("\r\n", begin) - begin);
        }
    }
    return {};
}

// "/path?query" of a request target, also of a proxy's absolute one.
std::string PathOf(std::string target) {
    const size_t scheme = target.find("://");
    if (scheme != std::string::npos) {
        const size_t slash = target.find('/', scheme + 3);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    return target;
}

} // namespace

SearchPagePeer::SearchPagePeer() : peer_([this](int fd) { Serve(fd); }) {}

void SearchPagePeer::Set(const std::string& target, SearchPageReply reply) {
    std::lock_guard lock(mu_);
    // The key is compared exactly with what PathOf yields, so it needs the query but no scheme or
    // host.
    replies_[target] = std::move(reply);
}

void SearchPagePeer::SetFallback(SearchPageReply reply) {
    std::lock_guard lock(mu_);
    fallback_ = std::move(reply);
}

std::vector<std::string> SearchPagePeer::RequestLines() const {
    std::lock_guard lock(mu_);
    return lines_;
}

std::vector<std::string> SearchPagePeer::HostLines() const {
    std::lock_guard lock(mu_);
    return hosts_;
}

uint64_t SearchPagePeer::BytesSent() const {
    std::lock_guard lock(mu_);
    return sent_;
}

void SearchPagePeer::Serve(int fd) {
    const std::string request = ReadUntil(fd, "\r\n\r\n");
    const std::string line = request.substr(0, request.find("\r\n"));
    const size_t first = line.find(' ');
    const size_t last = line.rfind(' ');
    // "GET /a HTTP/1.0" gives "/a". A line with fewer than two blanks gives an empty target.
    const std::string target =
        first != std::string::npos && last > first ? line.substr(first + 1, last - first - 1) : "";
    SearchPageReply reply;
    {
        std::lock_guard lock(mu_);
        lines_.push_back(line);
        hosts_.push_back(HeaderValue(request, "Host"));
        const auto it = replies_.find(PathOf(target));
        // Copied under the lock, so a later Set does not change a reply that is being sent.
        reply = it != replies_.end() ? it->second : fallback_;
    }
    if (reply.How == SearchPageReply::Mode::Silent) {
        // Holds the connection open without an answer until the client closes it or two minutes
        // pass.
        ReadAll(fd, std::chrono::seconds(120));
        return;
    }
    // There is no Content-Length, so the client learns the end of the body from the end of the
    // connection.
    const std::string head =
        "HTTP/1.0 " + reply.Status + "\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n";
    if (!WriteAll(fd, head))
        return;
    for (const std::string& segment : reply.Segments) {
        if (!WriteAll(fd, segment))
            return;
        {
            std::lock_guard lock(mu_);
            // Counts body bytes over all connections, without the header, once a segment has been
            // written in full.
            sent_ += segment.size();
        }
        if (reply.How == SearchPageReply::Mode::CloseEarly)
            break;
        if (reply.Pause.count() > 0)
            std::this_thread::sleep_for(reply.Pause);
    }
    ::shutdown(fd, SHUT_WR);
    // Reads what the client still sends, because closing a socket with unread input can reset the
    // connection and cost the client the end of the reply.
    ReadAll(fd, std::chrono::seconds(5));
}

} // namespace kv::test
