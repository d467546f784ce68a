// The MMS-over-HTTP requests and readers against the fake server over a
// plain loopback socket: the describe answer's header chunk, then every
// packet of the file and the end chunk from the play answer.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "streaming/wm/mmsh_chunks.h"
#include "streaming/wm/mmsh_request.h"
#include "streaming/wm/mmsh_response.h"
#include "streaming/wm/tests/asf_fixture_file.h"
#include "testsupport/fake_mmsh_server.h"
#include "testsupport/net_util.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// Sends one request on a connection of its own and returns all that the server answers, so the
// readers work on a complete answer. The test describes the file first and takes the ASF header
// from that answer, then sets HeaderFetched and asks again to play. The play answer repeats the
// header chunk before the packets and the end chunk. What the readers extract is compared with the
// server's own copy of the file, and the requests with those it recorded.
std::string Exchange(uint16_t port, const MmshRequestFields& fields) {
    const int fd = test::ConnectLoopback(port);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(test::WriteAll(fd, BuildMmshRequest(fields).Bytes));
    std::string answer = test::ReadAll(fd, std::chrono::seconds(5));
    ::close(fd);
    return answer;
}

TEST(MmshExchangeTest, DescribeThenPlayTakeTheWholeFile) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    test::TempDir dir("kvmmsh");
    const std::string in = dir.File("in.asf");
    ASSERT_TRUE(test::MakeAsfFixture(in, false, "2000"));
    // One value drives both settings: 0 is a stored file with unsplit writes, 700 a live broadcast
    // with split ones.
    for (const size_t split : {size_t{0}, size_t{700}}) {
        test::FakeMmshOptions options;
        options.Asf = test::ReadFileText(in);
        options.Live = split != 0;
        options.SplitWrites = split;
        test::FakeMmshServer server(options);
        // HeaderFetched is false here, which makes this a describe request. The 1 and 0 are stream
        // counts and lead to the single entry ffff:1:0 expected at the end.
        MmshRequestFields fields{"/x.asf", "127.0.0.1", false, 1, 0};

        const std::string describe = Exchange(server.port(), fields);
        const MmshResponseHeader head = ReadMmshResponseHeader(describe);
        ASSERT_TRUE(head.Ended);
        EXPECT_EQ(ClassifyMmshBody(head, describe), MmshBodyStart::ContentBody);
        EXPECT_EQ(head.Broadcast, options.Live);
        const auto headerChunk =
            CompleteMmshChunkAt(std::string_view(describe).substr(head.BodyAt));
        ASSERT_TRUE(headerChunk);
        EXPECT_EQ(headerChunk->Payload, server.File().Header);

        fields.HeaderFetched = true;
        const std::string play = Exchange(server.port(), fields);
        const MmshResponseHeader playHead = ReadMmshResponseHeader(play);
        ASSERT_EQ(ClassifyMmshBody(playHead, play), MmshBodyStart::HeaderChunk);
        const std::string_view body = std::string_view(play).substr(playHead.BodyAt);
        const auto header = CompleteMmshChunkAt(body);
        ASSERT_TRUE(header);
        // The walk has to begin behind the whole header chunk, framing included, because a header
        // chunk would stop it before the first packet.
        const MmshDataWalk walk = WalkMmshData(body.substr(header->Whole.size()));
        EXPECT_EQ(walk.StoppedBy, MmshDataWalk::Stop::End);
        ASSERT_EQ(walk.Packets.size(), server.File().Packets.size());
        // The packets arrive without their padding, so the file's packets are stripped of it
        // before comparing.
        for (size_t i = 0; i < walk.Packets.size(); ++i)
            EXPECT_EQ(walk.Packets[i], test::PacketWithoutPadding(server.File().Packets[i])) << i;
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_FALSE(requests[0].Play);
        EXPECT_TRUE(requests[1].Play);
        EXPECT_NE(requests[1].Text.find("Pragma: stream-switch-entry=ffff:1:0 \r\n"),
                  std::string::npos);
    }
}

} // namespace
} // namespace kv
