// The zip preview as the user meets it: a task's archive previewed from the
// task list's popup, the entry list with its columns, pictures and colours,
// the log under it, and the entry list's commands.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/pending_urls.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "engine/zip_entry.h"
#include "platform/qt/screenshot.h"
#include "testsupport/debian_peers.h"
#include "testsupport/tcp_peer.h"
#include "ui/detail/zip_preview_pane.h"
#include "ui/dialogs/add_task_win.h"
#include "ui/frame/image_list.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/main/thread_starters.h"

namespace kv::ui {
namespace {

// May 6 2024 07:08:10.
TDispZipPriview Entry(const std::string& name, int64_t size, int64_t packed, uint8_t state = 0) {
    ZipDirectoryEntry e;
    e.FileName = name;
    e.Size = size;
    e.PackedSize = packed;
    // A zip directory packs year since 1980, month and day into one 16-bit word and hour, minute
    // and second into another. Seconds count in steps of two, so the 5 in ModTime reads back as
    // 10.
    e.ModDate = ((2024 - 1980) << 9) | (5 << 5) | 6;
    e.ModTime = (7 << 11) | (8 << 5) | 5;
    TDispZipPriview row = MakeZipPreviewEntry(e, 1000);
    row.State = state;
    return row;
}

// Fixture with a main window on show. Its helpers act through named controls and simulated mouse
// clicks and read the outcome from the models and labels. The row numbers they take count from 0
// in the order the tests add tasks or entries.
class ZipPreviewWindowTest : public test::MainWindowTest {
protected:
    ZipPreviewWindowTest() {
        window_ = std::make_unique<TSurnakelmain>();
        // Clicks are aimed at a row's rectangle, so the window needs a size, must be shown and
        // must have its events handled before a test starts.
        window_->resize(1280, 800);
        window_->show();
        QApplication::processEvents();
        // WMCancelZipPreview writes its status text under kind 3 alone, so the "User Cancel" check
        // depends on this value.
        g_DetailInfoKind = 3;
    }
    // The body runs before window_ is destroyed, so the lists let go of their threads while the
    // window still exists.
    ~ZipPreviewWindowTest() override { ResetHelperThreadLists(); }

    // Puts a task in the table and its row in the task list, and returns the number Append gave
    // it. Tests compare that number with g_SelectedTask, while ClickTask wants the row. A filled
    // entryName makes the task a member of the archive at url.
    int32_t AddTask(const std::string& url, std::vector<TDispZipPriview> entries = {},
                    const std::string& entryName = "") {
        DownTaskInfo t;
        t.Url = url;
        t.Category = "UNFINISH";
        t.Size = 1000;
        t.ZipEntries = std::move(entries);
        // Counted from the record, because entries has been moved from by now.
        t.ZipEntryCount = static_cast<int32_t>(t.ZipEntries.size());
        t.ZipEntryName = entryName;
        const int32_t n = g_DownTaskInfo.Append(std::move(t));
        test::AddTaskListRow(n);
        return n;
    }

    QTreeView* Tasks() const { return window_->Control<QTreeView>("DorviskTaskVST"); }
    QTreeView* Entries() const { return window_->Control<QTreeView>("ZipPreviewVST"); }
    QString Status() const { return window_->Control<QLabel>("ZipPreviewStatus")->text(); }

