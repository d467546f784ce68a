// MMS-over-HTTP recordings from the in-repo fake server on connection
// threads: the describe request, the play request after the retry wait,
// a stream and a broadcast into finished ASF files that ffprobe and ffmpeg
// read, and a 404 that is not retried.
#include <gtest/gtest.h>

#include "core/connection_log.h"
#include "core/settings.h"
#include "engine/tests/engine_test_env.h"
#include "media/asf_format.h"
#include "platform/files.h"
#include "streaming/wm/tests/asf_fixture_file.h"
#include "streaming/wm/tests/mms_test_env.h"
#include "streaming/wm/tests/wm_recording_test_env.h"
#include "streaming/wm/wm_sessions.h"
#include "testsupport/fake_mmsh_server.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/media_probe.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// Runs whole recordings against a fake server in the same process and then checks the requests the
// server saw, the task's entry in the table and the bytes of the file. A test fills the server's
// options, starts the server and calls Record, or Start when it has to act while the recording
// runs. The retry settings and g_DownTaskInfo are global, so a test changes a setting after SetUp
// and before it starts its task. The final checks on task and file wait until RunToEnd has
// returned, when the connection threads no longer write.
constexpr int32_t kRetryUnitMs = 150;

// The length is passed on because a GUID may hold zero bytes. A missing GUID gives npos, which
// callers catch by comparing the result with a position.
size_t FindGuid(const std::string& bytes, const AsfGuid& guid, size_t from = 0) {
    return bytes.find(std::string(reinterpret_cast<const char*>(guid.data()), guid.size()), from);
}

// A byte-built stream that is not live: its header announcing `packets`
// packets (fewer than 256), then the packets.
struct SmallStream {
    test::AsfFixtureSpec Spec;
    test::AsfFixture Fixture;
    std::string Asf;
    explicit SmallStream(int packets) {
        Spec.Live = false;
        Fixture = test::BuildAsfRecordingHeader(Spec);
        Asf = Fixture.Header;
        // Offset 56 of the File Properties Object is the 64-bit little-endian packet count. Only
        // its lowest byte is replaced, which is why the count must stay below 256.
        Asf[static_cast<size_t>(Fixture.FilePropertiesPos) + 56] = static_cast<char>(packets);
        for (int i = 0; i < packets; ++i)
            Asf += test::BuildAsfDataPacket(Spec, 1, i, static_cast<uint32_t>(i * 50));
    }
};

class MmshSessionTest : public test::WmRecordingTest {
protected:
    MmshSessionTest() : WmRecordingTest("kvmmshrec") {}

    void SetUp() override {
        WmRecordingTest::SetUp();
        // The wait before a retry is counted in these units instead of real seconds: a wait logged
        // as 1 second takes about 150 ms here.
        g_RetryWaitUnitMs = kRetryUnitMs;
        // One failed attempt is all a recording may use: the describe
        // answer is no failure.
        NoLimitRetryQuan = 1;
        MaxReConnQuan = 1;
    }

    // Returns the task's index even when the run did not end properly, because EXPECT_TRUE does
    // not leave the function. Callers therefore check TaskStatus themselves.
    int32_t Record(uint16_t port, const std::string& name) {
        const int32_t task = Start(port, name);
        EXPECT_TRUE(test::RunToEnd());
        return task;
    }
    // Returns while the connection is still working, so a test can stop the task in a chosen
    // state. A test that uses it directly must call RunToEnd before it checks the outcome. ASSERT
    // macros cannot be used here, as they need a function returning void.
    int32_t Start(uint16_t port, const std::string& name) {
        const int32_t task = AddRecordingTask(test::WmRecorder::Mmsh, port, name);
        EXPECT_TRUE(test::StartMmsTask(task));
        return task;
    }
    // Covers connection 1, the one connection these recordings are checked by. Tests also call it
    // while that connection runs, to wait for a certain line.
    static std::string Log(int32_t task) { return test::JoinedLog(CurrentLogLines(task, 1)); }
};

