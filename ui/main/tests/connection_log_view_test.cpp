// The connection log lists: rows that hold only line numbers and pictures,
// filled from the rings and kept up to date as lines arrive, their colours,
// and the copy and save commands of their pop-up menu.
#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>
#include <atomic>
#include <thread>

#include "core/connection_log.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "platform/files.h"
#include "platform/qt/colour_text.h"
#include "platform/qt/designed_widths.h"
#include "platform/qt/ui_queue_pump.h"
#include "ui/detail/connection_log_model.h"
#include "ui/detail/connection_log_view.h"
#include "ui/frame/list_flags.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"

namespace kv::ui {
namespace {

// Notes whether the clipboard watch was off while the text was set.
class WatchingClipboard : public qtp::Clipboard {
public:
    std::string GetText() override { return text; }
    // Reads g_WatchClipboard at the moment of the call, because the copy command puts the flag
    // back before a test could look at it: 0 is seen here and 1 once the command has returned.
    void SetText(const std::string& t) override {
        text = t;
        watchedDuringCopy = g_WatchClipboard.load();
        ++copies;
    }
    // Starts as a text no copy writes, so a copy that sets "" can be told from no copy at all.
    std::string text = "old";
    int watchedDuringCopy = -1;
    int copies = 0;
};

class ConnectionLogViewTest : public test::MainWindowTest {
protected:
    // The window is built and shown before the task is added. The globals set at the end make
    // connection 1 of the new task the one whose lines go into the Downloads log list. EXPECT is
    // used since ASSERT returns from the function, which a constructor does not allow.
    ConnectionLogViewTest() {
        window = std::make_unique<TSurnakelmain>();
        window->show();
        QApplication::processEvents();
        EXPECT_TRUE(AddDownTask("http://127.0.0.1:9/a.bin", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0));
        // Task numbers count from 1, so the total after the add is also the number of the task
        // just added.
        task = g_TaskQuan;
        // The save commands build their file names from LocalFile, so it has to point into the
        // temporary folder.
        g_DownTaskInfo.At(task).LocalFile = out.File("a.bin");
        g_SelectedTask = task;
        g_SelectedConnection = 1;
        g_CurrentView = 0;
        model = LogModel(LogList::Downloads);
        view = window->Control<QTreeView>("ZibsLogVST");
    }
    // The flag is a global that outlives the fixture; left at 1 it would blank the cells of a
    // later test.
    ~ConnectionLogViewTest() override { g_ListResizing = 0; }

