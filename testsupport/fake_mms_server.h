// A fake MMS (TCP) server on 127.0.0.1 for one test.  It serves one ASF
// file, read with its own small reader: the reports of the handshake, the
// header packets, the data packets (their padding left off) from the
// packet the client asks for, pings, the end of the stream and a stream
// change.  Every client message is decoded by the MS-MMSP layout and
// recorded.  Each accepted connection is served on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/tcp_peer.h"

namespace kv::test {

// The parts of an ASF file the server sends.
struct FakeAsfFile {
    std::string Header; // Header Object and the 50-byte Data Object header
    uint32_t PacketSize = 0;
    std::vector<std::string> Packets; // whole packets, padding included
    bool Broadcast = false;
    double DurationSeconds = 0;
    // Empty when the bytes are no ASF file with fixed-size packets.
    static std::optional<FakeAsfFile> Parse(const std::string& bytes);
};

// A data packet without its trailing padding (the packet whole when its
// header cannot be read).
std::string PacketWithoutPadding(const std::string& packet);

// A server message: the 36-byte frame, the message id 0x0004 << 16 | id and
// the fields after it, padded to a multiple of 8 bytes.
std::string MmsServerMessage(uint16_t id, const std::string& fields, uint32_t sequence = 0);
// A media packet with its 8-byte prefix: location (the packet number),
// incarnation, flags and length.
std::string MmsMediaPacket(uint32_t location, uint8_t incarnation, uint8_t flags,
                           const std::string& payload);

enum class FakeMmsAuth { None, Basic, Ntlm };

struct FakeMmsOptions {
    std::string Asf; // the file's bytes
    // Each reply written in small pieces, one after the other (data packets
    // go whole).
    bool SplitWrites = false;
    // The started-playing report (and a late stream switch) written in one
    // piece with the first packets.
    bool MergedWrites = false;
    // The result (HRESULT) of the reply to a command, by command code.
    std::map<uint16_t, uint32_t> Results;
    // The funnel is refused with a disconnected-funnel report of this
    // result.
    std::optional<uint32_t> RefuseFunnel;
    FakeMmsAuth Auth = FakeMmsAuth::None;
    std::string BasicLogin = "user:secret"; // accepted by Basic
    // The result of the challenge sent for an open file that needs a login.
    uint32_t ChallengeResult = 1;
    // The open-file report marks a live broadcast (byte 63 = 2).
    bool Live = false;
    // A second stream-switch report goes just before the started-playing
    // report.
    bool LateStreamSwitch = false;
    // After this many data packets of a connection: a ping (and the pong
    // awaited), nothing more (the connection stays open), or a close.
    int PingAfterPackets = -1;
    int StallAfterPackets = -1;
    int CloseAfterPackets = -1;
    // A stream-change report follows the end of the stream.
    bool StreamChangeAtEnd = false;
    // ffmpeg's mmst client reads on after the end of the stream for ever;
    // a data packet longer than the file's packets after the end-of-stream
    // report makes it stop, and the connection is closed.
    bool EndForFfmpeg = false;
    // A fixed port (0 takes a free one).
    uint16_t Port = 0;
};

struct FakeMmsMessage {
    int Connection = 0;   // 1-based, in accept order
    uint16_t Command = 0; // low 16 bits of the message id
    uint32_t MessageId = 0;
    uint32_t Sequence = 0;
    std::string Bytes; // the whole message
    // The text field: the player (connect), the transport (funnel), the
    // file path (open file); UTF-8.
    std::string Text;
    uint32_t StartPacket = 0;   // start playing: the location id
    uint32_t StreamCount = 0;   // stream switch
    std::string BasicLogin;     // security response: the decoded login
    bool NtlmNegotiate = false; // security response carries an NTLM negotiate
};

class FakeMmsServer {
public:
    explicit FakeMmsServer(FakeMmsOptions options);
    ~FakeMmsServer();
    FakeMmsServer(const FakeMmsServer&) = delete;
    FakeMmsServer& operator=(const FakeMmsServer&) = delete;

    uint16_t port() const { return peer_->port(); }
    int connections() const { return peer_->accepted(); }
    std::vector<FakeMmsMessage> Messages() const;
    // The command codes of one connection in order.
    std::vector<uint16_t> Commands(int connection) const;
    // Data packets sent over every connection.
    int PacketsSent() const { return packetsSent_.load(); }
    const FakeAsfFile& File() const { return file_; }

private:
    void Serve(int fd);

    FakeMmsOptions options_;
    FakeAsfFile file_;
    mutable std::mutex mu_;
    std::vector<FakeMmsMessage> messages_;
    std::atomic<int> nextConnection_{0};
    std::atomic<int> packetsSent_{0};
    std::atomic<bool> stopping_{false};
    std::unique_ptr<TcpPeer> peer_;
};

} // namespace kv::test
