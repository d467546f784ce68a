// Windows-Media RTSP recordings from the in-repo fake server into finished
// ASF files, through the connection thread, the session driver and the
// closing: the description read with the reply or alone, frames in the
// PLAY reply's read and split over reads, live and not live, a resume
// after a lost connection, the end of the stream at 96 and 94 percent and
// the keep-alive; ffprobe and ffmpeg read the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/connection_log.h"
#include "core/settings.h"
#include "engine/tests/engine_test_env.h"
#include "media/asf_format.h"
#include "platform/date_time.h"
#include "streaming/wm/stream_socket.h"
#include "streaming/wm/tests/asf_fixture_file.h"
#include "streaming/wm/tests/mms_test_env.h"
#include "streaming/wm/tests/wm_recording_test_env.h"
#include "streaming/wm/wm_sessions.h"
#include "testsupport/fake_wmrtsp_server.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/media_probe.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// The position of the File Properties Object in a header.
int64_t FilePropertiesPos(const std::string& header) {
    // The GUID is binary and may hold zero bytes, so the string is made with its size.
    const std::string guid(reinterpret_cast<const char*>(kAsfFilePropertiesObjectGuid.data()),
                           kAsfFilePropertiesObjectGuid.size());
    const size_t at = header.find(guid);
    // Callers check for a position above 0, which rules out both the -1 of a missing object and
    // the very start of the header.
    return at == std::string::npos ? -1 : static_cast<int64_t>(at);
}

// The texts cover all connections to the server. As each connection opens with one DESCRIBE, the
// tests count these to see whether the recording connected again.
std::vector<std::string> RequestsOf(const test::FakeWmRtspServer& server,
                                    const std::string& method) {
    std::vector<std::string> texts;
    for (const test::FakeRtspRequest& r : server.Requests())
        if (r.Method == method)
            texts.push_back(r.Text);
    return texts;
}

// Each test starts a fake server, runs a task against it to the end, and then compares three
// things: the task's fields, the requests the server got and the file written.
class WmRtspRecordingTest : public test::WmRecordingTest {
protected:
    WmRtspRecordingTest() : WmRecordingTest("kvwmrtsprec") {}

    void SetUp() override {
        WmRecordingTest::SetUp();
        // Set after the base's set-up, so these values stand whatever that one leaves in them.
        NoLimitRetryQuan = 1;
        MaxReConnQuan = 3;
    }

    // The fixture: a sine tone with a test picture when withVideo.
    std::string Fixture(bool withVideo, const std::string& packetSize) {
        // Both parameters are part of the name, so different fixtures of one test do not overwrite
        // each other: with video and 2000 it is source12000.asf.
        const std::string path =
            dir_.File("source" + std::to_string(withVideo) + packetSize + ".asf");
        // An empty path means that the fixture could not be made; the callers stop or skip on it.
        if (!test::MakeAsfFixture(path, withVideo, packetSize))
            return {};
        return path;
    }

    // This returns while the recording may still be running, so a caller must wait with RunToEnd
    // before it reads the result. A failed start is only an EXPECT, because ASSERT cannot be used
    // in a function that returns a value.
    int32_t StartTask(const test::FakeWmRtspServer& server, const std::string& name) {
        const int32_t task = AddRecordingTask(test::WmRecorder::WmRtsp, server.port(), name);
        EXPECT_TRUE(test::StartMmsTask(task));
        return task;
    }

    static std::string Log(int32_t task) { return test::JoinedLog(CurrentLogLines(task, 1)); }
};