TEST_F(MmshSessionTest, AStreamIsDescribedThenPlayedAfterTheRetryWaitIntoItsFile) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    const std::string source = dir_.File("source.asf");
    ASSERT_TRUE(test::MakeAsfFixture(source, true, "2000"));
    // The second round has the server split its writes, so the response header and the chunks can
    // reach the session in pieces. The recorded file must be the same either way.
    for (const size_t split : {size_t{0}, size_t{700}}) {
        SCOPED_TRACE(split);
        test::FakeMmshOptions options;
        options.Asf = test::ReadFileText(source);
        options.SplitWrites = split;
        test::FakeMmshServer server(options);
        // Each round gets its own name, rec0.asf and rec700.asf, so the second recording does not
        // meet the file of the first.
        const std::string name = "rec" + std::to_string(split) + ".asf";
        const int32_t task = Record(server.port(), name);
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        const std::string log = Log(task);
        ASSERT_EQ(t.TaskStatus, TASK_STATUS_FINISHED) << log;

        const auto requests = server.Requests();
        // This must stop the test on a wrong count, because the lines below index both requests.
        // The two are the describe request and the play request.
        ASSERT_EQ(requests.size(), 2u) << log;
        EXPECT_FALSE(requests[0].Play);
        EXPECT_NE(requests[0].Text.find("GET /" + name + " HTTP/1.1\r\n"), std::string::npos);
        EXPECT_TRUE(requests[1].Play);
        EXPECT_NE(requests[1].Text.find("GET /" + name + " HTTP/1.0\r\n"), std::string::npos);
        // The describe answer told the session that the stream has two parts. The play request has
        // to name both, here as streams 1 and 2, so these lines also prove that the first answer
        // was parsed and kept for the second attempt.
        EXPECT_NE(requests[1].Text.find("Pragma: stream-switch-count=2\r\n"), std::string::npos);
        EXPECT_NE(requests[1].Text.find("Pragma: stream-switch-entry=ffff:1:0 ffff:2:0 \r\n"),
                  std::string::npos);
        // The log shows the line without the space that ends it in the request itself.
        EXPECT_NE(log.find("Pragma: stream-switch-entry=ffff:1:0 ffff:2:0\n"), std::string::npos);
        EXPECT_NE(log.find("error, wait 1 second, reconnect"), std::string::npos) << log;
        // The wait may end a timer tick early.
        EXPECT_GE(requests[1].At - requests[0].At, std::chrono::milliseconds(kRetryUnitMs - 10));
        // MaxReConnQuan is 1 here, so if the describe answer were counted as a failed attempt, the
        // limit would be reached before the play request.
        EXPECT_EQ(test::JoinedLog(CurrentLogLines(task, 1)).find("Encountered maximum errors"),
                  std::string::npos);

        const test::FakeAsfFile& file = server.File();
        EXPECT_EQ(t.RecvPackets, static_cast<int32_t>(file.Packets.size()));
        EXPECT_EQ(t.Stream().MmsPacketCount, static_cast<int32_t>(file.Packets.size()));
        // Size counts whole packets of PacketSize behind the header, however short a packet was on
        // the wire, because the file holds each one padded.
        EXPECT_EQ(t.Size, file.Header.size() + file.Packets.size() * file.PacketSize);
        EXPECT_EQ(t.RecvTotalBytes, t.Size);
        const std::string written = test::ReadFileText(t.LocalFile);
        // Not live: the server's header as it came, every packet padded, no index.
        EXPECT_EQ(written.size(), t.Size);
        EXPECT_EQ(written.substr(0, file.Header.size()), file.Header);
        test::ExpectSamePackets(source, t.LocalFile);
        const test::DecodeResult decoded = test::DecodeMedia(t.LocalFile);
        EXPECT_EQ(decoded.ExitCode, 0) << decoded.Errors;
    }
}

