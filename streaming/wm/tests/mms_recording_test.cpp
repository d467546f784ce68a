// MMS recordings from the in-repo fake MMS server into finished ASF files:
// an ffmpeg-made wmv2/wmav2 file over one and over three connections, and
// a live broadcast of byte-built packets; ffprobe and ffmpeg read the
// results.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "core/connection_log.h"
#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "engine/tests/engine_test_env.h"
#include "media/asf_format.h"
#include "streaming/wm/local_ip_list.h"
#include "streaming/wm/stream_socket.h"
#include "streaming/wm/tests/mms_test_env.h"
#include "streaming/wm/tests/wm_recording_test_env.h"
#include "streaming/wm/wm_sessions.h"
#include "testsupport/child_process.h"
#include "testsupport/fake_mms_server.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/media_probe.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// Each test starts a fake MMS server, adds a recording task for its port and lets the engine run
// until the task ends. The written file is then compared byte by byte where its content is known,
// and read by ffprobe and ffmpeg where they are installed. The recorder, the task table and the
// broadcast list share global state, which the tests read back by index after the run.
size_t CountOf(const std::string& bytes, const AsfGuid& guid) {
    const std::string needle(reinterpret_cast<const char*>(guid.data()), guid.size());
    size_t n = 0;
    for (size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1))
        ++n;
    return n;
}

// The base class sets up the engine environment, so its SetUp must run before MinDataBlock is
// changed here.
class MmsRecordingTest : public test::WmRecordingTest {
protected:
    MmsRecordingTest() : WmRecordingTest("kvmmsrec") {}

    void SetUp() override {
        WmRecordingTest::SetUp();
        // Blocks of the short fixtures are split between connections.
        MinDataBlock = 1;
    }

    int32_t AddTask(uint16_t port, int32_t connections, const std::string& name) {
        return AddRecordingTask(test::WmRecorder::Mms, port, name, connections);
    }

    // ASSERT_TRUE can only be used in a function that returns void, so the start is wrapped in
    // one.
    static void Start(int32_t task) { ASSERT_TRUE(test::StartMmsTask(task)); }
};

TEST_F(MmsRecordingTest, AnFfmpegFileIsRecordedWholeOverOneAndThreeConnections) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    const std::string source = dir_.File("source.asf");
    test::FakeMmsOptions options;
    ASSERT_TRUE(test::MakeWmvFile(source));
    options.Asf = test::ReadFileText(source);
    const test::ProbedMedia original = test::ProbeMedia(source);
    ASSERT_TRUE(original.Ok) << original.Errors;
    // The server is made anew for each round, so its connection count at the end belongs to that
    // round alone. The file name carries the number too, which keeps the two recordings apart.
    for (const int32_t connections : {1, 3}) {
        SCOPED_TRACE(connections);
        test::FakeMmsServer server(options);
        const test::FakeAsfFile& file = server.File();
        const std::string name = "rec" + std::to_string(connections) + ".asf";
        const int32_t task = AddTask(server.port(), connections, name);
        {
            // The watchdog's reading of every connection's last activity
            // meets the connections' writes (ThreadSanitizer checks).
            test::BackgroundLoop watch([task, connections] {
                // The logs are indexed from zero, one for each connection. The value read is not
                // needed, only the access itself while the connections are writing.
                for (int32_t c = 0; c < connections; ++c)
                    GetLastTick(g_DownTaskInfo.At(task).ZibDownLogs[static_cast<size_t>(c)]);
            });
            Start(task);
            ASSERT_TRUE(test::RunToEnd());
        }
        // The background loop was destroyed with the block above, so nothing in this test reads
        // the logs beside the checks from here on.
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        ASSERT_EQ(t.TaskStatus, TASK_STATUS_FINISHED) << test::JoinedLog(CurrentLogLines(task, 1));
        // With three connections a packet fetched twice or counted twice would make this number
        // too high.
        EXPECT_EQ(t.RecvPackets, static_cast<int32_t>(file.Packets.size()));
        // What the header of ffmpeg's file told the task.
        EXPECT_EQ(t.Stream().MmsPacketCount, static_cast<int32_t>(file.Packets.size()));
        EXPECT_EQ(t.Stream().MmsPacketSize, 3200);
        EXPECT_EQ(t.Stream().MmsHeaderLength, static_cast<int32_t>(file.Header.size()));
        EXPECT_EQ(t.Stream().AsfAudioStreamCount, 1);
        EXPECT_EQ(t.Stream().AsfVideoStreamCount, 1);
        EXPECT_EQ(t.Stream().AsfFileID.size(), 32u);
        // The length the task list shows: the header's play duration
        // without the preroll.
        EXPECT_NEAR(t.Duration / 1000.0, original.Duration, 0.1);
        const std::string written = test::ReadFileText(t.LocalFile);
        const size_t h = file.Header.size();
        std::string packets;
        for (const auto& p : file.Packets)
            packets += p;
        // The file must be at least this long, or substr below would throw for a position past its
        // end.
        ASSERT_GE(written.size(), h + packets.size());
        // The comparison is wrapped in EXPECT_TRUE so that a mismatch does not print the whole
        // binary content.
        EXPECT_TRUE(written.compare(h, packets.size(), packets) == 0);
        const std::string tail = written.substr(h + packets.size());
        EXPECT_EQ(CountOf(tail, kAsfSimpleIndexObjectGuid), 1u);
        // Together with the count above this shows that the index object is the only thing after
        // the packets.
        EXPECT_EQ(tail.size(), static_cast<size_t>(kAsfSimpleIndexObjectSize));
        const test::ProbedMedia probed = test::ProbeMedia(t.LocalFile);
        ASSERT_TRUE(probed.Ok) << probed.Errors;
        ASSERT_EQ(probed.StreamCount, original.StreamCount);
        EXPECT_NEAR(probed.Duration, original.Duration, 0.05);
        for (size_t i = 0; i < original.Streams.size(); ++i)
            EXPECT_EQ(probed.Streams[i].Packets, original.Streams[i].Packets) << "stream " << i;
        const test::DecodeResult decoded = test::DecodeMedia(t.LocalFile);
        EXPECT_EQ(decoded.ExitCode, 0) << decoded.Errors;
        EXPECT_EQ(server.connections(), connections);
    }
}