// Three ways of delivering the same source must give the same packets in the file. What differs is
// the header: a live recording gets its counts filled in at the closing, while a whole one keeps
// the header as it was sent.
TEST_F(WmRtspRecordingTest, RecordingsFinishIntoFilesFfmpegReads) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    struct Case {
        const char* Name;
        bool Live;
        bool DescriptionAlone;
        int FramesWithPlayReply;
        size_t SplitWrites;
        size_t Setups; // audio, application and video sections
    };
    // The first case puts four frames behind the PLAY reply, which must not be lost with it. The
    // second splits the writes at 700, well below the packet size of 2000, so a packet has to be
    // put together from several. It also sets up the application section, hence three SETUPs.
    const Case cases[] = {
        {"with-reply", false, false, 4, 0, 2},
        {"alone-split", false, true, 0, 700, 3},
        {"live", true, false, 0, 0, 2},
    };
    const std::string source = Fixture(true, "2000");
    ASSERT_FALSE(source.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::FakeWmRtspOptions options;
        options.Asf = test::ReadFileText(source);
        options.Live = c.Live;
        options.ApplicationSection = true;
        options.DescriptionAlone = c.DescriptionAlone;
        options.FramesWithPlayReply = c.FramesWithPlayReply;
        options.SplitWrites = c.SplitWrites;
        test::FakeWmRtspServer server(options);
        const test::FakeAsfFile& file = server.File();
        const int32_t task = StartTask(server, std::string(c.Name) + ".asf");
        ASSERT_TRUE(test::RunToEnd());
        // The fields are read without the task's lock, which is fine only because RunToEnd has
        // already brought the recording to its end.
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        ASSERT_EQ(t.TaskStatus, TASK_STATUS_FINISHED) << Log(task);
        EXPECT_EQ(RequestsOf(server, "SETUP").size(), c.Setups);
        // A single DESCRIBE shows that the recording was finished on its first connection.
        EXPECT_EQ(RequestsOf(server, "DESCRIBE").size(), 1u) << Log(task);
        const int64_t packets = static_cast<int64_t>(file.Packets.size());
        EXPECT_EQ(t.RecvPackets, packets);
        EXPECT_EQ(t.LiveStream, c.Live ? 1 : 0);

        const std::string written = test::ReadFileText(t.LocalFile);
        const int64_t h = static_cast<int64_t>(file.Header.size());
        const int64_t p = file.PacketSize;
        ASSERT_EQ(t.Stream().MmsHeaderLength, h);
        // The file is the header, then the packets at a fixed size each, then one simple index
        // object, with nothing between or behind them.
        ASSERT_EQ(written.size(), static_cast<size_t>(h + packets * p + kAsfSimpleIndexObjectSize));
        const std::string index = written.substr(static_cast<size_t>(h + packets * p));
        EXPECT_EQ(
            index.compare(
                0, 16,
                std::string(reinterpret_cast<const char*>(kAsfSimpleIndexObjectGuid.data()), 16)),
            0);
        const int64_t fp = FilePropertiesPos(file.Header);
        ASSERT_GT(fp, 0);
        if (c.Live) {
            // The closing wrote what was recorded into the header.
            EXPECT_EQ(test::Le32At(written, fp + 56), static_cast<uint32_t>(packets));
            // The file size in the header ends with the last packet and does not count the index
            // object behind it.
            EXPECT_EQ(test::Le32At(written, fp + 40), static_cast<uint32_t>(h + packets * p));
            // Its play runs on to the end of the preroll behind the length.
            const uint64_t play =
                (uint64_t{t.Duration} + static_cast<uint32_t>(t.Stream().AsfPreroll)) * 10000;
            // The header counts in units of 100 ns, 10000 to the millisecond: a length of 5000 ms
            // with a preroll of 3000 gives 80000000. The sum is widened to 64 bits first, as 32
            // bits would overflow after about seven minutes.
            EXPECT_EQ(test::Le64At(written, fp + 64), play);
            EXPECT_EQ(test::Le64At(written, fp + 72), play);
            EXPECT_GT(t.Duration, 2000u);
            // In the flags the seekable bit is set and the broadcast bit is clear, so players
            // treat the finished file as an ordinary one.
            EXPECT_EQ(static_cast<uint8_t>(written[static_cast<size_t>(fp + 88)]), 0x02);
            // The header length takes in the first 50 bytes of the Data Object, which stand right
            // before the packets. Its size field is 16 bytes into them, at h - 34, and its packet
            // count 40 bytes in, at h - 10. The size includes those 50 bytes.
            EXPECT_EQ(test::Le32At(written, h - 34), static_cast<uint32_t>(packets * p + 50));
            EXPECT_EQ(test::Le32At(written, h - 10), static_cast<uint32_t>(packets));
        } else {
            EXPECT_EQ(written.compare(0, static_cast<size_t>(h), file.Header), 0);
        }
        test::ExpectSamePackets(source, t.LocalFile);
        const test::DecodeResult decoded = test::DecodeMedia(t.LocalFile);
        EXPECT_EQ(decoded.ExitCode, 0) << decoded.Errors;
    }
}

// The connection writes what the data file holds under the task's lock,
// so saves while it records read whole values (ThreadSanitizer checks).
TEST_F(WmRtspRecordingTest, RecordingsMeetDataFileSavesUnderTheTaskLock) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    const std::string source = Fixture(false, "500");
    ASSERT_FALSE(source.empty());
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live);
        test::FakeWmRtspOptions options;
        options.Asf = test::ReadFileText(source);
        options.Live = live;
        // A write of this size spans several packets of 500 and may end inside one, so whole and
        // partial frames come in together.
        options.SplitWrites = 3000;
        test::FakeWmRtspServer server(options);
        int32_t task = 0;
        {
            // The loop starts before the task and ends with this block, so saves can meet every
            // stage of the recording, and none is running when the status is read below.
            test::BackgroundLoop saves(test::SaveTheDataFile);
            task = StartTask(server, "saved" + std::to_string(live) + ".asf");
            ASSERT_TRUE(test::RunToEnd());
            // A short recording could end before the first save does. Waiting for one full round
            // makes sure that a save has run at all.
            plat::UiQueue::Instance().ProcessUntil([&] { return saves.Rounds() > 0; }, 60000);
        }
        EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_FINISHED) << Log(task);
    }
}

