// The Analysis page as the user meets it: the start through the adapter
// dialogs, a capture file's URLs listed, the stop, the refusals, a capture
// that fails, the result commands and the download-at-once switch.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/pending_urls.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "i18n/qt/form_language.h"
#include "platform/files.h"
#include "platform/qt/screenshot.h"
#include "tools/net/capture_adapters.h"
#include "tools/net/capture_results.h"
#include "tools/net/capture_sniffer.h"
#include "ui/dialogs/options_hooks.h"
#include "ui/dialogs/tests/dialog_test_env.h"
#include "ui/frame/image_list.h"
#include "ui/main/function_pages.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/loopback_adapter_choice.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/pages/analysis/results_model.h"
#include "ui/pages/analysis/sniffer_control.h"

namespace kv::ui {
namespace {

// A recorded capture takes the place of a live adapter, so the same packets are read on each run.
const std::string kFixture = std::string(KV_CAPTURE_DATA) + "/http-ts0.pcap";

// QIcon has no comparison of its own, so both icons are drawn at 16 by 16 and their pixels
// compared.
bool SamePicture(const QIcon& a, int index) {
    return a.pixmap(16, 16).toImage() == ImageList2(index).pixmap(16, 16).toImage();
}

// Shows the main window on the Analysis page with the sniffer reading the fixture file. The
// helpers drive the page through its widgets, while the checks look at both the widgets and the
// global tables behind them.
class AnalysisPageTest : public test::MainWindowTest {
protected:
    AnalysisPageTest() {
        // The chosen adapter and the results are globals, so what an earlier test left is cleared
        // before the window is built.
        ResetAdapters();
        ResetAnalysisResults();
        // The spool folder lies below it: a folder of this test's own.
        DefaultDownToPath = downloads_.path() + "/";
        // The adapter's name is ignored, so whichever adapter is chosen plays the same file. The
        // opener is set before a test can start a capture.
        PacketSniffer::Instance().SetOpener(
            [](const std::string&) { return plat::OpenCaptureFile(kFixture); });
        window_ = std::make_unique<TSurnakelmain>();
        window_->resize(1100, 600);
        window_->show();
        SelectFunctionPage(*window_, VIEW_ANALYSIS);
        QApplication::processEvents();
    }
    ~AnalysisPageTest() override {
        // The capture is stopped and waited for first, because its thread may still use the opener
        // and the window. The live opener is then put back for later tests, and the tables are
        // reset once the window that shows them is gone.
        StopSniffer();
        PacketSniffer::Instance().WaitForCapture();
        PacketSniffer::Instance().SetOpener(plat::OpenLiveCapture);
        window_.reset();
        SetAdapterLister({});
        ResetAdapters();
        ResetAnalysisResults();
    }

    template <class T> T* Ctl(const char* name) const { return window_->Control<T>(name); }
    QTreeView* List() const { return Ctl<QTreeView>("AnalysisResultVST"); }
    QToolButton* StartButton() const { return Ctl<QToolButton>("AnalysisButtStart"); }
    int Rows() const { return List()->model()->rowCount(); }
    std::string Url(int row) const {
        return List()->model()->index(row, 0).data().toString().toStdString();
    }
    std::vector<std::string> ListedUrls() const {
        std::vector<std::string> urls;
        for (int r = 0; r < Rows(); ++r)
            urls.push_back(Url(r));
        return urls;
    }
    // Clears first and then adds row by row, so exactly the given rows end up selected. The order
    // in which they are given does not matter to the selection.
    void SelectRows(std::initializer_list<int> rows) {
        List()->clearSelection();
        for (int row : rows)
            List()->selectionModel()->select(List()->model()->index(row, 0),
                                             QItemSelectionModel::Select |
                                                 QItemSelectionModel::Rows);
    }
    // The click is sent to the list itself, where the shortcut filter sees it. The events are
    // processed afterwards so that the checks meet the finished state.
    void Key(int key, Qt::KeyboardModifiers modifiers = {}) {
        List()->setFocus();
        QTest::keyClick(List(), static_cast<Qt::Key>(key), modifiers);
        QApplication::processEvents();
    }