TEST_F(MmshSessionTest, ABroadcastIsRecordedLiveAndItsHeaderPatched) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    const std::string source = dir_.File("source.asf");
    ASSERT_TRUE(test::MakeAsfFixture(source, true, "2000"));
    test::FakeMmshOptions options;
    options.Asf = test::ReadFileText(source);
    options.Live = true;
    test::FakeMmshServer server(options);
    const int32_t task = Record(server.port(), "live.asf");
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    ASSERT_EQ(t.TaskStatus, TASK_STATUS_FINISHED) << Log(task);
    EXPECT_EQ(t.LiveStream, 1);
    const test::FakeAsfFile& file = server.File();
    const int64_t packets = static_cast<int64_t>(file.Packets.size());
    ASSERT_EQ(t.RecvPackets, packets);
    // Both are taken as 64-bit signed values, so that offsets such as h - 34 and products such as
    // packets * p are computed without wrapping.
    const int64_t h = t.Stream().MmsHeaderLength;
    const int64_t p = t.Stream().MmsPacketSize;
    EXPECT_EQ(t.Size, static_cast<uint32_t>(h + packets * p));

    const std::string written = test::ReadFileText(t.LocalFile);
    // The source comes from ffmpeg, so the object's position is not known beforehand and has to be
    // searched for. If it is missing, npos is larger than h and the next line ends the test.
    const size_t fp = FindGuid(written, kAsfFilePropertiesObjectGuid);
    ASSERT_LT(fp, static_cast<size_t>(h));
    const auto f = static_cast<int64_t>(fp);
    EXPECT_GT(t.Duration, 0u);
    // Offsets from f follow the File Properties Object: file size at 40, packet count at 56. A
    // live header cannot know them when it is sent, so they must have been filled in at the end.
    // The size leaves out the index object that follows the packets.
    EXPECT_EQ(test::Le64At(written, f + 40), t.Size);
    EXPECT_EQ(test::Le64At(written, f + 56), static_cast<uint64_t>(packets));
    // The play runs on to the end of the preroll behind the length.
    const uint64_t play =
        (uint64_t{t.Duration} + static_cast<uint32_t>(t.Stream().AsfPreroll)) * 10000;
    // ASF stores times in units of 100 nanoseconds, hence the factor 10000 from milliseconds: 2000
    // ms of recording with a preroll of 3000 ms would give 50,000,000. The play duration at 64 and
    // the send duration at 72 both get this value. The sum is 64 bits wide, since the product
    // passes 32 bits at about 430 seconds.
    EXPECT_EQ(test::Le64At(written, f + 64), play);
    EXPECT_EQ(test::Le64At(written, f + 72), play);
    // In the flags, bit 0 marks a broadcast and bit 1 a seekable file. The value 2 means the
    // broadcast mark was removed and the finished file can be searched.
    EXPECT_EQ(static_cast<uint8_t>(written[static_cast<size_t>(f + 88)]), 0x02);
    // The header ends with the first 50 bytes of the Data Object, which starts at h - 50. Its size
    // field lies 16 bytes in, at h - 34, and counts those 50 bytes as well as the packets. Its
    // packet count lies 40 bytes in, at h - 10.
    EXPECT_EQ(test::Le64At(written, h - 34), static_cast<uint64_t>(50 + packets * p));
    EXPECT_EQ(test::Le64At(written, h - 10), static_cast<uint64_t>(packets));
    // One video stream: one Simple Index Object after the packets.
    ASSERT_EQ(written.size(), static_cast<size_t>(h + packets * p + kAsfSimpleIndexObjectSize));
    // The search starts behind the header. Together with the size checked above, the position
    // shows that the index follows the last packet directly and is the last thing in the file.
    EXPECT_EQ(FindGuid(written, kAsfSimpleIndexObjectGuid, static_cast<size_t>(h)),
              static_cast<size_t>(h + packets * p));

    test::ExpectSamePackets(source, t.LocalFile);
    const test::DecodeResult decoded = test::DecodeMedia(t.LocalFile);
    EXPECT_EQ(decoded.ExitCode, 0) << decoded.Errors;
}

// The connection writes what the data file holds under the task's lock,
// so saves while it records read whole values (ThreadSanitizer checks).
TEST_F(MmshSessionTest, RecordingsMeetDataFileSavesUnderTheTaskLock) {
    const SmallStream stream(40);
    const std::string& asf = stream.Asf;
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live);
        test::FakeMmshOptions options;
        options.Asf = asf;
        options.Live = live;
        options.SplitWrites = 4000;
        test::FakeMmshServer server(options);
        int32_t task = 0;
        {
            // The saves must already be running when the recording starts, so that they overlap
            // it. The inner scope ends the loop before the checks below read the task.
            test::BackgroundLoop saves(test::SaveTheDataFile);
            task = Record(server.port(), "saved" + std::to_string(live) + ".asf");
            // A short recording could be over before the first save was done. Waiting for one
            // round makes sure that at least one took place.
            plat::UiQueue::Instance().ProcessUntil([&] { return saves.Rounds() > 0; }, 60000);
        }
        EXPECT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_FINISHED) << Log(task);
        EXPECT_EQ(g_DownTaskInfo.At(task).RecvPackets, 40);
    }
}