    // Pending events are handled first so that a row just added has its place in the view, and
    // again afterwards so that the selection has taken effect when the test goes on.
    void ClickTask(int row) {
        QApplication::processEvents();
        QTreeView* view = Tasks();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 0)).center());
        QApplication::processEvents();
    }
    // With ControlModifier the click adds the row to the selection; without it the row replaces
    // the selection.
    void ClickEntry(int row, Qt::KeyboardModifiers keys = {}) {
        QApplication::processEvents();
        QTreeView* view = Entries();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, keys,
                          view->visualRect(view->model()->index(row, 0)).center());
    }
    void DoubleClickEntry(int row) {
        QTreeView* view = Entries();
        const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
        // A Qt item view treats a double click on a row it has not yet seen pressed as a mere
        // press, so a plain click on the same spot goes first.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    void Trigger(const char* name) { window_->Control<QAction>(name)->trigger(); }
    std::string Cell(int row, int column) const {
        return Entries()->model()->index(row, column).data().toString().toStdString();
    }
    // Polls the label for up to 30 seconds. qWait keeps the event loop turning, without which work
    // handed to the interface thread would not be done. The whole text must match, and a text
    // shown for less than one poll can be missed, so wait for texts that stay.
    bool WaitForStatus(const QString& text) {
        QElapsedTimer timer;
        timer.start();
        while (Status() != text && timer.elapsed() < 30000)
            QTest::qWait(10);
        return Status() == text;
    }
    // Reads the first column from top to bottom, so back() is the lowest line of the log.
    std::vector<std::string> LogTexts() const {
        std::vector<std::string> texts;
        auto* model = window_->Control<QTreeView>("ZipPreviewLogVST")->model();
        for (int r = 0; r < model->rowCount(); ++r)
            texts.push_back(model->index(r, 0).data().toString().toStdString());
        return texts;
    }

    std::unique_ptr<TSurnakelmain> window_;
};

