// The add-task dialog driven as a user would: its pages, the values a
// showing fills in, OK's checks and the tasks it makes or changes.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "core/category_table.h"
#include "core/site_tables.h"
#include "core/task_creation.h"
#include "core/url_helpers.h"
#include "core/window_messages.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "testsupport/temp_dir.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/add_task_win_rules.h"
#include "ui/dialogs/tests/add_task_win_fixture.h"

namespace kv::dialogs::test {
namespace {

// Tests act inside WhileShown and check the global tables after it. The helpers are static because
// the dialog and the tables are shared by the whole process; the fixture resets the tables around
// each test.
class AddTaskWinTest : public TaskDialogTest {
protected:
    // A task as the table would hold it after an earlier add.
    static int32_t AddTask(const std::string& url, int32_t status = TASK_STATUS_STOPPED) {
        // The fields are kept consistent with one another: LocalFile is folder plus name, and
        // there are as many connection logs as ZibsQuan says. The return value is the task's
        // number, which starts at 1 in an empty table.
        DownTaskInfo t;
        t.Url = url;
        t.Category = "DOWNLOADED";
        t.DownToPath = "c:\\dl\\";
        t.FileName = LocalFileNameFromUrl(url);
        t.LocalFile = t.DownToPath + t.FileName;
        t.ZibsQuan = 3;
        t.ZibDownLogs.resize(3);
        t.TaskStatus = status;
        t.TaskDate = "2026-01-02 03:04:05";
        const int32_t n = g_DownTaskInfo.Append(t);
        // Raised by hand to go with the record just appended.
        ++g_TaskTotalQuan;
        return n;
    }
    static void TypeUrl(const std::string& url) {
        QLineEdit* edit = Ctl<QLineEdit>("DownURL");
        // A showing may already have filled the line from the clipboard or from the task under
        // edit. The keys that follow go through the widget as typing does, so it reports the text
        // as edited, which setText would not.
        edit->clear();
        QTest::keyClicks(edit, QString::fromStdString(url));
    }
    static void SetFolder(const char* name, const std::string& folder) {
        Ctl<QComboBox>(name)->setEditText(QString::fromStdString(folder));
    }
    static void ClickOk() { QTest::mouseClick(Ctl<QPushButton>("ButtOK"), Qt::LeftButton); }
    static bool Shown() { return AddDownTaskWin().isVisible(); }
    static void SetPending(const std::vector<std::string>& urls) {
        // Emptied first, so that the list page has exactly one row for each URL given.
        ClearPendingUrls();
        for (const auto& url : urls)
            AddPendingUrl(NotifyWinInfo{url, "", "", ""});
    }
    static QTreeWidget* List() { return Ctl<QTreeWidget>("MultiUrlList"); }
};

TEST_F(AddTaskWinTest, OnePendingUrlOpensTheSinglePageWithItsComment) {
    // With a single pending URL the opener chooses the single page. The third field is the
    // comment, which must arrive in DownMemo.
    SetPendingUrls({NotifyWinInfo{"http://h/one.zip", "", "from a page", ""}});
    WhileShown(OpenPendingUrlsDialog, [] {
        auto* pages = Ctl<QTabWidget>("AddParamPage");
        EXPECT_EQ(Ctl<QLineEdit>("DownURL")->text(), "http://h/one.zip");
        EXPECT_EQ(Ctl<QPlainTextEdit>("DownMemo")->toPlainText(), "from a page");
        EXPECT_EQ(Ctl<QLineEdit>("SaveAsName")->text(), "one.zip");
        EXPECT_FALSE(pages->isTabVisible(pages->indexOf(Ctl<QWidget>("AllUrlsSheet"))));
        EXPECT_TRUE(Ctl<QWidget>("UrlPanel")->isVisible());
    });
    // Opening the dialog uses up the pending list; anything left would turn up again at the next
    // opening.
    EXPECT_TRUE(g_PendingUrls.empty());
}

TEST_F(AddTaskWinTest, ClipboardFillsAnEmptyUrlUnlessTheOpenerGaveOne) {
    dialogs_.SetClipboardText("  http://h/clip.bin  ");
    WhileShown(OpenNewTaskDialog,
               [] { EXPECT_EQ(Ctl<QLineEdit>("DownURL")->text(), "http://h/clip.bin"); });
    // An opener that hands over a URL, even an empty one, keeps the clipboard out. The same
    // clipboard text as before is still set here, so the empty line is the opener's doing.
    WhileShown([] { OpenAddTaskWithUrl("", ""); },
               [] { EXPECT_EQ(Ctl<QLineEdit>("DownURL")->text(), ""); });
}

TEST_F(AddTaskWinTest, ConnectionsAreKeptToOneToTen) {
    // An empty clipboard leaves the URL line blank at opening, so the showing starts from a known
    // state.
    dialogs_.SetClipboardText("");
    WhileShown(OpenNewTaskDialog, [] {
        QSpinBox* spin = Ctl<QSpinBox>("ZibsQuan");
        // Values outside the range move to its nearest end. "50" arrives as a 5 and then a 0;
        // ending at 10 and not at 5 shows that the second digit is accepted and the number then
        // limited.
        for (auto [typed, kept] : {std::pair{"0", 1}, {"50", 10}, {"7", 7}}) {
            // Selecting the old number makes the keys replace it; otherwise the 7 would be typed
            // next to the 10 from the case before.
            spin->findChild<QLineEdit*>()->selectAll();
            QTest::keyClicks(spin, typed);
            EXPECT_EQ(spin->value(), kept) << typed;
        }
    });
}

// The Advanced page's boxes start from the defaults of new tasks (the
// options' Default page) at every showing, of the single page and of the
// list page.
TEST_F(AddTaskWinTest, AdvancedBoxesStartFromTheDefaultsOfNewTasks) {
    // Pairs a check box with the setting it starts from. The setters capture nothing, so they
    // convert to plain function pointers. A new box on the page needs just one more row.
    struct Box {
        const char* name;
        void (*set)(uint8_t on);
    } const boxes[] = {
        {"OnlyDownloadRtspLinks", [](uint8_t on) { OnlyDownloadRtspLinks = on; }},
        {"MmsHttpStream", [](uint8_t on) { DefaultMmsHttpStream = on; }},
        {"MmsRTSPStream", [](uint8_t on) { DefaultMmsRTSPStream = on; }},
        {"AutoDownloadUrls", [](uint8_t on) { AutoDownloadRAMURLs = on; }},
        {"CheckUseProxyServer", [](uint8_t on) { DefaultDownUseProxyServer = on; }},
        {"CheckUseMultiProxyServer", [](uint8_t on) { DefaultDownUseMultiProxyServer = on; }},
    };
    dialogs_.SetClipboardText("");
    // Ticked on the options' Default page from the start.
    WhileShown(OpenNewTaskDialog,
               [] { EXPECT_TRUE(Ctl<QCheckBox>("OnlyDownloadRtspLinks")->isChecked()); });
    // Off, on and off again: a box that kept its state from the showing before would fail at one
    // of the changes.
    for (const uint8_t on : {0, 1, 0}) {
        for (const Box& box : boxes)
            box.set(on);
        for (const bool list : {true, false}) {
            // Two URLs, because a single one would open the single page. The list showing uses
            // them up before the single page has its turn.
            if (list)
                SetPendingUrls({NotifyWinInfo{"http://h/a.ram", "", "", ""},
                                NotifyWinInfo{"http://h/b.ram", "", "", ""}});
            WhileShown(list ? OpenPendingUrlsDialog : OpenNewTaskDialog, [&] {
                for (const Box& box : boxes)
                    EXPECT_EQ(Ctl<QCheckBox>(box.name)->isChecked(), on != 0)
                        << box.name << (list ? " on the list page" : " on the single page");
            });
        }
    }
}

TEST_F(AddTaskWinTest, PageChangeNeedsAFetchedSchemeOnTheSinglePage) {
    dialogs_.SetClipboardText("");
    WhileShown(OpenNewTaskDialog, [this] {
        auto* pages = Ctl<QTabWidget>("AddParamPage");
        const int advance = pages->indexOf(Ctl<QWidget>("AdvanceSheet"));
        TypeUrl("gopher://h/x");
        // The answer has to be scripted before the click, because the message box comes up while
        // the click is being handled.
        ExpectBox();
        // The click goes to the middle of the tab itself, so that the change passes through the
        // same check as a user's. It must leave the common page in front.
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {},
                          pages->tabBar()->tabRect(advance).center());
        EXPECT_EQ(pages->currentWidget(), Ctl<QWidget>("AddCommonParamWin"));
        EXPECT_EQ(dialogs_.BoxTexts(), std::vector<std::string>{Text(TextId::KV21String8)});
        // The scheme is compared without regard to case, so upper-case HTTP lets the page change.
        TypeUrl("HTTP://h/x");
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {},
                          pages->tabBar()->tabRect(advance).center());
        EXPECT_EQ(pages->currentIndex(), advance);
    });
    // The same unfetched scheme does not hold the page back here: rows of the list are weighed one
    // by one, and no box is scripted because none should appear.
    SetPending({"gopher://a", "gopher://b"});
    WhileShown(OpenPendingUrlsDialog, [] {
        auto* pages = Ctl<QTabWidget>("AddParamPage");
        const int advance = pages->indexOf(Ctl<QWidget>("AdvanceSheet"));
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {},
                          pages->tabBar()->tabRect(advance).center());
        EXPECT_EQ(pages->currentIndex(), advance);
    });
}