    // Start on the stopped page: the current-adapter dialog, lo chosen in the
    // selection when none is chosen yet, then its Start.
    void StartThroughTheDialogs(std::string* memoBefore = nullptr,
                                bool* startWasEnabled = nullptr) {
        // Registered before the click at the end, since the dialog is modal and the click returns
        // only after it has closed.
        test::WhenModalShows(
            "CurrentAdapterWin", [this, memoBefore, startWasEnabled](QWidget* win) {
                auto* start = win->findChild<QPushButton*>(QStringLiteral("ButtStart"));
                // Both outputs are taken before a button is pressed, so they describe the dialog
                // as it opened.
                if (memoBefore != nullptr)
                    *memoBefore = win->findChild<QPlainTextEdit*>(QStringLiteral("SelAdapterInfo"))
                                      ->toPlainText()
                                      .toStdString();
                if (startWasEnabled != nullptr)
                    *startWasEnabled = start->isEnabled();
                // A disabled Start means no adapter is chosen yet. Choosing lo enables it;
                // otherwise the click below would do nothing, as Qt ignores click() on a disabled
                // button.
                if (!start->isEnabled()) {
                    test::WhenModalShows("SelectAdapterWin", test::ChooseLoopbackAdapter);
                    win->findChild<QPushButton*>(QStringLiteral("SelectAdapter"))->click();
                }
                start->click();
            });
        StartButton()->click();
    }
    // Waits up to 10 seconds for the sniffer to be drained. Draining can still leave messages and
    // Qt events behind, so both are served once more before the list is checked. The result is
    // that of the wait alone.
    bool WaitForDrain() {
        const bool drained = plat::UiQueue::Instance().ProcessUntil(
            [] { return PacketSniffer::Instance().Drained(); }, 10000);
        QApplication::processEvents();
        plat::UiQueue::Instance().ProcessMessages();
        QApplication::processEvents();
        return drained;
    }
    // The state shows in several places that must agree: the button's text, tooltip and icon, the
    // menu item, and which of the two pictures is visible.
    void ExpectStopped() {
        EXPECT_EQ(StartButton()->text().toStdString(), "Start Analysis");
        EXPECT_EQ(StartButton()->toolTip().toStdString(), "Start Analysis");
        EXPECT_EQ(Ctl<QAction>("AnalysisMenuStart")->text().toStdString(), "Start Analysis");
        EXPECT_TRUE(SamePicture(StartButton()->icon(), 9));
        EXPECT_TRUE(Ctl<QLabel>("StopImager")->isVisible());
        EXPECT_FALSE(Ctl<QLabel>("DispSnifferGif")->isVisible());
    }
    // The counterpart of ExpectStopped: icon 26 in place of 9, and the animation in place of the
    // still picture.
    void ExpectRunning() {
        EXPECT_EQ(StartButton()->text().toStdString(), "Stop Analysis");
        EXPECT_EQ(StartButton()->toolTip().toStdString(), "Stop Analysis");
        EXPECT_EQ(Ctl<QAction>("AnalysisMenuStart")->text().toStdString(), "Stop Analysis");
        EXPECT_TRUE(SamePicture(StartButton()->icon(), 26));
        EXPECT_FALSE(Ctl<QLabel>("StopImager")->isVisible());
        EXPECT_TRUE(Ctl<QLabel>("DispSnifferGif")->isVisible());
    }
    // Results shown as the sniffer shows them.
    void Found(std::initializer_list<const char*> urls) {
        // Feeds the result table directly, so a test of the list needs no capture.
        for (const char* url : urls)
            AddAnalysisResult(url);
    }