// The connection may be lost between frames or inside one, whose part
// never reaches the next connection.
TEST_F(WmRtspRecordingTest, ALostConnectionResumesAfterTheStoredPacketsWithCSeqGoingOn) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    const std::string source = Fixture(false, "500");
    ASSERT_FALSE(source.empty());
    for (const bool inFrame : {false, true}) {
        SCOPED_TRACE(inFrame);
        test::FakeWmRtspOptions options;
        options.Asf = test::ReadFileText(source);
        options.CloseFirstAfterPackets = 12;
        options.CloseFirstInFrame = inFrame;
        test::FakeWmRtspServer server(options);
        // The loss after 12 packets must fall well inside the stream, so that the second
        // connection has something left to fetch.
        ASSERT_GT(server.File().Packets.size(), 20u);
        const int32_t task = StartTask(server, "resumed" + std::to_string(inFrame) + ".asf");
        ASSERT_TRUE(test::RunToEnd());
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        ASSERT_EQ(t.TaskStatus, TASK_STATUS_FINISHED) << Log(task);
        // Every packet once: the second connection passed over the 12 stored.
        EXPECT_EQ(t.RecvPackets, static_cast<int32_t>(server.File().Packets.size()));
        test::ExpectSamePackets(source, t.LocalFile);

        // Each entry pairs the connection's number with the method and its CSeq, as in {2, "PLAY
        // 10"}.
        std::vector<std::pair<int, std::string>> wire;
        for (const test::FakeRtspRequest& r : server.Requests()) {
            const size_t at = r.Text.find("CSeq: ");
            wire.emplace_back(r.Connection,
                              r.Method + " " +
                                  r.Text.substr(at + 6, r.Text.find("\r\n", at) - at - 6));
        }
        // Both connections send the same five requests, and the second counts on from 6 instead of
        // starting again at 1.
        const std::vector<std::pair<int, std::string>> golden = {
            {1, "DESCRIBE 1"}, {1, "GET_PARAMETER 2"}, {1, "SETUP 3"},         {1, "SETUP 4"},
            {1, "PLAY 5"},     {2, "DESCRIBE 6"},      {2, "GET_PARAMETER 7"}, {2, "SETUP 8"},
            {2, "SETUP 9"},    {2, "PLAY 10"}};
        // More requests may follow the ten, so only the beginning is compared. The size check must
        // come first, or the iterator would run past the end.
        ASSERT_GE(wire.size(), golden.size()) << Log(task);
        EXPECT_EQ(std::vector(wire.begin(), wire.begin() + golden.size()), golden) << Log(task);
        const std::vector<std::string> plays = RequestsOf(server, "PLAY");
        ASSERT_EQ(plays.size(), 2u);
        // Only the first PLAY asks for the stream from its start; the second must not, since
        // packets are already stored.
        EXPECT_NE(plays[0].find("Range: npt=0-\r\n"), std::string::npos);
        EXPECT_EQ(plays[1].find("Range: npt=0-\r\n"), std::string::npos);
        EXPECT_NE(Log(task).find("Connect host fail, 1 second, reconnect"), std::string::npos);
        // The server's port, not the URL's.
        EXPECT_NE(Log(task).find("(127.0.0.1:" + std::to_string(server.port()) + ")"),
                  std::string::npos);
    }
}

