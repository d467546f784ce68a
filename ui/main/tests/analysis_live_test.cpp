// The Analysis page on a real capture: as root, in a network namespace of
// the test's own, lo is chosen in the adapter dialogs, curl fetches from
// nginx, and the URLs the page lists become tasks that download in full.
// Not root: skipped.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_queue_start.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "engine/connection_threads.h"
#include "engine/engine_sessions.h"
#include "testsupport/child_process.h"
#include "testsupport/debian_peers.h"
#include "testsupport/net_util.h"
#include "testsupport/network_namespace.h"
#include "tools/net/capture_adapters.h"
#include "tools/net/capture_results.h"
#include "tools/net/capture_sniffer.h"
#include "ui/dialogs/tests/dialog_test_env.h"
#include "ui/main/function_pages.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/loopback_adapter_choice.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/main/tests/window_downloads_test_env.h"
#include "ui/pages/analysis/sniffer_control.h"

namespace kv::ui {
namespace {

// Limit in milliseconds, used both for a download to finish and for the engine's threads to end.
constexpr int kRunLimitMs = 60000;

// The status is copied out while the lock is held, so no reference into the table is used after
// its release.
int32_t StatusOf(int32_t task) {
    CoreLockGuard guard(g_TaskLock);
    return g_DownTaskInfo.At(task).TaskStatus;
}

// Runs a real window, real engine sessions and an nginx server together. Files are written to
// www_, which nginx serves, and downloaded to dest_, so a test can compare the two copies.
class AnalysisLiveTest : public test::MainWindowTest {
protected:
    void SetUp() override {
        // Comes first, so that the nginx and curl processes started later inherit the namespace
        // and share its loopback device.
        const std::string why = test::EnterOwnNetworkNamespace();
        if (!why.empty())
            GTEST_SKIP() << why;
        if (!test::NginxPeer::Available())
            GTEST_SKIP() << "nginx is not installed";
        ResetAdapters();
        ResetAnalysisResults();
        nginx_ = std::make_unique<test::NginxPeer>(test::NginxPeer::Options{www_.path(), 0, {}});
        // The earlier sessions are remembered because sessions_ dies with the fixture; TearDown
        // puts them back.
        previous_ = SetConnectionSessions(&sessions_);
        DefaultDownToPath = dest_.path() + "/";
        DefaultZibsQuan = 1;
        CreatelocalfolderrefertoURL = 0;
        // The tests post this message themselves to start the queued tasks, so a handler for it
        // has to be in place.
        plat::UiQueue::Instance().SetHandler(WM_START_QUEUED_TASKS, [](uint64_t, int64_t) {
            HandleStartQueuedTasks();
            return int64_t{0};
        });
        window_ = std::make_unique<TSurnakelmain>();
        window_->resize(1100, 600);
        window_->show();
        SelectFunctionPage(*window_, VIEW_ANALYSIS);
        QApplication::processEvents();
    }
    void TearDown() override {
        // GoogleTest calls TearDown after a skipped SetUp too. The window is made near the end of
        // SetUp, so without one there is nothing to undo here.
        if (!window_)
            return;
        // The order matters: the capture ends first, then the queue is served until no engine
        // thread runs. After that the window, the handler, the sessions and the server can go
        // without a thread still using them.
        StopSniffer();
        PacketSniffer::Instance().WaitForCapture();
        plat::UiQueue::Instance().ProcessUntil(NoThreadRuns, kRunLimitMs);
        window_.reset();
        plat::UiQueue::Instance().RemoveHandler(WM_START_QUEUED_TASKS);
        SetConnectionSessions(previous_);
        nginx_.reset();
        ResetAdapters();
        ResetAnalysisResults();
    }

    QTreeView* List() const { return window_->Control<QTreeView>("AnalysisResultVST"); }
    // Compares the text of column 0 and gives -1 for a URL that is not listed. The row is looked
    // up anew on each call, since the list can grow while messages are processed.
    int RowOf(const std::string& url) const {
        for (int r = 0; r < List()->model()->rowCount(); ++r)
            if (List()->model()->index(r, 0).data().toString().toStdString() == url)
                return r;
        return -1;
    }
    bool Listed(const std::string& url, int ms) {
        // The queue is served during the wait, so results can reach the list in the meantime.
        return plat::UiQueue::Instance().ProcessUntil([&] { return RowOf(url) >= 0; }, ms);
    }
    static void Fetch(const std::string& url) {
        // The body is thrown away; what counts is that the request crosses lo.
        test::RunProgram({"/usr/bin/curl", "-s", "-o", "/dev/null", url});
    }
    int32_t TasksWithUrl(const std::string& url) const {
        CoreLockGuard guard(g_TaskLock);
        return static_cast<int32_t>(g_DownTaskInfo.TasksWithUrl(url).size());
    }
    bool Finished(int32_t task) {
        return plat::UiQueue::Instance().ProcessUntil(
            [task] { return StatusOf(task) == TASK_STATUS_FINISHED; }, kRunLimitMs);
    }