    // Declared before window_ and so destroyed after it; the folder is still there while the
    // window exists.
    test::TempDir downloads_{"kvanalysis"};
    std::unique_ptr<TSurnakelmain> window_;
};

// Follows one whole run: first start, drained capture, language switch, stop by key, and a second
// start with the adapter remembered.
TEST_F(AnalysisPageTest, StartListsTheCaptureAndCtrlKStopsIt) {
    ExpectStopped();
    EXPECT_EQ(Ctl<QLabel>("StopImager")->toolTip().toStdString(), "Packet capture is stopped");
    EXPECT_EQ(Ctl<QProgressBar>("AnalysisBufferUsedGauge")->toolTip().toStdString(),
              "Buffer usage");
    CBoxAllType = 1;
    std::string memo;
    // Begins as true, so the false expected below can only have come from the dialog.
    bool enabled = true;
    StartThroughTheDialogs(&memo, &enabled);
    EXPECT_EQ(memo, "have not adapter selected");
    EXPECT_FALSE(enabled);
    EXPECT_EQ(g_SelectedAdapterName, "lo");
    EXPECT_EQ(g_SnifferRunning, 1);
    ExpectRunning();
    // The animation turns.
    const QImage first = Ctl<QLabel>("DispSnifferGif")->pixmap().toImage();
    // The label's pixels are compared before and after, so 300 ms must be enough for the animation
    // to reach a different picture.
    QTest::qWait(300);
    EXPECT_NE(Ctl<QLabel>("DispSnifferGif")->pixmap().toImage(), first);

    ASSERT_TRUE(WaitForDrain());
    ASSERT_GT(g_AnalysisResultQuan, 0);
    std::vector<std::string> expected;
    // The table counts from 1 and the list from 0: entry 1 is expected in row 0, and entry
    // g_AnalysisResultQuan in the last row.
    for (int32_t i = 1; i <= g_AnalysisResultQuan; ++i)
        expected.push_back(g_AnalysisResults[i].Url);
    EXPECT_EQ(ListedUrls(), expected);
    // Comparing list and table would also pass if both held the same wrong URLs, so one request
    // known from the fixture is checked by name.
    EXPECT_NE(std::find(expected.begin(), expected.end(), "http://127.0.0.1:8080/a.wmv"),
              expected.end());
    // The gauge shows a percentage computed from the number of results, not the number itself.
    EXPECT_EQ(Ctl<QProgressBar>("AnalysisBufferUsedGauge")->value(),
              AnalysisGaugePercent(g_AnalysisResultQuan));

    // A language switch during the run keeps the stop caption.
    i18nqt::ApplyLanguageToForm("SurnakelMain");
    EXPECT_EQ(StartButton()->text().toStdString(), "Stop Analysis");

    // The key reaches the Start button through the shortcut filter. Stopping leaves the list as it
    // was; it is emptied by the next start.
    Key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(g_SnifferRunning, 0);
    ExpectStopped();
    EXPECT_EQ(ListedUrls(), expected);

    // A new start, the adapter still chosen: the list starts empty.
    bool again = false;
    // The adapter is still chosen, so Start is enabled at once and the selection dialog is not
    // needed.
    StartThroughTheDialogs(nullptr, &again);
    EXPECT_TRUE(again);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Ctl<QProgressBar>("AnalysisBufferUsedGauge")->value(), 0);
    // The run is left going here; the fixture's destructor stops it.
    ExpectRunning();
}

// Covers the three cases in which a command is turned down: a start without an adapter, a start
// during a run, and leaving the program during a run.
TEST_F(AnalysisPageTest, Refusals) {
    // No adapter.
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    // The constructor reset the adapters and this test has chosen none, so the start must fail
    // with a message and leave the state at 0.
    EXPECT_FALSE(StartSniffer());
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{"Please select the adapter"});
    EXPECT_EQ(g_SnifferRunning, 0);

    // Running already: silent.
    g_SelectedAdapterName = "lo";
    ASSERT_TRUE(StartSniffer());
    // Removes the box of the first refusal from the record, so the empty list below shows that the
    // second start was refused without a word.
    dialogs.ClearCalls();
    EXPECT_FALSE(StartSniffer());
    EXPECT_TRUE(dialogs.BoxTexts().empty());