TEST_F(AddTaskWinTest, FolderTakesItsNormalFormWhenLeftAndOnOk) {
    dialogs_.SetClipboardText("");
    // Has blanks at both ends, a doubled slash, a hyphen and an equals sign, and lacks the final
    // separator.
    const std::string typed = "  " + dest_.path() + "/new-dir=1//sub  ";
    WhileShown(OpenNewTaskDialog, [&] {
        TypeUrl("http://h/a.bin");
        QComboBox* folder = Ctl<QComboBox>("DownToPathList");
        folder->setEditText(QString::fromStdString(typed));
        ClickOk(); // OK uses the normal form of a folder not yet left
    });
    ASSERT_EQ(g_TaskQuan, 1);
    EXPECT_EQ(g_DownTaskInfo.At(1).DownToPath, NormaliseFolder(typed));
    // The record holds the path with backslashes, while the folder on disk is looked up with
    // slashes. OK must have created both missing levels, new-dir=1 and sub.
    EXPECT_TRUE(plat::DirectoryExists(dest_.path() + "/new-dir=1/sub"));
    EXPECT_EQ(g_RecentFolders, std::vector<std::string>{NormaliseFolder(typed)});
}

TEST_F(AddTaskWinTest, NewTaskRecordAndQueue) {
    dialogs_.SetClipboardText("");
    // Set before the dialog opens, since a showing takes its connection count from this default.
    // The record must then carry 4 and have four connection logs.
    DefaultZibsQuan = 4;
    struct Case {
        const char* url;
        bool now;
        int32_t subTaskType;
    };
    // The two URLs differ in the final slash alone. With it an FTP address is a folder and the
    // task gets SUBTASK_CHILDREN; without it the address counts as a file.
    for (const Case c : {Case{"ftp://h/folder/", true, SUBTASK_CHILDREN},
                         Case{"ftp://h/folder", false, SUBTASK_NONE}}) {
        FreshTasks();
        // Drops the calls recorded for the case before, so that the count of one posted message
        // below refers to this case alone.
        win_.Clear();
        WhileShown(OpenNewTaskDialog, [&] {
            TypeUrl(c.url);
            Ctl<QLineEdit>("Referer")->setText("  http://ref/  ");
            Ctl<QPlainTextEdit>("DownMemo")->setPlainText("note");
            QCheckBox* now = Ctl<QCheckBox>("CheckAtOnceDownload");
            // The start choice may come up in either state, so the box is pressed just when it
            // differs from the one the case wants.
            if (now->isChecked() != c.now)
                Press(now);
            ClickOk();
            EXPECT_FALSE(Shown());
        });
        ASSERT_EQ(g_TaskQuan, 1) << c.url;
        const DownTaskInfo& t = g_DownTaskInfo.At(1);
        EXPECT_EQ(t.Url, c.url);
        EXPECT_EQ(t.SubTaskType, c.subTaskType) << c.url;
        EXPECT_EQ(t.Referer, "http://ref/");
        EXPECT_EQ(t.Memo, "note");
        EXPECT_EQ(t.ZibsQuan, 4);
        EXPECT_EQ(t.ZibDownLogs.size(), 4u);
        EXPECT_EQ(t.ProtocolType, URL_PROTO_FTP);
        EXPECT_EQ(t.RedirectProtocol, URL_PROTO_UNKNOWN);
        EXPECT_EQ(t.Category, "DOWNLOADED");
        // Starting at once means joining the queue, not running yet: the posted message is what
        // asks for queued tasks to be started.
        EXPECT_EQ(t.TaskStatus, c.now ? TASK_STATUS_QUEUED_NEW : TASK_STATUS_STOPPED);
        EXPECT_EQ(g_TaskQueue.Count(), c.now ? 1 : 0);
        EXPECT_EQ(win_.PostedCount(WM_START_QUEUED_TASKS), 1) << "posted whatever the choice";
        EXPECT_FALSE(win_.CallsStartingWith("RefreshTaskRow 1 0").empty());
    }
}

