// A fake Windows-Media RTSP server on 127.0.0.1 for one test.  It serves one
// ASF file: OPTIONS; DESCRIBE with X-Playlist-Gen-Id and a description that
// carries the header in Base64 and one media section with a control value
// per stream; GET_PARAMETER (the packet-pair body, or an empty answer);
// SETUP with "Session: id;timeout=60"; PLAY, then RTP frames interleaved on
// channel 0 (timestamp in milliseconds, ASF payload header, the packet
// with its length in place of its padding), and the end as an in-band SET_PARAMETER or a reply.
// Every request is recorded.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/fake_mms_server.h"
#include "testsupport/tcp_peer.h"

namespace kv::test {

enum class FakeRtspEnd { SetParameter, Reply, Close };

struct FakeWmRtspOptions {
    std::string Asf;
    bool Live = false; // broadcast stream type, open range
    // The description in the DESCRIBE answer's write, or in a write of its own.
    bool DescriptionAlone = false;
    // An application section between the audio and the video ones.
    bool ApplicationSection = false;
    size_t SplitWrites = 0; // writes of at most this many bytes
    // Frames of the PLAY answer's write: this many go with the answer.
    int FramesWithPlayReply = 0;
    // The end after this many packets (-1: all); then nothing (stall) or the end.
    int EndAfterPackets = -1;
    bool StallAtEnd = false;
    FakeRtspEnd End = FakeRtspEnd::SetParameter;
    // The first connection closes after this many packets (-1: never).
    int CloseFirstAfterPackets = -1;
    // That close comes after half of the next frame.
    bool CloseFirstInFrame = false;
    // After this many packets half of the next frame goes out, the rest
    // once Resume() is called (-1: no pause).
    int PauseAfterPackets = -1;
    uint16_t Port = 0;
};

struct FakeRtspRequest {
    int Connection = 0;
    std::string Method;
    std::string Text;
};

// The SDP the server sends, for tests of the parsing.
std::string FakeWmRtspDescription(const FakeAsfFile& file, const FakeWmRtspOptions& options);

class FakeWmRtspServer {
public:
    explicit FakeWmRtspServer(FakeWmRtspOptions options);
    ~FakeWmRtspServer();
    FakeWmRtspServer(const FakeWmRtspServer&) = delete;
    FakeWmRtspServer& operator=(const FakeWmRtspServer&) = delete;

    uint16_t port() const { return peer_->port(); }
    std::vector<FakeRtspRequest> Requests() const;
    std::vector<std::string> Methods() const;
    int PacketsSent() const { return packetsSent_.load(); }
    const FakeAsfFile& File() const { return file_; }
    // Ends the pause of PauseAfterPackets.
    void Resume() { resumed_ = true; }

private:
    void Serve(int fd);
    bool Write(int fd, const std::string& bytes) const;
    // Reads one request (header and body) from the connection's buffer.
    bool ReadRequest(int fd, std::string& buffer, FakeRtspRequest& request, int connection);
    void Stream(int fd, std::string& buffer, int connection, const std::string& playReply,
                const std::string& url);

    FakeWmRtspOptions options_;
    FakeAsfFile file_;
    mutable std::mutex mu_;
    std::vector<FakeRtspRequest> requests_;
    std::atomic<int> nextConnection_{0};
    std::atomic<int> packetsSent_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> resumed_{false};
    std::unique_ptr<TcpPeer> peer_;
};

} // namespace kv::test
