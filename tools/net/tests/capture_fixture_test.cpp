// The recorded captures of tests/data (made by make-captures: curl, nginx,
// tinyproxy and ffmpeg's clients on a real loopback device), replayed
// through the sniffer.
#include <gtest/gtest.h>

#include <fstream>

#include "core/settings.h"
#include "platform/packet_capture.h"
#include "tools/net/tests/capture_test_env.h"

namespace kv {
namespace {

// The URLs of NAME.urls: every line with every type kept, else the lines
// without the "all " mark.
std::vector<std::string> ExpectedUrls(const std::string& name, bool allTypes) {
    std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/" + name + ".urls");
    std::vector<std::string> urls;
    for (std::string line; std::getline(in, line);) {
        const bool onlyAll = line.rfind("all ", 0) == 0;
        if (onlyAll && !allTypes)
            continue;
        urls.push_back(onlyAll ? line.substr(4) : line);
    }
    return urls;
}

// The frames of a capture file before its first fault, written anew.
void CopyGoodFrames(const std::string& from, const std::string& to) {
    plat::CaptureOpenResult in = plat::OpenCaptureFile(from);
    ASSERT_TRUE(in.Source) << in.Error;
    plat::CaptureFileWriter out;
    ASSERT_TRUE(out.Open(to));
    plat::CapturedFrame frame;
    while (in.Source->Next(frame) == plat::CaptureRead::Frame)
        out.Write(frame);
    ASSERT_TRUE(out.Close());
}

class RecordedCaptureTest : public ::testing::TestWithParam<const char*> {
protected:
    std::string Data(const std::string& file) const {
        return std::string(KV_TEST_DATA_DIR) + "/" + file;
    }
    test::CaptureTestEnv env;
};

TEST_P(RecordedCaptureTest, GivesEachRequestedUrlOnceInOrder) {
    const std::string name = GetParam();
    const std::vector<std::string> expected = ExpectedUrls(name, false);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(env.Replay(Data(name + ".pcap")), expected);
    EXPECT_TRUE(env.window.failures.empty());
    EXPECT_TRUE(env.SpoolFilesLeft().empty());
}

TEST_P(RecordedCaptureTest, WithEveryTypeKept) {
    CBoxAllType = 1;
    const std::string name = GetParam();
    EXPECT_EQ(env.Replay(Data(name + ".pcap")), ExpectedUrls(name, true));
}

TEST_P(RecordedCaptureTest, DamagedCopiesGiveTheUrlsBeforeTheFaultThenAMessage) {
    CBoxAllType = 1;
    for (const std::string damage : {"-cut", "-huge"}) {
        const std::string path = Data(GetParam() + damage + ".pcap");
        const std::string good = env.dir.File("good.pcap");
        CopyGoodFrames(path, good);
        env.window.added.clear();
        const std::vector<std::string> before = env.Replay(good);
        ASSERT_TRUE(env.window.failures.empty()) << env.window.failures[0];
        ASSERT_FALSE(before.empty()) << path << " holds no request before its fault";
        env.window.added.clear();
        EXPECT_EQ(env.Replay(path), before) << path;
        ASSERT_EQ(env.window.failures.size(), 1u) << path;
        const std::string prefix = "Packet capture on " + path + " stopped: ";
        EXPECT_EQ(env.window.failures[0].rfind(prefix, 0), 0u) << env.window.failures[0];
        EXPECT_GT(env.window.failures[0].size(), prefix.size() + 5) << env.window.failures[0];
        env.window.failures.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, RecordedCaptureTest,
                         ::testing::Values("http-ts0", "http-ts1", "mmst-ts0", "mmst-ts1",
                                           "rtsp-ts0", "rtsp-ts1"),
                         [](const auto& info) {
                             std::string n = info.param;
                             n.erase(n.find('-'), 1);
                             return n;
                         });

// The requests tcpdump shows in the HTTP and RTSP captures name the URLs
// found: a GET's path ends one of them, a DESCRIBE's URL and a "Location:"
// value are one.  (tcpdump's text shows the Windows-Media client's UTF-16
// path as dots and letters.)
TEST(RecordedCaptures, TcpdumpShowsTheSameRequests) {
    auto ends = [](const std::string& url, const std::string& tail) {
        return url.size() >= tail.size() &&
               url.compare(url.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (const std::string name : {"http-ts0", "http-ts1", "rtsp-ts0", "rtsp-ts1"}) {
        std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/" + name + ".requests");
        const std::vector<std::string> urls = ExpectedUrls(name, true);
        int requests = 0;
        for (std::string line; std::getline(in, line); ++requests) {
            std::string named = line.substr(line.find(' ') + 1);
            named = named.substr(0, named.find(' '));
            const bool isGet = line.rfind("GET ", 0) == 0;
            bool found = false;
            for (const std::string& url : urls)
                found = found || (isGet ? ends(url, named) : url == named);
            EXPECT_TRUE(found) << name << ": " << line;
        }
        EXPECT_GT(requests, 0) << name;
    }
}

} // namespace
} // namespace kv