TEST_F(ZipPreviewWindowTest, TheListShowsColumnsPicturesColoursAndCopiesTheSelection) {
    // The entries are written straight into the record, so the test needs no preview to run. Each
    // row differs in state, size or name to reach another case of the display.
    const int32_t archive =
        AddTask("http://127.0.0.1:9/a.zip",
                {Entry("a.txt", 100, 103), Entry("b.bin", 4000, 1000, TASK_STATUS_FINISHED),
                 Entry("in/", 0, 0), Entry(std::string("in/c\x01") + "d.txt", 7, 7, 1),
                 Entry("q.txt", 1, 1, 3), Entry("r.txt", 1, 1, 5), Entry("s.txt", 1, 1, 4)});
    ClickTask(0);
    ASSERT_EQ(g_SelectedTask, archive);
    ASSERT_EQ(Entries()->model()->rowCount(), 7);
    EXPECT_NE(window_->Control<QSplitter>("ZipPreviewSplitter"), nullptr);
    EXPECT_TRUE(window_->Control<QTreeView>("ZipPreviewLogVST")->isVisible());

    const std::vector<std::string> headers = {"Name", "Type",  "Modified",
                                              "Size", "Ratio", "Packed"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(Entries()->model()->headerData(c, Qt::Horizontal).toString().toStdString(),
                  headers[static_cast<size_t>(c)]);
    // The ratio is the percentage saved, shown as an unsigned byte: 100 bytes packed into 103 save
    // -3 percent, which reads as 253. Type stays empty for this file.
    EXPECT_EQ((std::vector<std::string>{Cell(0, 0), Cell(0, 1), Cell(0, 2), Cell(0, 3), Cell(0, 4),
                                        Cell(0, 5)}),
              (std::vector<std::string>{"a.txt", "", "2024-05-06 07:08:10", "100", "253", "103"}));
    // 1000 packed bytes are 25 percent of 4000, which leaves 75 saved.
    EXPECT_EQ(Cell(1, 4), "75");
    // The control byte 1 in the name is shown as U+FFFD, whose UTF-8 bytes are EF BF BD. Both
    // literals are split before "d.txt" because d is a hex digit and would be read as part of the
    // escape.
    EXPECT_EQ(Entries()->model()->index(3, 0).data().toString(),
              QString::fromUtf8("in/c\xEF\xBF\xBD"
                                "d.txt"));

    // One picture per row: state 0 gives 9 for file and folder alike, finished gives 8, state 1
    // gives 5, state 3 gives 4, state 5 gives 30, and state 4 has no picture, marked here by -1.
    const int images[] = {9, 8, 9, 5, 4, 30, -1};
    for (int r = 0; r < 7; ++r) {
        const QIcon icon =
            qvariant_cast<QIcon>(Entries()->model()->index(r, 0).data(Qt::DecorationRole));
        // QIcon has no equality operator. Equal cache keys show that the model hands out the
        // list's own icon.
        if (images[r] < 0)
            EXPECT_TRUE(icon.isNull()) << r;
        else
            EXPECT_EQ(icon.cacheKey(), ImageList2(images[r]).cacheKey()) << r;
    }
    // Row 2 is the folder and takes the button colour; row 0 is a file and takes the normal text
    // colour.
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(qvariant_cast<QBrush>(Entries()->model()->index(2, 0).data(Qt::ForegroundRole)),
              palette.brush(QPalette::Button));
    EXPECT_EQ(qvariant_cast<QBrush>(Entries()->model()->index(0, 0).data(Qt::ForegroundRole)),
              palette.brush(QPalette::WindowText));

    ClickEntry(0);
    ClickEntry(1, Qt::ControlModifier);
    ClickEntry(3, Qt::ControlModifier);
    // Known text goes in first, so the check also shows that the copy replaces the clipboard
    // instead of adding to it.
    dialogs.SetClipboardText("before");
    Trigger("PMZipPreviewCopy");
    // One line per selected row, in list order, each ended by CR LF. The spacing is part of the
    // check: two spaces after the name, one after the time, two around the ratio. Row 2 was not
    // selected and is absent.
    EXPECT_EQ(dialogs.ClipboardText(), "a.txt  2024-05-06 07:08:10 100  253  103\r\n"
                                       "b.bin  2024-05-06 07:08:10 4000  75  1000\r\n"
                                       "in/c\xEF\xBF\xBD"
                                       "d.txt  2024-05-06 07:08:10 7  0  7\r\n");
    EXPECT_EQ(g_WatchClipboard, 1);

    // Keys typed on the entry list reach the task list's search.
    const int32_t other = AddTask("ftp://127.0.0.1:9/other.zip");
    Entries()->setFocus();
    // The first task's URL begins with h and the new one's with f, so this key tells them apart.
    QTest::keyClick(Entries(), Qt::Key_F);
    QApplication::processEvents();
    EXPECT_EQ(g_SelectedTask, other);
}

TEST_F(ZipPreviewWindowTest, StopEndsARunningPreviewWithUserCancel) {
    // The peer reads the request and never answers, which keeps the preview running until it is
    // stopped. The loop ends when the other side closes the connection.
    test::TcpPeer silent([](int fd) {
        char buffer[512];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
    });
    AddTask("http://127.0.0.1:" + std::to_string(silent.port()) + "/a.zip");
    ClickTask(0);
    Trigger("PMKStartZipPreview");
    // Cancelling passes over a thread that is not running, so the preview must be under way before
    // the stop.
    ASSERT_TRUE(WaitForStatus("Retrieving files list..."));
    ASSERT_EQ(g_ZipPreviewThreads.size(), 1u);
    // This copy keeps the list's wrapper alive, so its destructor cannot be what ends the thread;
    // the cancel has to do it.
    std::shared_ptr<HelperThread> thread = g_ZipPreviewThreads[0].Thread;
    ASSERT_TRUE(thread);
    Trigger("PMKStopZipPreview");
    ASSERT_TRUE(WaitForStatus("User Cancel"));
    QElapsedTimer timer;
    timer.start();
    // The status text is set at once, but the thread ends in its own time after the state has
    // changed, hence a second wait.
    while (thread->IsRunning() && timer.elapsed() < 10000)
        QTest::qWait(10);
    EXPECT_FALSE(thread->IsRunning());
}

TEST_F(ZipPreviewWindowTest, DownloadOffersFilesOnlyAndLeadsToTasksAlreadyMade) {
    const std::string url = "http://127.0.0.1:9/a.zip";
    const int32_t archive =
        AddTask(url, {Entry("in/", 0, 0), Entry("a.txt", 100, 50), Entry("in/b.txt", 10, 5)});
    ClickTask(0);
    ASSERT_EQ(g_SelectedTask, archive);
    auto* menu = window_->Control<QMenu>("PMenuZipPreview");
    ASSERT_NE(menu, nullptr);
    auto* download = window_->Control<QAction>("PMZipPreviewDownload");
    Entries()->clearSelection();
    // Emitting the signal runs the menu's update of its items without opening a popup that would
    // wait for input.
    emit menu->aboutToShow();
    EXPECT_FALSE(download->isEnabled());

    // A folder alone is no file.
    ClickEntry(0);
    emit menu->aboutToShow();
    // A folder still enables the command; the refusal comes as a message box once it is triggered.
    EXPECT_TRUE(download->isEnabled());
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Trigger("PMZipPreviewDownload");
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{"It is not a file, can not download"});

    // A folder and two files: the dialog lists the two.
    ClickEntry(1, Qt::ControlModifier);
    ClickEntry(2, Qt::ControlModifier);
    // Starting at -1 keeps "dialog or list not found" apart from "list found but empty".
    int listed = -1;
    std::vector<NotifyWinInfo> pending;
    // The trigger does not return while the dialog is open, so the checks run from a timer inside
    // the dialog's own event loop. Rejecting it lets the trigger return; without that the test
    // would hang.
    QTimer::singleShot(0, [&] {
        pending = g_PendingUrls;
        auto& dialog = dialogs::AddDownTaskWin();
        if (auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("MultiUrlList")))
            listed = list->topLevelItemCount();
        dialog.reject();
    });
    Trigger("PMZipPreviewDownload");
    EXPECT_EQ(listed, 2);
    ASSERT_EQ(pending.size(), 2u);
    // The zip entry keeps its forward slash, while the file name to save under gets a backslash.
    EXPECT_EQ(pending[1].ZipEntryName, "in/b.txt");
    EXPECT_EQ(pending[1].FileName, "in\\b.txt");

    // WM_ADD_PENDING_ZIP_ENTRIES opens the dialog on the pending entries of
    // the selected task.
    SetPendingUrls(pending);
    listed = -1;
    QTimer::singleShot(0, [&] {
        auto& dialog = dialogs::AddDownTaskWin();
        if (auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("MultiUrlList")))
            listed = list->topLevelItemCount();
        dialog.reject();
    });
    openers.ShowPendingZipEntries();
    EXPECT_EQ(listed, 2);

    // A double click asks with the quoted name; No ends it.
    dialogs.ClearCalls();
    dialogs.AnswerBox(qtp::MsgResult::No);
    DoubleClickEntry(1);
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{"Do you wish to download \"a.txt\""});

    // An entry that is a task already: that task is shown.
    const int32_t member = AddTask(url, {}, "a.txt");
    g_DownTaskInfo.At(member).TaskStatus = TASK_STATUS_STOPPED;
    // Selecting the archive again brings its entries back into the list, where row 1 is a.txt. The
    // new task has the same URL and that entry name.
    ClickTask(0);
    ClickEntry(1);
    dialogs.ClearCalls();
    Trigger("PMZipPreviewDownload");
    EXPECT_TRUE(dialogs.BoxTexts().empty());
    EXPECT_EQ(g_SelectedTask, member);

    // "Goto Zip file" from the entry's task leads to the archive task.
    Trigger("PMKGotoZipfile");
    QApplication::processEvents();
    EXPECT_EQ(g_SelectedTask, archive);
}