    // Asks the model the way a paint does, so it gives an empty string while g_ListResizing is
    // set.
    std::string Cell(int row, int column) const {
        return model->data(model->index(row, column), Qt::DisplayRole).toString().toStdString();
    }
    QColor Background(int row) const {
        return model->data(model->index(row, 0), Qt::BackgroundRole).value<QColor>();
    }
    // The numbers are positions in the connection's ring, counted from 1, not row indexes: when a
    // stored line is skipped, the two drift apart.
    std::vector<int32_t> Lines() const {
        std::vector<int32_t> lines;
        for (const LogRow& row : model->Rows())
            lines.push_back(row.Line);
        return lines;
    }
    // Adds rows to the selection without clearing it, in the order given, which lets a test select
    // a lower row before a higher one.
    void Select(std::initializer_list<int> rows) {
        for (int r : rows)
            view->selectionModel()->select(model->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The command runs to its end inside trigger(), dialogs included, so their answers have to be
    // scripted beforehand and the outcome can be checked on the next line.
    void Trigger(const char* action) { window->Control<QAction>(action)->trigger(); }

    test::TempDir out{"kvlogout"};
    // Declared after the temporary folder, so it is destroyed before it and the folder still
    // exists while the window closes.
    std::unique_ptr<TSurnakelmain> window;
    int32_t task = 0;
    ConnectionLogModel* model = nullptr;
    QTreeView* view = nullptr;
};

TEST_F(ConnectionLogViewTest, TheViewFollowsTheRingAndItsRestart) {
    // 500 lines fill the ring exactly, so the next line is the one that wraps round.
    for (int i = 1; i <= 500; ++i)
        AddConnectionLog(task, 1, LOG_LEVEL_INFO, "line " + std::to_string(i));
    ASSERT_EQ(model->rowCount(), 500);
    EXPECT_EQ(Cell(499, 1), "line 500");
    // A stored line is a level digit, the stamp, a bar and the text. In "02004-05-06
    // 09:08:07:45|GET /a.bin" the bar is at index 23, and taking off the digit leaves the 22
    // characters of the stamp.
    EXPECT_EQ(Cell(0, 0).size(), LogLineAt(task, 1, 1).find('|') - 1);
    // The 501st line is line 1 again: the view shows only it.
    AddConnectionLog(task, 1, LOG_LEVEL_ERROR, "line 501");
    EXPECT_EQ(Lines(), std::vector<int32_t>{1});
    EXPECT_EQ(Cell(0, 1), "line 501");
    EXPECT_EQ(model->Rows()[0].Picture, 17);
    // A fill lists the current round only.
    FillConnectionLogTree(task, 1, LogList::Downloads);
    EXPECT_EQ(Lines(), std::vector<int32_t>{1});

    // Lines of another connection or of a task not shown stay out.
    g_DownTaskInfo.At(task).ZibDownLogs.resize(2);
    // Connection 2 is element 1 of ZibDownLogs, so the vector has to hold two elements before this
    // line is added.
    AddConnectionLog(task, 2, LOG_LEVEL_INFO, "other connection");
    EXPECT_EQ(model->rowCount(), 1);

    // A connection thread's lines and its clear arrive through the queue.
    std::thread writer([this] {
        for (int i = 0; i < 3; ++i)
            AddConnectionLog(task, 1, LOG_LEVEL_SENT, "GET " + std::to_string(i));
    });
    // Joined before the event loop is served: the writer has to finish without waiting for this
    // thread, or the join would hang.
    writer.join();
    ASSERT_TRUE(qtp::ServeEventLoopUntil([this] { return model->rowCount() == 4; }, 10000));
    EXPECT_EQ(Lines(), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(Cell(3, 1), "GET 2");
    std::thread clearer([this] {
        // The order matters: the ring is emptied, then the view, then a new line is added. If the
        // queue mixed up the last two, the new line would be wiped from the view.
        ClearConnectionLog(task, 1);
        // This service counts task and connection from 0, while ClearConnectionLog counts them
        // from 1, hence task - 1 and 0 for the same connection.
        GetWindowServices().ClearConnectionLogView(task - 1, 0);
        AddConnectionLog(task, 1, LOG_LEVEL_INFO, "after the clear");
    });
    clearer.join();
    ASSERT_TRUE(
        qtp::ServeEventLoopUntil([this] { return Lines() == std::vector<int32_t>{1}; }, 10000));
    EXPECT_EQ(Cell(0, 1), "after the clear");
}

TEST_F(ConnectionLogViewTest, FillsSkipLinesWithoutABarAndColoursComeFromTheSettings) {
    // The settings take three notations: a colour name, a hexadecimal number after "$" and a plain
    // decimal number. In the numbers red is the lowest byte, so $00FF0000 is blue.
    ClientCommColor = "clRed";
    ServerCommColor = "$00FF0000";
    StatusColor = "9733484";
    ErrorColor = "clNoSuchColour";
    SaveZibDownLog& log = g_DownTaskInfo.At(task).ZibDownLogs[0];
    // The lines are put in the ring directly to control stamp and level, the latter being the
    // first character. The second entry has no bar and still takes up line number 2.
    log.LogLines = {"02004-05-06 09:08:07:45|GET /a.bin", "no bar here",
                    "12004-05-06 09:08:07:46|200 OK",     "32004-05-06 09:08:07:47|done",
                    "42004-05-06 09:08:07:48|fail",       "52004-05-06 09:08:07:49|warn"};
    // Set by hand, because the lines did not come through AddConnectionLog.
    log.LineCount = 6;
    FillConnectionLogTree(task, 1, LogList::Downloads);
    EXPECT_EQ(Lines(), (std::vector<int32_t>{1, 3, 4, 5, 6}));
    std::vector<int32_t> pictures;
    for (const LogRow& row : model->Rows())
        pictures.push_back(row.Picture);
    // Levels 0, 1 and 3 have the picture of the same number, while level 4 has 17 and level 5 has
    // 31.
    EXPECT_EQ(pictures, (std::vector<int32_t>{0, 1, 3, 17, 31}));
    EXPECT_EQ(Cell(0, 0), "2004-05-06 09:08:07:45");
    EXPECT_EQ(Cell(0, 1), "GET /a.bin");
    EXPECT_EQ(Background(0), QColor(Qt::red));
    EXPECT_EQ(Background(1), QColor(Qt::blue));
    // 9733484 is 0x94856C; read from the lowest byte up it gives red 0x6C, green 0x85 and blue
    // 0x94.
    EXPECT_EQ(Background(2), QColor(0x6C, 0x85, 0x94));
    EXPECT_EQ(Background(3), QColor(Qt::white)); // an unknown colour falls back
    EXPECT_EQ(Background(4), QColor(Qt::white));
    // Read at each paint: a changed setting shows at once.
    StatusColor = "clSkyBlue";
    EXPECT_EQ(Background(2), QColor(0xA6, 0xCA, 0xF0));

    // A level-5 line appended has the warning's picture and white too.
    AddConnectionLog(task, 1, LOG_LEVEL_WARNING, "appended warning");
    EXPECT_EQ(model->Rows().back().Picture, 31);
    EXPECT_EQ(Background(model->rowCount() - 1), QColor(Qt::white));

    // While a list resizes nothing is drawn.
    g_ListResizing = 1;
    EXPECT_TRUE(Cell(0, 1).empty());
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::BackgroundRole).isValid());
    g_ListResizing = 0;

    // The list's look.
    EXPECT_EQ(view->header()->sectionSize(0), qtp::ScaledWidth(180, view->font()));
    EXPECT_EQ(view->header()->sectionSize(1), qtp::ScaledWidth(500, view->font()));
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    // The inactive group is what paints a selected row while the focus is elsewhere. StatusColor
    // is clSkyBlue by now, so this highlight is not its current value.
    EXPECT_EQ(view->palette().color(QPalette::Inactive, QPalette::Highlight),
              QColor(0x6C, 0x85, 0x94));
    EXPECT_EQ(view->sizeHintForRow(0), 17);
}

TEST_F(ConnectionLogViewTest, CopiesTakeTheSelectedRowsInListOrder) {
    for (const char* text : {"first", "second", "third"})
        AddConnectionLog(task, 1, LOG_LEVEL_INFO, text);
    WatchingClipboard clipboard;
    // Keeps the scripted boxes, file dialogs and shell and swaps in the noting clipboard alone.
    qtp::DialogServices services{dialogs.Services().boxes, dialogs.Services().files, clipboard,
                                 dialogs.Services().shell};
    qtp::DialogServices* previous = qtp::SetDialogServices(&services);

    Trigger("PMCopyToClip");
    // With no row selected the copy still runs and replaces the clipboard text with an empty one.
    EXPECT_EQ(clipboard.text, "");
    // Selected bottom row first, so a copy in order of selection would put "third" before "first".
    Select({2, 0});
    const std::string stamp0 = Cell(0, 0), stamp2 = Cell(2, 0);
    Trigger("PMCopyToClip");
    EXPECT_EQ(clipboard.text, stamp0 + "    first\r\n" + stamp2 + "    third\r\n");
    EXPECT_EQ(clipboard.watchedDuringCopy, 0);
    EXPECT_EQ(g_WatchClipboard, 1);
    Trigger("PMCopyToClip2");
    EXPECT_EQ(clipboard.text, "first\r\nthird\r\n");
    Trigger("PMSelectAll");
    Trigger("PMCopyToClip2");
    EXPECT_EQ(clipboard.text, "first\r\nsecond\r\nthird\r\n");

    // Another page in front: nothing selected, nothing saved, empty copies.
    view->clearSelection();
    g_CurrentView = 2;
    Trigger("PMSelectAll");
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
    Trigger("PMSavetofile"); // the scripted dialogs fail on any dialog
    Trigger("PMCopyToClip");
    // The clipboard held three lines before this command, so the empty text proves that the copy
    // ran and found no rows.
    EXPECT_EQ(clipboard.text, "");
    // The services live on this test's stack and have to be taken out before it ends. The test
    // uses no ASSERT, whose early return would skip this line.
    qtp::SetDialogServices(previous);
}

TEST_F(ConnectionLogViewTest, SaveAsksBeforeReplacingAFileAndReportsWriteErrors) {
    for (const char* text : {"one", "two"})
        AddConnectionLog(task, 1, LOG_LEVEL_INFO, text);
    const std::string file = out.File("log.txt");
    out.Write("log.txt", "kept");
    // The answers are given in the order the command asks: first the file name, then whether to
    // overwrite.
    dialogs.AnswerSaveFile(file);
    dialogs.AnswerBox(qtp::MsgResult::No);
    Trigger("PMSavetofile");
    EXPECT_EQ(dialogs.BoxTexts(),
              std::vector<std::string>{"<" + file + "> already exists, overwrite it?"});
    EXPECT_EQ(dialogs.CallsOf(qtp::DialogKind::SaveFile).at(0).caption, "Save to file");
    EXPECT_EQ(test::ReadFileText(file), "kept");

    dialogs.AnswerSaveFile(file);
    dialogs.AnswerBox(qtp::MsgResult::Yes);
    Trigger("PMSavetofile");
    // The file gets the shown rows without any selection, and an empty line follows each row,
    // unlike the clipboard text.
    EXPECT_EQ(test::ReadFileText(file),
              Cell(0, 0) + "    one\r\n\r\n" + Cell(1, 0) + "    two\r\n\r\n");

    // A folder that is a plain file: the message names the file and why.
    dialogs.ClearCalls();
    const std::string bad = out.File("log.txt") + "/inside.txt";
    dialogs.AnswerSaveFile(bad);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Trigger("PMSavetofile");
    ASSERT_EQ(dialogs.BoxTexts().size(), 1u);
    EXPECT_EQ(dialogs.BoxTexts()[0], "Can not write " + bad + ": Not a directory");
}

TEST_F(ConnectionLogViewTest, SaveAllWritesEachConnectionsStoredLines) {
    // Three connections, of which the second gets no line, to show that an empty log makes no
    // file.
    g_DownTaskInfo.At(task).ZibDownLogs.resize(3);
    AddConnectionLog(task, 1, LOG_LEVEL_INFO, "one");
    AddConnectionLog(task, 1, LOG_LEVEL_ERROR, "two");
    AddConnectionLog(task, 3, LOG_LEVEL_SENT, "three");
    // Longer than the new log, so a write that did not cut the file first would leave a tail of
    // the old text.
    out.Write("a.bin.log_1.txt", "an older log that is longer than the new one");
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Trigger("SaveAllLogToFile1");
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{"save OK!!!"});
    // These are the stored lines as they are, level digit and bar included, not the columns the
    // list shows.
    EXPECT_EQ(test::ReadFileText(out.File("a.bin.log_1.txt")),
              LogLineAt(task, 1, 1) + "\r\n" + LogLineAt(task, 1, 2) + "\r\n");
    EXPECT_FALSE(plat::FileExists(out.File("a.bin.log_2.txt")));
    EXPECT_EQ(test::ReadFileText(out.File("a.bin.log_3.txt")), LogLineAt(task, 3, 1) + "\r\n");

    out.Write("plain", "a file, not a folder");
    g_DownTaskInfo.At(task).LocalFile = out.File("plain") + "/a.bin";
    dialogs.ClearCalls();
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    Trigger("SaveAllLogToFile1");
    // Connections 1 and 3 both have lines to write, yet the failure is reported in a single box.
    EXPECT_EQ(dialogs.BoxTexts(), std::vector<std::string>{"save log failed"});
}

} // namespace
} // namespace kv::ui