    // Start through the dialogs with lo chosen; true once a probe request
    // is listed.
    bool StartOnLoopback() {
        // Both answers are registered before the clicks that open their dialogs, because a modal
        // dialog holds up the click that opened it. The inner one is for the adapter selection,
        // which opens from within the first dialog.
        test::WhenModalShows("CurrentAdapterWin", [](QWidget* win) {
            test::WhenModalShows("SelectAdapterWin", test::ChooseLoopbackAdapter);
            win->findChild<QPushButton*>(QStringLiteral("SelectAdapter"))->click();
            win->findChild<QPushButton*>(QStringLiteral("ButtStart"))->click();
        });
        window_->Control<QToolButton>("AnalysisButtStart")->click();
        // Without this check a start that did not take effect would show up much later, as a probe
        // that is not listed.
        if (g_SnifferRunning != 1 || g_SelectedAdapterName != "lo")
            return false;
        const std::string probe = nginx_->Url("/probe.wmv");
        // The capture may not see packets right after the start, so the probe is repeated: 25
        // rounds with a wait of up to 200 ms, about 5 seconds plus the fetches. The tests do not
        // create probe.wmv, so the request alone must be enough for a listing.
        for (int i = 0; i < 25; ++i) {
            Fetch(probe);
            if (Listed(probe, 200))
                return true;
        }
        return false;
    }

    test::TempDir www_{"kvsniffwww"};
    test::TempDir dest_{"kvsniffdest"};
    EngineSessions sessions_;
    ConnectionSessions* previous_ = nullptr;
    std::unique_ptr<test::NginxPeer> nginx_;
    std::unique_ptr<TSurnakelmain> window_;
};

TEST_F(AnalysisLiveTest, AListedUrlDownloadsThroughTheAddTaskDialog) {
    // 20 MiB, that is 20,971,520 bytes. The last number differs between the files of these tests.
    test::WriteRandomFile(www_.File("big.wmv"), 20u * 1024 * 1024, 51);
    ASSERT_TRUE(StartOnLoopback()) << "the capture on lo saw no request";
    const std::string url = nginx_->Url("/big.wmv");
    Fetch(url);
    ASSERT_TRUE(Listed(url, 5000)) << url;

    // The row is found by its URL and not by position, since the probe has a row of its own.
    List()->selectionModel()->select(List()->model()->index(RowOf(url), 0),
                                     QItemSelectionModel::ClearAndSelect |
                                         QItemSelectionModel::Rows);
    RButDefaultDown = 1;
    test::WhenModalShows("AddDownTaskWin", [](QWidget* win) {
        QTest::mouseClick(win->findChild<QPushButton*>(QStringLiteral("ButtOK")), Qt::LeftButton);
    });
    window_->Control<QToolButton>("AnalysisButtDownload")->click();
    // One task must exist before the queue is started; the wait below relies on it being the
    // newest.
    ASSERT_EQ(TasksWithUrl(url), 1);
    plat::PostMessage(WM_START_QUEUED_TASKS);
    // Tasks are numbered from 1, so the one just added has the number g_TaskQuan.
    ASSERT_TRUE(Finished(g_TaskQuan));
    // Equal hashes show that the file arrived complete and unaltered.
    EXPECT_EQ(test::FileSha256(dest_.File("big.wmv")), test::FileSha256(www_.File("big.wmv")));
}

TEST_F(AnalysisLiveTest, WithTheSwitchDownASightingBecomesOneTask) {
    test::WriteRandomFile(www_.File("once.wmv"), 256 * 1024, 52);
    test::WriteRandomFile(www_.File("marker.wmv"), 1024, 53);
    ASSERT_TRUE(StartOnLoopback()) << "the capture on lo saw no request";
    // Pressed only after the probe has been listed, so that first sighting happened with the
    // switch still up.
    window_->Control<QToolButton>("AnalysisButtDownloadAtonce")->click();
    ASSERT_EQ(AnalysisDownloadAtOnce, 1);

    const std::string url = nginx_->Url("/once.wmv");
    Fetch(url);
    ASSERT_TRUE(Listed(url, 5000)) << url;
    // The task is there without a dialog or a Download click; the sighting itself made it.
    ASSERT_EQ(TasksWithUrl(url), 1);
    plat::PostMessage(WM_START_QUEUED_TASKS);
    ASSERT_TRUE(Finished(g_TaskQuan));
    EXPECT_EQ(test::FileSha256(dest_.File("once.wmv")), test::FileSha256(www_.File("once.wmv")));

    // A second sighting: still one task.
    const int32_t tasks = g_TaskQuan;
    // Listed(url) is already true from the first sighting and cannot tell when the repeat has been
    // handled. The marker is fetched afterwards, and its listing shows that the capture has got
    // past the repeat.
    Fetch(url);
    const std::string marker = nginx_->Url("/marker.wmv");
    Fetch(marker);
    ASSERT_TRUE(Listed(marker, 5000));
    EXPECT_EQ(TasksWithUrl(url), 1);

    // A URL too long for a task record: listed, and the refusal shown.
    const std::string longUrl = nginx_->Url("/" + std::string(5000, 'p') + ".wmv");
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    // Earlier calls are forgotten, so the single box counted below belongs to this URL.
    dialogs.ClearCalls();
    Fetch(longUrl);
    ASSERT_TRUE(Listed(longUrl, 5000));
    EXPECT_EQ(TasksWithUrl(longUrl), 0);
    EXPECT_EQ(dialogs.BoxTexts().size(), 1u);
    EXPECT_EQ(g_TaskQuan, tasks + 1); // the marker's task
    // The marker's task is still queued; it is run to its end here.
    plat::PostMessage(WM_START_QUEUED_TASKS);
    EXPECT_TRUE(Finished(g_TaskQuan));
}

} // namespace
} // namespace kv::ui
