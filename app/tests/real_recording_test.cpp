// Recordings made with the installed program as a user makes them: an mms://
// URL and an rtsp:// RealMedia URL handed to the running program with
// kv-send, recorded from the in-repo fake servers on loopback; the finished
// files hold the sources' streams for ffprobe and decode with ffmpeg, and the
// data file saved at the exit lists both tasks as finished.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/tests/real_program.h"
#include "core/data_file.h"
#include "core/task_table.h"
#include "platform/files.h"
#include "testsupport/fake_mms_server.h"
#include "testsupport/fake_real_server.h"
#include "testsupport/media_probe.h"
#include "testsupport/rm_source_file.h"

namespace kv::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::InstalledProgram;

// True once `name` stands finished in `folder`: the file is there and no
// partial file, segment or packet-length file of a recording is left.
bool Finished(const std::string& folder, const std::string& name) {
    if (!plat::FileExists(folder + "/" + name))
        return false;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        if (file.find(".@@@") != std::string::npos || file.ends_with(".ffi"))
            return false;
    }
    return true;
}

void ExpectSameStreams(const std::string& recorded, const std::string& source) {
    SCOPED_TRACE(recorded);
    const kv::test::ProbedMedia got = kv::test::ProbeMedia(recorded);
    const kv::test::ProbedMedia want = kv::test::ProbeMedia(source);
    ASSERT_TRUE(got.Ok) << got.Errors;
    ASSERT_TRUE(want.Ok) << want.Errors;
    ASSERT_EQ(got.StreamCount, want.StreamCount);
    for (size_t s = 0; s < want.Streams.size() && s < got.Streams.size(); ++s)
        EXPECT_EQ(got.Streams[s].Packets, want.Streams[s].Packets) << "stream " << s;
    const kv::test::DecodeResult decoded = kv::test::DecodeMedia(recorded);
    EXPECT_EQ(decoded.ExitCode, 0) << decoded.Errors;
}

TEST(RealRecordingTest, TheInstalledProgramRecordsMmsAndRealMediaUrlsSentWithKvSend) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    if (!kv::test::HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    InstalledProgram program;
    ASSERT_TRUE(program.Prepare());
    const std::string downloads = program.Home() + "/downloads";
    ASSERT_TRUE(program.MakeOwnedFolder(downloads));
    // URLs from outside are added without the dialog and started at once,
    // into one folder.
    const std::string ini = program.Install() + "/kv.ini";
    ASSERT_TRUE(plat::WriteFileBytes(ini, "[General]\r\nConfirmWhenDropURL=0\r\n"
                                          "CreatelocalfolderrefertoURL=0\r\n"
                                          "[Default]\r\nRButDefaultDown=1\r\n"
                                          "DefaultDownToPath=" +
                                              downloads + "/\r\n"));
    ASSERT_TRUE(program.GiveToAccount(ini));

    const std::string asfSource = program.Home() + "/source.asf";
    const std::string rmSource = program.Home() + "/source.rm";
    ASSERT_TRUE(kv::test::MakeWmvFile(asfSource));
    ASSERT_TRUE(kv::test::MakeRmFixtureWithFfmpeg(rmSource, "rv20", "ac3", 2));
    kv::test::FakeMmsOptions mmsOptions;
    mmsOptions.Asf = kv::test::ReadFileText(asfSource);
    kv::test::FakeMmsServer mms(mmsOptions);
    kv::test::FakeRealServerOptions realOptions;
    realOptions.CloseAfterEnd = true;
    kv::test::FakeRealServer real(rmSource, realOptions);
    ASSERT_TRUE(real.ok());
    const std::string mmsUrl = "mms://127.0.0.1:" + std::to_string(mms.port()) + "/show.asf";
    const std::string rmUrl = real.Url("/clip.rm");

    const auto running = program.Run({program.Prefix() + "/bin/kestrovane"});
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return plat::FileExists(program.Runtime() + "/kestrovane.sock") || !running->Running();
        },
        20s));
    ASSERT_TRUE(running->Running());
    for (const std::string& url : {mmsUrl, rmUrl})
        ASSERT_EQ(program.Run({program.Prefix() + "/bin/kv-send", "add-url", url, ""})->Wait(10s),
                  0)
            << url;
    EXPECT_TRUE(test::WaitFor(
        [&] { return Finished(downloads, "show.asf") && Finished(downloads, "clip.rm"); }, 60s));
    ASSERT_EQ(::kill(running->Pid(), SIGTERM), 0);
    ASSERT_EQ(running->Wait(20s), 0);

    ExpectSameStreams(downloads + "/show.asf", asfSource);
    ExpectSameStreams(downloads + "/clip.rm", rmSource);

    // The saved task list: both finished at 100 percent under their names,
    // with the length of their sources.
    struct Recording {
        std::string Url, Name, Source;
    };
    ASSERT_TRUE(LoadDataFile(program.Install() + "/default.kvt"));
    for (const auto& [url, name, source] :
         {Recording{mmsUrl, "show.asf", asfSource}, Recording{rmUrl, "clip.rm", rmSource}}) {
        SCOPED_TRACE(url);
        const std::vector<int32_t> tasks = g_DownTaskInfo.TasksWithUrl(url);
        ASSERT_EQ(tasks.size(), 1u);
        const DownTaskInfo& t = g_DownTaskInfo.At(tasks[0]);
        EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
        EXPECT_EQ(t.FinishRate, 100);
        EXPECT_EQ(t.FileName, name);
        EXPECT_EQ(t.LocalFile, downloads + "/" + name);
        EXPECT_NEAR(t.Duration / 1000.0, kv::test::ProbeMedia(source).Duration, 0.2);
    }
    ResetTaskTable();
}

} // namespace
} // namespace kv::app
