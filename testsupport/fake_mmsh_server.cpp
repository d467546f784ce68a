/*
 * Answers one HTTP request per connection with an ASF file in MMS-over-HTTP chunks. Serve reads
 * the request, records it under mu_ and sends an error, the header alone, or the header followed
 * by data packets and a closing chunk. Options choose where the stream breaks off or stalls. The
 * destructor raises stopping_ before it drops the listener, so a stalled connection can leave.
 */
#include "testsupport/fake_mmsh_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "testsupport/net_util.h"

namespace kv::test {

// The length covers everything after the first four bytes, with the 8 extra bytes of H and D
// chunks: a header of 1000 bytes gives 1008, written F0 03. It has 16 bits, so a body has to stay
// below 65536 bytes.
std::string MmshChunk(char type, const std::string& payload) {
    const bool extended = type == 'H' || type == 'D';
    std::string body;
    if (extended)
        body = std::string("\0\0\0\0\0\x0C\0\0", 8); // sequence, unused, flags, length mirror
    body += payload;
    std::string chunk = {'$', type, static_cast<char>(body.size() & 0xFF),
                         static_cast<char>(body.size() >> 8)};
    return chunk + body;
}

FakeMmshServer::FakeMmshServer(FakeMmshOptions options) : options_(std::move(options)) {
    // A server that only answers 404 needs no file, so Asf may be empty then.
    if (!options_.NotFound) {
        auto file = FakeAsfFile::Parse(options_.Asf);
        if (!file)
            throw std::runtime_error("fake MMS-over-HTTP server: not an ASF file");
        file_ = std::move(*file);
    }
    peer_ = std::make_unique<TcpPeer>([this](int fd) { Serve(fd); }, options_.Port);
}

FakeMmshServer::~FakeMmshServer() {
    stopping_ = true;
    peer_.reset();
}

std::vector<FakeMmshRequest> FakeMmshServer::Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

bool FakeMmshServer::Write(int fd, const std::string& bytes) const {
    if (options_.SplitWrites == 0)
        return WriteAll(fd, bytes);
    for (size_t at = 0; at < bytes.size(); at += options_.SplitWrites) {
        if (!WriteAll(fd, bytes.substr(at, options_.SplitWrites)))
            return false;
        ::usleep(2000);
    }
    return true;
}

void FakeMmshServer::Serve(int fd) {
    const std::string text = ReadUntil(fd, "\r\n\r\n");
    // A connection that ends before the blank line is neither recorded nor numbered.
    if (text.find("\r\n\r\n") == std::string::npos)
        return;
    FakeMmshRequest request;
    request.Connection = ++nextConnection_;
    request.Text = text;
    request.Play = text.find("xPlayStrm=1") != std::string::npos;
    request.At = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mu_);
        requests_.push_back(request);
    }
    if (options_.NotFound) {
        Write(fd, "HTTP/1.0 404 Not Found\r\nServer: Fake\r\n\r\n");
        return;
    }
    const std::string headerChunk = MmshChunk('H', file_.Header);
    std::string reply =
        "HTTP/1.0 200 OK\r\nServer: Cougar/9.01.01.3814\r\nCache-Control: no-cache\r\n";
    if (options_.Live)
        reply += "Pragma: features=\"broadcast\"\r\n";
    // The header alone has a known length; the stream below has none and ends with its last chunk
    // and the shut sending side.
    if (!request.Play || options_.DescribeOnly) {
        reply += "Content-Type: application/vnd.ms.wms-hdr.asfv1\r\nContent-Length: " +
                 std::to_string(headerChunk.size()) + "\r\n\r\n";
        Write(fd, reply + headerChunk);
        return;
    }
    reply += "Content-Type: application/x-mms-framed\r\n\r\n";
    if (!Write(fd, reply + headerChunk))
        return;
    if (options_.MetaAndPair &&
        !Write(fd, MmshChunk('M', "meta") + MmshChunk('P', std::string(16, 'p'))))
        return;
    int sent = 0;
    for (const std::string& packet : file_.Packets) {
        // CloseAfterPackets leaves without a closing chunk, while EndAfterPackets goes on to send
        // it early.
        if (sent == options_.CloseAfterPackets)
            return;
        if (sent == options_.EndAfterPackets)
            break;
        if (sent == options_.StallAfterPackets) {
            // Discards what the client sends and looks at stopping_ at least every 100 ms while it
            // is silent.
            while (!stopping_) {
                pollfd p{fd, POLLIN, 0};
                char byte = 0;
                if (::poll(&p, 1, 100) > 0 && ::recv(fd, &byte, 1, 0) <= 0)
                    return;
            }
            return;
        }
        if (!Write(fd, MmshChunk('D', PacketWithoutPadding(packet))))
            return;
        ++sent;
        ++packetsSent_;
    }
    Write(fd, options_.ChangeAtEnd ? MmshChunk('C', std::string(4, '\0'))
                                   : MmshChunk('E', std::string(4, '\0')));
    // No more from this side; the client closes when it has read the end.
    ::shutdown(fd, SHUT_WR);
    ReadAll(fd, std::chrono::seconds(2));
}

} // namespace kv::test
