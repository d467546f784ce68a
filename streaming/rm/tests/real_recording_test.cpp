// Whole RealMedia recordings from the fake RealMedia server on loopback,
// through the description and data steps, the closing and the merge, each
// final file checked by ffprobe and ffmpeg against the source it was served
// from.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>

#include "core/connection_log.h"
#include "core/settings.h"
#include "core/task_queue_start.h"
#include "engine/connection_threads.h"
#include "engine/connection_watchdog.h"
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

    // A 30-second source served at a pace that lets each of three
    // connections receive its own block while the others receive theirs,
    // recorded into three segments that the closing merges; null when the
    // source cannot be made.
    const DownTaskInfo* RecordThreeSegments(const std::string& video, const std::string& audio) {
        test::FakeRealServerOptions options;
        options.PacketGapUs = 2000;
        const std::string url = Serve(video, audio, 30, options);
        if (url.empty())
            return nullptr;
        const DownTaskInfo& t = g_DownTaskInfo.At(Record(url, 3));
        EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
        EXPECT_EQ(t.Stream().LocalFilesCount, 3);
        EXPECT_EQ(t.Stream().MergedSegmentCount, 2);
        return &t;
    }

    int32_t Record(const std::string& url, int32_t connections = 1,
                   const std::string& folder = "/rec/") {
        const int32_t task = AddTask(url, connections, folder);
        Start(task);
        EXPECT_TRUE(RunToEnd());
        return task;
    }

    // Records with the watchdog's passes, which end the wait of a connection
    // the fake closed (a closed RealMedia connection waits for its data
    // time-out), once the fake has closed it, or from the start when the
    // fake stalls its connections.
    int32_t RecordWatched(const std::string& url, int32_t connections, bool stalls = false) {
        GetDataTimeOut = 1; // below what the settings allow
        const int32_t task = AddTask(url, connections, "/rec/");
        Start(task);
        bool ended = false;
        for (int waited = 0; !ended && waited < kPumpLimitMs; waited += 200) {
            ended = Pump([] { return test::AllThreadsEnded(); }, 200);
            if (!ended && (stalls || server_->closedOnce()))
                CheckTimeoutThreadIDTimer();
        }
        EXPECT_TRUE(ended);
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
        ExpectDurationsOfSource(bytes);
        EXPECT_EQ(test::Be32At(bytes, static_cast<int64_t>(data) + 4),
                  (task.Stream().MergedSegmentCount > 0 ? index : bytes.size()) - data);
        ExpectIndexNamesItsPackets(path);
    }

    // PROP announces the time received, which runs to the last packet time
    // and never past it, however the streams' times interleave: it falls
    // short of the source's duration by the last frame and, where a block
    // begins, by the time up to its first packet.  Each MDPR announces about
    // the source's duration.
    void ExpectDurationsOfSource(const std::string& bytes, uint32_t toleranceMs = 200) const {
        const test::RmSourceFile& source = server_->source();
        uint32_t last = 0;
        for (const test::RmSourcePacket& p : source.Packets)
            last = std::max(last, p.TimeStamp);
        const size_t prop = bytes.find("PROP");
        ASSERT_NE(prop, std::string::npos);
        const uint32_t duration = test::Be32At(bytes, static_cast<int64_t>(prop) + 30);
        EXPECT_LE(duration, last);
        EXPECT_NEAR(duration, source.Duration, toleranceMs);
        size_t mdpr = prop;
        for (size_t s = 0; s < source.Streams.size(); ++s) {
            mdpr = bytes.find("MDPR", mdpr + 1);
            ASSERT_NE(mdpr, std::string::npos) << s;
            EXPECT_NEAR(test::Be32At(bytes, static_cast<int64_t>(mdpr) + 36), source.Duration, 200)
                << s;
        }
    }

    // Every index record names a packet of its chunk's stream: the packet's
    // offset, its time stamp and its number among the packets of streams 0
    // and 1 (the fixtures have two), in rising order; stream 0's chunk links
    // to stream 1's.
    static void ExpectIndexNamesItsPackets(const std::string& path) {
        const std::string bytes = test::ReadFileText(path);
        const size_t data = bytes.find("DATA");
        const size_t prop = bytes.find("PROP");
        ASSERT_NE(data, std::string::npos);
        struct Named {
            uint32_t Number;
            uint16_t Stream;
            uint32_t TimeStamp;
        };
        std::map<uint32_t, Named> packets;
        uint32_t at = static_cast<uint32_t>(data) + 18;
        const uint32_t count = test::Be32At(bytes, static_cast<int64_t>(data) + 10);
        for (uint32_t n = 1; n <= count && at + 12 <= bytes.size(); ++n) {
            packets[at] = {n, test::Be16At(bytes, at + 4), test::Be32At(bytes, at + 6)};
            at += test::Be16At(bytes, at + 2);
        }
        uint32_t chunk = test::Be32At(bytes, static_cast<int64_t>(prop) + 38);
        for (uint16_t stream = 0; stream < 2; ++stream) {
            SCOPED_TRACE(stream);
            ASSERT_EQ(bytes.substr(chunk, 4), "INDX");
            EXPECT_EQ(test::Be16At(bytes, chunk + 14), stream);
            const uint32_t records = test::Be32At(bytes, chunk + 10);
            EXPECT_GT(records, 0u);
            uint32_t last = 0;
            for (uint32_t r = 0; r < records; ++r) {
                const int64_t record = chunk + 20 + 14 * int64_t{r};
                const uint32_t offset = test::Be32At(bytes, record + 6);
                const auto named = packets.find(offset);
                ASSERT_NE(named, packets.end()) << "record " << r << " at " << offset;
                EXPECT_GT(offset, last) << r;
                EXPECT_EQ(named->second.Stream, stream) << r;
                EXPECT_EQ(test::Be32At(bytes, record + 2), named->second.TimeStamp) << r;
                EXPECT_EQ(test::Be32At(bytes, record + 10), named->second.Number) << r;
                last = offset;
            }
            const uint32_t next = test::Be32At(bytes, chunk + 16);
            EXPECT_EQ(next, stream == 0 ? chunk + 20 + 14 * records : 0u);
            chunk = next;
        }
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
    // The first recording's task keeps the name "x.rm": the second one, of
    // the same URL, gets a name of its own.
    const struct {
        std::string video, audio, file;
    } cases[] = {{"rv10", "ac3", "x.rm"}, {"rv20", "real_144", "x[1].rm"}};
    for (const auto& [video, audio, file] : cases) {
        SCOPED_TRACE(video + "/" + audio);
        const std::string url = Serve(video, audio, 3);
        ASSERT_FALSE(url.empty());
        const int32_t task = Record(url);
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
        ExpectSameAsSource(t);
        EXPECT_EQ(FilesBeside(t.LocalFile), std::vector<std::string>{file});
        plat::DeleteFile(t.LocalFile);
    }
}

