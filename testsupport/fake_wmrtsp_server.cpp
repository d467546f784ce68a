/*
 * Plays a Windows Media server that streams one ASF file over RTSP, with options that split, pause
 * or cut the answers at chosen points. Serve reads and answers the requests of a connection until
 * PLAY, whose reply it passes unsent to Stream so that it can share a write with the first frames.
 * Stream rewrites each packet, wraps it in RTP and an interleaved frame, and answers requests that
 * come in between. One buffer per connection carries unread bytes between the two, and ReadRequest
 * logs each request under mu_ for the test to inspect.
 */
#include "testsupport/fake_wmrtsp_server.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "testsupport/net_util.h"

namespace kv::test {
namespace {

constexpr const char* kSessionId = "8173628417862";
constexpr const char* kPlaylistGenId = "17";

std::string Base64(const std::string& bytes) {
    static const char* kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each round turns three bytes into four characters and fills the digits without input with
    // '='. "AB" (0x41 0x42) gives the digits 16, 20 and 8 and so "QUI=".
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<uint8_t>(bytes[i + 2]);
        out.push_back(kAlphabet[v >> 18 & 63]);
        out.push_back(kAlphabet[v >> 12 & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? kAlphabet[v & 63] : '=');
    }
    return out;
}

// Walks the lines and compares the name without regard to case. The colon must follow directly, so
// asking for "Session" does not match "Session-Id:". The first match wins, and an absent header
// gives an empty string.
std::string HeaderValue(const std::string& text, const std::string& name) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t eol = text.find("\r\n", at);
        const std::string line = text.substr(at, eol - at);
        if (line.size() > name.size() &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 && line[name.size()] == ':') {
            size_t v = name.size() + 1;
            while (v < line.size() && line[v] == ' ')
                ++v;
            return line.substr(v);
        }
        if (eol == std::string::npos)
            break;
        at = eol + 2;
    }
    return "";
}

// The layers from the outside in are a 4-byte interleaved header on channel 0, a 12-byte RTP
// header, a 4-byte ASF payload header and the packet.
std::string RtpFrame(uint16_t sequence, uint32_t timestampMs, const std::string& packet) {
    // RTP version 2 without padding or extension, then payload type 96 with the marker bit clear,
    // which matches the rtpmap lines of the description.
    std::string rtp = {'\x80', '\x60', static_cast<char>(sequence >> 8),
                       static_cast<char>(sequence)};
    for (int shift = 24; shift >= 0; shift -= 8)
        rtp.push_back(static_cast<char>(timestampMs >> shift));
    rtp += "\x54\xf3\x38\x38";
    // ASF payload header: the length-present flag and the 24-bit length.
    const uint32_t length = static_cast<uint32_t>(packet.size() + 4);
    rtp += std::string{'\x40', static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                       static_cast<char>(length)};
    const std::string body = rtp + packet;
    return std::string{'$', 0, static_cast<char>(body.size() >> 8),
                       static_cast<char>(body.size())} +
           body;
}

// The packet as a Windows-Media server sends it over RTSP: its padding and
// padding-length field left off and a 16-bit packet length in their place.
std::string PacketWithLengthField(const std::string& packet) {
    // Maps a two-bit length type to the size of its field in bytes; type 3 means four bytes, not
    // three.
    static constexpr size_t kFieldSize[] = {0, 1, 2, 4};
    // 0x82 announces two bytes of error correction data, so the length-type flags are at offset 3,
    // the property flags at 4 and the variable fields begin at 5. Packets that start otherwise go
    // out unchanged.
    if (packet.size() < 5 || static_cast<uint8_t>(packet[0]) != 0x82)
        return packet;
    const auto flags = static_cast<uint8_t>(packet[3]);
    // A packet that already has a packet length field needs no new one.
    if ((flags & 0x60) != 0)
        return packet;
    const std::string stripped = PacketWithoutPadding(packet);
    const size_t sequence = kFieldSize[(flags >> 1) & 3];
    const size_t paddingField = kFieldSize[(flags >> 3) & 3];
    const size_t fieldsAt = 5;
    // Skips the sequence and padding-length fields; the sequence is put back below, behind the new
    // length, as the ASF field order requires.
    const std::string rest = stripped.substr(fieldsAt + sequence + paddingField);
    std::string out = stripped.substr(0, fieldsAt);
    // Clears the padding type and sets the packet length type to 16 bits, so flags of 0x08 become
    // 0x40. The flags must agree with the fields that follow, or a parser would read the rest at
    // the wrong offsets.
    out[3] = static_cast<char>((flags & ~0x18) | 0x40);
    // Equals the final size of `out`, including this field. With no sequence field and 1000 bytes
    // left it is 5 + 2 + 1000 = 1007, stored low byte first as EF 03.
    const auto length = static_cast<uint16_t>(fieldsAt + 2 + sequence + rest.size());
    out.push_back(static_cast<char>(length & 0xFF));
    out.push_back(static_cast<char>(length >> 8));
    out += stripped.substr(fieldsAt, sequence);
    out += rest;
    // A packet without padding to leave off goes as it is.
    return out.size() > packet.size() ? packet : out;
}

} // namespace

