// Recordings started and stopped from the Live Broadcast page's buttons, end
// to end: the real engine on Qt's loop records a live broadcast from the
// fake MMS server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <memory>

#include "app/tests/local_recordings.h"
#include "core/connection_log.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "live/broadcast_entry_edits.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/qt/ui_queue_pump.h"
#include "streaming/rm/streaming_sessions.h"
#include "streaming/wm/wm_sessions.h"
#include "testsupport/fake_mms_server.h"
#include "testsupport/fake_real_server.h"
#include "testsupport/media_fixtures.h"
#include "testsupport/media_probe.h"
#include "testsupport/rm_source_file.h"
#include "testsupport/temp_dir.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/main/tests/window_downloads_test_env.h"
#include "ui/pages/live_broadcast/live_broadcast_page.h"
#include "ui/pages/live_broadcast/live_broadcast_tree_model.h"
#include "ui/tasks/task_list.h"

namespace kv::test {
namespace {

using qtp::DialogKind;

// A live ASF file of audio packets 100 ms apart.
std::string LiveAsf(int packets) {
    return BuildLiveAsfFile(packets, 70000, 100);
}

using ui::NoThreadRuns;
using ui::ReceivedPackets;
using ui::StatusOf;

// Takes the lock because the tests poll the state while connection threads are running.
uint8_t StateOf(int32_t index) {
    CoreLockGuard guard(g_TaskLock);
    return g_LiveBroadcastInfo.At(index).State;
}

// Each test gets a shown main window on the Live Broadcast page, a temporary folder and real
// recording sessions. A test adds a channel with Channel(), starts it through the page, takes the
// task number from OnlyRecording() and serves Qt's loop until a condition holds. Waiting without
// serving the loop would keep the user-interface thread from handling what the connection threads
// send it.
class LiveBroadcastPageRecordingTest : public MainWindowTest {
protected:
    LiveBroadcastPageRecordingTest() {
        window = std::make_unique<ui::TSurnakelmain>();
        // The window is shown at a fixed size so that the views lay out their rows and
        // DoubleClickRow() has rectangles to hit.
        window->resize(1280, 800);
        window->show();
        QApplication::processEvents();
        window->findChild<QToolButton*>("KVFunctionLiveBroadcast")->click();
    }
    ~LiveBroadcastPageRecordingTest() override {
        // The order matters: threads may still use the window's data and the sessions, so they
        // must end first. The earlier sessions go back before the member `sessions` is destroyed.
        EXPECT_TRUE(qtp::ServeEventLoopUntil(NoThreadRuns, 60000));
        window.reset();
        SetConnectionSessions(previous);
    }

    // Adds a channel for the URL under the Live Broadcast node and brings it up on the page, so
    // that the record buttons act on it. Returns its index in the broadcast table, as StateOf()
    // takes it.
    int32_t Channel(const std::string& url) {
        TLiveBroadcaseInfo e;
        e.Kind = LB_KIND_CHANNEL;
        e.ParentID = LB_ID_LIVE_BROADCAST;
        e.Name = "Live";
        e.Location = url;
        e.SaveFolder = dest.path() + "/";
        const int32_t index = AppendBroadcastEntry(e);
        // The tree is refilled first, since the new entry is not in it until then.
        ui::LiveBroadcastPageOf()->RefillTree();
        ui::LiveBroadcastPageOf()->ShowBroadcastNode(index);
        QApplication::processEvents();
        return index;
    }
    ui::TaskList& Records() { return *ui::TaskListOf(TaskListKind::Recordings); }
    // The task of the single row in the recordings list, or 0 when there are no rows or several;
    // the tests therefore check for a number above 0 before they use it.
    int32_t OnlyRecording() {
        if (Records().Model().TopRows().size() != 1)
            return 0;
        return Records().Model().TopRows().front()->Task;
    }
    // Sends a click and then a double click, as a user's mouse does. visualRect() gives viewport
    // coordinates, so the events go to the viewport and not to the view itself.
    void DoubleClickRow(QTreeView* view, const QModelIndex& index) {
        const QRect rect = view->visualRect(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        QApplication::processEvents();
    }

    // The order of the members counts: `recordings` needs the path of `dest`, and the sessions are
    // installed before the constructor's body creates the window. Destruction runs the other way,
    // so the folder goes last.
    TempDir dest{"kvlbpage"};
    LocalRecordings recordings{dest.path(), 41};
    RealRecordingSessions sessions;
    ConnectionSessions* previous = SetConnectionSessions(&sessions);
    std::unique_ptr<ui::TSurnakelmain> window;
};

TEST_F(LiveBroadcastPageRecordingTest, StartRecordsTheStreamToItsEndAndTheRowOpensTheFile) {
    FakeMmsOptions options;
    options.Asf = LiveAsf(30);
    options.Live = true;
    FakeMmsServer server(options);
    const int32_t index = Channel("mms://127.0.0.1:" + std::to_string(server.port()) + "/live.asf");
    window->findChild<QToolButton*>("TButtStartRecord")->click();
    // Read without a wait: the click must have added the row by the time it returns.
    const int32_t task = OnlyRecording();
    ASSERT_GT(task, 0);
    ASSERT_TRUE(qtp::ServeEventLoopUntil([index] { return StateOf(index) == 1; }, 30000));
    ASSERT_TRUE(qtp::ServeEventLoopUntil([task] { return StatusOf(task) == 2; }, 60000))
        << StatusOf(task);
    // The task can show status 2 before its thread has ended. Once no thread runs, the table entry
    // can be read below without the lock.
    ASSERT_TRUE(qtp::ServeEventLoopUntil(NoThreadRuns, 60000));
    EXPECT_EQ(StateOf(index), LB_STATE_IDLE);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.RecvPackets, 30);
    ASSERT_TRUE(plat::FileExists(t.LocalFile)) << t.LocalFile;
    // The packet count and the file are checked on every machine; only the look into the media
    // needs the ffmpeg tools.
    if (HaveFfmpegTools()) {
        const ProbedMedia probed = ProbeMedia(plat::ToPosixPath(t.LocalFile));
        EXPECT_TRUE(probed.Ok) << probed.Errors;
    }