// Three connections, each on its 10-second block while the others receive
// theirs: three segments, the merge drops what the 5-second overlaps repeat.
TEST_F(RealRecordingTest, ThreeConnectionsRecordSegmentsThatAreMerged) {
    const DownTaskInfo* t = RecordThreeSegments("rv10", "ac3");
    ASSERT_NE(t, nullptr);
    ExpectSameAsSource(*t);
    EXPECT_EQ(FilesBeside(t->LocalFile), std::vector<std::string>{"x.rm"});
}

// The rv20/real_144 source holds its audio packets at time 0 throughout,
// behind the video's rising times: over three connections (the later ones
// asked for a time range, which no audio packet falls in) the audio beyond
// the head segment is not there to record, but the blocks still advance
// with the video alone, so the file announces the source's duration, not a
// multiple of it, and decodes.
TEST_F(RealRecordingTest, AudioTimesBehindTheVideoDoNotGrowTheDuration) {
    const DownTaskInfo* recorded = RecordThreeSegments("rv20", "real_144");
    ASSERT_NE(recorded, nullptr);
    const DownTaskInfo& t = *recorded;
    const test::RmSourceFile got = test::ReadRmSourceFile(t.LocalFile);
    ASSERT_TRUE(got.Ok) << got.Error;
    const auto videoOf = [](const test::RmSourceFile& file) {
        std::vector<std::string> payloads;
        for (const test::RmSourcePacket& p : file.Packets)
            if (p.Stream == 0)
                payloads.push_back(p.Payload);
        return payloads;
    };
    EXPECT_EQ(videoOf(got), videoOf(server_->source()));
    // Without audio times a block's first video frame is 100 ms in.
    ExpectDurationsOfSource(test::ReadFileText(t.LocalFile), 400);
    const test::ProbedMedia probed = test::ProbeMedia(t.LocalFile);
    ASSERT_TRUE(probed.Ok) << probed.Errors;
    EXPECT_NEAR(probed.Duration, server_->source().Duration / 1000.0, 0.2);
    EXPECT_EQ(test::DecodeMedia(t.LocalFile).ExitCode, 0);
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

// The first connection loses its head segment a second in, well within the
// eight seconds a segment must hold: the head segment it makes again counts
// only its own packets, so the file is the one an unbroken recording gives.
TEST_F(RealRecordingTest, AHeadSegmentMadeAgainCountsOnlyItsOwnPackets) {
    test::FakeRealServerOptions options;
    options.CloseOnceFromMs = 0;
    options.CloseOnceAtMs = 1000;
    // Long enough that the watchdog does not take the rest for the margin
    // a last block may lack.
    const std::string url = Serve("rv10", "ac3", 10, options);
    ASSERT_FALSE(url.empty());
    const int32_t task = RecordWatched(url, 1);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(server_->connections(), 2);
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
    ASSERT_EQ(t.Stream().LocalFilesCount, 2);
    EXPECT_EQ(t.Stream().RtspLocalFiles[0].Deleted, 1);
    ExpectSameAsSource(t);
    EXPECT_EQ(FilesBeside(t.LocalFile), std::vector<std::string>{"x.rm"});

    server_ = std::make_unique<test::FakeRealServer>(source_);
    const int32_t unbroken = Record(server_->Url(), 1, "/unbroken/");
    EXPECT_EQ(test::ReadFileText(t.LocalFile),
              test::ReadFileText(g_DownTaskInfo.At(unbroken).LocalFile));
}

// Over three connections (blocks 0..14999, 15000..22499 and 22500..29999 of
// the 30-second source, each asked for from five seconds before its start),
// a segment whose connection fails is made again from its block's start when
// it held eight seconds or less past that start: the head segment a second
// in, the second block's segment in its overlap (or taken over whole by the
// first connection meanwhile) or two seconds in.  A head segment that held
// nine seconds is kept, and the rest of its block goes into a segment of its
// own.
struct FailedSegment {
    int64_t From; // the PLAY whose connection fails
    uint32_t At;  // before this packet time
};

class SegmentMadeAgainTest : public RealRecordingTest,
                             public ::testing::WithParamInterface<FailedSegment> {};

TEST_P(SegmentMadeAgainTest, ThreeConnectionsMergeIntoOneFile) {
    test::FakeRealServerOptions options;
    options.PacketGapUs = 2000;
    options.CloseOnceFromMs = GetParam().From;
    options.CloseOnceAtMs = GetParam().At;
    const std::string url = Serve("rv10", "ac3", 30, options);
    ASSERT_FALSE(url.empty());
    const int32_t task = RecordWatched(url, 3);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_TRUE(server_->closedOnce());
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
    const auto active =
        std::count_if(t.Stream().RtspLocalFiles.begin(), t.Stream().RtspLocalFiles.end(),
                      [](const RtspLocalFile& f) { return f.Deleted == 0; });
    EXPECT_EQ(t.Stream().ActiveLocalFilesCount, active);
    EXPECT_EQ(t.Stream().MergedSegmentCount, active - 1);
    ExpectSameAsSource(t);
    // PROP's duration is the time received, where the failed segment's no
    // longer counts: up to the last packet (the source's times rise), less a
    // packet's time or so where each block begins.
    const std::string bytes = test::ReadFileText(t.LocalFile);
    const uint32_t duration = test::Be32At(bytes, static_cast<int64_t>(bytes.find("PROP")) + 30);
    const uint32_t last = server_->source().Packets.back().TimeStamp;
    EXPECT_LE(duration, last);
    EXPECT_GE(duration + 200, last);
    EXPECT_EQ(FilesBeside(t.LocalFile), std::vector<std::string>{"x.rm"});
}

INSTANTIATE_TEST_SUITE_P(Failures, SegmentMadeAgainTest,
                         ::testing::Values(FailedSegment{0, 1000}, FailedSegment{0, 9000},
                                           FailedSegment{10000, 13000},
                                           FailedSegment{10000, 17000}),
                         [](const ::testing::TestParamInfo<FailedSegment>& info) {
                             return "From" + std::to_string(info.param.From) + "At" +
                                    std::to_string(info.param.At);
                         });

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

// Every connection of a two-second stream stalls before its end, the first
// after taking the others' blocks over: within four seconds of its end, each
// stalled block passes the data time-out as finished, yet the blocks hold
// far from the whole stream.  The recording ends stopped, its segments kept.
// Started again, as the queue starts a stopped task, it resumes: its blocks
// go on after what their segments hold, the head segment stays, and the
// segments old and new merge into the file an unbroken recording gives.
TEST_F(RealRecordingTest, StalledBlocksShortOfTheStreamEndStopped) {
    test::FakeRealServerOptions options;
    options.StallAfterPackets = 30;
    const std::string url = Serve("rv20", "ac3", 2, options);
    ASSERT_FALSE(url.empty());
    const int32_t task = RecordWatched(url, 3, true);
    DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_LT(t.FinishRate, 100);
    EXPECT_FALSE(plat::FileExists(t.LocalFile));
    EXPECT_TRUE(plat::FileExists(t.LocalFile + ".@@@1"));
    const int32_t stoppedSegments = t.Stream().LocalFilesCount;
    EXPECT_EQ(t.Stream().HeadSegmentNo, 1);

    // The data file keeps neither the blocks' progress nor the connections'
    // blocks: the segments alone tell what is left.
    for (ZibDownRange& block : t.ZibDownRanges)
        block.DoneAmount = 0;
    for (SaveZibDownLog& conn : t.ZibDownLogs)
        conn.RangeIndex = 0;
    // The server, back on another port, no longer stalls.
    server_ = std::make_unique<test::FakeRealServer>(source_);
    t.Url = server_->Url();
    {
        CoreLockGuard guard(g_TaskLock);
        t.TaskStatus = TASK_STATUS_QUEUED;
        g_TaskQueue.Add(task);
        ++g_QueuedTaskQuan;
    }
    HandleStartQueuedTasks();
    ASSERT_EQ(t.TaskStatus, TASK_STATUS_DOWNLOADING);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
    EXPECT_EQ(t.Stream().HeadSegmentNo, 1);
    EXPECT_GT(t.Stream().LocalFilesCount, stoppedSegments);
    for (size_t conn = 1; conn <= t.ZibDownLogs.size(); ++conn)
        for (const std::string& line : CurrentLogLines(task, static_cast<int32_t>(conn)))
            EXPECT_EQ(line.find("Internal error"), std::string::npos) << conn << ": " << line;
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
