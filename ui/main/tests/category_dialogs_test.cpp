// The category dialog and the dialog choosing the category tree's visible
// roots, driven on the real main window as a user would: refusals of Save,
// new and edited categories in the table and the tree, the roots hidden and
// written, their language lists and how they look.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <sys/stat.h>

#include "core/category_table.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "i18n/language_file.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "ui/dialogs/add_categary_win.h"
#include "ui/dialogs/add_task_win_links.h"
#include "ui/dialogs/define_category_tree_win.h"
#include "ui/dialogs/tests/dialog_test_env.h"
#include "ui/main/tests/task_list_test_env.h"
#include "ui/openers/dialog_openers.h"
#include "ui/tasks/category_tree_model.h"

namespace kv::ui {
namespace {

using test::WhenModalShows;

// Finds a child control by its object name. The expectation is non-fatal, since a function that
// returns a value cannot use ASSERT, so a wrong name is printed with the failure and the null
// still goes back to the caller.
template <class T> T* Ctl(QWidget* form, const char* name) {
    T* child = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Works on `window`, which the base fixture holds, and finds controls, tree nodes and table
// entries by name or key at the moment of use.
class CategoryDialogsTest : public test::TaskListTest {
protected:
    // The base constructor has already run here, so these two nulls replace whatever commands and
    // openers it had put in place.
    CategoryDialogsTest() {
        // The window's own commands, not the recording ones.
        SetTaskCommands(nullptr);
        SetOpeners(nullptr);
    }
    // Runs before the base fixture's destructor, so events still queued are delivered while the
    // window and the other base members exist.
    ~CategoryDialogsTest() override { QApplication::processEvents(); }

    CategoryTreeModel& Model() { return *CategoryModel(); }
    QTreeView* Tree() { return window->Control<QTreeView>("DownTaskTreeByFileTypeVST"); }
    // Looks the node up in the tree as it is now. Tests that rebuild the tree call this again
    // instead of keeping the pointer from before the rebuild.
    CategoryNode* Node(const std::string& key) { return Model().FindKey(key); }
    // Sets the current index and the selection together. An empty key clears both:
    // QItemSelectionModel::clear() also drops the current index, which clearSelection() would
    // leave in place.
    void Select(const std::string& key) {
        if (key.empty()) {
            Tree()->selectionModel()->clear();
            return;
        }
        Tree()->selectionModel()->setCurrentIndex(Model().IndexOf(Node(key)),
                                                  QItemSelectionModel::ClearAndSelect);
    }
    // Asks for the row's own hidden flag in the view. The node must exist, because its index
    // supplies both the row and the parent.
    bool Hidden(const std::string& key) {
        const QModelIndex at = Model().IndexOf(Node(key));
        return Tree()->isRowHidden(at.row(), at.parent());
    }
    // Puts an entry straight into the table without the dialog. The tree does not learn of it
    // here, so callers run Model().Rebuild() before they select or look up its node. The key is
    // the ID in decimal, 35 giving "35", and the result is the entry's number for
    // g_FileCategory.Find.
    static int32_t AddUserCategory(const std::string& name, int32_t id, int32_t parent) {
        KVFileCategory c;
        c.Name = name;
        c.ID = id;
        c.ParentID = parent;
        c.Key = std::to_string(id);
        c.Kind = CATEGORY_KIND_FOLDER;
        c.Folder = "c:\\kestrovane\\";
        return g_FileCategory.Append(c);
    }
    // Runs the window's "New Category" command; `act` works the dialog while
    // it shows, and must close it.
    void NewCategory(const std::function<void(QWidget*)>& act) {
        // The handler has to be registered before the trigger: the command runs the dialog modally
        // inside trigger(), which returns once the dialog is closed. That is also why `act` may
        // capture the caller's locals by reference.
        WhenModalShows("AddCategaryWin", act);
        window->Control<QAction>("PMCreateCate")->trigger();
    }
    // Replaces the three texts outright, so in the edit test it also overwrites what the dialog
    // had loaded.
    static void Fill(QWidget* dialog, const std::string& name, const std::string& folder,
                     const std::string& memo) {
        Ctl<QLineEdit>(dialog, "CategoryName")->setText(QString::fromStdString(name));
        Ctl<QLineEdit>(dialog, "DirOfCategory")->setText(QString::fromStdString(folder));
        Ctl<QPlainTextEdit>(dialog, "CategoryMemo")->setPlainText(QString::fromStdString(memo));
    }
    // Sends the press directly to the target and waits for its handling, so the result can be
    // checked on the next line. sendEvent does not take ownership, which lets the event live on
    // the stack. No release follows.
    static void Press(QWidget* target, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
};

// Every refusal of Save keeps the dialog open and changes nothing; an
// accepted name, folder and memo are stored as the rules say.
TEST_F(CategoryDialogsTest, SaveRefusesOrStoresTheCategoryByItsRules) {
    // A regular file in the middle of a path makes it impossible to create a directory below it,
    // which gives the folder refusal a cause that does not depend on permissions.
    install.Write("plain", "not a folder");
    const std::string below = install.File("plain") + "/sub";
    // Three missing levels, so the first accepted case shows that Save creates the parents too.
    // The later "trims" case then meets a folder that already exists.
    const std::string fresh = install.File("made/one/two");
    const std::string slashed = install.File("slashed") + "/";
    // Neighbouring rows mark the edge of a rule. "  @site" is refused because the trimmed name
    // starts with @, while "a@b" is stored. " LiveStream " and "livestream" are both refused, so
    // blanks and case do not matter. A folder gains a closing backslash unless it already ends in
    // a slash, as `slashed` does; the refusal text for `below` shows the backslash is added before
    // the folder is created.
    const struct Case {
        const char* what;
        std::string name, folder, memo;
        std::string refusal; // "" = stored
        std::string storedName, storedFolder;
    } cases[] = {
        {"blank name", "   ", fresh, "", Text(TextId::g_String3_1), "", ""},
        {"blanks then @", "  @site", fresh, "", "Can not use \"@\" char", "", ""},
        {"livestream", " LiveStream ", fresh, "", "Can not use Livestream, please use other name",
         "", ""},
        {"LIVESTREAM", "livestream", fresh, "", "Can not use Livestream, please use other name", "",
         ""},
        {"empty folder", "music", "   ", "", Text(TextId::g_String3_2), "", ""},
        {"folder below a file", "music", below, "", "Can not create <" + below + "\\> folder", "",
         ""},
        {"@ inside", "a@b", fresh, "", "", "a@b", fresh + "\\"},
        {"trims", "  tunes  ", "  " + fresh + "  ", "  kept as typed  ", "", "tunes", fresh + "\\"},
        {"slash at the end", "films", slashed, "", "", "films", slashed},
    };
    // Writes the data file once up front, so that every case has bytes to compare before and
    // after.
    ASSERT_TRUE(SaveDataFile(g_DataFileName, false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string fileBefore;
        ASSERT_TRUE(plat::ReadFileBytes(g_DataFileName, fileBefore));
        const int32_t count = g_FileCategory.Count();
        // Nothing is selected in this test, so accepted categories are expected directly under
        // DOWNLOADED.
        const size_t under = Node("DOWNLOADED")->Children.size();
        // An accepted case leaves this at 1, which would spoil the check for 0 or hide a missing
        // update in the next one.
        g_TaskDataChanged = 0;
        // Drops the boxes of the previous case, so BoxTexts() below holds those of this case
        // alone.
        dialogs.ClearCalls();
        bool openAfterSave = false;
        bool folderExistedFirst = false;
        // The message box opens inside the click on Save, so its answer must be waiting
        // beforehand. Accepted cases queue none, as no box is expected.
        if (!c.refusal.empty())
            dialogs.AnswerBox(qtp::MsgResult::Ok);
        NewCategory([&](QWidget* dialog) {
            Fill(dialog, c.name, c.folder, c.memo);
            Ctl<QPushButton>(dialog, "ButtSave")->click();
            // Visibility straight after the click tells refusal from acceptance. A refused dialog
            // is still open and has to be cancelled, or the modal command would not return.
            openAfterSave = dialog->isVisible();
            if (openAfterSave)
                Ctl<QPushButton>(dialog, "ButtCancel")->click();
        });
        // Looked up once the dialog has closed. The short circuit skips refused cases, whose
        // storedFolder is empty.
        folderExistedFirst = c.refusal.empty() && plat::DirectoryExists(c.storedFolder);
        EXPECT_EQ(dialogs.BoxTexts(), c.refusal.empty() ? std::vector<std::string>{}
                                                        : std::vector<std::string>{c.refusal});
        EXPECT_EQ(openAfterSave, !c.refusal.empty());
        std::string fileAfter;
        ASSERT_TRUE(plat::ReadFileBytes(g_DataFileName, fileAfter));
        // Holds for accepted cases as well: Save changes the table in memory and raises
        // g_TaskDataChanged, but does not write the data file itself.
        EXPECT_EQ(fileAfter, fileBefore);
        if (!c.refusal.empty()) {
            EXPECT_EQ(g_FileCategory.Count(), count);
            EXPECT_EQ(Node("DOWNLOADED")->Children.size(), under);
            EXPECT_EQ(g_TaskDataChanged, 0);
            continue;
        }
        // Fatal, because the next line dereferences the entry at count + 1. Entry numbers start at
        // 1, so that is the newest one.
        ASSERT_EQ(g_FileCategory.Count(), count + 1);
        const KVFileCategory& made = *g_FileCategory.Find(count + 1);
        EXPECT_EQ(made.Name, c.storedName);
        EXPECT_EQ(made.Folder, c.storedFolder);
        // Compared with the memo as typed: unlike the name and the folder, it keeps its outer
        // blanks.
        EXPECT_EQ(made.Memo, c.memo);
        EXPECT_TRUE(folderExistedFirst);
        EXPECT_EQ(g_TaskDataChanged, 1);
        EXPECT_EQ(Node("DOWNLOADED")->Children.size(), under + 1);
    }
    EXPECT_FALSE(plat::DirectoryExists(below));
}

// The new category takes the next ID as its key and lands under the chosen
// user category or DOWNLOADED, or under DOWNLOADED for a built-in filter or
// no selection; the table keeps it there through a save and a load.
TEST_F(CategoryDialogsTest, ANewCategoryTakesTheNextIdAndItsParentsPlace) {
    // ID 35 puts the next one at 36, so the four cases below expect 36, 37, 38 and 39.
    const int32_t music = AddUserCategory("music", 35, CATEGORY_ID_DOWNLOADED);
    Model().Rebuild();
    const struct Case {
        const char* selected;
        const char* parentKey;
        int32_t parentId;
    } cases[] = {
        {"DOWNLOADED", "DOWNLOADED", 30},
        {"35", "35", 35},
        {"UNFINISH", "DOWNLOADED", 30},
        {"", "DOWNLOADED", 30},
    };
    int32_t nextId = 36;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        // The selection has to be made before the command runs, since the dialog takes the new
        // category's parent from it.
        Select(c.selected);
        // The entry's number is its place in the table and differs from its ID. The node carries
        // the number, while the key is built from the ID.
        const int32_t number = g_FileCategory.Count() + 1;
        const std::string name = "new " + std::to_string(nextId);
        NewCategory([&](QWidget* dialog) {
            Fill(dialog, name, install.File("cat"), "");
            Ctl<QPushButton>(dialog, "ButtSave")->click();
        });
        ASSERT_EQ(g_FileCategory.Count(), number);
        const KVFileCategory& made = *g_FileCategory.Find(number);
        EXPECT_EQ(made.ID, nextId);
        EXPECT_EQ(made.Key, std::to_string(nextId));
        EXPECT_EQ(made.Kind, CATEGORY_KIND_FOLDER);
        EXPECT_EQ(made.ParentID, c.parentId);
        const CategoryNode* node = Node(made.Key);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->Number, number);
        EXPECT_EQ(node->Caption, name);
        EXPECT_EQ(node->Kind, CATEGORY_KIND_FOLDER);
        EXPECT_EQ(node->Parent->Key, c.parentKey);

        // The round trip shows that the parent is kept in the file. The rebuild after the load is
        // needed so that the node checked comes from the loaded table and not from what the dialog
        // inserted.
        ASSERT_TRUE(SaveDataFile(g_DataFileName, false));
        ASSERT_TRUE(LoadDataFile(g_DataFileName));
        Model().Rebuild();
        ASSERT_NE(Node(made.Key), nullptr);
        EXPECT_EQ(Node(made.Key)->Parent->Key, c.parentKey);
        ++nextId;
    }
    // After four saves and loads the first number still finds the same entry, so the table's order
    // survives them.
    EXPECT_EQ(g_FileCategory.Find(music)->Name, "music");
}

// The properties command opens the dialog on the selected category; Save
// changes its entry and the node's caption.
TEST_F(CategoryDialogsTest, EditChangesTheEntryAndTheCaption) {
    const int32_t music = AddUserCategory("music", 31, CATEGORY_ID_DOWNLOADED);
    // AddUserCategory takes no memo, so it is set on the entry, giving the dialog something to
    // show.
    g_FileCategory.Find(music)->Memo = "old memo";
    Model().Rebuild();
    Select("31");
    const int32_t count = g_FileCategory.Count();
    std::string shownName;
    std::string shownMemo;
    WhenModalShows("AddCategaryWin", [&](QWidget* dialog) {
        // Read before Fill replaces the texts, and kept outside the lambda to be checked after the
        // dialog has closed.
        shownName = Ctl<QLineEdit>(dialog, "CategoryName")->text().toStdString();
        shownMemo = Ctl<QPlainTextEdit>(dialog, "CategoryMemo")->toPlainText().toStdString();
        Fill(dialog, " songs ", install.File("songs"), " new memo");
        Ctl<QPushButton>(dialog, "ButtSave")->click();
    });
    // On a user category this command opens the category dialog; on the tree's root it opens the
    // customise dialog, as a later test shows.
    window->Control<QAction>("PMCateInfo")->trigger();
    EXPECT_EQ(shownName, "music");
    EXPECT_EQ(shownMemo, "old memo");
    // An unchanged count means the entry was edited in place and not appended a second time.
    EXPECT_EQ(g_FileCategory.Count(), count);
    const KVFileCategory& entry = *g_FileCategory.Find(music);
    EXPECT_EQ(entry.Name, "songs");
    EXPECT_EQ(entry.Folder, install.File("songs") + "\\");
    EXPECT_EQ(entry.Memo, " new memo");
    EXPECT_EQ(Node("31")->Caption, "songs");
    // Checks the text the view would draw as well as the node's field, so both the stored caption
    // and the model's display data are covered.
    EXPECT_EQ(Model().IndexOf(Node("31")).data().toString(), QStringLiteral("songs"));
    EXPECT_EQ(g_TaskDataChanged, 1);
}

// The add-task dialog's create buttons (never visible) run the checks and
// make the folder, then close the dialog with nothing recorded.
TEST_F(CategoryDialogsTest, TheAddTaskDialogsCallersRecordNothing) {
    for (const int32_t caller : {1, 2}) {
        SCOPED_TRACE(caller);
        // A separate folder for each caller, "asked1" and "asked2"; with a shared one the second
        // pass would find the folder made by the first.
        const std::string folder = install.File("asked" + std::to_string(caller));
        const int32_t count = g_FileCategory.Count();
        const size_t under = Node("DOWNLOADED")->Children.size();
        g_TaskDataChanged = 0;
        // Starts as true so that the check below fails if the dialog never showed.
        bool openAfterSave = true;
        WhenModalShows("AddCategaryWin", [&](QWidget* dialog) {
            Fill(dialog, "asked", folder, "");
            Ctl<QPushButton>(dialog, "ButtSave")->click();
            openAfterSave = dialog->isVisible();
        });
        dialogs::GetTaskDialogLinks().OpenCategoryDialog(caller);
        EXPECT_FALSE(openAfterSave);
        EXPECT_TRUE(plat::DirectoryExists(folder));
        EXPECT_EQ(g_FileCategory.Count(), count);
        EXPECT_EQ(Node("DOWNLOADED")->Children.size(), under);
        EXPECT_EQ(g_TaskDataChanged, 0);
    }
}

// The clipboard watch rests while the dialog is open and runs again after
// any way of closing it; Enter moves on everywhere but in the memo.
TEST_F(CategoryDialogsTest, TheClipboardWatchRestsWhileOpenAndEnterMovesOn) {
    // Three ways out: the Cancel button, Esc and an accepted Save. The last needs a valid name and
    // folder, or the dialog would stay open.
    const std::function<void(QWidget*)> closers[] = {
        [](QWidget* d) { Ctl<QPushButton>(d, "ButtCancel")->click(); },
        [](QWidget* d) { Press(d, Qt::Key_Escape); },
        [this](QWidget* d) {
            Fill(d, "saved", install.File("saved"), "");
            Ctl<QPushButton>(d, "ButtSave")->click();
        },
    };
    for (const auto& close : closers) {
        // -1 is neither of the two expected states, so a handler that never ran cannot pass for a
        // resting watch.
        int32_t watchWhileOpen = -1;
        NewCategory([&](QWidget* dialog) {
            watchWhileOpen = g_WatchClipboard;
            close(dialog);
        });
        EXPECT_EQ(watchWhileOpen, 0);
        EXPECT_EQ(g_WatchClipboard, 1);
    }
    NewCategory([](QWidget* dialog) {
        auto* name = Ctl<QLineEdit>(dialog, "CategoryName");
        EXPECT_TRUE(name->hasFocus());
        Press(name, Qt::Key_Return);
        EXPECT_TRUE(Ctl<QLineEdit>(dialog, "DirOfCategory")->hasFocus());
        auto* memo = Ctl<QPlainTextEdit>(dialog, "CategoryMemo");
        memo->setFocus();
        memo->setPlainText(QStringLiteral("a"));
        // setPlainText leaves the cursor at the start. Without this move Enter would put the line
        // break before the "a" and the text would be "\na".
        memo->moveCursor(QTextCursor::End);
        Press(memo, Qt::Key_Return);
        EXPECT_TRUE(memo->hasFocus());
        EXPECT_EQ(memo->toPlainText(), QStringLiteral("a\n"));
        // QPlainTextEdit has no maximum length of its own, so the dialog has to cut the text: 150
        // characters go in and 100 remain. The name field uses QLineEdit's maxLength instead.
        memo->setPlainText(QString(150, QLatin1Char('m')));
        EXPECT_EQ(memo->toPlainText().size(), 100);
        EXPECT_EQ(Ctl<QLineEdit>(dialog, "CategoryName")->maxLength(), 50);
        Ctl<QPushButton>(dialog, "ButtCancel")->click();
    });
}

// Unchecking "recycle" hides DELETED at once; Close writes the choice,
// creating kv.ini; the close box writes nothing; a rebuild of the tree
// keeps the choice and the next settings load shows every root again.
TEST_F(CategoryDialogsTest, CustomiseHidesRootsAndCloseWritesTheChoice) {
    const std::string ini = install.File("kv.ini");
    // The file must be missing at the start, or finding the choice in it later would not prove
    // that Close created it.
    ASSERT_FALSE(plat::FileExists(ini));
    EXPECT_FALSE(Hidden("DELETED"));
    WhenModalShows("DefineCategoryTreeWin", [&](QWidget* dialog) {
        auto* list = Ctl<QListWidget>(dialog, "CategoryCheckList");
        ASSERT_EQ(list->count(), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(list->item(i)->checkState(), Qt::Checked) << i;
        // List items and digits share one order: item 4 is the fifth digit and the DELETED root,
        // so "11111" becomes "11110". The checks that follow run with the dialog still open, which
        // shows the change applies at once.
        list->item(4)->setCheckState(Qt::Unchecked);
        EXPECT_EQ(ShowCategoryInTree, "11110");
        EXPECT_TRUE(Hidden("DELETED"));
        EXPECT_FALSE(Hidden("UNFINISH"));
        Ctl<QPushButton>(dialog, "ButtClose")->click();
    });
    window->findChild<QToolButton*>(QStringLiteral("SpeedButton3"))->click();
    EXPECT_EQ(plat::TIniFile(ini).ReadString("Display", "ShowCategoryInTree", ""), "11110");

    // Esc is the Close button.
    plat::DeleteFile(ini);
    // Nothing is changed this time. The file was just deleted, so its return with "11110" shows
    // that Esc writes the current choice.
    WhenModalShows("DefineCategoryTreeWin",
                   [&](QWidget* dialog) { Press(dialog, Qt::Key_Escape); });
    window->findChild<QToolButton*>(QStringLiteral("SpeedButton3"))->click();
    EXPECT_EQ(plat::TIniFile(ini).ReadString("Display", "ShowCategoryInTree", ""), "11110");

    // Deleted again so that the close box, tried next, can be seen to write nothing.
    plat::DeleteFile(ini);
    WhenModalShows("DefineCategoryTreeWin", [&](QWidget* dialog) {
        auto* list = Ctl<QListWidget>(dialog, "CategoryCheckList");
        EXPECT_EQ(list->item(4)->checkState(), Qt::Unchecked);
        // Item 0 is the first digit and the UNFINISH root. With item 4 still unchecked the value
        // becomes "01110".
        list->item(0)->setCheckState(Qt::Unchecked);
        EXPECT_TRUE(Hidden("UNFINISH"));
        dialog->close();
    });
    window->findChild<QToolButton*>(QStringLiteral("SpeedButton3"))->click();
    EXPECT_FALSE(plat::FileExists(ini));
    // The choice stays in force in memory although closing this way did not save it.
    EXPECT_EQ(ShowCategoryInTree, "01110");

    // Hidden rows are a state of the view and not of the model's data, so they have to be applied
    // again after a rebuild.
    Model().Rebuild();
    EXPECT_TRUE(Hidden("DELETED"));
    EXPECT_TRUE(Hidden("UNFINISH"));
    EXPECT_FALSE(Hidden("DOWNLOADED"));

    // The file holds "01110", yet loading the settings gives "11111": the written choice does not
    // carry over to the next load.
    install.Write("kv.ini", "[Display]\nShowCategoryInTree=01110\n");
    LoadSettings();
    EXPECT_EQ(ShowCategoryInTree, "11111");
}

// The root node's properties open the customise dialog; a window shown
// while a root is switched off shows it hidden from the start.
TEST_F(CategoryDialogsTest, TheRootsPropertiesOpenTheCustomiseDialogAndTheFirstShowingApplies) {
    bool shown = false;
    WhenModalShows("DefineCategoryTreeWin", [&](QWidget* dialog) {
        shown = true;
        dialog->close();
    });
    // Row 0 at the top level is the root node itself, the parent of the categories, which has no
    // key to select by here.
    Tree()->selectionModel()->setCurrentIndex(Model().index(0, 0),
                                              QItemSelectionModel::ClearAndSelect);
    window->Control<QAction>("PMCateInfo")->trigger();
    EXPECT_TRUE(shown);

    // Destroys the old window first. Assigning the new one directly would construct it while the
    // old one was still alive.
    window.reset();
    // Set before the window is built, so the hiding has to come from its first showing and not
    // from a click in the dialog. The first digit is UNFINISH.
    ShowCategoryInTree = "01111";
    window = std::make_unique<TSurnakelmain>();
    window->show();
    QApplication::processEvents();
    EXPECT_TRUE(Hidden("UNFINISH"));
    EXPECT_FALSE(Hidden("HISTORY"));
}

// Every listed control exists; what no language text names is only the
// folder button's picture; a language file relabels both dialogs by name.
TEST_F(CategoryDialogsTest, LanguageListsNameTheirControlsAndALanguageFileRelabelsThem) {
    dialogs::TAddCategaryWin& add = dialogs::AddCategaryWin();
    dialogs::TDefineCategoryTreeWin& customise = dialogs::DefineCategoryTreeWin();
    add.show();
    customise.show();
    // Pairs each form with the controls its audit is expected to report as having no language
    // text.
    const std::pair<const char*, std::vector<std::string>> forms[] = {
        {"AddCategaryWin", {"DirOfCategoryBrowser"}}, {"DefineCategoryTreeWin", {}}};
    for (const auto& [form, unassigned] : forms) {
        const i18nqt::FormAudit audit = i18nqt::AuditForm(form);
        EXPECT_TRUE(audit.applied) << form;
        EXPECT_FALSE(audit.failed.has_value()) << form << ": " << audit.failure;
        EXPECT_EQ(audit.not_assigned, unassigned) << form;
    }
    add.hide();
    customise.hide();

    // The directory has to exist before the language file can be written into it.
    mkdir(install.File("Language").c_str(), 0755);
    install.Write("Language/kvtest.ini",
                  "[Info]\nLanguage=Test\n[AddCategaryWin]\nCTitle=New folder\nCLC001=Title\n"
                  "CLC002=Place\nCLC003=Pick one\nCLC004=Notes\nCBC001=Keep\nCBC002=Drop\n"
                  "CGC001=About it\n[String]\nZ007=bin\nZ008=busy\nZ009=done\n[KV30]\nZ010=past\n"
                  "[KV21]\nKV21String10=Live\n[KV40]\nKV40String36=Roots\n[KV117]\n"
                  "KV117String37=Shut\n");
    // Both dialogs were already built and shown with the former texts, so the checks below prove
    // that existing controls are relabelled.
    LoadLanguageFile(install.path(), "kvtest", {});
    add.show();
    customise.show();
    EXPECT_EQ(add.windowTitle(), QStringLiteral("New folder"));
    const std::pair<const char*, const char*> labels[] = {{"LabelCategoryName", "Title"},
                                                          {"LabelDirOfCategory", "Place"},
                                                          {"LabelCategoryTree", "Pick one"},
                                                          {"LabelCategoryMemo", "Notes"}};
    for (const auto& [name, text] : labels)
        EXPECT_EQ(Ctl<QLabel>(&add, name)->text(), QString::fromLatin1(text)) << name;
    EXPECT_EQ(Ctl<QPushButton>(&add, "ButtSave")->text(), QStringLiteral("Keep"));
    EXPECT_EQ(Ctl<QPushButton>(&add, "ButtCancel")->text(), QStringLiteral("Drop"));
    // Reads the caption through the property system, so the test need not name the group box's
    // class.
    EXPECT_EQ(Ctl<QWidget>(&add, "GBoxCateInfo")->property("title").toString(),
              QStringLiteral("About it"));
    EXPECT_EQ(customise.windowTitle(), QStringLiteral("Roots"));
    // QListWidget reports a changed text with the same itemChanged signal as a changed check mark.
    // Relabelling therefore must not be taken for a toggle, which the check of ShowCategoryInTree
    // at the end covers.
    auto* list = Ctl<QListWidget>(&customise, "CategoryCheckList");
    // The list's order differs from the numbering of the texts: Z008, Z009, KV21String10, Z010 and
    // last Z007, whose "bin" belongs to DELETED.
    const char* items[] = {"busy", "done", "Live", "past", "bin"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list->item(i)->text(), QString::fromLatin1(items[i])) << i;
    EXPECT_EQ(Ctl<QPushButton>(&customise, "ButtClose")->text(), QStringLiteral("Shut"));
    // Relabelling the items toggled nothing.
    EXPECT_EQ(ShowCategoryInTree, "11111");
    add.hide();
    customise.hide();
}

// Audits the layout of both dialogs and saves a picture of each. They are shown first, so that
// they are laid out on the display when measured, and an empty result from SaveScreenshot counts
// as failure.
TEST_F(CategoryDialogsTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display";
    dialogs::TAddCategaryWin& add = dialogs::AddCategaryWin();
    add.show();
    Ctl<QLineEdit>(&add, "CategoryName")->setText(QStringLiteral("Music"));
    EXPECT_EQ(qtp::LayoutFaults(&add), std::vector<std::string>{});
    EXPECT_FALSE(qtp::SaveScreenshot(&add, "add_categary_win").empty());
    add.hide();
    dialogs::TDefineCategoryTreeWin& customise = dialogs::DefineCategoryTreeWin();
    customise.show();
    EXPECT_EQ(qtp::LayoutFaults(&customise), std::vector<std::string>{});
    EXPECT_FALSE(qtp::SaveScreenshot(&customise, "define_category_tree_win").empty());
    customise.hide();
}

} // namespace
} // namespace kv::ui
