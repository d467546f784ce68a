// Whole RealMedia recordings from the fake RealMedia server on loopback,
// through the description and data steps, the closing and the merge, each
// final file checked by ffprobe and ffmpeg against the source it was served
// from.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "core/connection_log.h"
#include "core/settings.h"
#include "core/task_queue_start.h"
#include "engine/connection_threads.h"
#include "engine/tests/engine_test_env.h"
#include "media/rm_format.h"
#include "platform/files.h"
#include "streaming/rm/streaming_sessions.h"
#include "streaming/rm/tests/real_connection_test_env.h"
#include "testsupport/fake_real_server.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/media_probe.h"
#include "testsupport/rm_source_file.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

class RealRecordingTest : public test::RealConnectionTest {
protected:
    RealRecordingTest() : RealConnectionTest(sessions_) {}

    void SetUp() override {
        if (!test::HaveFfmpegTools())
            GTEST_SKIP() << "ffmpeg not installed";
        RealConnectionTest::SetUp();
    }

    std::string Serve(const std::string& video, const std::string& audio, double seconds,
                      test::FakeRealServerOptions options = {}) {
        const std::string source = dir_.File("source.rm");
        if (!test::MakeRmFixtureWithFfmpeg(source, video, audio, seconds))
            return {};
        server_ = std::make_unique<test::FakeRealServer>(source, options);
        return server_->ok() ? server_->Url() : std::string();
    }

    int32_t Record(const std::string& url, int32_t connections = 1) {
        const int32_t task = AddTask(url, connections, "/rec/");
        Start(task);
        EXPECT_TRUE(RunToEnd());
        return task;
    }

    // The final file holds the source's streams, packets (by count and
    // payload, in order) and duration, and decodes without an error.
    void ExpectSameAsSource(const DownTaskInfo& task) {
        const std::string& path = task.LocalFile;
        const test::RmSourceFile& source = server_->source();
        const test::RmSourceFile got = test::ReadRmSourceFile(path);
        ASSERT_TRUE(got.Ok) << got.Error;
        ASSERT_EQ(got.Streams.size(), source.Streams.size());
        ASSERT_EQ(got.Packets.size(), source.Packets.size());
        for (size_t i = 0; i < source.Packets.size(); ++i) {
            EXPECT_EQ(got.Packets[i].Stream, source.Packets[i].Stream) << i;
            EXPECT_EQ(got.Packets[i].TimeStamp, source.Packets[i].TimeStamp) << i;
            ASSERT_EQ(got.Packets[i].Payload, source.Packets[i].Payload) << i;
        }
        const test::ProbedMedia probed = test::ProbeMedia(path);
        ASSERT_TRUE(probed.Ok) << probed.Errors;
        EXPECT_EQ(probed.StreamCount, static_cast<int>(source.Streams.size()));
        EXPECT_NEAR(probed.Duration, source.Duration / 1000.0, 0.2);
        const test::ProbedMedia original = test::ProbeMedia(source_);
        for (size_t s = 0; s < probed.Streams.size() && s < original.Streams.size(); ++s)
            EXPECT_EQ(probed.Streams[s].Packets, original.Streams[s].Packets) << s;
        const test::DecodeResult decoded = test::DecodeMedia(path);
        EXPECT_EQ(decoded.ExitCode, 0) << decoded.Errors;
        // The counts of the header agree with the packets; DATA's size runs
        // to the index after a merge, else to the end of the file, as the
        // closing writes it.
        const std::string bytes = test::ReadFileText(path);
        const size_t data = bytes.find("DATA");
        ASSERT_NE(data, std::string::npos);
        EXPECT_EQ(test::Be32At(bytes, static_cast<int64_t>(data) + 10), source.Packets.size());
        const size_t prop = bytes.find("PROP");
        EXPECT_EQ(test::Be32At(bytes, static_cast<int64_t>(prop) + 26), source.Packets.size());
        const uint32_t index = test::Be32At(bytes, static_cast<int64_t>(prop) + 38);
        EXPECT_EQ(bytes.substr(index, 4), "INDX");
        EXPECT_EQ(test::Be32At(bytes, static_cast<int64_t>(data) + 4),
                  (task.MergedSegmentCount > 0 ? index : bytes.size()) - data);
    }

