#include <gtest/gtest.h>

#include "streaming/rm/real_challenge.h"
#include "testsupport/fake_real_server.h"
#include "testsupport/media_probe.h"
#include "testsupport/rm_source_file.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

std::string HeaderOf(const std::string& request, const std::string& name) {
    const size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return {};
    const size_t from = at + 4 + name.size();
    return request.substr(from, request.find("\r\n", from) - from);
}

// ffmpeg's RTSP client, an independent RealMedia client, walks the fake's
// request sequence, answers its challenge as this program does and takes
// every packet of each stream out of the RDT frames.  It is run as ffprobe:
// Debian's ffmpeg 5.1 takes the codec data of no RDT stream (its RealMedia
// reader refuses codec data for a stream that already has a media type,
// which every m= line gives before the data comes), so "-c copy" into a
// file fails there on any description, while counting packets works.
TEST(FakeRealServer, FfmpegReadsEveryPacketAndAnswersTheChallengeAsWeDo) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    for (const auto& [video, audio] :
         std::vector<std::pair<std::string, std::string>>{{"rv10", "ac3"}, {"rv20", "real_144"}}) {
        SCOPED_TRACE(video + "/" + audio);
        test::TempDir dir;
        const std::string source = dir.File("x.rm");
        ASSERT_TRUE(test::MakeRmFixtureWithFfmpeg(source, video, audio, 2));
        test::FakeRealServerOptions options;
        options.CloseAfterEnd = true;
        test::FakeRealServer server(source, options);
        ASSERT_TRUE(server.ok());
        const test::ProbedMedia read = test::ProbeMedia(server.Url(), {"-rtsp_transport", "tcp"});
        ASSERT_TRUE(read.Ok) << read.Errors;
        const test::ProbedMedia original = test::ProbeMedia(source);
        ASSERT_EQ(read.Streams.size(), original.Streams.size());
        for (size_t s = 0; s < read.Streams.size(); ++s) {
            EXPECT_GT(read.Streams[s].Packets, 0) << s;
            EXPECT_EQ(read.Streams[s].Packets, original.Streams[s].Packets) << s;
        }
        EXPECT_NEAR(read.Duration, original.Duration, 0.2);

        std::vector<std::string> methods;
        std::string answer;
        for (const std::string& r : server.requests()) {
            methods.push_back(r.substr(0, r.find(' ')));
            if (r.rfind("SETUP ", 0) == 0 && answer.empty())
                answer = HeaderOf(r, "RealChallenge2");
        }
        EXPECT_EQ(methods, (std::vector<std::string>{"OPTIONS", "OPTIONS", "DESCRIBE", "SETUP",
                                                     "SETUP", "SET_PARAMETER", "PLAY", "TEARDOWN"}));
        const std::string response = RealChallengeResponse(options.Challenge);
        EXPECT_EQ(answer, response + ", sd=" + RealChallengeChecksum(response));
    }
    // What ffmpeg answered to the fake's challenge, recorded once.
    EXPECT_EQ(RealChallengeResponse("4fb9b6e4e2a5c7ce3b6e8d2c6b1f1f41"),
              "7815825d1c1ee67cf73e5b1c28b546f301d0a8e3");
}

} // namespace
} // namespace kv
