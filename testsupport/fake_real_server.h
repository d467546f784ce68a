// A fake RealMedia RTSP server on 127.0.0.1 for the RealMedia session tests
// and for kv-fake-stream.  It serves one RealMedia file (read with its own
// reader) the way a RealServer does: OPTIONS with its Server line, a Session
// and a RealChallenge1; an optional 401 asking for RN5 or Basic; DESCRIBE
// with ETag, Set-Cookie, Content-Base and a session description; SETUP per
// stream, optionally with a request of the server; the subscription; PLAY
// from the Range start, then every packet from there as an interleaved RDT
// frame and the end-of-stream marker.  Every request is recorded.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/rm_source_file.h"
#include "testsupport/tcp_peer.h"

namespace kv::test {

struct FakeRealServerOptions {
    // The Server line of the OPTIONS reply.
    std::string ServerLine = "Server: RealServer Version 9.0.2.794 (linux-2.4-libc6-i386)";
    // Description lines end in LF alone (a version 8 server) or CR LF.
    bool LfDescription = false;
    std::string SessionId = "31527-1";
    std::string ETag = "3752461-1";
    std::string Challenge = "4fb9b6e4e2a5c7ce3b6e8d2c6b1f1f41";
    // The name the Content-Base ends with ("" = the path of the request).
    std::string ContentBaseName;
    // The first DESCRIBE of a connection is answered 401 asking for this
    // ("RN5" or "Basic"; "" for none); the authenticate line is the last
    // header line.
    std::string AuthKind;
    // The last SETUP reply comes after a SET_PARAMETER request of the server.
    bool ServerRequestInSetup = false;
    // Each data packet comes behind a 9-byte packet in its frame.
    bool BehindShortPacket = false;
    // A ping request every this many packets (0 = none).
    int PingEvery = 0;
    // The description in three writes.
    bool SplitDescription = false;
    // Close the connection right after OPTIONS arrives (no reply).
    bool DropOptions = false;
    // Send at most this many data packets, then stop sending without
    // closing (-1 = all, then the end marker).
    int StallAfterPackets = -1;
    // Close the connection after this many data packets (-1 = never).
    int CloseAfterPackets = -1;
    // Close, once, the connection of the first PLAY whose range starts at
    // this time (-1 = none), before its first packet at or after
    // CloseOnceAtMs; every other PLAY is served whole.
    int64_t CloseOnceFromMs = -1;
    uint32_t CloseOnceAtMs = 0;
    bool Live = false;
    // A pause after each data packet, in microseconds (0 = wire speed).
    int PacketGapUs = 0;
    // Close the sending side after the end-of-stream marker.
    bool CloseAfterEnd = false;
};

class FakeRealServer {
public:
    FakeRealServer(const std::string& file, FakeRealServerOptions options = {});
    uint16_t port() const { return peer_.port(); }
    bool ok() const { return source_.Ok; }
    const RmSourceFile& source() const { return source_; }
    std::string Url(const std::string& path = "/x.rm") const;

    // Every request received, in order, over all connections.
    std::vector<std::string> requests() const;
    int connections() const { return peer_.accepted(); }
    // The packets sent as data frames, over all connections.
    int packetsSent() const;
    // Whether the connection of CloseOnceFromMs was closed.
    bool closedOnce() const;

    // The session description the server sends (for a request of `url`).
    std::string Description() const;

private:
    void Serve(int fd);
    // False when the connection is to close before the end of the data.
    bool SendData(int fd, uint32_t fromMs, std::string& buffer);
    void RecordArrived(int fd, std::string& buffer);

    FakeRealServerOptions options_;
    RmSourceFile source_;
    mutable std::mutex mu_;
    std::vector<std::string> requests_;
    int packetsSent_ = 0;
    bool closeOnceTaken_ = false; // the PLAY of CloseOnceFromMs came
    bool closedOnce_ = false;
    TcpPeer peer_;
};

// One description of a file, as the fake sends it.
std::string RealDescriptionOf(const RmSourceFile& file, bool lfLines, bool live);

} // namespace kv::test
