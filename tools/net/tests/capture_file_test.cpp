// Capture files replayed through the file source and real spool files, as
// a live capture would deliver their frames.
#include <gtest/gtest.h>

#include <fstream>

#include "core/settings.h"
#include "tools/net/capture_sniffer.h"
#include "tools/net/tests/capture_frames.h"
#include "tools/net/tests/capture_test_env.h"

namespace kv {
namespace {

using test::FrameSpec;
using test::GetRequest;
using test::TcpFrame;

constexpr const char* kPort = "8080";

// `kept` and `allKept` are the results expected in order, so a frame that should add nothing new
// appears in neither.
struct Fixture {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::string> kept;    // with the default settings
    std::vector<std::string> allKept; // with CBoxAllType 1
};

// Requests and replies as curl, a proxy, a web server, the Windows-Media
// client and an RTSP client send them, among frames of other traffic.
Fixture MakeFixture(bool timestamps) {
    const std::string host = std::string("127.0.0.1:") + kPort;
    FrameSpec spec;
    spec.TcpTimestamps = timestamps;
    // Must agree with kPort, the same number as text, which goes into the Host lines.
    spec.DestinationPort = 8080;
    FrameSpec reply = spec;
    reply.DestinationPort = 50000;
    Fixture f;
    // Adds a frame and the URLs it should newly give. With onlyAll set, they are expected only
    // when every type is kept.
    auto add = [&](std::string payload, const FrameSpec& s, std::vector<std::string> kept,
                   bool onlyAll = false) {
        f.frames.push_back(TcpFrame(payload, s));
        for (const auto& url : kept) {
            if (!onlyAll)
                f.kept.push_back(url);
            f.allKept.push_back(url);
        }
    };
    // Fills a frame of 1514 bytes when the headers take 14 + 20 + 32 = 66, that is, with TCP
    // timestamps on.
    const std::vector<uint8_t> data(1514 - 66, 'd');
    add(GetRequest("/a.wmv", host), spec, {"http://" + host + "/a.wmv"});
    add(std::string(data.begin(), data.end()), reply, {});
    // Has no Host line, so the expected URL uses the destination address and has no port.
    add("GET /b.wmv HTTP/1.0\r\nUser-Agent: curl\r\n\r\n", spec, {"http://127.0.0.1/b.wmv"});
    // The client's request to the proxy and the proxy's to the server.
    add(GetRequest("http://" + host + "/p.wmv", host), spec, {"http://" + host + "/p.wmv"});
    // Builds the same URL as the proxy request before it, so no second result is expected.
    add(GetRequest("/p.wmv", host), spec, {});
    add("HTTP/1.1 302 Moved Temporarily\r\nServer: nginx\r\nLocation: mms://127.0.0.1/live.asf"
        "\r\nConnection: close\r\n\r\n",
        reply, {"mms://127.0.0.1/live.asf"});
    add("HTTP/1.1 302 Moved Temporarily\r\nLocation: /x.wmv\r\n\r\n", reply, {"/x.wmv"});
    add(test::MmsOpenFilePayload(u"show.asf"), spec, {"mms://127.0.0.1/show.asf"});
    add(GetRequest("/c.ram", host), spec, {"http://" + host + "/c.ram"}, true);
    add(GetRequest("/d.asx", host), spec, {"http://" + host + "/d.asx"}, true);
    add(GetRequest("/e.html", host), spec, {"http://" + host + "/e.html"}, true);
    add(GetRequest("/a.wmv", host), spec, {}); // seen again: one result
    // Comes last because an RTSP request ends the examination of its spool file, and frames behind
    // it in that file would not be seen.
    add("DESCRIBE rtsp://127.0.0.1:8554/f.rm RTSP/1.0\r\nCSeq: 2\r\n\r\n", spec,
        {"rtsp://127.0.0.1:8554/f.rm"});
    return f;
}

// An ASSERT here leaves only this function; the calling test goes on.
void WriteCapture(const std::string& path, const std::vector<std::vector<uint8_t>>& frames) {
    plat::CaptureFileWriter writer;
    ASSERT_TRUE(writer.Open(path)) << writer.Error();
    uint32_t usec = 0;
    for (const auto& frame : frames) {
        plat::CapturedFrame f;
        f.Seconds = 1700000000;
        // Puts the frames 1 ms apart: 1000, 2000 and so on.
        f.Microseconds = usec += 1000;
        // Equal lengths mark each frame as captured whole.
        f.CapturedLength = f.WireLength = static_cast<uint32_t>(frame.size());
        f.Data = frame.data();
        writer.Write(f);
    }
    ASSERT_TRUE(writer.Close()) << writer.Error();
}

// Byte offset of record `k`'s header in a capture file of these frames.
size_t RecordOffset(const std::vector<std::vector<uint8_t>>& frames, size_t k) {
    // A libpcap file starts with a 24-byte header, and each record has 16 bytes before its frame.
    // Record 3 thus starts at 24 + 3 * 16 plus the sizes of frames 0 to 2.
    size_t offset = 24;
    for (size_t i = 0; i < k; ++i)
        offset += 16 + frames[i].size();
    return offset;
}

// The parameter turns the TCP timestamps option on or off, which changes where the payload starts
// in each frame.
class CaptureFileTest : public ::testing::TestWithParam<bool> {
protected:
    std::vector<std::string> Replay(const std::string& path) { return env.Replay(path); }

