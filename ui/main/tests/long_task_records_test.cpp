// A URL or a name too long for the data file's task record, driven through
// every way the window makes or renames a task: each refuses it with the
// message AddDownTask gives, adds nothing, and the data file still saves and
// reloads every other task.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "core/outside_messages.h"
#include "core/pending_urls.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_creation.h"
#include "i18n/text_table.h"
#include "platform/qt/ui_queue_pump.h"
#include "ui/dialogs/add_multi_urls_win.h"
#include "ui/dialogs/add_patch_tasks_win.h"
#include "ui/dialogs/add_task_win.h"
#include "ui/dialogs/float_win.h"
#include "ui/main/outside_urls.h"
#include "ui/main/tests/task_list_test_env.h"
#include "ui/openers/long_lived_windows.h"
#include "ui/tasks/task_list_commands.h"

namespace kv::ui {
namespace {

constexpr int kWaitMs = 10000;
// The kept and the finished task are in the table before a path runs; the good URL is one that
// some paths add beside the refused one.
const std::string kKeptUrl = "http://127.0.0.1:1/kept.bin";
const std::string kFinishedUrl = "http://127.0.0.1:1/finished.bin";
const std::string kGoodUrl = "http://127.0.0.1:1/good.bin";

// A text of exactly `length` characters: `head`, then `fill` up to `tail`.
std::string Long(const std::string& head, char fill, const std::string& tail,
                 size_t length = 5000) {
    // The length must be at least that of head and tail together, as the unsigned subtraction
    // would wrap otherwise. For kLongUrl, 19 characters of head and 4 of tail leave 4,977 of fill.
    return head + std::string(length - head.size() - tail.size(), fill) + tail;
}
const std::string kLongUrl = Long("http://127.0.0.1:1/", 'u', ".bin");

// The openers of the real dialogs, in place of the fixture's recording ones.
class DialogsOpened : public DialogOpeners {
public:
    // SetOpeners hands back the openers it replaces; they are kept so that the destructor can put
    // them back.
    DialogsOpened() : previous_(SetOpeners(this)) {}
    ~DialogsOpened() override { SetOpeners(previous_); }

private:
    DialogOpeners* previous_;
};

class LongTaskRecordTest;

// One way of making or renaming a task: what it does with the long text,
// the texts whose refusal lines make up the message, and the URLs of the
// other tasks it adds.
struct RecordPath {
    // Also the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* Name;
    std::function<void(LongTaskRecordTest&)> Drive;
    // One refusal line is expected for each, in this order, joined by line breaks in a single box.
    std::vector<std::string> Refused;
    // Expected at the end of the table, in this order, after the tasks that were there before.
    std::vector<std::string> Added;
    // A question the path asks (answered Yes) before the refusal.
    std::string Question;
    // The message given in place of the refusal lines: the URL list shows
    // each refused row's reason in the list and counts them on OK.
    std::string Counted;
};

// GoogleTest finds this by argument-dependent lookup and prints the path's name instead of the raw
// bytes of the struct.
void PrintTo(const RecordPath& path, std::ostream* out) {
    *out << path.Name;
}

class LongTaskRecordTest : public test::TaskListTest,
                           public ::testing::WithParamInterface<RecordPath> {
public:
    LongTaskRecordTest() {
        // Set before the tasks are added, since the kept task takes its folder from here and the
        // test later expects its file in that folder.
        DefaultDownToPath = downloads.path() + "/";
        RButDefaultDown = 0;
        g_DataFileName = install.File("tasks.kvt");
        const std::string folder = DefaultDownToPath;
        AddTask(kKeptUrl, [&folder](DownTaskInfo& t) {
            t.DownToPath = folder;
            t.LocalFile = folder + t.FileName;
        });
        // This task keeps the file path the fixture gives it, under /nonexistent, so
        // double-clicking it leads to the question about looking for the file.
        AddTask(kFinishedUrl, [](DownTaskInfo& t) {
            t.TaskStatus = TASK_STATUS_FINISHED;
            t.FinishRate = 100;
        });
        EXPECT_TRUE(SaveDataFile(g_DataFileName, false));
    }

    // Runs `steps` on the add-task dialog once it shows, in its modal loop,
    // and closes it when they leave it open (a refused single page stays).
    void OnAddTaskDialog(const std::function<void(dialogs::TAddDownTaskWin&)>& steps) {
        // Must be called before the dialog is opened: the opening call stays in the modal loop,
        // and only steps already waiting there can close the dialog.
        WhenShown(dialogs::AddDownTaskWin(), [steps] {
            dialogs::TAddDownTaskWin& win = dialogs::AddDownTaskWin();
            QApplication::setActiveWindow(&win);
            // Nothing starts: no connection may run against the test's port.
            win.findChild<QCheckBox*>(QStringLiteral("CheckAtOnceDownload"))->setChecked(false);
            // If the steps leave the dialog open, rejecting it ends the modal loop; otherwise the
            // call that opened it would not return.
            steps(win);
            if (win.isVisible())
                win.reject();
        });
    }
    // The add-task dialog's OK, as it stands or after `url` is typed.
    void OkOnAddTaskDialog(const std::string& url = "") {
        // The text is captured by value because the steps run long after this call has returned.
        // An empty one leaves the field as the opener filled it.
        OnAddTaskDialog([url](dialogs::TAddDownTaskWin& win) {
            if (!url.empty())
                Edit(win, "DownURL")->setText(QString::fromStdString(url));
            Click(win, "ButtOK");
        });
    }
    // Runs `steps` once `window` is shown by whatever opens it later.
    void WhenShown(QWidget& window, std::function<void()> steps) {
        // Counted up here and down only after the steps are done, so a window that never shows
        // keeps the count above zero and ServeUntilHandled reports it.
        ++waiting_;
        auto* poll = new QTimer(&window);
        // A timer is used because a modal dialog's own loop serves it too, while the code that
        // opened the dialog is still blocked.
        QObject::connect(poll, &QTimer::timeout, &window, [this, &window, poll, steps] {
            if (!window.isVisible())
                return;
            // Stopped before the steps run: they may open a message box with a loop of its own, in
            // which a further tick would run them a second time.
            poll->stop();
            poll->deleteLater();
            steps();
            --waiting_;
        });
        poll->start(10);
    }
    // Serves the loop until every window waited for has been handled.
    void ServeUntilHandled() {
        EXPECT_TRUE(qtp::ServeEventLoopUntil([this] { return waiting_ == 0; }, kWaitMs));
    }

    void Drop(const std::string& url) {
        TVuskFloatWin& floating = FloatWin();
        floating.show();
        QMimeData data;
        // The mime data lives on the stack, which is enough because the event is handled before
        // event() returns.
        data.setUrls({QUrl(QString::fromStdString(url))});
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        // event() is protected in QWidget but public in QObject. The call is virtual, so the float
        // window's own handling still runs.
        static_cast<QObject&>(floating).event(&drop);
        floating.hide();
    }

    void AnswerOpenFile(const std::string& path) { dialogs.AnswerOpenFile(path); }
    void DoubleClickTask(const std::string& url) {
        // The list is switched to the finished tasks first, so that the task has a row to be found
        // and selected.
        Fill("DOWNLOADED");
        Downloads().ClearSelection();
        const TaskList::Row* row = Downloads().Model().FindTask(TaskWithUrl(url));
        // A failed assertion here leaves only this helper; the test body goes on.
        ASSERT_NE(row, nullptr);
        Downloads().SelectRow(row, true);
        TaskListDoubleClick(Downloads());
    }

    static int32_t TaskWithUrl(const std::string& url) {
        // Table indexes start at 1, which leaves 0 free to mean that no task has the URL.
        for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n)
            if (g_DownTaskInfo.At(n).Url == url)
                return n;
        return 0;
    }
    static std::vector<std::string> TaskUrls() {
        std::vector<std::string> urls;
        for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n)
            urls.push_back(g_DownTaskInfo.At(n).Url);
        return urls;
    }
    // Gives null when the form has no such field, and the callers use the result at once, so the
    // name must match the widget's object name.
    static QLineEdit* Edit(QWidget& form, const char* name) {
        return form.findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    static void Click(QWidget& form, const char* name) {
        form.findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }

    test::TempDir downloads{"kvlongdl"};
    // As a member it is destroyed before the base fixture, so the fixture's own openers are back
    // in place when that is torn down.
    DialogsOpened opened;

private:
    // Windows armed by WhenShown whose steps have not finished yet.
    int waiting_ = 0;
};

// A folder of about 3,900 characters, made of names the file system takes.
std::string LongFolder(const std::string& under) {
    // Sixteen names of 240 characters, "aaa..." to "ppp...", each with a slash, add 3,856
    // characters to the start. Each name stays below the usual limit of 255 bytes, so only the
    // whole path is too long.
    std::string folder = under + "/";
    for (int i = 0; i < 16; ++i)
        folder += std::string(240, static_cast<char>('a' + i)) + "/";
    return folder;
}

// Built at program start, after the URL constants above in the same file, which the entries copy;
// those constants must stay above this table.
const RecordPath kPaths[] = {
    {"SinglePage",
     [](LongTaskRecordTest& t) {
         t.OkOnAddTaskDialog(kLongUrl);
         dialogs::OpenNewTaskDialog();
     },
     {kLongUrl},
     {},
     ""},
    {"ListPage",
     [](LongTaskRecordTest& t) {
         // One refused row beside a good one shows that a refusal does not hold back the rest of
         // the list.
         SetPendingUrls({{kLongUrl, "", "", ""}, {kGoodUrl, "", "", ""}});
         t.OkOnAddTaskDialog();
         Openers().ShowPendingUrls();
     },
     {kLongUrl},
     {kGoodUrl},
     "",
     "URLs added: 1, refused: 1"},
    {"UrlSeries",
     [](LongTaskRecordTest& t) {
         dialogs::TAddPatchTasksWin& series = dialogs::AddPatchTasksWin();
         t.WhenShown(series, [&series] {
             // The first part is cut to 4,995 characters; the one-digit number and ".bin" bring
             // each URL back to 5,000. Numbers 1 to 2 give two URLs, both refused.
             const std::string url = Long("http://127.0.0.1:1/", 's', "");
             LongTaskRecordTest::Edit(series, "FirstUrl")
                 ->setText(QString::fromStdString(url.substr(0, url.size() - 5)));
             LongTaskRecordTest::Edit(series, "EndUrl")->setText(QStringLiteral(".bin"));
             series.findChild<QSpinBox*>(QStringLiteral("StartNumber"))->setValue(1);
             series.findChild<QSpinBox*>(QStringLiteral("EndNumber"))->setValue(2);
             series.findChild<QSpinBox*>(QStringLiteral("NumberLong"))->setValue(1);
             LongTaskRecordTest::Click(series, "ButtGeneUrl");
             LongTaskRecordTest::Click(series, "ButtAddTasks");
         });
         // The series window leads on to the add-task dialog, so both are armed before the first
         // one opens.
         t.OkOnAddTaskDialog();
         dialogs::OpenUrlSeriesDialog();
     },
     {Long("http://127.0.0.1:1/", 's', "", 4995) + "1.bin",
      Long("http://127.0.0.1:1/", 's', "", 4995) + "2.bin"},
     {},
     "",
     "URLs added: 0, refused: 2"},
    {"MultipleUrls",
     [](LongTaskRecordTest& t) {
         dialogs::TAddMultiURLsWin& input = dialogs::AddMultiURLsWin();
         t.WhenShown(input, [&input] {
             // One URL per line, the good one first, so the long one must be refused after another
             // has been accepted.
             input.findChild<QPlainTextEdit*>(QStringLiteral("MultiURLs"))
                 ->setPlainText(QString::fromStdString(kGoodUrl + "\n" + kLongUrl));
             LongTaskRecordTest::Click(input, "ButtOK");
         });
         t.OkOnAddTaskDialog();
         dialogs::OpenInputUrlsDialog();
     },
     {kLongUrl},
     {kGoodUrl},
     "",
     "URLs added: 1, refused: 1"},
    {"DropAddedDirectly",
     [](LongTaskRecordTest& t) {
         // With 0 no dialog comes up, so none is armed and the refusal must come from the drop
         // itself.
         ConfirmWhenDropURL = 0;
         t.Drop(kLongUrl);
     },
     {kLongUrl},
     {},
     ""},
    {"DropConfirmed",
     [](LongTaskRecordTest& t) {
         // With 1 the drop opens the add-task dialog, and OK is pressed with the dropped URL left
         // as it is.
         ConfirmWhenDropURL = 1;
         t.OkOnAddTaskDialog();
         t.Drop(kLongUrl);
     },
     {kLongUrl},
     {},
     ""},
    {"ClipboardWatch",
     [](LongTaskRecordTest& t) {
         MonitorClip = 1;
         g_WatchClipboard = 1;
         t.OkOnAddTaskDialog();
         QGuiApplication::clipboard()->setText(QString::fromStdString(kLongUrl));
         // Served here and not only in the test body, because the watch must still be on when the
         // clipboard change is handled. It is switched off before the clipboard is cleared, so
         // that the clearing is not watched.
         t.ServeUntilHandled();
         g_WatchClipboard = 0;
         QGuiApplication::clipboard()->clear();
     },
     {kLongUrl},
     {},
     ""},
    {"OutsideUrlAddedDirectly",
     [](LongTaskRecordTest&) {
         ConfirmWhenDropURL = 0;
         HandleAddUrl({kLongUrl, "memo"});
     },
     {kLongUrl},
     {},
     ""},
    {"OutsideUrlConfirmed",
     [](LongTaskRecordTest& t) {
         ConfirmWhenDropURL = 1;
         t.OkOnAddTaskDialog();
         HandleAddUrl({kLongUrl, "memo"});
     },
     {kLongUrl},
     {},
     ""},
    {"OutsideCopyDataConfirmed",
     [](LongTaskRecordTest& t) {
         ConfirmWhenDropURL = 1;
         t.OkOnAddTaskDialog();
         // The URL arrives behind "@1", and the refusal must name it without that prefix.
         HandleCopyData({"@1" + kLongUrl, "memo"});
     },
     {kLongUrl},
     {},
     ""},
    {"EditUrl",
     [](LongTaskRecordTest& t) {
         t.OkOnAddTaskDialog(kLongUrl);
         dialogs::OpenEditTaskDialog(LongTaskRecordTest::TaskWithUrl(kKeptUrl));
     },
     {kLongUrl},
     {},
     ""},
    {"EditName",
     [](LongTaskRecordTest& t) {
         t.OnAddTaskDialog([](dialogs::TAddDownTaskWin& win) {
             // The name has 5,000 characters while the URL stays short. The refusal names the task
             // by its URL, hence kKeptUrl in the list below.
             LongTaskRecordTest::Edit(win, "SaveAsName")
                 ->setText(QString::fromStdString(Long("", 'n', ".bin")));
             LongTaskRecordTest::Click(win, "ButtOK");
         });
         dialogs::OpenEditTaskDialog(LongTaskRecordTest::TaskWithUrl(kKeptUrl));
     },
     {kKeptUrl},
     {},
     ""},
    {"EditFolder",
     [](LongTaskRecordTest& t) {
         const std::string folder = LongFolder(t.downloads.path());
         t.OnAddTaskDialog([folder](dialogs::TAddDownTaskWin& win) {
             // The folder is typed into the editable box, so it need not be one of the listed
             // folders. The file name stays short; the folder alone makes the record too long.
             win.findChild<QComboBox*>(QStringLiteral("DownToPathList"))
                 ->setEditText(QString::fromStdString(folder));
             LongTaskRecordTest::Click(win, "ButtOK");
         });
         dialogs::OpenEditTaskDialog(LongTaskRecordTest::TaskWithUrl(kKeptUrl));
     },
     {kKeptUrl},
     {},
     ""},
    {"FinishedFileLookedFor",
     [](LongTaskRecordTest& t) {
         // The file to choose is queued before the double click asks for it. Here the refusal
         // names the chosen path, not the task's URL.
         t.AnswerOpenFile(Long("/", 'f', ".bin"));
         t.DoubleClickTask(kFinishedUrl);
     },
     {Long("/", 'f', ".bin")},
     {},
     Text(TextId::g_String1_42)},
};

TEST_P(LongTaskRecordTest, IsRefusedAndEveryOtherTaskSavesAndReloads) {
    const RecordPath& path = GetParam();
    // Taken before the path runs, so that the later comparison shows both lost and added tasks.
    const std::vector<std::string> before = TaskUrls();
    std::vector<std::string> expectedBoxes;
    if (!path.Question.empty())
        expectedBoxes.push_back(path.Question);
    std::string refusal;
    for (const std::string& refused : path.Refused)
        refusal += (refusal.empty() ? "" : "\n") + TaskTooLongRefusal(refused);
    expectedBoxes.push_back(path.Counted.empty() ? refusal : path.Counted);
    // One answer is queued for each expected box, before the path runs, because the boxes open
    // inside it. The answer depends on the buttons: Yes to a question, Ok to a message.
    for (size_t i = 0; i < expectedBoxes.size(); ++i)
        dialogs.AnswerBox([](const qtp::DialogCall& call) {
            return call.buttons == qtp::MsgButtons::YesNo ? qtp::MsgResult::Yes
                                                          : qtp::MsgResult::Ok;
        });

    path.Drive(*this);
    // Returns at once for paths that armed no window or have already handled it; otherwise it
    // waits for the rest and fails after kWaitMs.
    ServeUntilHandled();

    // The whole list is compared, so a box too many, a missing one or a wrong order fails as well.
    EXPECT_EQ(dialogs.BoxTexts(), expectedBoxes);
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), path.Added.begin(), path.Added.end());
    EXPECT_EQ(TaskUrls(), expected);
    // The tasks an edit or a look-up would have renamed keep their names.
    const DownTaskInfo* kept = g_DownTaskInfo.Find(TaskWithUrl(kKeptUrl));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->LocalFile, downloads.path() + "/kept.bin");
    const DownTaskInfo* finished = g_DownTaskInfo.Find(TaskWithUrl(kFinishedUrl));
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->LocalFile, "/nonexistent/finished.bin");

    const std::string dataFile = g_DataFileName;
    ASSERT_TRUE(SaveDataFile(dataFile, false));
    // The table is emptied first, so the tasks compared below can only come from the saved file.
    ResetTaskTable();
    ASSERT_TRUE(LoadDataFile(dataFile));
    EXPECT_EQ(TaskUrls(), expected);
}

INSTANTIATE_TEST_SUITE_P(EveryPath, LongTaskRecordTest, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<RecordPath>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
} // namespace kv::ui