std::string FakeWmRtspDescription(const FakeAsfFile& file, const FakeWmRtspOptions& options) {
    std::string sdp =
        "v=0\r\no=- 2024 2024 IN IP4 127.0.0.1\r\ns=x\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n";
    sdp += options.Live ? "a=range:npt=0.000-\r\na=type:broadcast\r\n"
                        : "a=range:npt=0.000-" + std::to_string(file.DurationSeconds) + "\r\n";
    // The whole ASF header travels inside the description, so the client learns the stream
    // properties before it sends SETUP.
    sdp += "a=pgmpu:data:application/vnd.ms.wms-hdr.asfv1;base64," + Base64(file.Header) + "\r\n";
    sdp += "m=audio 0 RTP/AVP 96\r\nb=AS:64\r\na=rtpmap:96 x-asf-pf/1000\r\na=control:audio\r\n"
           "a=stream:2\r\n";
    // Sits between audio and video, so the video section moves from second to third place and a
    // client cannot rely on its position.
    if (options.ApplicationSection)
        sdp += "m=application 0 RTP/AVP 96\r\na=rtpmap:96 x-wms-rtx/1000\r\na=control:rtx\r\n"
               "a=stream:65536\r\n";
    sdp += "m=video 0 RTP/AVP 96\r\nb=AS:300\r\na=rtpmap:96 x-asf-pf/1000\r\na=control:video\r\n"
           "a=stream:1\r\n";
    return sdp;
}

FakeWmRtspServer::FakeWmRtspServer(FakeWmRtspOptions options) : options_(std::move(options)) {
    // Parses options_.Asf, since the parameter has been moved from. The listener starts last, when
    // file_ is complete, because its callback reads it.
    auto file = FakeAsfFile::Parse(options_.Asf);
    if (!file)
        throw std::runtime_error("fake Windows-Media RTSP server: not an ASF file");
    file_ = std::move(*file);
    peer_ = std::make_unique<TcpPeer>([this](int fd) { Serve(fd); }, options_.Port);
}

FakeWmRtspServer::~FakeWmRtspServer() {
    // The flag comes first, so that the waits in ReadRequest and Stream can end. peer_ then goes
    // while the members its callback uses still exist.
    stopping_ = true;
    peer_.reset();
}

std::vector<FakeRtspRequest> FakeWmRtspServer::Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

std::vector<std::string> FakeWmRtspServer::Methods() const {
    std::vector<std::string> methods;
    // Requests() takes the lock and returns a copy, so this method must not lock mu_ itself.
    for (const FakeRtspRequest& r : Requests())
        methods.push_back(r.Method);
    return methods;
}

bool FakeWmRtspServer::Write(int fd, const std::string& bytes) const {
    if (options_.SplitWrites == 0)
        return WriteAll(fd, bytes);
    // With a limit of 1000, a reply of 2500 bytes goes out as 1000, 1000 and 500, with a short
    // pause after each piece to make separate reads likely.
    for (size_t at = 0; at < bytes.size(); at += options_.SplitWrites) {
        if (!WriteAll(fd, bytes.substr(at, options_.SplitWrites)))
            return false;
        ::usleep(1000);
    }
    return true;
}