    DoubleClickRow(Records().View(), Records().Model().index(0, 1));
    // The test dialogs record the request to open the file, so the test can compare its path.
    const auto opened = dialogs.CallsOf(DialogKind::OpenShellFile);
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back().text, plat::ToPosixPath(t.LocalFile));
}

// The server has 60 packets but stalls after 40, so the stream does not reach its end and the Stop
// button has to finish the recording.
TEST_F(LiveBroadcastPageRecordingTest, StopEndsAStalledBroadcastWithTheFileOfItsPackets) {
    FakeMmsOptions options;
    options.Asf = LiveAsf(60);
    options.Live = true;
    options.StallAfterPackets = 40;
    FakeMmsServer server(options);
    const int32_t index = Channel("mms://127.0.0.1:" + std::to_string(server.port()) + "/live.asf");
    window->findChild<QToolButton*>("TButtStartRecord")->click();
    const int32_t task = OnlyRecording();
    ASSERT_GT(task, 0);
    // An exact count is a steady condition here, because nothing follows packet 40. On failure the
    // message adds the count, the status and the task's log.
    ASSERT_TRUE(qtp::ServeEventLoopUntil([task] { return ReceivedPackets(task) == 40; }, 60000))
        << ReceivedPackets(task) << " " << StatusOf(task) << " " << [task] {
               std::string all;
               for (const std::string& line : CurrentLogLines(task, 1))
                   all += line + "\n";
               return all;
           }();
    // Makes sure that the Stop button is pressed on a channel still recording, or the idle state
    // below would prove nothing.
    ASSERT_EQ(StateOf(index), LB_STATE_RECORDING);
    window->findChild<QToolButton*>("TButtStopRecord")->click();
    ASSERT_TRUE(qtp::ServeEventLoopUntil(NoThreadRuns, 60000));
    EXPECT_EQ(StateOf(index), LB_STATE_IDLE);
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.RecvPackets, 40);
    ASSERT_TRUE(plat::FileExists(t.LocalFile)) << t.LocalFile;
    if (HaveFfmpegTools()) {
        const ProbedMedia probed = ProbeMedia(plat::ToPosixPath(t.LocalFile));
        EXPECT_TRUE(probed.Ok) << probed.Errors;
        // 40 packets of 100 ms make 4.0 seconds; the tolerance is one and a half packets.
        EXPECT_NEAR(probed.Duration, 4.0, 0.15);
    }
}

// Compares the number of streams and the packets in each, not the bytes, so the two files may
// differ in their headers. A failed ASSERT leaves only this function, and the calling test goes
// on.
void ExpectSameStreams(const std::string& recorded, const std::string& source) {
    SCOPED_TRACE(recorded);
    const ProbedMedia got = ProbeMedia(recorded);
    const ProbedMedia want = ProbeMedia(source);
    ASSERT_TRUE(got.Ok) << got.Errors;
    ASSERT_TRUE(want.Ok) << want.Errors;
    ASSERT_EQ(got.StreamCount, want.StreamCount);
    for (size_t s = 0; s < want.Streams.size() && s < got.Streams.size(); ++s)
        EXPECT_EQ(got.Streams[s].Packets, want.Streams[s].Packets) << "stream " << s;
}