    // The names of the files in the folder of `path`.
    static std::vector<std::string> FilesBeside(const std::string& path) {
        std::vector<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    RealRecordingSessions sessions_;
    std::string source_ = dir_.File("source.rm");
    std::unique_ptr<test::FakeRealServer> server_;
};

TEST_F(RealRecordingTest, OneConnectionRecordsTheWholeFile) {
    for (const auto& [video, audio] :
         std::vector<std::pair<std::string, std::string>>{{"rv10", "ac3"}, {"rv20", "real_144"}}) {
        SCOPED_TRACE(video + "/" + audio);
        const std::string url = Serve(video, audio, 3);
        ASSERT_FALSE(url.empty());
        const int32_t task = Record(url);
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
        ExpectSameAsSource(t);
        EXPECT_EQ(FilesBeside(t.LocalFile), std::vector<std::string>{"x.rm"});
        plat::DeleteFile(t.LocalFile);
    }
}

// Three connections, each on its 10-second block while the others receive
// theirs: three segments, the merge drops what the 5-second overlaps repeat.
TEST_F(RealRecordingTest, ThreeConnectionsRecordSegmentsThatAreMerged) {
    test::FakeRealServerOptions options;
    options.PacketGapUs = 2000;
    const std::string url = Serve("rv10", "ac3", 30, options);
    ASSERT_FALSE(url.empty());
    const int32_t task = Record(url, 3);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
    EXPECT_EQ(t.LocalFilesCount, 3);
    EXPECT_EQ(t.MergedSegmentCount, 2);
    ExpectSameAsSource(t);
    EXPECT_EQ(FilesBeside(t.LocalFile), std::vector<std::string>{"x.rm"});
}

// At wire speed the first connection can finish its block before the others
// have begun theirs and take theirs over, stopping them wherever they are;
// whichever connection ends last, the recording is closed into one file.
TEST_F(RealRecordingTest, ThreeConnectionsAtWireSpeed) {
    const std::string url = Serve("rv10", "ac3", 30);
    ASSERT_FALSE(url.empty());
    const int32_t task = Record(url, 3);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
    ExpectSameAsSource(t);
    EXPECT_EQ(FilesBeside(t.LocalFile), std::vector<std::string>{"x.rm"});
}

// A stream of two seconds sent whole at once: the first connection finishes
// its share inside one read, takes the untouched blocks of the others over
// and goes on with the bytes of that same read.
TEST_F(RealRecordingTest, AShortStreamOverThreeConnectionsIsTakenOverWithinOneRead) {
    const std::string url = Serve("rv20", "ac3", 2);
    ASSERT_FALSE(url.empty());
    const int32_t task = Record(url, 3);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
    ExpectSameAsSource(t);
    EXPECT_EQ(FilesBeside(t.LocalFile), std::vector<std::string>{"x.rm"});
}

TEST_F(RealRecordingTest, LiveAndPnmRecordingsGiveOneFile) {
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "pnm");
        test::FakeRealServerOptions options;
        options.Live = live;
        std::string url = Serve("rv20", "real_144", 2, options);
        ASSERT_FALSE(url.empty());
        if (!live)
            url.replace(0, 4, "pnm");
        const int32_t task = Record(url);
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
        EXPECT_EQ(t.LiveStream, live ? 1 : 0);
        // A live recording drops second-stream packets before the first
        // packet of the first stream.
        std::vector<std::string> expected;
        for (const test::RmSourcePacket& p : server_->source().Packets)
            if (!live || p.Stream == 0 || !expected.empty())
                expected.push_back(p.Payload);
        const test::RmSourceFile got = test::ReadRmSourceFile(t.LocalFile);
        ASSERT_TRUE(got.Ok) << got.Error;
        ASSERT_EQ(got.Packets.size(), expected.size());
        for (size_t i = 0; i < got.Packets.size(); ++i)
            ASSERT_EQ(got.Packets[i].Payload, expected[i]) << i;
        EXPECT_EQ(test::DecodeMedia(t.LocalFile).ExitCode, 0);
    }
}

} // namespace
} // namespace kv
