/*
 * Plays the server side of an RTSP session over one RealMedia file, so that a client can be tested
 * against chosen replies and failures. Serve runs one connection: it takes requests off a byte
 * buffer, records them and answers by method, and PLAY hands over to SendData, which streams the
 * file's packets on the same socket. The buffer passes from Serve to SendData and RecordArrived
 * and back, so a request that arrives in pieces between data frames is not lost. The request log,
 * the packet count and the close-once flags are shared by the connections and guarded by mu_.
 */
#include "testsupport/fake_real_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

#include "testsupport/net_util.h"

namespace kv::test {
namespace {

// Packs up to three bytes into a 24-bit number and emits four 6-bit digits, with '=' in place of
// the digits that have no input byte. The single byte "M" (0x4D) gives the digits 19 and 16 and so
// "TQ==". An empty input gives an empty string.
std::string Base64(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            n |= static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// Appends the low `width` bytes of the value, highest first: 510 with width 2 becomes 01 FE.
// Higher bits are dropped silently, so the caller picks a width that holds the value.
void PutBe(std::string& out, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of a header line of a request ("" when absent).
std::string HeaderValue(const std::string& request, const std::string& name) {
    // The search runs on a lower-cased copy, but the value is cut from the original, so its case
    // survives; both have the same length, so offsets agree. The leading line break in the pattern
    // keeps a name from matching in the middle of a line.
    const std::string lower = Lower(request);
    const size_t at = lower.find("\r\n" + Lower(name) + ":");
    if (at == std::string::npos)
        return {};
    // Skips the line break (2), the name and the colon (1). A request from ReadRequest ends in an
    // empty line, so the search for the end of the value finds one.
    size_t from = at + 3 + name.size();
    const size_t end = request.find("\r\n", from);
    while (from < end && request[from] == ' ')
        ++from;
    return request.substr(from, end - from);
}

// The codec data as a multi-rate set of one substream for both rules, as
// RealServers describe their streams: "MLTI", the rule count, the
// rule-to-substream table, the substream count, each substream's length and
// bytes.
std::string MultiRateSet(const std::string& typeSpecific) {
    // The fixed part is 16 bytes: the tag, a rule count of 2, substream 0 for both rules, a
    // substream count of 1 and a 32-bit length. The codec data follows unchanged.
    std::string set = "MLTI";
    PutBe(set, 2, 2);
    PutBe(set, 0, 2);
    PutBe(set, 0, 2);
    PutBe(set, 1, 2);
    PutBe(set, static_cast<uint32_t>(typeSpecific.size()), 4);
    return set + typeSpecific;
}

// Integer arithmetic keeps the milliseconds exact, and the zero padding matters: 61005 ms is
// "61.005", not "61.5".
std::string Seconds(uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%03u", ms / 1000, ms % 1000);
    return text;
}

// Reads one request (up to its empty line) from the connection's buffer;
// false when the peer closed or nothing came for `idle`.
bool ReadRequest(int fd, std::string& buffer, std::string& request,
                 std::chrono::milliseconds idle) {
    // The buffer is searched before the socket is polled, because one read may have brought
    // several requests; waiting first would stall on a request already here. Bytes behind the
    // empty line stay for the next call. The idle time starts anew with each piece received.
    for (;;) {
        const size_t end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            request = buffer.substr(0, end + 4);
            buffer.erase(0, end + 4);
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(idle.count())) <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

} // namespace

// Builds the text line by line, with session lines first and then one media section per stream.
// Stream i is named "streamid=i", the number that Serve later takes from the SETUP target and
// returns as the interleaved channel.
std::string RealDescriptionOf(const RmSourceFile& file, bool lfLines, bool live) {
    const std::string eol = lfLines ? "\n" : "\r\n";
    std::string sdp;
    const auto line = [&](const std::string& text) { sdp += text + eol; };
    line("v=0");
    line("o=- 1 1 IN IP4 127.0.0.1");
    line("s=" + (file.Title.empty() ? std::string("untitled") : file.Title));
    line("c=IN IP4 0.0.0.0");
    line("t=0 0");
    line("a=SdpplinVersion:1610641560");
    line("a=IsRealDataType:integer;1");
    line("a=StreamCount:integer;" + std::to_string(file.Streams.size()));
    line("a=control:*");
    line("a=Title:buffer;\"" + Base64(file.Title) + "\"");
    line("a=Author:buffer;\"" + Base64(file.Author) + "\"");
    line("a=Copyright:buffer;\"" + Base64(file.Copyright) + "\"");
    if (live)
        line("a=LiveStream:integer;1");
    line("a=range:npt=0-" + Seconds(file.Duration));
    for (size_t i = 0; i < file.Streams.size(); ++i) {
        const RmSourceStream& s = file.Streams[i];
        const bool audio = s.Mime.find("audio") != std::string::npos;
        line(std::string(audio ? "m=audio" : "m=video") + " 0 RTP/AVP 101");
        // Bits per second become kilobits, with a floor of 1 so that a slow stream does not
        // announce zero: 64000 gives 64, and 500 gives 1 instead of 0.
        line("b=AS:" + std::to_string(std::max<uint32_t>(1, s.AvgBitRate / 1000)));
        line("a=control:streamid=" + std::to_string(i));
        // A stream without a duration of its own takes that of the whole file.
        line("a=range:npt=0-" + Seconds(s.Duration ? s.Duration : file.Duration));
        line("a=length:npt=" + Seconds(s.Duration ? s.Duration : file.Duration));
        line(std::string("a=rtpmap:101 ") + (audio ? "x-pn-realaudio" : "x-pn-realvideo") +
             "/1000");
        line("a=mimetype:string;\"" + s.Mime + "\"");
        line("a=MaxBitRate:integer;" + std::to_string(s.MaxBitRate));
        line("a=AvgBitRate:integer;" + std::to_string(s.AvgBitRate));
        line("a=MaxPacketSize:integer;" + std::to_string(s.MaxPacketSize));
        line("a=AvgPacketSize:integer;" + std::to_string(s.AvgPacketSize));
        line("a=Preroll:integer;" + std::to_string(s.Preroll));
        line("a=ActualPreroll:integer;" + std::to_string(s.Preroll));
        line("a=StreamName:string;\"" + s.Name + "\"");
        // Two rules (0 and 1): the count is the first number of the flags.
        line("a=RMFF 1.0 Flags:buffer;\"" + Base64(std::string("\0\x02\0\x02\0\x02", 6)) + "\"");
        // The codec data comes before the rule book, which makes the stream.
        line("a=OpaqueData:buffer;\"" + Base64(MultiRateSet(s.TypeSpecific)) + "\"");
        line("a=ASMRuleBook:string;\"marker=0, AverageBandwidth=" + std::to_string(s.AvgBitRate) +
             ";marker=1, AverageBandwidth=0;\"");
    }
    return sdp;
}

// peer_ is the last member, so it is built after the options, the parsed file and the mutex that
// its callback uses, and destroyed before them. Keep that order when adding members that Serve
// touches.
FakeRealServer::FakeRealServer(const std::string& file, FakeRealServerOptions options)
    : options_(std::move(options)), source_(ReadRmSourceFile(file)),
      peer_([this](int fd) { Serve(fd); }) {}

std::string FakeRealServer::Url(const std::string& path) const {
    return "rtsp://127.0.0.1:" + std::to_string(port()) + path;
}

// Returns a copy made under the lock, so the caller can walk it while Serve goes on appending.
std::vector<std::string> FakeRealServer::requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

int FakeRealServer::packetsSent() const {
    std::lock_guard<std::mutex> lock(mu_);
    return packetsSent_;
}

bool FakeRealServer::closedOnce() const {
    std::lock_guard<std::mutex> lock(mu_);
    return closedOnce_;
}

std::string FakeRealServer::Description() const {
    return RealDescriptionOf(source_, options_.LfDescription, options_.Live);
}

void FakeRealServer::Serve(int fd) {
    std::string buffer, request;
    // A local, so the 401 is given once per connection: a client that reconnects is asked to
    // authenticate again. The retry is accepted without looking at its credentials.
    bool refusedOnce = false;
    const std::string session = options_.SessionId;
    while (ReadRequest(fd, buffer, request, std::chrono::seconds(10))) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            requests_.push_back(request);
        }
        const std::string method = request.substr(0, request.find(' '));
        const std::string target = request.substr(
            method.size() + 1, request.find(' ', method.size() + 1) - method.size() - 1);
        const std::string cseq = HeaderValue(request, "CSeq");
        const std::string ok = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n";
        if (method == "OPTIONS") {
            if (options_.DropOptions)
                return;
            WriteAll(fd, ok + options_.ServerLine + "\r\nSession: " + session +
                             "\r\nPublic: OPTIONS, DESCRIBE, PLAY, SETUP, SET_PARAMETER, "
                             "TEARDOWN\r\nRealChallenge1: " +
                             options_.Challenge + "\r\nStatsMask: 3\r\n\r\n");
        } else if (method == "DESCRIBE") {
            if (!options_.AuthKind.empty() && !refusedOnce) {
                refusedOnce = true;
                const std::string ask = options_.AuthKind == "RN5"
                                            ? "WWW-Authenticate: RN5 realm=\"RealMedia Server\", "
                                              "nonce=\"0123456789abcdef0123\""
                                            : "WWW-Authenticate: Basic realm=\"RealMedia Server\"";
                WriteAll(fd,
                         "RTSP/1.0 401 Unauthorized\r\nCSeq: " + cseq + "\r\n" + ask + "\r\n\r\n");
                continue;
            }
            std::string base = target;
            if (!options_.ContentBaseName.empty())
                base = target.substr(0, target.rfind('/') + 1) + options_.ContentBaseName;
            const std::string sdp = Description();
            const std::string head =
                ok + "ETag: " + options_.ETag +
                "\r\nSet-Cookie: cbid=kfgghjfhhmkkmhgpeeojqjnkfldlkmlmrgdthllkjmnjhjnqlmqnmgjqjk; "
                "path=/\r\nContent-Base: " +
                base +
                "/\r\nVary: User-Agent, ClientID\r\nContent-Type: application/sdp\r\n"
                "Content-Length: " +
                std::to_string(sdp.size()) + "\r\n\r\n";
            if (options_.SplitDescription) {
                // The header, the first third and the remaining two thirds go out separately. The
                // pauses make it likely that the client reads them apart, so it has to collect the
                // body by Content-Length.
                const size_t third = sdp.size() / 3;
                WriteAll(fd, head);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                WriteAll(fd, sdp.substr(0, third));
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                WriteAll(fd, sdp.substr(third));
            } else {
                WriteAll(fd, head + sdp);
            }
        } else if (method == "SETUP") {
            // The channel in the reply is the text after "streamid=", or "0" when the target has
            // none.
            const size_t at = target.rfind("streamid=");
            const std::string stream = at == std::string::npos ? "0" : target.substr(at + 9);
            const std::string reply = ok + "Session: " + session +
                                      "\r\nTransport: x-pn-tng/tcp;interleaved=" + stream +
                                      "\r\n\r\n";
            // Compared as text with the highest stream index, so with two streams the SETUP for
            // "1" is the last. The server's own request then goes in front of the reply in the
            // same write, and the client must tell the two apart.
            const bool last = std::to_string(source_.Streams.size() - 1) == stream;
            if (options_.ServerRequestInSetup && last)
                WriteAll(fd, "SET_PARAMETER " + Url() + " RTSP/1.0\r\nCSeq: 1\r\nSession: " +
                                 session + "\r\n\r\n" + reply);
            else
                WriteAll(fd, reply);
        } else if (method == "PLAY") {
            const std::string range = HeaderValue(request, "Range");
            uint32_t from = 0;
            // atof stops at the dash, so "npt=12.5-" gives 12500 ms. A missing Range, or one in
            // another unit, starts from 0.
            if (range.rfind("npt=", 0) == 0)
                from = static_cast<uint32_t>(std::atof(range.c_str() + 4) * 1000);
            WriteAll(fd, ok + "Session: " + session + "\r\nRange: npt=" + Seconds(from) + "-" +
                             Seconds(source_.Duration) + "\r\n\r\n");
            // After a complete run the loop goes on, so a later TEARDOWN still gets its reply.
            // With a stall or close limit set the connection ends here, even if the file had fewer
            // packets than the limit.
            if (!SendData(fd, from, buffer) || options_.StallAfterPackets >= 0 ||
                options_.CloseAfterPackets >= 0)
                return;
        } else if (method == "TEARDOWN") {
            WriteAll(fd, ok + "\r\n");
            return;
        } else {
            // SET_PARAMETER, GET_PARAMETER and the client's answer to a
            // request of the server.
            WriteAll(fd, ok + "\r\n");
        }
    }
}

void FakeRealServer::RecordArrived(int fd, std::string& buffer) {
    // Polls with a zero timeout, so it takes what has already arrived and never holds up the data.
    // Whole requests are logged and removed without a reply; an unfinished one stays in the buffer
    // for a later call.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            break;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        buffer.append(chunk, static_cast<size_t>(n));
    }
    for (size_t end = buffer.find("\r\n\r\n"); end != std::string::npos;
         end = buffer.find("\r\n\r\n")) {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(buffer.substr(0, end + 4));
        buffer.erase(0, end + 4);
    }
}

bool FakeRealServer::SendData(int fd, uint32_t fromMs, std::string& buffer) {
    // One counter per stream, plus a spare slot shared by packets whose stream number is beyond
    // the list. With two streams, a packet of stream 5 counts in slot 2 instead of indexing past
    // the end.
    std::vector<uint16_t> sequence(source_.Streams.size() + 1, 0);
    bool closeOnce = false;
    // Testing and setting closeOnceTaken_ under one lock lets a single PLAY win, even across
    // connections. The option is a signed 64-bit value, so its default of -1 equals no 32-bit
    // start time.
    if (options_.CloseOnceFromMs == fromMs) {
        std::lock_guard<std::mutex> lock(mu_);
        closeOnce = !closeOnceTaken_;
        closeOnceTaken_ = true;
    }
    int sent = 0;
    for (const RmSourcePacket& p : source_.Packets) {
        if (p.TimeStamp < fromMs)
            continue;
        // `sent` counts this PLAY alone and leaves out packets skipped by the start time, while
        // packetsSent_ adds up over all connections. A limit of 0 closes before the first packet.
        if (options_.CloseAfterPackets >= 0 && sent >= options_.CloseAfterPackets)
            return false;
        if (closeOnce && p.TimeStamp >= options_.CloseOnceAtMs) {
            std::lock_guard<std::mutex> lock(mu_);
            closedOnce_ = true;
            return false;
        }
        if (options_.StallAfterPackets >= 0 && sent >= options_.StallAfterPackets) {
            // Hold the connection open, silent, until the client goes.
            ReadAll(fd, std::chrono::seconds(30));
            return false;
        }
        const uint8_t first = p.Stream == 0 ? 0x40 : p.Stream == 1 ? 0x42 : 0x45;
        std::string rdt;
        // The length is given explicitly because the bytes contain zeros, at which a plain literal
        // would be cut.
        if (options_.BehindShortPacket)
            rdt += std::string("\x80\xFF\0\0\x09\0\0\0\0", 9);
        rdt.push_back(static_cast<char>(first));
        PutBe(rdt, sequence[std::min<size_t>(p.Stream, sequence.size() - 1)]++, 2);
        // Key packets carry an odd rule byte.
        rdt.push_back(static_cast<char>((p.Flags & 2) ? 1 : 0));
        PutBe(rdt, p.TimeStamp, 4);
        PutBe(rdt, 0, 2);
        rdt += p.Payload;
        std::string frame = "$";
        frame.push_back(p.Stream == 0 ? '\0' : '\1');
        // The frame length covers all that follows it. The packet header is 10 bytes, so a payload
        // of 500 gives 510, or 519 with the short packet in front.
        PutBe(frame, static_cast<uint32_t>(rdt.size()), 2);
        if (!WriteAll(fd, frame + rdt))
            return false;
        // What the client sends meanwhile (its answers to pings) is recorded
        // as it comes.
        RecordArrived(fd, buffer);
        ++sent;
        {
            std::lock_guard<std::mutex> lock(mu_);
            ++packetsSent_;
        }
        if (options_.PacketGapUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(options_.PacketGapUs));
        // The CSeq follows the packet count: with a ping every 10 packets they carry 110, 120 and
        // so on.
        if (options_.PingEvery > 0 && sent % options_.PingEvery == 0)
            WriteAll(fd, "SET_PARAMETER " + Url() + " RTSP/1.0\r\nCSeq: " +
                             std::to_string(100 + sent) + "\r\nPing: Pong\r\n\r\n");
    }
    std::string end = "$";
    end.push_back('\0');
    PutBe(end, 5, 2);
    end += std::string("\x82\xFF\0\0\x05", 5);
    WriteAll(fd, end);
    // Shuts the sending side alone, so the client sees the end of the stream while Serve can still
    // read its last requests.
    if (options_.CloseAfterEnd)
        ::shutdown(fd, SHUT_WR);
    return true;
}

} // namespace kv::test
