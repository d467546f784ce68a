// The fake Windows-Media RTSP server against an independent client: Debian's
// ffmpeg reads an ASF file from it over rtsp:// with interleaved TCP, and
// ffprobe finds every packet of the file in what ffmpeg wrote.
#include "testsupport/fake_wmrtsp_server.h"

#include <gtest/gtest.h>

#include "testsupport/child_process.h"
#include "testsupport/media_probe.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// The test generates a short recording, has the fake server stream it and lets ffmpeg write the
// received packets to a new file. Both files are probed, and their packet totals over all streams
// must agree. The server must also have sent exactly as many ASF packets as its file holds,
// neither skipping nor repeating one.
TEST(FakeWmRtspServerTest, FfmpegReadsTheServedFile) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    test::TempDir dir("kvfakewmrtsp");
    const std::string in = dir.File("in.asf");
    const std::string out = dir.File("out.asf");
    // The -t 3 bounds both endless lavfi sources. The packet size of 3200 bytes applies to the ASF
    // container, so one ASF packet can hold several of the media packets that ffprobe counts.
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
    test::FakeWmRtspOptions options;
    options.Asf = test::ReadFileText(in);
    options.End = test::FakeRtspEnd::Close;
    test::FakeWmRtspServer server(options);
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/x.asf";
    // The transport option must come before -i to act on the RTSP input.
    ASSERT_EQ(test::RunProgram({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport",
                                "tcp", "-i", url, "-c", "copy", "-y", out}),
              0);
    const test::ProbedMedia source = test::ProbeMedia(in);
    const test::ProbedMedia copy = test::ProbeMedia(out);
    ASSERT_TRUE(source.Ok) << source.Errors;
    ASSERT_TRUE(copy.Ok) << copy.Errors;
    ASSERT_EQ(copy.StreamCount, source.StreamCount);
    // Here the packets are summed over the streams, so the copy may list its streams in another
    // order.
    int64_t sourcePackets = 0, copyPackets = 0;
    for (size_t i = 0; i < source.Streams.size(); ++i) {
        sourcePackets += source.Streams[i].Packets;
        copyPackets += copy.Streams[i].Packets;
    }
    EXPECT_EQ(copyPackets, sourcePackets);
    // These are ASF packets of the container, a different count from the ffprobe sums above.
    EXPECT_EQ(server.PacketsSent(), static_cast<int>(server.File().Packets.size()));
}

} // namespace
} // namespace kv