TEST_F(ZipPreviewWindowTest, OnlyHttpTasksArePreviewedAndFtpOnesSaySo) {
    // The factory's record of requests is not emptied by ResetHelperThreadLists, so the test
    // compares with the count at its start, not with zero.
    const size_t requests = HelperThreads().Requests().size();
    const int32_t ftp = AddTask("ftp://127.0.0.1:9/a.zip");
    const int32_t rtsp = AddTask("rtsp://127.0.0.1:9/a.rm");
    ClickTask(0);
    ASSERT_EQ(g_SelectedTask, ftp);
    Trigger("PMKStartZipPreview");
    EXPECT_EQ(g_DownTaskInfo.At(ftp).ZipPreviewState, ZIP_PREVIEW_UNSUPPORTED);
    EXPECT_EQ(Status(), "Do not be supported in this version");
    ClickTask(1);
    ASSERT_EQ(g_SelectedTask, rtsp);
    Trigger("PMKStartZipPreview");
    // Unlike the FTP task, the RTSP one keeps its state, and neither gets as far as asking the
    // factory for a thread.
    EXPECT_EQ(g_DownTaskInfo.At(rtsp).ZipPreviewState, ZIP_PREVIEW_NONE);
    EXPECT_EQ(HelperThreads().Requests().size(), requests);
    EXPECT_TRUE(g_ZipPreviewThreads.empty());
}