// The server ends the stream early on purpose. At 96 percent the task takes that as the end and
// fits its numbers and the header to what it has; at 94 percent it takes the connection as lost
// and tries again.
TEST_F(WmRtspRecordingTest, AnEndOfStreamCompletesAt96PercentAndReconnectsAt94) {
    const std::string source = Fixture(false, "500");
    if (source.empty())
        GTEST_SKIP() << "ffmpeg not installed";
    const std::string asf = test::ReadFileText(source);
    for (const double share : {0.96, 0.94}) {
        SCOPED_TRACE(share);
        test::FakeWmRtspOptions options;
        options.Asf = asf;
        const auto file = test::FakeAsfFile::Parse(asf);
        ASSERT_TRUE(file);
        const double size =
            static_cast<double>(file->Header.size() + file->Packets.size() * file->PacketSize);
        // The fewest packets that reach the share of the size.
        const double needed =
            (share * size - static_cast<double>(file->Header.size())) / file->PacketSize;
        // Rounding goes away from the limit on both sides. With a header of 5000 bytes and 100
        // packets of 500, the size is 55000: 96 percent needs 95.6 packets, so 96 are sent, and 94
        // percent needs 93.4, so 93 are sent.
        options.EndAfterPackets = static_cast<int>(share > 0.95 ? std::ceil(needed) : needed);
        ASSERT_LT(options.EndAfterPackets, static_cast<int>(file->Packets.size()));
        test::FakeWmRtspServer server(options);
        const int32_t task = StartTask(server, "end" + std::to_string(share) + ".asf");
        ASSERT_TRUE(test::RunToEnd());
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        const size_t describes = RequestsOf(server, "DESCRIBE").size();
        if (share > 0.95) {
            EXPECT_EQ(describes, 1u) << Log(task);
            EXPECT_EQ(t.RecvPackets, options.EndAfterPackets);
            // The size and length announced for the whole stream give way to what was received, so
            // the finished task does not look cut short.
            EXPECT_EQ(t.Size, t.RecvTotalBytes);
            EXPECT_EQ(t.Duration, t.RecvDuration);
            // The server's end stands: the recording is finished, not left
            // to a resume that would get nothing more.
            EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED) << Log(task);
            // Its header counts the packets the file holds, not the stream's.
            const std::string written = test::ReadFileText(t.LocalFile);
            const int64_t h = t.Stream().MmsHeaderLength;
            const int64_t packets = options.EndAfterPackets;
            // Only the header is searched, so bytes in the packets cannot be taken for the object.
            const int64_t fp = FilePropertiesPos(written.substr(0, static_cast<size_t>(h)));
            ASSERT_GT(fp, 0);
            EXPECT_EQ(test::Le64At(written, fp + 56), static_cast<uint64_t>(packets));
            // As in a live recording, the size counts the header and packets but not the index.
            // The fields are read here at their full 64 bits, so the upper halves must be right
            // too.
            EXPECT_EQ(test::Le64At(written, fp + 40),
                      static_cast<uint64_t>(h + packets * file->PacketSize));
            EXPECT_EQ(test::Le64At(written, h - 34),
                      static_cast<uint64_t>(50 + packets * file->PacketSize));
            EXPECT_EQ(test::Le64At(written, h - 10), static_cast<uint64_t>(packets));
            // Everything else of the header as the server sent it.
            EXPECT_EQ(written.compare(0, static_cast<size_t>(fp + 40), file->Header, 0,
                                      static_cast<size_t>(fp + 40)),
                      0);
            const test::DecodeResult decoded = test::DecodeMedia(t.LocalFile);
            EXPECT_EQ(decoded.ExitCode, 0) << decoded.Errors;
        } else {
            // The count has only a lower bound, because later connections may end early as well
            // and lead to further tries.
            EXPECT_GE(describes, 2u) << Log(task);
            EXPECT_NE(Log(task).find("Connect host fail, 1 second, reconnect"), std::string::npos);
        }
    }
}

// The order matters: the server pauses, the five packets are written, the clock moves on, and only
// then does the server resume. Resumed earlier, the frames would leave no gap for the keep-alive
// to fill.
TEST_F(WmRtspRecordingTest, AKeepAliveGoesOutAfterAMinuteWithoutFrames) {
    const std::string source = Fixture(false, "500");
    if (source.empty())
        GTEST_SKIP() << "ffmpeg not installed";
    // The test moves the clock itself, so the minute passes without a wait. It is put in place
    // before the task starts, so that the recording takes its times from it from the beginning.
    plat::ManualClock clock;
    plat::ScopedClock useClock(clock);
    test::FakeWmRtspOptions options;
    options.Asf = test::ReadFileText(source);
    options.PauseAfterPackets = 5;
    test::FakeWmRtspServer server(options);
    const int32_t task = StartTask(server, "keepalive.asf");
    ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil(
        [&] { return test::WrittenPackets(task) == 5; }, 60000));
    // This one belongs to the start of the connection, where it goes out between DESCRIBE and the
    // first SETUP.
    EXPECT_EQ(RequestsOf(server, "GET_PARAMETER").size(), 1u);
    // One second more than the minute, so the interval has clearly run out.
    clock.AdvanceMs(61000);
    server.Resume();
    ASSERT_TRUE(test::RunToEnd());
    EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_FINISHED) << Log(task);
    const std::vector<std::string> gets = RequestsOf(server, "GET_PARAMETER");
    ASSERT_EQ(gets.size(), 2u);
    // The keep-alive names the session and has no content type. Its CSeq of 6 follows the five
    // requests that started the stream.
    EXPECT_NE(gets[1].find("\r\nSession: 8173628417862\r\n"), std::string::npos);
    EXPECT_EQ(gets[1].find("Content-Type"), std::string::npos);
    EXPECT_NE(gets[1].find("CSeq: 6\r\n"), std::string::npos) << gets[1];
    // Not logged.
    EXPECT_EQ(Log(task).find("CSeq: 6"), std::string::npos);
}

} // namespace
} // namespace kv