    // Exit while running.
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    // The sniffer is still running from the start above. The exit is refused with a box, and
    // g_ExitRequested stays 0.
    window_->DownButExitClick();
    EXPECT_EQ(dialogs.BoxTexts(),
              std::vector<std::string>{"please stop the Analysis funtion first"});
    EXPECT_EQ(g_ExitRequested, 0);
}

TEST_F(AnalysisPageTest, AFailedCaptureStopsTheRunAndItsReasonIsShown) {
    // Replaces the fixture's opener with one that returns an error and no capture, as a device
    // without promiscuous mode would.
    PacketSniffer::Instance().SetOpener([](const std::string&) {
        plat::CaptureOpenResult refused;
        refused.Error = "lo: that device does not support promiscuous mode";
        return refused;
    });
    // With the adapter set beforehand the dialog's Start is enabled, and the helper skips the
    // selection dialog.
    g_SelectedAdapterName = "lo";
    g_SelectedAdapterDesc = "Loopback, 127.0.0.1";
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    bool enabled = false;
    StartThroughTheDialogs(nullptr, &enabled);
    EXPECT_TRUE(enabled);
    QElapsedTimer timer;
    timer.start();
    // The failure can arrive after the click has returned, so the test polls for up to 10 seconds.
    // qWait runs the event loop, which lets the message and its box through.
    while (g_SnifferRunning != 0 && timer.elapsed() < 10000)
        QTest::qWait(10);
    EXPECT_EQ(g_SnifferRunning, 0);
    ExpectStopped();
    // The box puts the adapter's name before the opener's own text, which is why "lo" appears
    // twice.
    EXPECT_EQ(dialogs.BoxTexts(),
              std::vector<std::string>{"Packet capture on lo could not start: lo: that device "
                                       "does not support promiscuous mode"});

    // The message after a stop runs the start path.
    bool opened = false;
    test::WhenModalShows("CurrentAdapterWin", [&opened](QWidget* win) {
        opened = true;
        win->findChild<QPushButton*>(QStringLiteral("ButtCancel"))->click();
    });
    // With the sniffer stopped, the toggle must open the start dialog. Cancelling it leaves the
    // state at 0, which is checked last.
    plat::PostMessage(WM_TOGGLE_SNIFFER);
    timer.restart();
    while (!opened && timer.elapsed() < 10000)
        QTest::qWait(10);
    EXPECT_TRUE(opened);
    EXPECT_EQ(g_SnifferRunning, 0);
}

// "/relative/b.asf" has no scheme and cannot become a task, so of the selected rows 0 and 1 one
// URL is left. The third result is not selected and must not appear either.
TEST_F(AnalysisPageTest, DownloadTakesTheListedSchemesOnly) {
    Found({"http://127.0.0.1/a.wmv", "/relative/b.asf", "RTSP://127.0.0.1/c.rm"});
    ASSERT_EQ(Rows(), 3);
    std::vector<std::string> pending;
    bool shown = false;
    test::WhenModalShows("AddDownTaskWin", [&](QWidget* win) {
        shown = true;
        // Copied while the dialog is open, since closing it may change the pending list.
        for (const NotifyWinInfo& entry : g_PendingUrls)
            pending.push_back(entry.Url);
        qobject_cast<QDialog*>(win)->reject();
    });
    SelectRows({0, 1});
    Ctl<QToolButton>("AnalysisButtDownload")->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(pending, std::vector<std::string>{"http://127.0.0.1/a.wmv"});

    // The relative one alone: nothing pending, no dialog.
    shown = false;
    SelectRows({1});
    Ctl<QAction>("AnalysisMenuDownload")->trigger();
    QTest::qWait(50);
    EXPECT_FALSE(shown);
    // Choosing the relative URL alone must also leave no entry behind in the pending list.
    EXPECT_EQ(g_PendingUrlQuan, 0);
}

