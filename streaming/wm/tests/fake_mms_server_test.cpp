// The fake MMS server against an independent client: Debian's ffmpeg reads
// an ASF file from it over mmst://, and ffprobe finds every packet of the
// file in what ffmpeg wrote.
#include "testsupport/fake_mms_server.h"

#include <gtest/gtest.h>

#include "streaming/wm/tests/mms_test_env.h"
#include "testsupport/child_process.h"
#include "testsupport/media_probe.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// A generated file is served by the fake server, copied by ffmpeg without re-encoding and probed
// on both sides. The copy must match the source stream by stream. The server's own count of
// packets and its list of received commands then show how the copy was obtained.
TEST(FakeMmsServerTest, FfmpegReadsTheServedFile) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    test::TempDir dir("kvfakemms");
    const std::string in = dir.File("in.asf");
    const std::string out = dir.File("out.asf");
    ASSERT_TRUE(test::MakeWmvFile(in));
    test::FakeMmsOptions options;
    options.Asf = test::ReadFileText(in);
    options.EndForFfmpeg = true;
    test::FakeMmsServer server(options);
    // A fixture of only a few packets would prove little about the transfer.
    ASSERT_GT(server.File().Packets.size(), 10u);
    const std::string url = "mmst://127.0.0.1:" + std::to_string(server.port()) + "/x.asf";
    ASSERT_EQ(test::RunProgram({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", url, "-c",
                                "copy", "-y", out}),
              0);
    const test::ProbedMedia source = test::ProbeMedia(in);
    const test::ProbedMedia copy = test::ProbeMedia(out);
    ASSERT_TRUE(source.Ok) << source.Errors;
    ASSERT_TRUE(copy.Ok) << copy.Errors;
    ASSERT_EQ(copy.StreamCount, source.StreamCount);
    for (size_t i = 0; i < source.Streams.size(); ++i)
        EXPECT_EQ(copy.Streams[i].Packets, source.Streams[i].Packets) << "stream " << i;
    EXPECT_EQ(server.PacketsSent(), static_cast<int>(server.File().Packets.size()));
    const std::vector<uint16_t> expected = {0x01, 0x18, 0x02, 0x05, 0x15, 0x33, 0x07};
    const auto commands = server.Commands(1);
    // The three-iterator std::equal reads expected.size() entries from commands, so the length is
    // checked first. Commands after the start of playing (0x07) are not compared.
    ASSERT_GE(commands.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), commands.begin()));
}

} // namespace
} // namespace kv