TEST_F(AddTaskWinTest, DuplicateUrlAsksToGoToTheTask) {
    dialogs_.SetClipboardText("");
    // The table was empty, so this number is 1 and equals the task count. That is why it can be
    // compared with g_TaskQuan below to show that no second task was made.
    const int32_t existing = AddTask("http://h/dup.zip");
    for (const bool yes : {false, true}) {
        dialogs_.AnswerBox(yes ? qtp::MsgResult::Yes : qtp::MsgResult::No);
        win_.Clear();
        bool stayed = false;
        WhileShown(OpenNewTaskDialog, [&] {
            TypeUrl("http://h/dup.zip");
            ClickOk();
            // Read inside the steps, because WhileShown cancels a dialog that is still open as
            // soon as they return.
            stayed = Shown();
            if (stayed) {
                // After No the user is back on the common page with the cursor in the URL line,
                // ready to change it.
                EXPECT_EQ(Ctl<QTabWidget>("AddParamPage")->currentWidget(),
                          Ctl<QWidget>("AddCommonParamWin"));
                EXPECT_TRUE(Ctl<QLineEdit>("DownURL")->hasFocus());
            }
        });
        EXPECT_EQ(stayed, !yes);
        EXPECT_EQ(g_TaskQuan, existing);
        // Yes closes the dialog and leads the main window to the existing task, which the recorded
        // category selection shows. After No there must be no such call.
        EXPECT_EQ(win_.CallsStartingWith("SelectCategoryNode").empty(), !yes);
    }
}