bool FakeWmRtspServer::ReadRequest(int fd, std::string& buffer, FakeRtspRequest& request,
                                   int connection) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (stopping_)
            return false;
        pollfd p{fd, POLLIN, 0};
        // Waits in steps of 100 ms, so a silent client cannot keep the server from noticing
        // stopping_.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(got));
    }
    request.Connection = connection;
    request.Text = buffer.substr(0, end + 4);
    request.Method = request.Text.substr(0, request.Text.find(' '));
    // Without a Content-Length the value is empty and atoi gives 0, so no body is awaited.
    const size_t body =
        static_cast<size_t>(std::atoi(HeaderValue(request.Text, "Content-Length").c_str()));
    buffer.erase(0, end + 4);
    // Part of the body may have come with the header, so just the remainder is read. The body is
    // then dropped: the log keeps the header text, and bytes of a following request stay in the
    // buffer.
    if (buffer.size() < body) {
        std::string rest(body - buffer.size(), '\0');
        if (!ReadExact(fd, rest.data(), rest.size()))
            return false;
        buffer += rest;
    }
    buffer.erase(0, body);
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    return true;
}

void FakeWmRtspServer::Serve(int fd) {
    const int connection = ++nextConnection_;
    std::string buffer;
    FakeRtspRequest request;
    while (ReadRequest(fd, buffer, request, connection)) {
        const std::string cseq = "CSeq: " + HeaderValue(request.Text, "CSeq") + "\r\n";
        std::string reply = "RTSP/1.0 200 OK\r\n" + cseq + "Server: WMServer/9.1.1.3814\r\n";
        if (request.Method == "OPTIONS") {
            reply += "Public: DESCRIBE, SETUP, TEARDOWN, PLAY, PAUSE, OPTIONS, GET_PARAMETER, "
                     "SET_PARAMETER\r\n\r\n";
        } else if (request.Method == "DESCRIBE") {
            const std::string sdp = FakeWmRtspDescription(file_, options_);
            reply += std::string("X-Playlist-Gen-Id: ") + kPlaylistGenId + "\r\n";
            if (options_.Live)
                reply += "Cache-Control: x-wms-stream-type=\"broadcast\"\r\n";
            reply +=
                "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                "\r\n\r\n";
            if (options_.DescriptionAlone) {
                if (!Write(fd, reply))
                    return;
                // Long enough for the client to read the header on its own.
                ::usleep(200000);
                reply = sdp;
            } else {
                reply += sdp;
            }
        } else if (request.Method == "GET_PARAMETER") {
            // A packet-pair probe gets a 16-byte body to match its Content-Length; other
            // GET_PARAMETER requests, such as keep-alives, get an empty reply.
            if (request.Text.find("x-rtsp-packetpair") != std::string::npos)
                reply +=
                    "Content-Type: application/x-rtsp-packetpair\r\nContent-Length: 16\r\n\r\n" +
                    std::string(16, '\x01');
            else
                reply += "\r\n";
        } else if (request.Method == "SETUP") {
            // Returns the client's Transport line as it came, so the client is granted what it
            // asked for.
            std::string transport = HeaderValue(request.Text, "Transport");
            reply += std::string("Session: ") + kSessionId +
                     ";timeout=60\r\nTransport: " + transport + "\r\n\r\n";
        } else if (request.Method == "PLAY") {
            reply += std::string("Session: ") + kSessionId + "\r\nRange: npt=0.000-\r\n\r\n";
            // The URL begins after the five characters of "PLAY " and ends at the next space.
            // Stream writes the reply itself, and the connection ends when it returns.
            Stream(fd, buffer, connection, reply,
                   request.Text.substr(5, request.Text.find(' ', 5) - 5));
            return;
        } else {
            reply += "\r\n";
        }
        if (!Write(fd, reply))
            return;
    }
}

