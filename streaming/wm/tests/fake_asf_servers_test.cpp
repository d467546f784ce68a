// The fake MMS-over-HTTP and Windows-Media RTSP servers against an
// independent client: Debian's ffmpeg reads an ASF file from each, and
// ffprobe finds every packet of the file in what ffmpeg wrote.
#include <gtest/gtest.h>

#include <functional>

#include "streaming/wm/tests/asf_fixture_file.h"
#include "testsupport/fake_mmsh_server.h"
#include "testsupport/fake_wmrtsp_server.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// One fixture goes to two fake servers holding the same bytes, and ffmpeg copies it from each URL
// in turn. Both copies are held against the fixture packet by packet, so the two protocols must
// deliver the same content. The servers' own records are read last, after ffmpeg has exited.
TEST(FakeAsfServersTest, FfmpegReadsTheServedFile) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    test::TempDir dir("kvfakeasf");
    const std::string in = dir.File("in.asf");
    ASSERT_TRUE(test::MakeAsfFixture(in, true, "3200"));
    const std::string asf = test::ReadFileText(in);

    test::FakeMmshOptions mmsh;
    mmsh.Asf = asf;
    test::FakeMmshServer mmshServer(mmsh);
    test::FakeWmRtspOptions rtsp;
    rtsp.Asf = asf;
    rtsp.End = test::FakeRtspEnd::Close;
    test::FakeWmRtspServer rtspServer(rtsp);

    struct Case {
        std::string url;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"mmsh://127.0.0.1:" + std::to_string(mmshServer.port()) + "/x.asf", {}},
        {"rtsp://127.0.0.1:" + std::to_string(rtspServer.port()) + "/x.asf",
         {"-rtsp_transport", "tcp"}},
    };
    for (const Case& c : cases) {
        const std::string out = dir.File("out.asf");
        std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error"};
        // A case's options go in ahead of -i, where ffmpeg applies them to the input. The -y lets
        // the second case overwrite the out.asf of the first.
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.insert(argv.end(), {"-i", c.url, "-c", "copy", "-y", out});
        ASSERT_EQ(test::RunProgram(argv), 0) << c.url;
        test::ExpectSamePackets(in, out);
    }
    const auto requests = mmshServer.Requests();
    // With one request, front() and back() would be the same entry and the two Play checks could
    // not both hold.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_FALSE(requests.front().Play);
    EXPECT_TRUE(requests.back().Play);
    EXPECT_EQ(rtspServer.PacketsSent(), static_cast<int>(rtspServer.File().Packets.size()));
}

} // namespace
} // namespace kv