TEST_F(AddTaskWinTest, EditShowsTheStartModeOfFinishedAndScheduledTasks) {
    const int32_t finished = AddTask("http://h/done.zip", TASK_STATUS_FINISHED);
    g_DownTaskInfo.At(finished).FinishRate = 100;
    const int32_t scheduled = AddTask("http://h/later.zip");
    // Year, month, day, hour, minute and second run together without separators: 15 March 2027,
    // 22:33:44. The dialog splits this text between its date and its time field.
    g_DownTaskInfo.At(scheduled).PlanDownTime = "20270315223344";
    RButDefaultDown = 1;
    WhileShown([&] { OpenEditTaskDialog(finished); },
               [] {
                   // A finished task is neither started again nor scheduled when its editor opens,
                   // so OK without a change does not fetch it anew. The date field is disabled
                   // along with the scheduler box.
                   EXPECT_FALSE(Ctl<QCheckBox>("CheckAtOnceDownload")->isChecked());
                   EXPECT_FALSE(Ctl<QCheckBox>("CheckDownloadScheduler")->isChecked());
                   EXPECT_FALSE(Ctl<QDateEdit>("PlanDownDate")->isEnabled());
                   EXPECT_EQ(AddDownTaskWin().windowTitle().toStdString(),
                             Text(TextId::g_String2_16));
               });
    WhileShown([&] { OpenEditTaskDialog(scheduled); },
               [] {
                   EXPECT_TRUE(Ctl<QCheckBox>("CheckDownloadScheduler")->isChecked());
                   EXPECT_EQ(Ctl<QDateEdit>("PlanDownDate")->date(), QDate(2027, 3, 15));
                   EXPECT_EQ(Ctl<QTimeEdit>("PlanDownTime")->time(), QTime(22, 33, 44));
                   EXPECT_TRUE(Ctl<QTimeEdit>("PlanDownTime")->isEnabled());
               });
}

TEST_F(AddTaskWinTest, EditingARecycledTaskChangesItsSavedCategory) {
    // Key and ID carry the same number, as text and as an integer. Tasks refer to a category by
    // the text, so the result below is "31" and not "Music".
    KVFileCategory music;
    music.Name = "Music";
    music.Key = "31";
    music.ID = 31;
    music.ParentID = CATEGORY_ID_DOWNLOADED;
    music.Kind = CATEGORY_KIND_FOLDER;
    g_FileCategory.Append(music);
    const int32_t task = AddTask("http://h/song.mp3");
    // A task in the recycle bin has DELETED as its category and remembers in OldCategory where it
    // came from.
    g_DownTaskInfo.At(task).Category = "DELETED";
    g_DownTaskInfo.At(task).OldCategory = "DOWNLOADED";
    WhileShown([&] { OpenEditTaskDialog(task); },
               [] {
                   QTreeWidget* tree = Ctl<QTreeWidget>("CategoryVST");
                   const auto found = tree->findItems("Music", Qt::MatchRecursive);
                   // Stops the steps alone when the tree lacks the category. The dialog is then
                   // cancelled by WhileShown and the checks after it still run.
                   ASSERT_EQ(found.size(), 1);
                   tree->setCurrentItem(found.front());
                   ClickOk();
               });
    // The choice made in the tree goes to the remembered category, so the task stays in the bin.
    EXPECT_EQ(g_DownTaskInfo.At(task).Category, "DELETED");
    EXPECT_EQ(g_DownTaskInfo.At(task).OldCategory, "31");
}