// The rows are selected as 3, 0, 2 but copied in list order 0, 2, 3. A line ends with CR LF, the
// last one included, and a relative URL is copied like the others.
TEST_F(AnalysisPageTest, CopyPutsEachSelectedUrlOnALine) {
    Found({"http://127.0.0.1/a.wmv", "mms://127.0.0.1/b", "/c.asf", "ftp://127.0.0.1/d"});
    SelectRows({3, 0, 2});
    // Set to 1 so that the check after the key shows the watch switched back on, and not merely
    // left off.
    g_WatchClipboard = 1;
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(dialogs.ClipboardText(), "http://127.0.0.1/a.wmv\r\n/c.asf\r\nftp://127.0.0.1/d\r\n");
    EXPECT_EQ(g_WatchClipboard, 1);
    List()->clearSelection();
    // With nothing selected the command does not keep the earlier text; the clipboard ends up
    // empty.
    Ctl<QAction>("PMenuAnalysisCopy")->trigger();
    EXPECT_EQ(dialogs.ClipboardText(), "");
}

// Deleting takes the row from the list but keeps the table entry, marked as removed. After both
// deletions the list has 0 rows while the count is still 2, and the next sighting of the first URL
// becomes entry 3.
TEST_F(AnalysisPageTest, DeleteRemovesRowsAndASecondSightingIsListedAnew) {
    Found({"http://127.0.0.1/a.wmv", "http://127.0.0.1/b.wmv"});
    SelectRows({0});
    // These three are expected enabled with a selected row and disabled once the list is empty.
    const char* governed[] = {"AnalysisButtCopy", "AnalysisButtDownload", "AnalysisButtDelete"};
    for (const char* name : governed)
        EXPECT_TRUE(Ctl<QToolButton>(name)->isEnabled()) << name;
    Key(Qt::Key_Delete);
    EXPECT_EQ(ListedUrls(), std::vector<std::string>{"http://127.0.0.1/b.wmv"});
    // Row 0 of the list was entry 1 of the table.
    EXPECT_EQ(g_AnalysisResults[1].State, ANALYSIS_STATE_REMOVED);
    // One row is left after the first deletion, and the button is still enabled.
    EXPECT_TRUE(Ctl<QToolButton>("AnalysisButtDelete")->isEnabled());

    SelectRows({0});
    Ctl<QAction>("PMenuAnalysisDelete")->trigger();
    EXPECT_EQ(Rows(), 0);
    for (const char* name : governed)
        EXPECT_FALSE(Ctl<QToolButton>(name)->isEnabled()) << name;
    EXPECT_FALSE(Ctl<QAction>("AnalysisMenuDownload")->isEnabled());
    EXPECT_EQ(g_AnalysisResultQuan, 2);

    Found({"http://127.0.0.1/a.wmv"});
    EXPECT_EQ(ListedUrls(), std::vector<std::string>{"http://127.0.0.1/a.wmv"});
    EXPECT_EQ(g_AnalysisResultQuan, 3);
}