void FakeWmRtspServer::Stream(int fd, std::string& buffer, int connection,
                              const std::string& playReply, const std::string& url) {
    const size_t count =
        options_.EndAfterPackets < 0
            ? file_.Packets.size()
            : std::min(file_.Packets.size(), static_cast<size_t>(options_.EndAfterPackets));
    // Spreads the packets evenly over the duration: 10 seconds in 100 packets is 100 ms each, so
    // packet 5 is stamped 500. An empty file gives 0 instead of a division by zero.
    const double msPerPacket =
        file_.Packets.empty()
            ? 0
            : file_.DurationSeconds * 1000 / static_cast<double>(file_.Packets.size());
    std::string pending = playReply;
    for (size_t i = 0; i < count; ++i) {
        const std::string frame = RtpFrame(
            static_cast<uint16_t>(i), static_cast<uint32_t>(msPerPacket * static_cast<double>(i)),
            PacketWithLengthField(file_.Packets[i]));
        // Applies to connection 1, so a client that reconnects is streamed normally. Packets 0 to
        // N-1 come before the cut; with CloseFirstInFrame half of frame N follows, leaving the
        // client with a frame that never completes.
        if (connection == 1 && static_cast<int>(i) == options_.CloseFirstAfterPackets) {
            if (options_.CloseFirstInFrame)
                Write(fd, pending + frame.substr(0, frame.size() / 2));
            return;
        }
        pending += frame;
        // Counts a packet when it joins `pending`, so the number can be ahead of the bytes
        // written.
        ++packetsSent_;
        if (static_cast<int>(i) == options_.PauseAfterPackets) {
            // Sends half of what is pending and keeps the rest, so the client waits on incomplete
            // data until the test resumes the stream or the server stops.
            const size_t half = pending.size() / 2;
            if (!Write(fd, pending.substr(0, half)))
                return;
            pending.erase(0, half);
            while (!resumed_ && !stopping_)
                ::usleep(1000);
        }
        // Gathers frames behind the PLAY reply: with a value of 3, packets 0 and 1 wait and packet
        // 2 sends the reply and all three frames together. The test against `count` makes the last
        // packet flush even when there are fewer.
        if (static_cast<int>(i) + 1 < options_.FramesWithPlayReply && i + 1 < count)
            continue;
        if (!Write(fd, pending))
            return;
        pending.clear();
        // Keep-alives and other requests between frames.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            FakeRtspRequest request;
            if (!ReadRequest(fd, buffer, request, connection))
                return;
            Write(fd, "RTSP/1.0 200 OK\r\nCSeq: " + HeaderValue(request.Text, "CSeq") + "\r\n\r\n");
        }
    }
    // Sends no end notice but keeps answering, so the client sees a live connection without data.
    // The loop ends when the client goes or the server stops.
    if (options_.StallAtEnd) {
        FakeRtspRequest request;
        while (ReadRequest(fd, buffer, request, connection))
            Write(fd, "RTSP/1.0 200 OK\r\nCSeq: " + HeaderValue(request.Text, "CSeq") + "\r\n\r\n");
        return;
    }
    // The end is announced either as a request from the server, which repeats the PLAY URL, or as
    // an unrequested 200 reply with CSeq 0. With Close there is no notice, just the end of the
    // connection.
    if (options_.End == FakeRtspEnd::SetParameter)
        Write(fd, "SET_PARAMETER " + url +
                      " RTSP/1.0\r\nContent-Type: application/x-wms-extension-cmd\r\n"
                      "X-Notice: 2101 \"End-of-Stream Reached\"\r\nRTP-Info: url=" +
                      url + "/audio\r\nCSeq: 1\r\n\r\n");
    else if (options_.End == FakeRtspEnd::Reply)
        Write(fd, "RTSP/1.0 200 OK\r\nCSeq: 0\r\nX-Notice: 2101 \"end-of-stream reached\"\r\n\r\n");
    if (options_.End == FakeRtspEnd::Close)
        return;
    // Answers until the client goes.
    FakeRtspRequest request;
    if (ReadRequest(fd, buffer, request, connection))
        Write(fd, "RTSP/1.0 200 OK\r\nCSeq: " + HeaderValue(request.Text, "CSeq") + "\r\n\r\n");
}

} // namespace kv::test
