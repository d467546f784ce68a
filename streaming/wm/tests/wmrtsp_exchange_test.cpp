// The Windows-Media RTSP requests and reply readers against the fake server
// over a plain loopback socket: the description read both ways, and every
// packet of the file as one frame before the in-band end of stream.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "streaming/wm/tests/asf_fixture_file.h"
#include "streaming/wm/wmrtsp_description.h"
#include "streaming/wm/wmrtsp_frames.h"
#include "streaming/wm/wmrtsp_requests.h"
#include "testsupport/fake_wmrtsp_server.h"
#include "testsupport/net_util.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// The test plays the client by hand on one socket. The state object links the steps: the playlist
// id from the DESCRIBE reply and the session id from the SETUP reply are put into it before the
// next request is built from it.
TEST(WmRtspExchangeTest, RequestsAndReadersRecordEveryPacketOfTheFake) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    test::TempDir dir("kvwmrtsp");
    const std::string in = dir.File("in.asf");
    ASSERT_TRUE(test::MakeAsfFixture(in, false, "2000"));
    test::FakeWmRtspOptions options;
    options.Asf = test::ReadFileText(in);
    // This adds a section that the reader, told it reads with the reply header, must leave out of
    // the controls expected below.
    options.ApplicationSection = true;
    test::FakeWmRtspServer server(options);
    const int fd = test::ConnectLoopback(server.port());
    ASSERT_GE(fd, 0);
    const std::string url =
        WmRtspRequestUrl("mms://127.0.0.1:" + std::to_string(server.port()) + "/x.asf");
    WmRtspRequestState state;
    ASSERT_TRUE(test::WriteAll(fd, BuildWmRtspDescribe(state, url).Bytes));
    const std::string reply = test::ReadUntil(fd, "a=stream:1\r\n");
    const size_t body = reply.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    WmRtspDescriptionReader reader(DescriptionRead::WithReplyHeader);
    size_t at = 0;
    // The reader gets the reply's header lines as well as the description. Every line must end in
    // CRLF, the last one too: with no CRLF found, eol + 2 would wrap round to 1 and the loop would
    // start over.
    while (at < reply.size()) {
        const size_t eol = reply.find("\r\n", at);
        const std::string line = reply.substr(at, eol - at);
        if (line.find("X-Playlist-Gen-Id") == 0)
            state.PlaylistGenId = RtspLineValue(line);
        reader.Line(line);
        at = eol + 2;
    }
    ASSERT_TRUE(reader.Header());
    EXPECT_EQ(*reader.Header(), server.File().Header);
    EXPECT_EQ(reader.StreamControls(), (std::vector<std::string>{"audio", "video"}));
    EXPECT_EQ(state.PlaylistGenId, "17");

    ASSERT_TRUE(test::WriteAll(fd, BuildWmRtspSetup(state, url, "audio").Bytes));
    const std::string setup = test::ReadUntil(fd, "\r\n\r\n");
    const size_t session = setup.find("Session:");
    ASSERT_NE(session, std::string::npos);
    state.SessionId =
        RtspSessionId(RtspLineValue(setup.substr(session, setup.find("\r\n", session) - session)));
    EXPECT_EQ(state.SessionId, "8173628417862");

    ASSERT_TRUE(test::WriteAll(fd, BuildWmRtspPlay(state, url, 0, 9).Bytes));
    // The text waited for ends the server's own in-band request, which has its own CSeq of 1, so
    // one string holds the PLAY reply, all frames and the end of stream.
    const std::string stream = test::ReadUntil(fd, "/audio\r\nCSeq: 1\r\n\r\n");
    // The first blank line ends the PLAY reply, and the frames start right behind its four bytes.
    const size_t frames = stream.find("\r\n\r\n") + 4;
    const InterleavedWalk walk =
        WalkInterleaved(std::string_view(stream).substr(frames), server.File().PacketSize);
    EXPECT_EQ(walk.Frames.size(), server.File().Packets.size());
    ASSERT_EQ(walk.StoppedBy, InterleavedWalk::Stop::Message);
    // Rest counts from the start of the walked view, so the offset of the frames is added to find
    // the message in the whole text.
    EXPECT_EQ(ReadInBandMessage(std::string_view(stream).substr(frames + walk.Rest)).What,
              InBandMessage::Kind::EndRequest);
    ::close(fd);
    const auto methods = server.Methods();
    EXPECT_EQ(methods, (std::vector<std::string>{"DESCRIBE", "SETUP", "PLAY"}));
}

} // namespace
} // namespace kv