TEST_F(AddTaskWinTest, ChangingTheDeliveryProtocolAsksAndStartsOver) {
    for (const bool yes : {false, true}) {
        FreshTasks();
        const int32_t task = AddTask("mms://h/live.wmv");
        // A download in progress: 5000 of 9000 bytes is a little over 55 percent. The question is
        // asked because this progress is lost when the protocol changes.
        g_DownTaskInfo.At(task).RecvTotalBytes = 5000;
        g_DownTaskInfo.At(task).Size = 9000;
        g_DownTaskInfo.At(task).FinishRate = 55;
        dialogs_.AnswerBox(yes ? qtp::MsgResult::Yes : qtp::MsgResult::No);
        bool stayed = false;
        WhileShown([&] { OpenEditTaskDialog(task); },
                   [&] {
                       Press(Ctl<QCheckBox>("MmsRTSPStream"));
                       ClickOk();
                       stayed = Shown();
                   });
        // No leaves the dialog open with the record untouched: the counters keep 5000 and 9000 and
        // the flag stays 0. Yes stores the flag and sets both counters to zero, so the download
        // starts over.
        EXPECT_EQ(stayed, !yes);
        EXPECT_EQ(dialogs_.BoxTexts().back(), Text(TextId::KV40String47));
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(t.RecvTotalBytes, yes ? 0u : 5000u);
        EXPECT_EQ(t.Size, yes ? 0u : 9000u);
        EXPECT_EQ(t.MmsRTSPStream, yes ? 1 : 0);
    }
}

TEST_F(AddTaskWinTest, ADownloadingTaskIsNeverChanged) {
    const int32_t task = AddTask("http://h/busy.zip", TASK_STATUS_DOWNLOADING);
    const std::string memo = g_DownTaskInfo.At(task).Memo;
    // No change: the dialog closes without a word.  (The scheduler box
    // keeps its state from an earlier showing; here it matches the task.)
    WhileShown([&] { OpenEditTaskDialog(task); },
               [] {
                   // A mismatch in this box would count as a change and bring up the message that
                   // this first showing must not produce.
                   if (Ctl<QCheckBox>("CheckDownloadScheduler")->isChecked())
                       Press(Ctl<QCheckBox>("CheckDownloadScheduler"));
                   ClickOk();
                   EXPECT_FALSE(Shown());
               });
    EXPECT_TRUE(dialogs_.BoxTexts().empty());
    // A check box or the URL counts as a change too.
    for (const char* change : {"url", "box"}) {
        // Scripted again for each pass, since either change brings up its own message box.
        ExpectBox();
        WhileShown([&] { OpenEditTaskDialog(task); },
                   [&] {
                       if (std::string(change) == "url")
                           TypeUrl("http://h/other.zip");
                       else
                           Press(Ctl<QCheckBox>("MmsHttpStream"));
                       ClickOk();
                       // Unlike other refusals, this one closes the dialog, and the edit is
                       // dropped.
                       EXPECT_FALSE(Shown());
                   });
        // Box texts pile up over the two passes, so the last one belongs to the current change.
        EXPECT_EQ(dialogs_.BoxTexts().back(), Text(TextId::g_String1_100)) << change;
        EXPECT_EQ(g_DownTaskInfo.At(task).Url, "http://h/busy.zip");
        EXPECT_EQ(g_DownTaskInfo.At(task).MmsHttpStream, 0);
    }
}

