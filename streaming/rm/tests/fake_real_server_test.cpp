#include <gtest/gtest.h>

#include "streaming/rm/real_challenge.h"
#include "testsupport/child_process.h"
#include "testsupport/fake_real_server.h"
#include "testsupport/media_probe.h"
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
// request sequence up to PLAY and answers its challenge as this program does.
TEST(FakeRealServer, FfmpegAnswersTheChallengeAsWeDo) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    test::TempDir dir;
    const std::string source = dir.File("x.rm");
    ASSERT_TRUE(test::MakeRmFixtureWithFfmpeg(source, "rv10", "ac3", 1));
    test::FakeRealServerOptions options;
    options.CloseAfterEnd = true;
    test::FakeRealServer server(source, options);
    ASSERT_TRUE(server.ok());
    // Debian's ffmpeg 5.1 takes no codec from a RealMedia description, so
    // it stops before writing; the requests up to PLAY are what counts here.
    test::RunProgram({"/usr/bin/ffmpeg", "-v", "quiet", "-y", "-rtsp_transport", "tcp", "-i",
                      server.Url(), "-c", "copy", dir.File("out.rm")});
    std::vector<std::string> methods;
    std::string answer;
    for (const std::string& r : server.requests()) {
        methods.push_back(r.substr(0, r.find(' ')));
        if (r.rfind("SETUP ", 0) == 0 && answer.empty())
            answer = HeaderOf(r, "RealChallenge2");
    }
    EXPECT_EQ(methods, (std::vector<std::string>{"OPTIONS", "OPTIONS", "DESCRIBE", "SETUP", "SETUP",
                                                 "SET_PARAMETER", "PLAY", "TEARDOWN"}));
    const std::string response = RealChallengeResponse(options.Challenge);
    EXPECT_EQ(answer, response + ", sd=" + RealChallengeChecksum(response));
    // What ffmpeg answered to this challenge, recorded once.
    EXPECT_EQ(RealChallengeResponse("4fb9b6e4e2a5c7ce3b6e8d2c6b1f1f41"),
              "7815825d1c1ee67cf73e5b1c28b546f301d0a8e3");
}

} // namespace
} // namespace kv
