// A fake MMS-over-HTTP server on 127.0.0.1 for one test.  It serves one ASF
// file as framed chunks: a request without "xPlayStrm=1" (the describe
// request) gets a body of a Content-Length holding the header chunk; the
// play request gets the header chunk, the data packets without their
// padding, optional meta, pair and change chunks, and the end chunk.  Every
// request is recorded.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/fake_mms_server.h"
#include "testsupport/tcp_peer.h"

namespace kv::test {

// "$", the type letter, the 16-bit little-endian length and the body; header
// and data chunks get their 8-byte extension in front of the payload.
std::string MmshChunk(char type, const std::string& payload);

struct FakeMmshOptions {
    std::string Asf; // the file's bytes
    // The response header marks a broadcast (Pragma: features="broadcast").
    bool Live = false;
    // Every answer is a 404 without a body.
    bool NotFound = false;
    // The play request is answered as the describe request is.
    bool DescribeOnly = false;
    // Writes of at most this many bytes (0: each chunk in one write).
    size_t SplitWrites = 0;
    // The play answer: "$M", "$P" before the data; "$C" in place of the end.
    bool MetaAndPair = false;
    bool ChangeAtEnd = false;
    // After this many data packets: nothing more (the connection stays
    // open until the client goes), or a close.
    int StallAfterPackets = -1;
    int CloseAfterPackets = -1;
    // The end chunk after this many data packets (-1: after all).
    int EndAfterPackets = -1;
    uint16_t Port = 0; // 0 takes a free one
};

struct FakeMmshRequest {
    int Connection = 0; // 1-based, in accept order
    std::string Text;   // the request header as received
    bool Play = false;
    std::chrono::steady_clock::time_point At; // when it was whole
};

class FakeMmshServer {
public:
    explicit FakeMmshServer(FakeMmshOptions options);
    ~FakeMmshServer();
    FakeMmshServer(const FakeMmshServer&) = delete;
    FakeMmshServer& operator=(const FakeMmshServer&) = delete;

    uint16_t port() const { return peer_->port(); }
    std::vector<FakeMmshRequest> Requests() const;
    int PacketsSent() const { return packetsSent_.load(); }
    const FakeAsfFile& File() const { return file_; }

private:
    void Serve(int fd);
    bool Write(int fd, const std::string& bytes) const;

    FakeMmshOptions options_;
    FakeAsfFile file_;
    mutable std::mutex mu_;
    std::vector<FakeMmshRequest> requests_;
    std::atomic<int> nextConnection_{0};
    std::atomic<int> packetsSent_{0};
    std::atomic<bool> stopping_{false};
    std::unique_ptr<TcpPeer> peer_;
};

} // namespace kv::test
