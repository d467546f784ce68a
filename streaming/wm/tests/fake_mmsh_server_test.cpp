// The fake MMS-over-HTTP server against an independent client: Debian's
// ffmpeg reads an ASF file from it over mmsh://, and ffprobe finds every
// packet of the file in what ffmpeg wrote.
#include "testsupport/fake_mmsh_server.h"

#include <gtest/gtest.h>

#include "testsupport/child_process.h"
#include "testsupport/media_probe.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// The test makes its own short recording, serves it and lets ffmpeg copy it unchanged to a second
// file. Source and copy are probed and must agree in the packets of each stream. Afterwards the
// server's request list must begin with a request that does not play and end with one that does.
TEST(FakeMmshServerTest, FfmpegReadsTheServedFile) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    test::TempDir dir("kvfakemmsh");
    const std::string in = dir.File("in.asf");
    const std::string out = dir.File("out.asf");
    // Both lavfi sources run without end, so -t 3 is what ends this command. It stands after the
    // inputs and so limits the output to three seconds: about 30 frames at 10 per second, plus the
    // sound.
    ASSERT_EQ(test::RunProgram({"/usr/bin/ffmpeg",
                                "-nostdin",
                                "-v",
                                "error",
                                "-f",
                                "lavfi",
                                "-i",
                                "testsrc=size=160x120:rate=10",
                                "-f",
                                "lavfi",
                                "-i",
                                "sine=frequency=440:sample_rate=22050",
                                "-t",
                                "3",
                                "-c:v",
                                "wmv2",
                                "-c:a",
                                "wmav2",
                                "-f",
                                "asf",
                                "-packet_size",
                                "3200",
                                "-y",
                                in}),
              0);
    test::FakeMmshOptions options;
    options.Asf = test::ReadFileText(in);
    test::FakeMmshServer server(options);
    ASSERT_GT(server.File().Packets.size(), 10u);
    const std::string url = "mmsh://127.0.0.1:" + std::to_string(server.port()) + "/x.asf";
    ASSERT_EQ(test::RunProgram({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", url, "-c",
                                "copy", "-y", out}),
              0);
    const test::ProbedMedia source = test::ProbeMedia(in);
    const test::ProbedMedia copy = test::ProbeMedia(out);
    ASSERT_TRUE(source.Ok) << source.Errors;
    ASSERT_TRUE(copy.Ok) << copy.Errors;
    // An equal stream count makes the index into copy.Streams in the loop below valid.
    ASSERT_EQ(copy.StreamCount, source.StreamCount);
    for (size_t i = 0; i < source.Streams.size(); ++i)
        EXPECT_EQ(copy.Streams[i].Packets, source.Streams[i].Packets) << "stream " << i;
    const auto requests = server.Requests();
    // At least two requests are needed for front() and back() to be different ones.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_FALSE(requests.front().Play);
    EXPECT_TRUE(requests.back().Play);
}

} // namespace
} // namespace kv