// An end chunk before the packets the header announced finishes the
// recording with the packets it got, and the header says so.
TEST_F(MmshSessionTest, AnEarlyEndLeavesAHeaderCountingThePacketsWritten) {
    const SmallStream stream(12);
    const std::string& asf = stream.Asf;
    test::FakeMmshOptions options;
    options.Asf = asf;
    // The header announces 12 packets and the server ends the stream after 7, so a header copied
    // unchanged would promise five packets that are not in the file.
    options.EndAfterPackets = 7;
    test::FakeMmshServer server(options);
    const int32_t task = Record(server.port(), "early.asf");
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    ASSERT_EQ(t.TaskStatus, TASK_STATUS_FINISHED) << Log(task);
    EXPECT_EQ(t.RecvPackets, 7);
    const std::string written = test::ReadFileText(t.LocalFile);
    const int64_t h = t.Stream().MmsHeaderLength;
    const int64_t p = t.Stream().MmsPacketSize;
    const int64_t f = stream.Fixture.FilePropertiesPos;
    // The size leaves no room for an index: this stream is not live, and the file ends with the
    // seventh packet.
    ASSERT_EQ(written.size(), static_cast<size_t>(h + 7 * p));
    // The count stands in the File Properties Object and again in the Data Object, and so does a
    // size. All four values must agree with the 7 packets, or a player would trust one against the
    // other.
    EXPECT_EQ(test::Le64At(written, f + 56), 7u);
    EXPECT_EQ(test::Le64At(written, f + 40), static_cast<uint64_t>(h + 7 * p));
    EXPECT_EQ(test::Le64At(written, h - 34), static_cast<uint64_t>(50 + 7 * p));
    EXPECT_EQ(test::Le64At(written, h - 10), 7u);
    // The file size at offset 40 is the first patched field, so the bytes ahead of it must still
    // be those the server sent.
    EXPECT_EQ(written.compare(0, static_cast<size_t>(f + 40), asf, 0, static_cast<size_t>(f + 40)),
              0);
}

// A server close decides by the bytes: all of a known size complete the
// recording, fewer fail the attempt and the play request goes out again.
TEST_F(MmshSessionTest, AServerCloseCompletesOnlyAWholeStream) {
    const SmallStream stream(12);
    const std::string& asf = stream.Asf;
    // Two failed attempts are allowed, so the round closed after 5 packets has one play request
    // left after its first failure.
    MaxReConnQuan = 2;
    for (const int closeAfter : {12, 5}) {
        SCOPED_TRACE(closeAfter);
        test::FakeMmshOptions options;
        options.Asf = asf;
        options.CloseAfterPackets = closeAfter;
        test::FakeMmshServer server(options);
        const int32_t task = Record(server.port(), "close" + std::to_string(closeAfter) + ".asf");
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        if (closeAfter == 12) {
            EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED) << Log(task);
            EXPECT_EQ(server.Requests().size(), 2u);
            // With all 12 packets received the header was right from the start, so the file equals
            // the source byte for byte.
            EXPECT_EQ(test::ReadFileText(t.LocalFile), asf);
        } else {
            EXPECT_NE(t.TaskStatus, TASK_STATUS_FINISHED);
            EXPECT_NE(Log(task).find("Encountered maximum errors"), std::string::npos) << Log(task);
            const auto requests = server.Requests();
            // One describe request, which uses up no attempt, and two play requests that each end
            // after 5 of 12 packets.
            ASSERT_EQ(requests.size(), 3u);
            EXPECT_TRUE(requests[1].Play);
            EXPECT_TRUE(requests[2].Play);
        }
    }
}

