// The time length and the time received that the three Windows-Media
// recordings give their task: an ffmpeg-made stream with a preroll,
// recorded whole and as a broadcast over MMS, MMS over HTTP and
// Windows-Media RTSP from the in-repo fakes, must show the length ffprobe
// finds in the source and in the written file, and reach its full progress
// only with its last packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <variant>

#include "core/connection_log.h"
#include "core/settings.h"
#include "engine/tests/engine_test_env.h"
#include "media/asf_format.h"
#include "streaming/wm/tests/mms_test_env.h"
#include "streaming/wm/tests/wm_recording_test_env.h"
#include "testsupport/fake_mms_server.h"
#include "testsupport/fake_mmsh_server.h"
#include "testsupport/fake_wmrtsp_server.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/media_probe.h"

namespace kv {
namespace {

using Recorder = test::WmRecorder;

const char* NameOf(Recorder r) {
    switch (r) {
    case Recorder::Mms:
        return "mms";
    case Recorder::Mmsh:
        return "mmsh";
    case Recorder::WmRtsp:
        return "wmrtsp";
    }
    return "";
}

// One fake server of the recorder's protocol serving `asf`.
using AnyServer =
    std::variant<std::unique_ptr<test::FakeMmsServer>, std::unique_ptr<test::FakeMmshServer>,
                 std::unique_ptr<test::FakeWmRtspServer>>;

AnyServer Serve(Recorder r, const std::string& asf, bool live) {
    switch (r) {
    case Recorder::Mms: {
        test::FakeMmsOptions o;
        o.Asf = asf;
        o.Live = live;
        return std::make_unique<test::FakeMmsServer>(o);
    }
    case Recorder::Mmsh: {
        test::FakeMmshOptions o;
        o.Asf = asf;
        o.Live = live;
        return std::make_unique<test::FakeMmshServer>(o);
    }
    case Recorder::WmRtsp: {
        test::FakeWmRtspOptions o;
        o.Asf = asf;
        o.Live = live;
        return std::make_unique<test::FakeWmRtspServer>(o);
    }
    }
    return {};
}

// The media's length as ffprobe reports it: its longest stream.
double LengthOf(const test::ProbedMedia& media) {
    double length = -1;
    for (const test::ProbedStream& stream : media.Streams)
        length = std::max(length, stream.Duration);
    return length;
}

uint16_t PortOf(const AnyServer& server) {
    return std::visit([](const auto& s) { return s->port(); }, server);
}

class WmRecordedLengthTest : public test::WmRecordingTest {
protected:
    WmRecordedLengthTest() : WmRecordingTest("kvwmlength") {}

    void SetUp() override {
        WmRecordingTest::SetUp();
        NoLimitRetryQuan = 1;
        MaxReConnQuan = 3;
    }
};

TEST_F(WmRecordedLengthTest, EveryRecorderShowsTheLengthOfTheStreamWithoutItsPreroll) {
    if (!test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    const std::string source = dir_.File("source.asf");
    ASSERT_TRUE(test::MakeWmvFile(source));
    const std::string asf = test::ReadFileText(source);
    const auto file = test::FakeAsfFile::Parse(asf);
    ASSERT_TRUE(file);
    const test::ProbedMedia original = test::ProbeMedia(source);
    ASSERT_TRUE(original.Ok) << original.Errors;
    // The stream's presentation times start at a preroll of seconds, more
    // than its packets' spacing: a length that kept it would show.
    const size_t fp = asf.find(
        std::string(reinterpret_cast<const char*>(kAsfFilePropertiesObjectGuid.data()), 16));
    ASSERT_NE(fp, std::string::npos);
    const uint32_t preroll = test::Le32At(asf, static_cast<int64_t>(fp) + kAsfPrerollOffset);
    ASSERT_GE(preroll, 1000u);
    const int64_t packets = static_cast<int64_t>(file->Packets.size());
    const double packetTime = LengthOf(original) / static_cast<double>(packets);

    for (const Recorder recorder : {Recorder::Mms, Recorder::Mmsh, Recorder::WmRtsp}) {
        for (const bool live : {false, true}) {
            const std::string name =
                std::string(NameOf(recorder)) + (live ? "-live" : "-whole") + ".asf";
            SCOPED_TRACE(name);
            const AnyServer server = Serve(recorder, asf, live);
            const int32_t task = AddRecordingTask(recorder, PortOf(server), name);
            std::atomic<bool> fullTooSoon{false};
            {
                // The time received, read under the task's lock as the
                // data file's saves read it, stays short of the length (and
                // with it the progress of 100) until the last packet.
                test::BackgroundLoop watch([&] {
                    std::shared_ptr<CoreCriticalSection> lock;
                    {
                        CoreLockGuard guard(g_TaskLock);
                        lock = g_DownTaskInfo.At(task).RangeLock;
                    }
                    if (!lock)
                        return;
                    CoreLockGuard guard(*lock);
                    const DownTaskInfo& t = g_DownTaskInfo.At(task);
                    if (!live && t.RecvPackets > 0 && t.RecvPackets < packets &&
                        t.RecvDuration >= t.Duration)
                        fullTooSoon = true;
                });
                ASSERT_TRUE(test::StartMmsTask(task));
                ASSERT_TRUE(test::RunToEnd());
            }
            EXPECT_FALSE(fullTooSoon);
            const DownTaskInfo& t = g_DownTaskInfo.At(task);
            ASSERT_EQ(t.TaskStatus, TASK_STATUS_FINISHED)
                << test::JoinedLog(CurrentLogLines(task, 1));
            EXPECT_EQ(t.FinishRate, 100);
            EXPECT_EQ(t.RecvPackets, packets);
            EXPECT_EQ(t.LiveStream, live ? 1 : 0);
            const test::ProbedMedia written = test::ProbeMedia(t.LocalFile);
            ASSERT_TRUE(written.Ok) << written.Errors;
            for (const double length : {LengthOf(original), LengthOf(written)}) {
                EXPECT_NEAR(t.Duration / 1000.0, length, packetTime);
                EXPECT_NEAR(t.RecvDuration / 1000.0, length, packetTime);
            }
        }
    }
}

} // namespace
} // namespace kv