// Two tasks must not share a URL. The dialog stays open after the message, so the user can correct
// the address, and the record keeps the old one.
TEST_F(AddTaskWinTest, EditToAnotherTasksUrlIsRefused) {
    AddTask("http://h/first.zip");
    const int32_t second = AddTask("http://h/second.zip");
    ExpectBox();
    WhileShown([&] { OpenEditTaskDialog(second); },
               [] {
                   TypeUrl("http://h/first.zip");
                   ClickOk();
                   EXPECT_TRUE(Shown());
               });
    EXPECT_EQ(dialogs_.BoxTexts(), std::vector<std::string>{"Update Failed, This URL is exists"});
    EXPECT_EQ(g_DownTaskInfo.At(second).Url, "http://h/second.zip");
}

TEST_F(AddTaskWinTest, ListRowsWithoutSchemeAreLeftOut) {
    for (const bool between : {false, true}) {
        FreshTasks();
        AddTask("http://h/old.bin");
        // Gives the existing task a place well away from 1, so that new tasks numbered 41 and up
        // show that they continue after the highest place and do not use the task number.
        g_DownTaskInfo.SetListOrder(1, 40);
        std::vector<std::string> urls;
        for (int i = 0; i < 7; ++i)
            urls.push_back("http://h/f" + std::to_string(i) + ".bin");
        // With this row, the one below and the quoted link, seven good URLs grow to ten rows. The
        // refused ones stand among the good ones, so a gap in the numbering would show.
        urls.insert(urls.begin() + 2, "h/no-scheme.bin");
        urls.insert(urls.begin() + 5, "www.h/x.bin");
        urls.push_back("<a href=\"http://h/quoted.bin\">q</a>");
        SetPending(urls);
        ExpectBox();
        WhileShown(OpenPendingUrlsDialog, [&] {
            EXPECT_EQ(List()->topLevelItemCount(), 10);
            QCheckBox* box = Ctl<QCheckBox>("AdvanceMatching");
            if (box->isChecked() != between)
                Press(box);
            SetFolder("MultiDownToPathList", dest_.path() + "/");
            ClickOk();
        });
        // Without matching between quotes, the two rows without a scheme and the HTML link are
        // refused: 7 added, 3 refused. With it the link's address is taken too, and rows holding
        // no quotes are still accepted as they are: 8 added, 2 refused.
        const int32_t added = between ? 8 : 7;
        const std::string counts =
            "URLs added: " + std::to_string(added) + ", refused: " + std::to_string(10 - added);
        EXPECT_EQ(dialogs_.BoxTexts().back(), counts);
        ASSERT_EQ(g_TaskQuan, 1 + added) << between;
        // Task 1 was there before, so the added ones start at 2. Refused rows use up no place in
        // the order: the places run on from 41 without gaps.
        for (int32_t i = 0; i < added; ++i)
            EXPECT_EQ(g_DownTaskInfo.At(2 + i).ListOrder, 41 + i);
        // The link was the last row, so it is the last of the eight added tasks, number 9.
        if (between) {
            EXPECT_EQ(g_DownTaskInfo.At(9).Url, "http://h/quoted.bin");
        }
        EXPECT_EQ(g_TaskDataChanged, 0) << "the list page saves the data file";
    }
}

TEST_F(AddTaskWinTest, LongListsGoThroughTheProgressBox) {
    // The two sides of the limit: 50 rows are handled without the progress box, 51 bring it up.
    for (const int rows : {50, 51}) {
        FreshTasks();
        win_.Clear();
        std::vector<std::string> urls;
        for (int i = 0; i < rows; ++i)
            urls.push_back("http://h/" + std::to_string(i) + ".bin");
        SetPending(urls);
        WhileShown(OpenPendingUrlsDialog, [&] {
            SetFolder("MultiDownToPathList", dest_.path() + "/");
            ClickOk();
        });
        EXPECT_EQ(g_TaskQuan, rows);
        // Once while the list is filled, once while the tasks are added.
        EXPECT_EQ(win_.CallsStartingWith("ShowProgressBox").size(), rows > 50 ? 2u : 0u);
        EXPECT_EQ(win_.CallsStartingWith("CloseProgressBox").size(), rows > 50 ? 2u : 0u);
        if (rows > 50) {
            // The box must reach the full mark before it closes, even though the number of rows
            // does not divide evenly into a hundred.
            EXPECT_EQ(win_.CallsStartingWith("SetProgress").back(), "SetProgress 100");
        }
    }
}