TEST_F(MmsRecordingTest, ALiveBroadcastStoppedAfter40PacketsIsRecordedFromTimeZero) {
    test::FakeMmsOptions options;
    // There are 60 packets 100 ms apart, their times starting at 70000 ms. The server stalls after
    // 40, so the recording can be stopped at a known packet.
    options.Asf = test::BuildLiveAsfFile(60, 70000, 100);
    options.Live = true;
    options.StallAfterPackets = 40;
    test::FakeMmsServer server(options);
    const int32_t task = AddTask(server.port(), 1, "live.asf");
    Start(task);
    // The stop may come only after 40 packets are in the file, since the counts and lengths below
    // rest on exactly that number.
    ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil(
        [&] { return test::WrittenPackets(task) == 40; }, 60000));
    WMStopTask(task);
    ASSERT_TRUE(test::RunToEnd());
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    ASSERT_EQ(t.TaskStatus, TASK_STATUS_FINISHED) << test::JoinedLog(CurrentLogLines(task, 1));
    EXPECT_EQ(t.RecvPackets, 40);
    // The length reaches to the time of the last packet: 39 steps of 100 ms, not 40.
    EXPECT_EQ(t.Duration, 3900u);
    const std::string written = test::ReadFileText(t.LocalFile);
    const int64_t h = t.Stream().MmsHeaderLength;
    const int64_t p = t.Stream().MmsPacketSize;
    // Beside the first two packets and one in the middle, the last one is read. Packet 39 must say
    // 3900, with the broadcast's own starting time taken off.
    for (int k : {0, 1, 20, 39}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(test::Le32At(written, h + k * p + 9), 100u * k);  // send time
        EXPECT_EQ(test::Le32At(written, h + k * p + 26), 100u * k); // presentation time
    }
    // The header tells the packets written and their span.
    test::AsfFixtureSpec spec;
    // Only the position is taken from this second header. It holds as long as both fixture
    // builders put File Properties at the same offset.
    const int64_t fp = test::BuildAsfRecordingHeader(spec).FilePropertiesPos;
    EXPECT_EQ(test::Le64At(written, fp + 56), 40u);
    // ASF counts time in units of 100 ns, so a millisecond is 10000 of them and 3900 ms become
    // 39000000.
    EXPECT_EQ(test::Le64At(written, fp + 64), 3900u * 10000);
    EXPECT_EQ(test::Le64At(written, fp + 72), 3900u * 10000);
    // The header length includes the first 50 bytes of the Data Object. Its packet count lies 10
    // bytes before the first packet and its size 34 bytes before; that size counts the 50 bytes as
    // well.
    EXPECT_EQ(test::Le64At(written, h - 10), 40u);
    EXPECT_EQ(test::Le64At(written, h - 34), static_cast<uint64_t>(50 + 40 * p));
    // No video stream: no index.
    EXPECT_EQ(written.size(), static_cast<size_t>(h + 40 * p));
    // The byte checks above need no ffmpeg, so the test returns here instead of being reported as
    // skipped.
    if (!test::HaveFfmpegTools())
        return;
    const test::ProbedMedia probed = test::ProbeMedia(t.LocalFile);
    ASSERT_TRUE(probed.Ok) << probed.Errors;
    // ffprobe also counts the 100 ms that the last packet lasts, hence 4.0 and not 3.9 seconds.
    EXPECT_NEAR(probed.Duration, 4.0, 0.15);
    const test::DecodeResult decoded = test::DecodeMedia(t.LocalFile);
    EXPECT_EQ(decoded.ExitCode, 0) << decoded.Errors;
}

TEST_F(MmsRecordingTest, ALimitedLiveRecordingEndingEarlyIsContinued) {
    TLiveBroadcaseInfo entry;
    entry.ID = 7;
    entry.Location = "mms://127.0.0.1/live";
    entry.EnableScheStop = 1;
    entry.StopAfterLength = 1;
    entry.StopRecordLength = 3600;
    const int32_t index = g_LiveBroadcastInfo.Append(entry);
    test::FakeMmsOptions options;
    // Between 13 packets lie 12 steps of 100000 ms, which makes 1200000 ms. That is short of the
    // length of 3600 set in the entry, so the recording counts as ended early.
    options.Asf = test::BuildLiveAsfFile(13, 500000, 100000); // 1200 s
    options.Live = true;
    test::FakeMmsServer server(options);
    const int32_t task = AddTask(server.port(), 1, "live.asf");
    // The category joins the task to the entry with ID 7. It is set before the start so that the
    // task is already linked while it runs.
    g_DownTaskInfo.At(task).Category = "!7";
    Start(task);
    ASSERT_TRUE(test::RunToEnd());
    EXPECT_EQ(g_DownTaskInfo.At(task).RecvDuration, 1200000u);
    EXPECT_EQ(g_LiveBroadcastInfo.At(index).RecordedTime, 1200000);
    // Task indexes start at 1, so the second task must exist before At(2) is read. It carries the
    // same category and thus continues the same entry.
    ASSERT_EQ(g_TaskQuan, 2) << test::JoinedLog(CurrentLogLines(task, 1));
    EXPECT_EQ(g_DownTaskInfo.At(2).Category, "!7");
}

} // namespace
} // namespace kv