TEST_F(MmshSessionTest, AStopDuringTheWaitBeforeThePlayRequestEndsTheSession) {
    test::AsfFixtureSpec spec;
    test::FakeMmshOptions options;
    options.Asf = test::BuildAsfRecordingHeader(spec).Header;
    test::FakeMmshServer server(options);
    // 600 units of 150 ms make a wait of 90 seconds, long enough that a session which sleeps
    // through it is told apart from one that wakes up on the stop.
    RetryWaitTime = 600;
    g_RetryWaitUnitMs = 150;
    const int32_t task = Start(server.port(), "wait.asf");
    // Stopping earlier would hit the describe attempt instead of the wait, so the test goes on
    // only when the log shows that the wait has begun.
    ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil(
        [&] { return Log(task).find("error, wait") != std::string::npos; }, 60000))
        << Log(task);
    const auto stopped = std::chrono::steady_clock::now();
    WMStopTask(task);
    ASSERT_TRUE(test::RunToEnd());
    // Far sooner than the 90 seconds of the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(30));
    EXPECT_NE(Log(task).find("user canceled download"), std::string::npos) << Log(task);
    // Only the describe request was sent; the stop must not let the play request go out
    // afterwards.
    EXPECT_EQ(server.Requests().size(), 1u);
}

// Only the describe request's answer is no failure: a server that answers
// the play request with the header again uses up the attempts.
TEST_F(MmshSessionTest, APlayRequestAnsweredWithTheHeaderOnlyCountsAsAFailure) {
    test::AsfFixtureSpec spec;
    test::FakeMmshOptions options;
    options.Asf = test::BuildAsfRecordingHeader(spec).Header;
    options.DescribeOnly = true;
    test::FakeMmshServer server(options);
    MaxReConnQuan = 2;
    const int32_t task = Start(server.port(), "header.asf");
    // More than 4 requests also end this wait. A session that repeated the play request without
    // counting would otherwise keep the test here until the time limit.
    plat::UiQueue::Instance().ProcessUntil(
        [&] { return test::AllThreadsEnded() || server.Requests().size() > 4; }, 60000);
    // A session still running at this point is stopped, so that RunToEnd can return and the count
    // below reports the failure.
    if (!test::AllThreadsEnded())
        WMStopTask(task);
    ASSERT_TRUE(test::RunToEnd());
    // The describe request and the two play requests that MaxReConnQuan permits.
    EXPECT_EQ(server.Requests().size(), 3u) << Log(task);
    EXPECT_NE(Log(task).find("Encountered maximum errors"), std::string::npos) << Log(task);
    EXPECT_NE(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_FINISHED);
}

// A broadcast stopped before its first packet has recorded nothing: it is
// not finished, whatever its header-only size says.
TEST_F(MmshSessionTest, ABroadcastStoppedBeforeItsFirstPacketIsNotFinished) {
    const SmallStream stream(12);
    test::FakeMmshOptions options;
    options.Asf = stream.Asf;
    options.Live = true;
    // The server sends the header and then no packet, which leaves the session in the data stage
    // with a file that holds the header alone.
    options.StallAfterPackets = 0;
    test::FakeMmshServer server(options);
    const int32_t task = Start(server.port(), "empty.asf");
    // The stop has to come after the header was taken in; before that there would be no
    // header-only size to be mistaken for a finished recording.
    ASSERT_TRUE(plat::UiQueue::Instance().ProcessUntil(
        [&] { return Log(task).find("Get Media Header Data...") != std::string::npos; }, 60000))
        << Log(task);
    WMStopTask(task);
    ASSERT_TRUE(test::RunToEnd());
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.RecvPackets, 0);
    EXPECT_NE(t.TaskStatus, TASK_STATUS_FINISHED) << Log(task);
    EXPECT_NE(t.FinishRate, 100);
    // The partial file keeps its ".@@@" ending, as the recording was not completed under its final
    // name.
    EXPECT_TRUE(plat::FileExists(t.LocalFile + ".@@@"));
}

TEST_F(MmshSessionTest, ANotFoundAnswerIsNotRetried) {
    test::FakeMmshOptions options;
    options.NotFound = true;
    test::FakeMmshServer server(options);
    // Five attempts are allowed, so the single request counted below shows that the answer itself
    // ended the session, not a used-up limit.
    MaxReConnQuan = 5;
    const int32_t task = Record(server.port(), "gone.asf");
    const std::string log = Log(task);
    EXPECT_NE(log.find("HTTP/1.0 404 Not Found\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error Occure!"), std::string::npos) << log;
    EXPECT_EQ(log.find("reconnect"), std::string::npos) << log;
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_FINISHED);
}

} // namespace
} // namespace kv
