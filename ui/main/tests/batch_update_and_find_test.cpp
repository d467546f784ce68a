// The batch update and find dialogs driven on the real main window as a user
// would: the batch update's cases over the selected rows, its refused names
// and a new category through a save and a load; the find dialog's fields,
// progress, pictures and the double click that shows a task; their language
// lists and how they look.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "core/category_table.h"
#include "core/data_file.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "ui/dialogs/batch_update_win.h"
#include "ui/dialogs/find_win.h"
#include "ui/dialogs/tests/dialog_test_env.h"
#include "ui/frame/image_list.h"
#include "ui/main/tests/task_list_test_env.h"
#include "ui/openers/dialog_openers.h"
#include "ui/tasks/category_tree_model.h"
#include "ui/tasks/outside_programs.h"

namespace kv::ui {
namespace {

using test::WhenModalShows;

// The child must match both the class and the object name, and findChild looks through nested
// containers too. The name is added to the failure text, so a control that was renamed or changed
// its class can be told from the log.
template <class T> T* Ctl(QWidget* form, const char* name) {
    T* child = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Both dialogs are opened from the main window of the base fixture. BatchUpdate and FindDialog
// hide the modal handling, so a test body can open a dialog, work it in a lambda and check
// afterwards what the lambda stored.
class BatchUpdateAndFindTest : public test::TaskListTest {
protected:
    BatchUpdateAndFindTest() {
        SetTaskCommands(nullptr);
        SetOpeners(nullptr);
    }
    // Runs before the base fixture is torn down, so events the dialogs left in the queue are
    // delivered while the base's members still exist.
    ~BatchUpdateAndFindTest() override { QApplication::processEvents(); }

    // The key is the ID as text, so Music with ID 31 has the key "31". That differs from a
    // category made by the batch dialog, whose key is its name. The category model is not rebuilt
    // here; a test that reads the tree must call Rebuild itself.
    static int32_t AddUserCategory(const std::string& name, int32_t id) {
        KVFileCategory c;
        c.Name = name;
        c.ID = id;
        c.ParentID = CATEGORY_ID_DOWNLOADED;
        c.Key = std::to_string(id);
        c.Kind = CATEGORY_KIND_FOLDER;
        c.Folder = "c:\\kestrovane\\";
        return g_FileCategory.Append(c);
    }
    // Replaces the text of a spin box or combo box by real key events. The old text is selected
    // first so that the first key overwrites it; in a widget of another class the keys simply go
    // in at its caret.
    static void Type(QWidget* box, const std::string& text) {
        if (auto* spin = qobject_cast<QSpinBox*>(box))
            spin->selectAll();
        else if (auto* combo = qobject_cast<QComboBox*>(box))
            combo->lineEdit()->selectAll();
        // An editable combo box takes its text through its inner line edit, so the keys are sent
        // there and not to the combo box itself.
        QWidget* target = qobject_cast<QComboBox*>(box) != nullptr
                              ? static_cast<QWidget*>(qobject_cast<QComboBox*>(box)->lineEdit())
                              : box;
        // keyClicks with an empty string sends no key, which would leave the selected old text
        // standing. Delete removes it.
        if (text.empty())
            QTest::keyClick(target, Qt::Key_Delete);
        else
            QTest::keyClicks(target, QString::fromStdString(text));
    }
    void SelectAllRows() {
        window->Control<QTreeView>("DorviskTaskVST")->selectAll();
        QApplication::processEvents();
    }
    // Runs the task list's "Batch update" command; `act` works the dialog.
    void BatchUpdate(const std::function<void(QWidget*)>& act) {
        // The handler has to be registered before the command is triggered, because a modal dialog
        // holds trigger() until it is closed. So `act` must leave the dialog closed, and what it
        // stored can be read once BatchUpdate returns.
        WhenModalShows("BatchUpdateWin", act);
        window->Control<QAction>("RkBatchupdate")->trigger();
    }
    // Opens the find dialog with the Find button; `act` works it.
    void FindDialog(const std::function<void(QWidget*)>& act) {
        WhenModalShows("FindWin", act);
        window->Control<QToolButton>("DownButFind")->click();
    }
};

// One table over the selected rows of "unfinish": a stopped, a running, a
// merging and a queued task.  The running and merging ones never change;
// what the others get follows the boxes and the name typed.
TEST_F(BatchUpdateAndFindTest, BatchUpdateChangesTheSelectedTasksByItsCases) {
    const int32_t music = AddUserCategory("Music", 31);
    CategoryModel()->Rebuild();
    // The connection count and the length of the log list are set together, both to 2, because the
    // checks below expect the two to stay equal after an update.
    const auto connections = [](DownTaskInfo& t) {
        t.ZibsQuan = 2;
        t.ZibDownLogs.resize(2);
    };
    const int32_t stopped = AddTask("http://h/a.zip", connections);
    const int32_t running = AddTask("http://h/b.zip", [&](DownTaskInfo& t) {
        connections(t);
        t.TaskStatus = TASK_STATUS_DOWNLOADING;
    });
    const int32_t merging = AddTask("http://h/c.zip", [&](DownTaskInfo& t) {
        connections(t);
        t.TaskStatus = TASK_STATUS_MERGING;
    });
    const int32_t queued = AddTask("http://h/d.zip", [&](DownTaskInfo& t) {
        connections(t);
        t.TaskStatus = TASK_STATUS_QUEUED;
    });
    SelectCategory("UNFINISH");
    ASSERT_EQ(TopRows(), (std::vector<int32_t>{stopped, running, merging, queued}));
    const std::string refused = ", please use other name";
    // For a refused case, connections and key hold the untouched values 2 and "DOWNLOADED". For
    // "both boxes", the text "4" and the name "Music" give the stopped and the queued task 4
    // connections and the key "31", with no category added.
    const struct Case {
        const char* what;
        bool threads;
        std::string threadText;
        bool category;
        std::string name;
        std::string refusal; // "" = accepted
        int32_t connections; // of the tasks that may change
        std::string key;     // their category after OK
        int32_t added;       // categories added
    } cases[] = {
        {"threads only, 50 held to 10, the combo's text unused", true, "50", false, "Newcomer", "",
         10, "DOWNLOADED", 0},
        {"threads 7", true, "7", false, "", "", 7, "DOWNLOADED", 0},
        {"blank category", false, "", true, "   ", "Please select Category", 2, "DOWNLOADED", 0},
        {"downloaded typed in lower case stays as typed", false, "", true, "downloaded", "", 2,
         "downloaded", 0},
        {"a known category gives its key", false, "", true, " music ", "", 2, "31", 0},
        {"both boxes", true, "4", true, "Music", "", 4, "31", 0},
        {"a new name", false, "", true, "Videos", "", 2, "Videos", 1},
        {"the recycle bin's key", false, "", true, "deleted", "Can not use deleted" + refused, 2,
         "DOWNLOADED", 0},
        {"a built-in filter's key", false, "", true, "Unfinish", "Can not use Unfinish" + refused,
         2, "DOWNLOADED", 0},
        {"a broadcast's key", false, "", true, "!3", "Can not use !3" + refused, 2, "DOWNLOADED",
         0},
        {"an FTP site's key", false, "", true, "@h", "Can not use @h" + refused, 2, "DOWNLOADED",
         0},
        {"a user category's key", false, "", true, "31", "Can not use 31" + refused, 2,
         "DOWNLOADED", 0},
        {"a number a later category gets as its key", false, "", true, "77",
         "Can not use 77" + refused, 2, "DOWNLOADED", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All four tasks go back to two connections in "DOWNLOADED", so what one case changed
        // cannot make the next one pass or fail.
        for (int32_t task : {stopped, running, merging, queued}) {
            DownTaskInfo& t = g_DownTaskInfo.At(task);
            t.Category = "DOWNLOADED";
            connections(t);
        }
        // Both counts are taken anew for each case because categories are not reset: "Videos",
        // once added, stays in the table for the cases after it.
        const int32_t count = g_FileCategory.Count();
        const size_t under = CategoryModel()->FindKey("DOWNLOADED")->Children.size();
        g_TaskDataChanged = 0;
        dialogs.ClearCalls();
        // The answer is set up before the dialog opens, since the refusal box comes up inside the
        // click on OK and would otherwise wait there.
        if (!c.refusal.empty())
            dialogs.AnswerBox(qtp::MsgResult::Ok);
        SelectAllRows();
        // Both flags start so that a dialog that does not show is noticed: okEnabledFirst stays
        // true and fails its check, and openAfterOk stays false, which is wrong for a refused
        // case.
        bool okEnabledFirst = true;
        bool openAfterOk = false;
        BatchUpdate([&](QWidget* dialog) {
            // With both boxes off there is nothing to change, so OK and the two inputs start
            // disabled. The value is kept and checked after the dialog has closed.
            okEnabledFirst = Ctl<QPushButton>(dialog, "ButtOK")->isEnabled();
            EXPECT_FALSE(Ctl<QSpinBox>(dialog, "ThreadsQuan")->isEnabled());
            EXPECT_FALSE(Ctl<QComboBox>(dialog, "CategoryCombo")->isEnabled());
            if (c.threads) {
                Ctl<QCheckBox>(dialog, "ChkThreads")->click();
                Type(Ctl<QSpinBox>(dialog, "ThreadsQuan"), c.threadText);
            }
            if (c.category)
                Ctl<QCheckBox>(dialog, "ChkCategory")->click();
            // The name is typed even with the box off: the box decides.
            Ctl<QComboBox>(dialog, "CategoryCombo")->setEnabled(true);
            Type(Ctl<QComboBox>(dialog, "CategoryCombo"), c.name);
            // The combo box goes back to the state its check box gives it before OK is clicked. In
            // the first case "Newcomer" is therefore in the box but disabled, and the tasks must
            // keep "DOWNLOADED".
            Ctl<QComboBox>(dialog, "CategoryCombo")->setEnabled(c.category);
            // Each case ticks at least one box, and one is enough to enable OK.
            EXPECT_TRUE(Ctl<QPushButton>(dialog, "ButtOK")->isEnabled());
            Ctl<QPushButton>(dialog, "ButtOK")->click();
            // A refused name leaves the dialog open for another try, an accepted one closes it.
            // The refused case needs the extra click on Close, or BatchUpdate would not return.
            openAfterOk = dialog->isVisible();
            if (openAfterOk)
                Ctl<QPushButton>(dialog, "ButtClose")->click();
        });
        EXPECT_FALSE(okEnabledFirst);
        EXPECT_EQ(openAfterOk, !c.refusal.empty());
        // The whole list is compared, so a second message box, or one in an accepted case, fails
        // too.
        EXPECT_EQ(dialogs.BoxTexts(), c.refusal.empty() ? std::vector<std::string>{}
                                                        : std::vector<std::string>{c.refusal});
        // The value was set to 0 before the dialog opened. An accepted OK leaves 1 although two
        // tasks changed, and a refusal must leave it alone.
        EXPECT_EQ(g_TaskDataChanged, c.refusal.empty() ? 1 : 0);
        for (int32_t task : {stopped, queued}) {
            const DownTaskInfo& t = g_DownTaskInfo.At(task);
            EXPECT_EQ(t.ZibsQuan, c.connections) << task;
            EXPECT_EQ(t.ZibDownLogs.size(), static_cast<size_t>(c.connections)) << task;
            EXPECT_EQ(t.Category, c.key) << task;
        }
        // These two were selected along with the others and still keep their values, whatever the
        // case asks for.
        for (int32_t task : {running, merging}) {
            const DownTaskInfo& t = g_DownTaskInfo.At(task);
            EXPECT_EQ(t.ZibsQuan, 2) << task;
            EXPECT_EQ(t.ZibDownLogs.size(), 2u) << task;
            EXPECT_EQ(t.Category, "DOWNLOADED") << task;
        }
        // An assertion, because the row at count + 1 is dereferenced below and exists only if the
        // category was added.
        ASSERT_EQ(g_FileCategory.Count(), count + c.added);
        EXPECT_EQ(CategoryModel()->FindKey("DOWNLOADED")->Children.size(), under + c.added);
        if (c.added == 0)
            continue;
        // Rows count from 1 and a new category goes to the end, so the one just made is at the old
        // count plus one.
        const KVFileCategory& made = *g_FileCategory.Find(count + 1);
        EXPECT_EQ(made.Name, c.name);
        EXPECT_EQ(made.Key, c.name);
        // Music holds ID 31 and the new category gets 32. Its key is the typed name, not that
        // number.
        EXPECT_EQ(made.ID, 32);
        EXPECT_EQ(made.ParentID, CATEGORY_ID_DOWNLOADED);
        EXPECT_EQ(made.Kind, CATEGORY_KIND_FOLDER);
    }
    // Choosing Music by name in several cases must not have rewritten its own row.
    EXPECT_EQ(g_FileCategory.Find(music)->Key, "31");
}

// A finished task put in a new category is found there, under
// "downloaded", once the data file is saved and loaded again; a task of
// the recycle bin stays in it, counted, and goes to the category when
// restored.
TEST_F(BatchUpdateAndFindTest, ANewCategoryKeepsItsPlaceAndItsTasksThroughAReload) {
    // A rate of 100 and three equal byte counts describe a file that was received whole, which
    // puts the task among the finished ones.
    const auto finished = [](DownTaskInfo& t) {
        t.TaskStatus = TASK_STATUS_FINISHED;
        t.FinishRate = 100;
        t.Size = 4096;
        t.RecvTotalBytes = 4096;
        t.CreatedFileSize = 4096;
    };
    const int32_t kept = AddTask("http://h/kept.zip", finished);
    const int32_t binned = AddTask("http://h/binned.zip", [&](DownTaskInfo& t) {
        finished(t);
        // A task in the recycle bin has "DELETED" as its category and keeps the place it goes back
        // to in OldCategory. The batch update has to change the second and leave the first.
        t.Category = "DELETED";
        t.OldCategory = "DOWNLOADED";
    });
    // The task is put in the bin directly and not by a delete command, so the test sets the
    // counter to match.
    g_RecycledTaskQuan = 1;
    // Used for two lists in turn: the first call creates "Videos", the second must find it and not
    // add another.
    const auto toVideos = [&](const std::string& list) {
        SelectCategory(list);
        SelectAllRows();
        BatchUpdate([](QWidget* dialog) {
            Ctl<QCheckBox>(dialog, "ChkCategory")->click();
            Type(Ctl<QComboBox>(dialog, "CategoryCombo"), "Videos");
            Ctl<QPushButton>(dialog, "ButtOK")->click();
        });
    };
    toVideos("DOWNLOADED");
    toVideos("DELETED");
    EXPECT_EQ(g_DownTaskInfo.At(binned).Category, "DELETED");
    EXPECT_EQ(g_DownTaskInfo.At(binned).OldCategory, "Videos");
    EXPECT_EQ(g_RecycledTaskQuan, 1);
    // Saving and loading work on the same global tables, so the checks below read what came from
    // the file. The tree is rebuilt after the load, before its nodes are looked up.
    ASSERT_TRUE(SaveDataFile(g_DataFileName, false));
    ASSERT_TRUE(LoadDataFile(g_DataFileName));
    CategoryModel()->Rebuild();
    // Ends as the row number if one category has the name, 0 if none has it and -1 if several do.
    // With rows 5 and 9 it would go from 0 to 5 and then to -1, so one comparison with 0 rules out
    // both errors.
    int32_t videos = 0;
    for (int32_t n = 1; n <= g_FileCategory.Count(); ++n)
        if (g_FileCategory.At(n).Name == "Videos")
            videos = videos == 0 ? n : -1;
    ASSERT_GT(videos, 0) << "exactly one category Videos";
    const CategoryNode* node = CategoryModel()->FindKey("Videos");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->Parent, nullptr);
    EXPECT_EQ(node->Parent->Key, "DOWNLOADED");
    EXPECT_EQ(g_DownTaskInfo.At(kept).Category, "Videos");
    SelectCategory("Videos");
    // The task in the bin must not be listed here, although its OldCategory is "Videos" as well.
    EXPECT_EQ(TopRows(), std::vector<int32_t>{kept});
}

// A row of ten tasks searched by each field, lower and upper case mixed;
// deleted tasks never match; without a field nothing matches but the
// progress runs through; old results stay when asked.
TEST_F(BatchUpdateAndFindTest, FindListsTheTasksOfTheCheckedFields) {
    // The words overlap on purpose of the table: "alpha" is in the URL of a and the memo of b,
    // "films" in the folder of a and the URL of c. A search in the wrong field thus gives
    // different rows.
    const int32_t a = AddTask("http://Host/Alpha.zip", [](DownTaskInfo& t) {
        t.DownToPath = "c:\\Films\\";
        t.Memo = "holiday";
    });
    const int32_t b = AddTask("http://host/beta.zip", [](DownTaskInfo& t) {
        t.DownToPath = "c:\\music\\";
        t.Memo = "Alpha notes";
    });
    // Its URL contains "alpha" and its folder "films", so it would turn up as an extra row if
    // deleted tasks were searched. Its number is not kept because no case expects it.
    AddTask("http://host/alpha-gone.zip", [](DownTaskInfo& t) {
        t.TaskStatus = TASK_STATUS_DELETED;
        t.DownToPath = "c:\\films\\";
    });
    const int32_t c =
        AddTask("ftp://other/FILMS.iso", [](DownTaskInfo& t) { t.DownToPath = "c:\\iso\\"; });
    const std::string find = Text(TextId::KV31String9);
    // The rows are compared in order, not just as a set. In "URL or folder", "films" finds a by
    // its folder and c by its URL, which gives {a, c} and a count of 2.
    const struct Case {
        const char* what;
        std::string text;
        bool url, folder, memo, clearOld;
        std::vector<int32_t> rows;
        std::string progress;
    } cases[] = {
        {"URL, any case", " ALPHA ", true, false, false, true, {a}, "100 % " + find + ": 1"},
        {"destination folder", "films", false, true, false, true, {a}, "100 % " + find + ": 1"},
        {"URL or folder", "films", true, true, false, true, {a, c}, "100 % " + find + ": 2"},
        {"memo", "alpha", false, false, true, true, {b}, "100 % " + find + ": 1"},
        // The rows of the dialog's last showing stay too.
        {"old results kept", "beta", true, false, false, false, {b, b, b}, "100 % " + find + ": 3"},
        {"no field", "alpha", false, false, false, true, {}, "100 % " + find + ": 0"},
        {"all fields", "o", true, true, true, true, {a, b, c}, "100 % " + find + ": 3"},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        std::vector<int32_t> rows;
        std::string progress;
        FindDialog([&](QWidget* dialog) {
            auto* win = static_cast<dialogs::TFindWin*>(dialog);
            // The case before may have left the URL box off and a text in the search box; a new
            // showing must start with the URL ticked and the text empty.
            EXPECT_TRUE(Ctl<QCheckBox>(dialog, "RButURL")->isChecked());
            EXPECT_TRUE(Ctl<QComboBox>(dialog, "SearchKVTaskBy")->currentText().isEmpty());
            Ctl<QCheckBox>(dialog, "RButURL")->setChecked(cs.url);
            Ctl<QCheckBox>(dialog, "RButFileName")->setChecked(cs.folder);
            Ctl<QCheckBox>(dialog, "RButMemo")->setChecked(cs.memo);
            Ctl<QCheckBox>(dialog, "CboxClearOldSearchResult")->setChecked(cs.clearOld);
            // Here the search runs twice, by OK and then by Enter. The memo case before left one
            // row b and each run adds b again, which makes {b, b, b} and a count of 3.
            if (!cs.clearOld) {
                Type(Ctl<QComboBox>(dialog, "SearchKVTaskBy"), cs.text);
                Ctl<QPushButton>(dialog, "ButtOK")->click();
            }
            Type(Ctl<QComboBox>(dialog, "SearchKVTaskBy"), cs.text);
            // Enter in the search box searches once.
            QTest::keyClick(Ctl<QComboBox>(dialog, "SearchKVTaskBy")->lineEdit(), Qt::Key_Return);
            // Results and progress are read while the dialog is still open, and Escape then closes
            // it so that FindDialog can return.
            rows = win->Results();
            progress = Ctl<QLabel>(dialog, "FindProgress")->text().toStdString();
            // Enter in the search box must start the search without also closing the dialog.
            EXPECT_TRUE(dialog->isVisible());
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        EXPECT_EQ(rows, cs.rows);
        EXPECT_EQ(progress, cs.progress);
    }
}

// An empty search shows the refusal in red; the progress of a long search
// shows while it runs, and the window answers meanwhile.
TEST_F(BatchUpdateAndFindTest, FindRefusesAnEmptyTextAndShowsItsProgressWhileItRuns) {
    // So many tasks keep the search busy long enough for the 1 ms timer below to fire while it
    // runs.
    for (int n = 1; n <= 60000; ++n)
        AddTask("http://host/file" + std::to_string(n) + ".zip");
    std::vector<std::string> seen;
    FindDialog([&](QWidget* dialog) {
        auto* progress = Ctl<QLabel>(dialog, "FindProgress");
        // Blanks alone count as an empty text.
        Type(Ctl<QComboBox>(dialog, "SearchKVTaskBy"), "   ");
        Ctl<QPushButton>(dialog, "ButtOK")->click();
        EXPECT_EQ(progress->text().toStdString(), Text(TextId::KV31String2));
        EXPECT_EQ(progress->palette().color(QPalette::WindowText), QColor(Qt::red));
        auto* box = Ctl<QComboBox>(dialog, "SearchKVTaskBy");
        // The focus goes back to the search box for a new try. Either the combo box or its inner
        // line edit may be reported as the focused widget.
        EXPECT_TRUE(dialog->focusWidget() == box || dialog->focusWidget() == box->lineEdit());
        Type(Ctl<QComboBox>(dialog, "SearchKVTaskBy"), "file1");
        // A timer of the window fires during the search and sees its text.
        QTimer watch;
        // A second OK meanwhile starts no search inside the running one.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // This can run during the click on OK only if the search lets events through. OK is
            // clicked on the first tick alone; a search started there would disturb the count
            // checked below.
            seen.push_back(progress->text().toStdString());
            if (seen.size() == 1)
                Ctl<QPushButton>(dialog, "ButtOK")->click();
        });
        watch.start(1);
        Ctl<QPushButton>(dialog, "ButtOK")->click();
        watch.stop();
        // The red of the refusal must be gone once a proper search has run.
        EXPECT_NE(progress->palette().color(QPalette::WindowText), QColor(Qt::red));
        // "file1" matches the numbers from 1 to 60000 that begin with 1: 1 + 10 + 100 + 1000 +
        // 10000 = 11111.
        EXPECT_EQ(progress->text().toStdString(), "100 % " + Text(TextId::KV31String9) + ": 11111");
        EXPECT_EQ(static_cast<dialogs::TFindWin*>(dialog)->Results().size(), 11111u);
        dialog->close();
    });
    ASSERT_FALSE(seen.empty());
    // The first text seen differs from the final one, so the label was read while the search was
    // still under way.
    EXPECT_NE(seen.front(), "100 % " + Text(TextId::KV31String9) + ": 11111");
}

// Closing the dialog during a search ends the search there.
TEST_F(BatchUpdateAndFindTest, ClosingTheDialogEndsARunningSearch) {
    for (int n = 1; n <= 60000; ++n)
        AddTask("http://host/file" + std::to_string(n) + ".zip");
    size_t rows = 0;
    FindDialog([&](QWidget* dialog) {
        Type(Ctl<QComboBox>(dialog, "SearchKVTaskBy"), "file");
        // The close is queued before OK is clicked and is carried out when the search first
        // handles events. The dialog is the timer's context, so the call is dropped if the dialog
        // is destroyed first.
        QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
        Ctl<QPushButton>(dialog, "ButtOK")->click();
        rows = static_cast<dialogs::TFindWin*>(dialog)->Results().size();
    });
    // All 60000 URLs contain "file". More than no rows shows that the search had started, fewer
    // than 60000 that the close stopped it.
    EXPECT_GT(rows, 0u);
    EXPECT_LT(rows, 60000u);
}

// The result rows' pictures follow the task's kind and state; a double
// click shows the first selected task in the task list and the dialog
// stays open.
TEST_F(BatchUpdateAndFindTest, ResultPicturesAndADoubleClickThatSelectsTheTask) {
    // The expected values are picture numbers for the first two columns, with -1 for no picture.
    // The kind goes before the state: a failed folder gets 14 where a plain failed task gets 4. A
    // planned time alone turns a stopped task's 9 into 6.
    const struct Case {
        const char* what;
        std::function<void(DownTaskInfo&)> set;
        int column0, column1;
    } cases[] = {
        {"folder", [](DownTaskInfo& t) { t.SubTaskType = SUBTASK_CHILDREN; }, 12, -1},
        {"failed folder",
         [](DownTaskInfo& t) {
             t.SubTaskType = SUBTASK_CHILDREN;
             t.TaskStatus = TASK_STATUS_ERROR;
         },
         14, -1},
        {"scheduled", [](DownTaskInfo& t) { t.PlanDownTime = "20260506100000"; }, 6, -1},
        {"stopped", [](DownTaskInfo&) {}, 9, -1},
        {"running", [](DownTaskInfo& t) { t.TaskStatus = TASK_STATUS_DOWNLOADING; }, 5, -1},
        {"status 8", [](DownTaskInfo& t) { t.TaskStatus = 8; }, 5, -1},
        {"status 9", [](DownTaskInfo& t) { t.TaskStatus = 9; }, 5, -1},
        {"finished zip member",
         [](DownTaskInfo& t) {
             t.TaskStatus = TASK_STATUS_FINISHED;
             t.FinishRate = 100;
             t.ZipEntryName = "a/b.txt";
         },
         8, 24},
        {"failed", [](DownTaskInfo& t) { t.TaskStatus = TASK_STATUS_ERROR; }, 4, -1},
        {"queued", [](DownTaskInfo& t) { t.TaskStatus = TASK_STATUS_QUEUED; }, 30, -1},
        {"queued new", [](DownTaskInfo& t) { t.TaskStatus = TASK_STATUS_QUEUED_NEW; }, 30, -1},
        {"merging", [](DownTaskInfo& t) { t.TaskStatus = TASK_STATUS_MERGING; }, 14, -1},
        {"other state", [](DownTaskInfo& t) { t.TaskStatus = 7; }, -1, -1},
    };
    // Filled in the order of the table, so tasks[i] belongs to cases[i].
    std::vector<int32_t> tasks;
    for (const Case& c : cases)
        tasks.push_back(AddTask("http://pictures/" + std::string(c.what), c.set));
    for (size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(dialogs::TFindWin::RowPicture(tasks[i], 0), cases[i].column0);
        EXPECT_EQ(dialogs::TFindWin::RowPicture(tasks[i], 1), cases[i].column1);
    }
    // Case 7 is the finished zip member. The rows 7 and 8 used in the dialog below rest on the
    // same order, so a case inserted before them shifts all these numbers.
    const int32_t finishedMember = tasks[7];
    // The list starts on the unfinished tasks, where a finished one is not shown, so the double
    // click has to switch the category as well.
    SelectCategory("UNFINISH");
    bool stayed = false;
    bool decorated = false;
    FindDialog([&](QWidget* dialog) {
        Type(Ctl<QComboBox>(dialog, "SearchKVTaskBy"), "pictures/");
        Ctl<QPushButton>(dialog, "ButtOK")->click();
        auto* view = Ctl<QTreeView>(dialog, "FindResultVST");
        const QModelIndex member = view->model()->index(7, 0);
        decorated = !view->model()->data(member, Qt::DecorationRole).value<QIcon>().isNull();
        // Select adds to the selection without clearing it, so row 8 stays selected when row 7
        // joins it. Rows extends both over all columns.
        view->selectionModel()->select(view->model()->index(8, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->selectionModel()->select(member,
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The row must be scrolled into view and laid out before its rectangle is taken, or the
        // clicks could miss it. visualRect gives viewport coordinates, which is why the mouse
        // events go to the viewport.
        view->scrollTo(member);
        QApplication::processEvents();
        const QRect cell = view->visualRect(member);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QApplication::processEvents();
        stayed = dialog->isVisible();
        dialog->close();
    });
    EXPECT_TRUE(decorated);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(g_CurrentCategoryKey, "DOWNLOADED");
    std::vector<int32_t> selected;
    for (int32_t task : SelectedTasks())
        selected.push_back(task);
    // Exactly one task may be selected in the task list, the one that was double-clicked.
    EXPECT_EQ(selected, std::vector<int32_t>{finishedMember});
}

// Every assignment of the two language lists finds its control; what no
// text names is only what the dialogs keep in English.
TEST_F(BatchUpdateAndFindTest, NameAuditOfBothForms) {
    dialogs::TBatchUpdateWin& batch = dialogs::BatchUpdateWin();
    batch.show();
    dialogs::TFindWin& find = dialogs::FindWin();
    find.show();
    // Names the controls of each form that the language list leaves without a text. The comparison
    // is exact, so a new control without a text fails here until it is listed.
    const struct {
        const char* form;
        std::vector<std::string> unassigned;
    } forms[] = {
        {"BatchUpdateWin", {"ChkCategory"}},
        {"FindWin", {"FindProgress"}},
    };
    for (const auto& f : forms) {
        const i18nqt::FormAudit audit = i18nqt::AuditForm(f.form);
        EXPECT_TRUE(audit.applied) << f.form;
        EXPECT_FALSE(audit.failed.has_value()) << f.form << ": " << audit.failure;
        EXPECT_EQ(audit.not_assigned, f.unassigned) << f.form;
    }
    EXPECT_EQ(batch.windowTitle().toStdString(), Text(TextId::KV30String10));
    // The find dialog's title is the same text as in its progress line, with three dots added.
    EXPECT_EQ(find.windowTitle().toStdString(), Text(TextId::KV31String9) + "...");
    batch.hide();
    find.hide();
}

TEST_F(BatchUpdateAndFindTest, Screenshot) {
    // The pictures and the layout check need a real display, so the test is skipped elsewhere and
    // does not fail.
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display";
    AddUserCategory("Music", 31);
    dialogs::TBatchUpdateWin& batch = dialogs::BatchUpdateWin();
    batch.show();
    // Both boxes are ticked so that the two inputs show enabled in the picture.
    Ctl<QCheckBox>(&batch, "ChkThreads")->click();
    Ctl<QCheckBox>(&batch, "ChkCategory")->click();
    Ctl<QComboBox>(&batch, "CategoryCombo")->setCurrentIndex(1);
    EXPECT_EQ(qtp::LayoutFaults(&batch), std::vector<std::string>{});
    EXPECT_FALSE(qtp::SaveScreenshot(&batch, "batch_update_win").empty());
    batch.hide();
    for (const char* name : {"a.zip", "b.iso", "c.rar"})
        AddTask(std::string("http://example.com/files/") + name);
    // A finished zip member, so that one row has a picture in the second column too; the three
    // tasks before it are plain stopped ones.
    AddTask("http://example.com/files/d.zip", [](DownTaskInfo& t) {
        t.TaskStatus = TASK_STATUS_FINISHED;
        t.FinishRate = 100;
        t.ZipEntryName = "d/readme.txt";
    });
    dialogs::TFindWin& find = dialogs::FindWin();
    // The dialog is shown directly here and not through the Find button, so the test supplies the
    // row pictures itself.
    find.TaskPictures = [](int index) { return ImageList2(index); };
    find.show();
    Type(Ctl<QComboBox>(&find, "SearchKVTaskBy"), "example");
    Ctl<QPushButton>(&find, "ButtOK")->click();
    // All four URLs have "example" in the host name, so each task gives one row.
    EXPECT_EQ(find.Results().size(), 4u);
    EXPECT_EQ(qtp::LayoutFaults(&find), std::vector<std::string>{});
    EXPECT_FALSE(qtp::SaveScreenshot(&find, "find_win").empty());
    find.hide();
}

} // namespace
} // namespace kv::ui