TEST_F(AddTaskWinTest, SelectAllAndUnselectAllOfTheListMenu) {
    SetPending({"http://h/a", "http://h/b", "http://h/c"});
    WhileShown(OpenPendingUrlsDialog, [] {
        auto* unselect = AddDownTaskWin().findChild<QAction*>("ButtUnselectAll");
        auto* select = AddDownTaskWin().findChild<QAction*>("ButtSelectAll");
        // The actions are used through pointers below, so a missing one must end the steps here.
        ASSERT_TRUE(unselect && select);
        unselect->trigger();
        // Rows start ticked, so clearing them first gives the second action something to change.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(List()->topLevelItem(i)->checkState(0), Qt::Unchecked);
        select->trigger();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(List()->topLevelItem(i)->checkState(0), Qt::Checked);
    });
}

TEST_F(AddTaskWinTest, ZipEntriesOfAnArchiveTaskGetTheirMembersRanges) {
    const int32_t archive = AddTask("http://h/pack.zip");
    TDispZipPriview first;
    first.Name = "docs/readme.txt";
    // The directory offset is the same in both entries, being a property of the archive. It closes
    // the range of the last member.
    first.LocalHeaderOffset = 0;
    first.DirectoryOffset = 300;
    TDispZipPriview second;
    second.Name = "bin/tool";
    second.LocalHeaderOffset = 120;
    second.DirectoryOffset = 300;
    g_DownTaskInfo.At(archive).ZipEntries = {first, second};
    SetPendingUrls({NotifyWinInfo{"http://h/pack.zip", "docs/readme.txt", "", "docs\\readme.txt"},
                    NotifyWinInfo{"http://h/pack.zip", "bin/tool", "", "bin\\tool"}});
    WhileShown([&] { OpenZipEntriesDialog(archive, "bin/tool"); },
               [&] {
                   EXPECT_EQ(AddDownTaskWin().windowTitle().toStdString(),
                             Text(TextId::g_String2_17) + "(Zip Preciew)");
                   SetFolder("MultiDownToPathList", dest_.path() + "/");
                   ClickOk();
               });
    ASSERT_EQ(g_TaskQuan, 3);
    // The archive is task 1, so its members follow as 2 and 3. Readme starts at offset 0 and ends
    // where the next member begins: bytes 1 to 120, counted from 1. The tool takes 121 to 300, up
    // to the directory.
    const DownTaskInfo& readme = g_DownTaskInfo.At(2);
    EXPECT_EQ(readme.ZipEntryName, "docs/readme.txt");
    EXPECT_EQ(readme.FileName, "readme.txt");
    EXPECT_EQ(readme.DownloadFrom, 1);
    EXPECT_EQ(readme.DownloadTo, 120);
    const DownTaskInfo& tool = g_DownTaskInfo.At(3);
    EXPECT_EQ(tool.FileName, "tool");
    EXPECT_EQ(tool.DownloadFrom, 121);
    EXPECT_EQ(tool.DownloadTo, 300);
}

TEST_F(AddTaskWinTest, AnOpeningWhileShownWaitsUntilTheDialogCloses) {
    dialogs_.SetClipboardText("");
    std::vector<std::string> seen;
    WhileShown(OpenNewTaskDialog, [&] {
        // Replaces the pending list while the single page is up. The open page must not change
        // under the user, so the list has to wait for its own showing.
        SetPending({"http://h/later1", "http://h/later2"});
        OpenPendingUrlsDialog(); // returns at once: the dialog is in use
        EXPECT_TRUE(Shown());
        EXPECT_TRUE(Ctl<QWidget>("UrlPanel")->isVisible());
        // The steps and the cancelling that follows run within one timer call, so this timer fires
        // later, in the loop of the second showing. It reads the row and then closes the dialog,
        // without which that loop would not end.
        QTimer::singleShot(0, [&] {
            seen.push_back(List()->topLevelItem(1)->text(1).toStdString());
            AddDownTaskWin().reject();
        });
    });
    // Row 1 is the second URL, counted from 0. Exactly one entry shows that the waiting opening
    // came up once.
    EXPECT_EQ(seen, std::vector<std::string>{"http://h/later2"});
}

} // namespace
} // namespace kv::dialogs::test