// Serves a real archive of two files from a temporary directory through a local nginx. The window
// already exists when SetUp runs, and a skip or a failed assertion there keeps the test body from
// running.
class ZipPreviewPeerTest : public ZipPreviewWindowTest {
protected:
    void SetUp() override {
        if (!test::NginxPeer::Available())
            GTEST_SKIP() << "nginx is not installed";
        www_.Write("a.txt", std::string(100, 'a'));
        www_.Write("b.txt", "hello");
        // The -j option drops the directory part, so the entries are plainly "a.txt" and "b.txt".
        ASSERT_EQ(test::RunProgram({"/usr/bin/zip", "-q", "-j", www_.File("a.zip"),
                                    www_.File("a.txt"), www_.File("b.txt")}),
                  0);
        nginx_ = std::make_unique<test::NginxPeer>(test::NginxPeer::Options{www_.path()});
    }
    // Declared before nginx_, so the server is destroyed first and its directory outlives it.
    test::TempDir www_{"kvzipwww"};
    std::unique_ptr<test::NginxPeer> nginx_;
};

TEST_F(ZipPreviewPeerTest, StartListsTheArchiveAndAFailureShowsItsLogLineScreenshot) {
    AddTask(nginx_->Url("/a.zip"));
    AddTask(nginx_->Url("/missing.zip"));
    ClickTask(0);
    Trigger("PMKStartZipPreview");
    ASSERT_TRUE(WaitForStatus("Zip Preview success")) << Status().toStdString();
    // The status may change before the rows and log lines have arrived, so the event loop gets a
    // little more time.
    QTest::qWait(50);
    ASSERT_EQ(Entries()->model()->rowCount(), 2);
    EXPECT_EQ(Cell(0, 0), "a.txt");
    EXPECT_EQ(Cell(1, 0), "b.txt");
    EXPECT_FALSE(LogTexts().empty());
    if (qtp::OnRealDisplay())
        EXPECT_FALSE(qtp::SaveScreenshot(window_.get(), "zip_preview_listed").empty());

    // The second task's file does not exist on the server. Its preview must leave the list empty,
    // with nothing left over from the first archive.
    ClickTask(1);
    Trigger("PMKStartZipPreview");
    ASSERT_TRUE(WaitForStatus("Zip Preview Failed")) << Status().toStdString();
    QTest::qWait(50);
    EXPECT_EQ(Entries()->model()->rowCount(), 0);
    const std::vector<std::string> log = LogTexts();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "the server answered 404");
    if (qtp::OnRealDisplay())
        EXPECT_FALSE(qtp::SaveScreenshot(window_.get(), "zip_preview_failed").empty());
}

} // namespace
} // namespace kv::ui