    test::CaptureTestEnv env;
};

TEST_P(CaptureFileTest, EachExpectedUrlOnceInOrder) {
    const Fixture f = MakeFixture(GetParam());
    const std::string path = env.dir.File("requests.pcap");
    WriteCapture(path, f.frames);
    EXPECT_EQ(Replay(path), f.kept);
    EXPECT_TRUE(env.window.failures.empty());
    // The reader deletes each file it has read, so a replay that took them all leaves none.
    EXPECT_TRUE(env.SpoolFilesLeft().empty());
}

TEST_P(CaptureFileTest, EveryTypeWithAllTypesKept) {
    CBoxAllType = 1;
    const Fixture f = MakeFixture(GetParam());
    const std::string path = env.dir.File("requests.pcap");
    WriteCapture(path, f.frames);
    EXPECT_EQ(Replay(path), f.allKept);
}

TEST_P(CaptureFileTest, ADamagedCopyGivesTheUrlsBeforeTheFaultThenAMessage) {
    const Fixture f = MakeFixture(GetParam());
    const std::string whole = env.dir.File("requests.pcap");
    WriteCapture(whole, f.frames);
    const std::string bytes = test::ReadFileText(whole);
    // Cut in the middle of the fourth record (the proxied request).
    const size_t cutAt = RecordOffset(f.frames, 3) + 16 + 20;
    // Both copies break at record 3: the first ends 20 bytes into its frame, the second has a
    // false length in its header.
    struct Damage {
        const char* name;
        std::string content;
    } damages[] = {
        {"cut.pcap", bytes.substr(0, cutAt)},
        {"huge.pcap",
         [&] {
             std::string b = bytes;
             // The captured length is at byte 8 of the record header, after two 4-byte time
             // fields. It is little-endian, so 0x10 in the third byte means 0x10 << 16 =
             // 1,048,576.
             const size_t at = RecordOffset(f.frames, 3) + 8;
             b[at] = 0;
             b[at + 1] = 0;
             b[at + 2] = 0x10; // a captured length of 1 MiB, past any snapshot
             b[at + 3] = 0;
             return b;
         }()},
    };
    for (const Damage& d : damages) {
        // Both damaged files run in the same environment, so the first one's results must go
        // before the second is replayed.
        env.window.added.clear();
        env.window.failures.clear();
        env.dir.Write(d.name, d.content);
        const std::string path = env.dir.File(d.name);
        // The frames before the fault are a.wmv, plain data and b.wmv, which give just the first
        // two expected URLs.
        EXPECT_EQ(Replay(path), (std::vector<std::string>{f.kept[0], f.kept[1]})) << d.name;
        ASSERT_EQ(env.window.failures.size(), 1u) << d.name;
        const std::string prefix = "Packet capture on " + path + " stopped: ";
        EXPECT_EQ(env.window.failures[0].substr(0, prefix.size()), prefix);
        // Asks for more than five characters after the prefix, so that a message without a reason
        // fails.
        EXPECT_GT(env.window.failures[0].size(), prefix.size() + 5) << env.window.failures[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Timestamps, CaptureFileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST(CaptureFile, ALinkOtherThanEthernetIsRefused) {
    test::TempDir dir("kvpcap");
    const std::string path = dir.File("raw.pcap");
    // A libpcap file header for DLT_RAW (12... LINKTYPE_RAW 101).
    std::string header("\xd4\xc3\xb2\xa1\x02\x00\x04\x00", 8);
    // The lengths are given explicitly because the text contains zero bytes, at which a plain C
    // string would end. These eight zeros fill the time zone and accuracy fields.
    header += std::string(8, '\0');
    // The snapshot length 65535, then the link type 0x65 = 101.
    header += std::string("\xff\xff\x00\x00\x65\x00\x00\x00", 8);
    dir.Write("raw.pcap", header);
    const plat::CaptureOpenResult r = plat::OpenCaptureFile(path);
    EXPECT_EQ(r.Source, nullptr);
    EXPECT_NE(r.Error.find("not Ethernet"), std::string::npos) << r.Error;
    // A file that does not exist must also be reported through Error.
    EXPECT_FALSE(plat::OpenCaptureFile(dir.File("missing.pcap")).Error.empty());
}

} // namespace
} // namespace kv