namespace kv::dialogs::test {
namespace {

// The site dialog opener as the main window fills it, recording its calls.
class RecordingLinks : public TaskDialogLinks {
public:
    // Installs itself and keeps the links that were set before. The destructor puts them back, so
    // the dialog is not left pointing at a dead object when the test ends.
    RecordingLinks() : previous_(SetTaskDialogLinks(this)) {}
    ~RecordingLinks() override { SetTaskDialogLinks(previous_); }
    void OpenSiteDialogToEdit(int32_t entry) override {
        calls.push_back("edit " + std::to_string(entry));
    }
    void OpenSiteDialogToAdd(const std::string& host) override { calls.push_back("add " + host); }
    // Declared before previous_, whose initialiser registers this object, so the vector is
    // constructed by the time a call can be made.
    std::vector<std::string> calls;

private:
    // Belongs to whoever set it; it is kept just to be restored, and may not be deleted here.
    TaskDialogLinks* previous_;
};

TEST_F(AddTaskWinTest, SiteButtonEditsTheHostsEntryOrOffersToAddOne) {
    dialogs_.SetClipboardText("");
    // Takes the first place, so that the expected entry number 2 can come from a real search and
    // not from picking the first record.
    TSiteManagerInfo other;
    other.Host = "http://other.example";
    g_SiteManagerInfo.Append(other);
    TSiteManagerInfo site;
    // Written without a scheme and partly in capitals, while the typed URL has the scheme and
    // small letters. The port is part of the comparison text on both sides.
    site.Host = "FILES.example:8080";
    g_SiteManagerInfo.Append(site);
    RecordingLinks links;
    // One answer for two clicks: the host that has an entry opens its editor without asking, and
    // just the unknown one brings up the question.
    dialogs_.AnswerBox(qtp::MsgResult::Yes);
    WhileShown(OpenNewTaskDialog, [] {
        auto* button = Ctl<QPushButton>("ButtSiteProperties");
        TypeUrl("http://files.example:8080/a.zip");
        QTest::mouseClick(button, Qt::LeftButton);
        TypeUrl("ftp://new.example/b.zip");
        QTest::mouseClick(button, Qt::LeftButton);
    });
    // The host goes to the site dialog bare, with neither the scheme nor the path of the URL.
    EXPECT_EQ(links.calls, (std::vector<std::string>{"edit 2", "add new.example"}));
    EXPECT_EQ(dialogs_.BoxTexts(),
              std::vector<std::string>{"This site infomation do not exist, do you wish to add?"});
}

TEST_F(AddTaskWinTest, EditWithDownloadImmediatelyStartsOrQueuesTheTask) {
    for (const bool room : {true, false}) {
        FreshTasks();
        MaxDownTaskQuan = 1;
        // With a limit of one running task, 0 leaves a free place and 1 fills it. This alone
        // decides whether the edited task starts or waits.
        g_RunningTaskQuan = room ? 0 : 1;
        const int32_t task = AddTask("http://h/again.zip", TASK_STATUS_ERROR);
        // Matches the one task created in the error state. Leaving that state must bring the
        // counter back to 0 whether the task starts or is queued.
        g_ErrorTaskQuan = 1;
        WhileShown([&] { OpenEditTaskDialog(task); },
                   [] {
                       QCheckBox* now = Ctl<QCheckBox>("CheckAtOnceDownload");
                       if (!now->isChecked())
                           Press(now);
                       ClickOk();
                   });
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(t.TaskStatus, room ? TASK_STATUS_DOWNLOADING : TASK_STATUS_QUEUED) << room;
        // A task belongs to one of the two lists: in the running list when there was room,
        // otherwise in the queue.
        EXPECT_EQ(g_RunningTasks.IndexOf(task) >= 0, room);
        EXPECT_EQ(g_TaskQueue.IndexOf(task) >= 0, !room);
        EXPECT_EQ(g_ErrorTaskQuan, 0);
    }
}

TEST_F(AddTaskWinTest, PendingUrlsAfterAZipOpeningStillOpenTheSinglePageForOne) {
    const int32_t archive = AddTask("http://h/pack.zip");
    SetPendingUrls({NotifyWinInfo{"http://h/pack.zip", "a.txt", "", "a.txt"},
                    NotifyWinInfo{"http://h/pack.zip", "b.txt", "", "b.txt"}});
    // No steps are needed: WhileShown cancels the dialog at once. What matters is that the zip
    // mode has been on before the next opening.
    WhileShown([&] { OpenZipEntriesDialog(archive, "b.txt"); }, [] {});
    // A single ordinary URL must bring back the single page; a zip mode left over from the showing
    // before would keep the list page and leave DownURL without the address.
    SetPendingUrls({NotifyWinInfo{"http://h/alone.zip", "", "", ""}});
    WhileShown(OpenPendingUrlsDialog,
               [] { EXPECT_EQ(Ctl<QLineEdit>("DownURL")->text(), "http://h/alone.zip"); });
}

} // namespace
} // namespace kv::dialogs::test