// Skipped as a whole without ffmpeg, which makes the source files as well as probing the results.
TEST_F(LiveBroadcastPageRecordingTest, WmvAndRealMediaChannelsRecordTheSourcesStreams) {
    if (!HaveFfmpegTools())
        GTEST_SKIP() << "ffmpeg not installed";
    const std::string wmv = dest.File("source.wmv");
    const std::string rm = dest.File("source.rm");
    ASSERT_TRUE(MakeWmvFile(wmv));
    ASSERT_TRUE(MakeRmFixtureWithFfmpeg(rm, "rv20", "ac3", 2));
    FakeMmsOptions mmsOptions;
    mmsOptions.Asf = ReadFileText(wmv);
    FakeMmsServer mms(mmsOptions);
    FakeRealServerOptions realOptions;
    realOptions.CloseAfterEnd = true;
    FakeRealServer real(rm, realOptions);
    ASSERT_TRUE(real.ok());
    const struct {
        std::string url;
        std::string source;
    } channels[] = {{"mms://127.0.0.1:" + std::to_string(mms.port()) + "/show.wmv", wmv},
                    {real.Url("/clip.rm"), rm}};
    // The channels take turns: no thread of the first may be left when the second is added.
    for (const auto& c : channels) {
        SCOPED_TRACE(c.url);
        const int32_t index = Channel(c.url);
        window->findChild<QToolButton*>("TButtStartRecord")->click();
        const int32_t task = OnlyRecording();
        ASSERT_GT(task, 0);
        ASSERT_TRUE(qtp::ServeEventLoopUntil([task] { return StatusOf(task) == 2; }, 60000))
            << StatusOf(task);
        ASSERT_TRUE(qtp::ServeEventLoopUntil(NoThreadRuns, 60000));
        EXPECT_EQ(StateOf(index), LB_STATE_IDLE);
        ExpectSameStreams(plat::ToPosixPath(g_DownTaskInfo.At(task).LocalFile), c.source);
    }
}

TEST_F(LiveBroadcastPageRecordingTest, ADoubleClickOnARecordingChannelStopsIt) {
    FakeMmsOptions options;
    options.Asf = LiveAsf(60);
    options.Live = true;
    options.StallAfterPackets = 20;
    FakeMmsServer server(options);
    const int32_t index = Channel("mms://127.0.0.1:" + std::to_string(server.port()) + "/live.asf");
    QTreeView* tree = window->findChild<QTreeView*>("LiveBroadcaseVST");
    // Relies on Channel() having made the new entry the tree's current one; both double clicks go
    // to this row.
    const QModelIndex node = tree->currentIndex();
    ASSERT_TRUE(node.isValid());
    DoubleClickRow(tree, node);
    const int32_t task = OnlyRecording();
    ASSERT_GT(task, 0);
    // The stall after 20 of the 60 packets keeps the channel recording until the second double
    // click, which therefore has to stop it.
    ASSERT_TRUE(qtp::ServeEventLoopUntil([task] { return ReceivedPackets(task) == 20; }, 60000));
    DoubleClickRow(tree, node);
    ASSERT_TRUE(qtp::ServeEventLoopUntil(NoThreadRuns, 60000));
    EXPECT_EQ(StateOf(index), LB_STATE_IDLE);
    EXPECT_EQ(g_DownTaskInfo.At(task).RecvPackets, 20);
}

TEST_F(LiveBroadcastPageRecordingTest, AChannelWithoutASaveFolderRecordsIntoTheDefaultFolder) {
    FakeMmsOptions options;
    options.Asf = LiveAsf(20);
    options.Live = true;
    FakeMmsServer server(options);
    const int32_t index = Channel("mms://127.0.0.1:" + std::to_string(server.port()) + "/live.asf");
    // Channel() fills in a folder, so it is cleared here, before the recording starts and reads
    // the entry.
    g_LiveBroadcastInfo.At(index).SaveFolder = "";
    window->findChild<QToolButton*>("TButtStartRecord")->click();
    const int32_t task = OnlyRecording();
    ASSERT_GT(task, 0);
    ASSERT_TRUE(qtp::ServeEventLoopUntil([task] { return StatusOf(task) == 2; }, 60000))
        << StatusOf(task);
    ASSERT_TRUE(qtp::ServeEventLoopUntil(NoThreadRuns, 60000));
    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.RecvPackets, 20);
    // rfind() from position 0 returns 0 only when the path begins with the default folder, which
    // LocalRecordings set to the temporary folder plus "/".
    EXPECT_EQ(t.LocalFile.rfind(DefaultDownToPath.Get(), 0), 0u) << t.LocalFile;
    EXPECT_TRUE(plat::FileExists(t.LocalFile)) << t.LocalFile;
}

} // namespace
} // namespace kv::test