// The keys go to the task list while the Analysis view is current. HandleMainShortcut needs the
// matching list as well as the matching view, so neither the task commands nor the result commands
// run.
TEST_F(AnalysisPageTest, TheKeysActOnThisPagesListOnly) {
    Found({"http://127.0.0.1/a.wmv"});
    SelectRows({0});
    QTreeView* tasks = Ctl<QTreeView>("DorviskTaskVST");
    tasks->setFocus();
    // A known text is put there first; finding it unchanged shows that Ctrl+C copied nothing.
    dialogs.SetClipboardText("before");
    QTest::keyClick(tasks, Qt::Key_Delete);
    QTest::keyClick(tasks, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(tasks, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(dialogs.ClipboardText(), "before");
    EXPECT_EQ(g_SnifferRunning, 0);
}

// Takes three targets in turn: the still picture starts, the animation stops, and a result row
// downloads.
TEST_F(AnalysisPageTest, DoubleClicksRunTheirCommands) {
    // On the still picture: the start path.
    bool opened = false;
    // Cancelled at once, because this part needs to know only that the dialog opened.
    test::WhenModalShows("CurrentAdapterWin", [&opened](QWidget* win) {
        opened = true;
        win->findChild<QPushButton*>(QStringLiteral("ButtCancel"))->click();
    });
    QTest::mouseDClick(Ctl<QLabel>("StopImager"), Qt::LeftButton);
    EXPECT_TRUE(opened);

    // On the animation while running: the stop.
    g_SelectedAdapterName = "lo";
    // Started directly, without the dialogs, to bring the animation on screen for the double
    // click.
    ASSERT_TRUE(StartSniffer());
    QTest::mouseDClick(Ctl<QLabel>("DispSnifferGif"), Qt::LeftButton);
    EXPECT_EQ(g_SnifferRunning, 0);

    // On a result: Download.
    Found({"mms://127.0.0.1/a.asf"});
    std::vector<std::string> pending;
    test::WhenModalShows("AddDownTaskWin", [&pending](QWidget* win) {
        for (const NotifyWinInfo& entry : g_PendingUrls)
            pending.push_back(entry.Url);
        qobject_cast<QDialog*>(win)->reject();
    });
    // visualRect answers in the viewport's coordinates, so the clicks below go to the viewport and
    // not to the view.
    const QPoint at = List()->visualRect(List()->model()->index(0, 0)).center();
    // The single click selects the row, on which the double click then runs Download.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(pending, std::vector<std::string>{"mms://127.0.0.1/a.asf"});
}

// Goes through a table of task states, then checks the edges: numbers outside the task table and
// rows without a usable entry.
TEST_F(AnalysisPageTest, TheIconFollowsTheTaskOfTheResult) {
    struct Case {
        int32_t Status;
        bool Children;
        bool Planned;
        int Icon;
    };
    // A row reads status, children, planned, expected icon, with -1 for no icon. Status 2 alone
    // gives 8, with children 48, and with a planned time 6. The planned time wins over the
    // children: {0, true, false} gives 12, but {0, true, true} gives 6.
    const Case cases[] = {
        {0, false, false, 9},   {1, false, false, 5},  {8, false, false, 5},  {9, false, false, 5},
        {2, false, false, 8},   {3, false, false, 4},  {5, false, false, 30}, {6, false, false, 30},
        {10, false, false, 14}, {4, false, false, -1}, {7, false, false, -1}, {0, true, false, 12},
        {1, true, false, 50},   {2, true, false, 48},  {3, true, false, 49},  {5, true, false, 51},
        {10, true, false, 14},  {4, true, false, -1},  {2, false, true, 6},   {0, true, true, 6},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message; inside the loop the line number alone would not
        // tell which one failed.
        SCOPED_TRACE(::testing::Message() << c.Status << " " << c.Children << " " << c.Planned);
        DownTaskInfo t;
        // Built from the next task number, so the tasks do not share a URL.
        t.Url = "http://127.0.0.1/t" + std::to_string(g_TaskQuan + 1);
        t.TaskStatus = c.Status;
        t.SubTaskType = c.Children ? 1 : SUBTASK_NONE;
        t.PlanDownTime = c.Planned ? "20260101120000" : "";
        // Append takes the task over and answers its number, which the icon is then asked for.
        const int32_t n = g_DownTaskInfo.Append(std::move(t));
        EXPECT_EQ(AnalysisResultIcon(n), c.Icon);
    }
    // Task numbers begin at 1, so 0 lies just before the table and g_TaskQuan + 1 just after it.
    EXPECT_EQ(AnalysisResultIcon(0), -1);
    EXPECT_EQ(AnalysisResultIcon(g_TaskQuan + 1), -1);

    // In the list: a result with a task past the table's end shows no icon,
    // a row without an entry empty texts.
    Found({"http://127.0.0.1/none"});
    // Points the result at a task that does not exist; the model must cope with such a number
    // instead of reading past the table.
    g_AnalysisResults[1].TaskNo = g_TaskQuan + 5;
    EXPECT_FALSE(List()->model()->index(0, 0).data(Qt::DecorationRole).isValid());
    AnalysisResultModel model;
    // The results count from 1, so entry 0 belongs to no result.
    model.Append(0);
    EXPECT_EQ(model.index(0, 0).data().toString(), QString());
    EXPECT_FALSE(model.index(0, 0).data(Qt::DecorationRole).isValid());
}

// The switch changes the setting and the button at once, whether or not the file exists. The file
// is changed only when it is already there, and the last part sets the switch from the options
// dialog's side.
TEST_F(AnalysisPageTest, TheDownloadAtOnceSwitch) {
    QToolButton* button = Ctl<QToolButton>("AnalysisButtDownloadAtonce");
    const std::string ini = g_InstallDir + "/kv.ini";
    // Without kv.ini nothing is written.
    button->click();
    EXPECT_EQ(AnalysisDownloadAtOnce, 1);
    EXPECT_TRUE(button->isChecked());
    EXPECT_FALSE(plat::FileExists(ini));
    // Back to 0, so that the part with the file starts from the value written there.
    button->click();
    EXPECT_EQ(AnalysisDownloadAtOnce, 0);
    EXPECT_FALSE(button->isChecked());

    // The second section and the CR LF line ends are there so that the byte comparison also
    // notices damage outside the switch's own line.
    const std::string text = "[Analysis]\r\nAnalysisDownloadAtOnce=0\r\n[General]\r\nx=1\r\n";
    // Reads the file afresh on each call, so both comparisons see what is on disk at that moment.
    const auto bytes = [&ini] {
        std::string read;
        EXPECT_TRUE(plat::ReadFileBytes(ini, read));
        return read;
    };
    ASSERT_TRUE(plat::WriteFileBytes(ini, text));
    button->click();
    // The first click turns the 0 into 1, so the bytes must differ. The second turns it back, and
    // the file must then equal the original byte for byte.
    EXPECT_NE(bytes(), text);
    button->click();
    EXPECT_EQ(bytes(), text);
    EXPECT_EQ(AnalysisDownloadAtOnce, 0);

    // The options dialog's OK with its box checked.
    dialogs::GetOptionsHooks().setAnalysisDownloadAtOnce(true);
    EXPECT_TRUE(button->isChecked());
}

TEST_F(AnalysisPageTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display";
    CBoxAllType = 1;
    StartThroughTheDialogs();
    ASSERT_TRUE(WaitForDrain());
    // Entries 1 and 2 are given a task below, and at least one more must remain without an icon
    // for comparison.
    ASSERT_GE(g_AnalysisResultQuan, 3);
    // Icons: the first result's URL downloading, the second's finished, the
    // others without a task.
    for (const auto& [entry, status] :
         {std::pair{1, TASK_STATUS_DOWNLOADING}, std::pair{2, TASK_STATUS_FINISHED}}) {
        DownTaskInfo t;
        t.Url = g_AnalysisResults[entry].Url;
        t.TaskStatus = status;
        // The icon is derived from the task that TaskNo names, so linking the entry is enough to
        // give its row one.
        g_AnalysisResults[entry].TaskNo = g_DownTaskInfo.Append(std::move(t));
    }
    Found({"http://127.0.0.1:8080/media/2026/concerts/a-rather-long-name-of-a-recording-made-on-"
           "the-second-evening-of-the-festival.wmv"});
    // TaskNo was written straight into the table, which the view cannot notice by itself, so a
    // repaint is requested before the picture is taken.
    List()->viewport()->update();
    EXPECT_FALSE(qtp::SaveScreenshot(window_.get(), "analysis_page_running").empty());
    // Stops the run, so the second picture shows the same list with the stopped page's button and
    // still image.
    StartButton()->click();
    EXPECT_FALSE(qtp::SaveScreenshot(window_.get(), "analysis_page_stopped").empty());
}

} // namespace
} // namespace kv::ui
