// Languages applied to a small fixture window: every kind of property, the
// accelerator rule, the font rule, the silent stop at the first failing
// assignment and the audit.
#include "i18n/qt/form_language.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>

#include "i18n/language_file.h"
#include "i18n/qt/form_registry.h"
#include "i18n/text_table.h"
#include "platform/code_page.h"
#include "platform/qt/designed_widths.h"
#include "testsupport/temp_dir.h"

namespace kv::i18nqt {
namespace {

// Registrations, assignment lists and audits below share this key. It is matched exactly:
// "fixturewin" or a trailing blank finds no window.
constexpr const char* kForm = "FixtureWin";

// A dialog with one control of each kind, named as a designed window names them.
class FixtureWin : public QDialog {
public:
    // The audit test compares names as an ordered list that follows the order in which controls
    // are made here, so moving a control or adding one that shows a text changes its expected
    // result.
    FixtureWin() {
        setWindowTitle("designed");
        // The font rule test goes back to this face and size before each case; controls without a
        // font of their own inherit it from the window.
        setFont(QFont("DejaVu Sans", 11));
        auto* layout = new QVBoxLayout(this);
        auto* bar = new QMenuBar(this);
        edit = bar->addMenu("Edit");
        edit->setObjectName("TopDown_Edit");
        add_task = edit->addAction("Add");
        add_task->setObjectName("MenuAddTask");
        // The separator is named like the other menu entries but shows no text, so the audit must
        // not list it.
        edit->addSeparator()->setObjectName("Separator1");
        auto* tools = new QToolBar(this);
        find = tools->addAction("Find");
        find->setObjectName("DownButFind");
        label = Add<QLabel>(layout, "LabelDownMemo");
        buddy_label = Add<QLabel>(layout, "LabelSaveAsName");
        // The buddy is what makes this label keep its "&"; LabelDownMemo has none and loses it.
        buddy_label->setBuddy(Add<QLineEdit>(layout, "SaveAsName"));
        ok = Add<QPushButton>(layout, "ButtOK");
        check = Add<QCheckBox>(layout, "authentication");
        group = Add<QGroupBox>(layout, "GBoxZipPreview");
        tabs = Add<QTabWidget>(layout, "PageControl");
        // Each page is made without a parent because addTab takes it over. The tab starts with the
        // page's object name as its text, so an unassigned page still shows something to audit.
        for (const char* page : {"GeneralSheet", "AdvanceSheet"}) {
            auto* sheet = new QWidget;
            sheet->setObjectName(page);
            tabs->addTab(sheet, page);
        }
        tree = Add<QTreeWidget>(layout, "SiteListVST");
        // Columns 0 to 2 exist, so 3 is the first index that must fail.
        tree->setColumnCount(3);
        // Nodes are numbered from 0 in tree order, children before the next sibling: root is 0,
        // child 1, second 2, and 3 does not exist.
        auto* root = new QTreeWidgetItem(tree, QStringList{"root"});
        new QTreeWidgetItem(root, QStringList{"child"});
        new QTreeWidgetItem(tree, QStringList{"second"});
        combo = Add<QComboBox>(layout, "SearchType");
        list = Add<QListWidget>(layout, "CategoryCheckList");
        // Two items make index 1 the last valid one and index 2 the first that fails.
        list->addItems({"a", "b"});
        Add<QLineEdit>(layout, "UrlEdit"); // shows no caption: never audited
    }

    // The window owns the new control as its parent, so nothing here is deleted by hand. The
    // object name is the only link between a control and its assignments.
    template <typename T> T* Add(QVBoxLayout* layout, const char* name) {
        auto* widget = new T(this);
        widget->setObjectName(name);
        layout->addWidget(widget);
        return widget;
    }

    QMenu* edit;
    QAction* add_task;
    QAction* find;
    QLabel* label;
    QLabel* buddy_label;
    QPushButton* ok;
    QCheckBox* check;
    QGroupBox* group;
    QTabWidget* tabs;
    QTreeWidget* tree;
    QComboBox* combo;
    QListWidget* list;
};

class FormLanguageTest : public ::testing::Test {
protected:
    // The order of these two members matters: the registration needs the finished window, and as
    // the later member it is destroyed first, so the handle ends while the window still exists.
    std::unique_ptr<FixtureWin> form = std::make_unique<FixtureWin>();
    FormRegistration registration = RegisterForm(kForm, form.get());

    // The text table and the language font are shared by the whole process, so they are reset on
    // both sides of a test. Assignment lists are not reset here; each test registers its own,
    // which replaces the one before.
    void SetUp() override {
        ResetTextTable();
        ResetLanguageFont();
    }
    void TearDown() override {
        ResetTextTable();
        ResetLanguageFont();
    }
    // Replaces the texts of a few entries.
    static void SetTexts(const std::vector<std::pair<TextId, std::string>>& texts) {
        // ReplaceAllTexts takes the whole table, so entries not named in texts are filled with
        // their startup text. A TextId is used as the index, which holds only while its values
        // follow the order of TextEntries().
        std::vector<std::string> all;
        for (const TextEntry& entry : TextEntries())
            all.emplace_back(entry.StartupText);
        for (const auto& [id, text] : texts)
            all[static_cast<size_t>(id)] = text;
        ReplaceAllTexts(all);
    }
};

TEST_F(FormLanguageTest, EveryPropertyKindIsWritten) {
    SetTexts({{TextId::BTitle, "Add task"},
              {TextId::A1100, "&Edit"},
              {TextId::A1101, "&Add task"},
              {TextId::KV31String9, "Find"},
              {TextId::BLC006, "&Memo:"},
              {TextId::BLC005, "&Save as:"},
              {TextId::BBC001, "&OK"},
              {TextId::BCC001, "Log&in"},
              {TextId::KV20String1, "&Zip preview"},
              {TextId::QTC001, "&General"},
              {TextId::KV117String47, "Advanced"},
              {TextId::A1LC101, "Host"},
              {TextId::KV33String6, "connections"},
              {TextId::A1CB001, "Files"},
              {TextId::Z008, "Downloading"}});
    // The list mixes the ways to build a text: a table key, a literal, nothing at all, and a key
    // with a fixed part before or after it. "HTTP " + "connections" gives "HTTP connections", and
    // "Find" + "..." gives "Find...". A page takes its tab text through Caption as well as through
    // TabCaption.
    RegisterFormAssignments(kForm, {WindowCaption(Key(TextId::BTitle)),
                                    Caption("TopDown_Edit", Key(TextId::A1100)),
                                    Caption("MenuAddTask", Key(TextId::A1101)),
                                    Caption("DownButFind", Empty()),
                                    Hint("DownButFind", Key(TextId::KV31String9) + "..."),
                                    Caption("LabelDownMemo", Key(TextId::BLC006)),
                                    Caption("LabelSaveAsName", Key(TextId::BLC005)),
                                    Caption("ButtOK", Key(TextId::BBC001)),
                                    Hint("ButtOK", Literal("Save it")),
                                    Caption("authentication", Key(TextId::BCC001)),
                                    Caption("GBoxZipPreview", Key(TextId::KV20String1)),
                                    Caption("GeneralSheet", Key(TextId::QTC001)),
                                    TabCaption("AdvanceSheet", Key(TextId::KV117String47)),
                                    Column("SiteListVST", 0, Key(TextId::A1LC101)),
                                    Column("SiteListVST", 1, "HTTP " + Key(TextId::KV33String6)),
                                    Column("SiteListVST", 2, Literal("URL")),
                                    Node("SiteListVST", 1, Literal("kid")),
                                    Node("SiteListVST", 2, Key(TextId::Z008)),
                                    ItemAdded("SearchType", Key(TextId::A1CB001)),
                                    Item("CategoryCheckList", 1, Key(TextId::Z008))});
    // The audit carries out the list itself, so no separate ApplyLanguageToForm is needed before
    // the texts are read.
    FormAudit audit = AuditForm(kForm);
    EXPECT_TRUE(audit.applied);
    EXPECT_EQ(audit.failed, std::nullopt) << audit.failure;

    // The shown texts are read while this array is built, so it has to stand after the audit;
    // built earlier, it would hold the designed texts.
    struct Case {
        const char* what;
        QString shown;
        const char* expected;
    } cases[] = {
        {"window caption", form->windowTitle(), "Add task"},
        {"menu keeps &", form->edit->title(), "&Edit"},
        {"menu item keeps &", form->add_task->text(), "&Add task"},
        {"emptied tool button", form->find->text(), ""},
        {"hint with suffix", form->find->toolTip(), "Find..."},
        {"label drops &", form->label->text(), "Memo:"},
        {"label with buddy keeps &", form->buddy_label->text(), "&Save as:"},
        {"button keeps &", form->ok->text(), "&OK"},
        {"literal hint", form->ok->toolTip(), "Save it"},
        {"check box", form->check->text(), "Log&in"},
        {"group box", form->group->title(), "&Zip preview"},
        {"tab page caption", form->tabs->tabText(0), "&General"},
        {"tab caption", form->tabs->tabText(1), "Advanced"},
        {"column", form->tree->headerItem()->text(0), "Host"},
        {"column with prefix", form->tree->headerItem()->text(1), "HTTP connections"},
        {"literal column", form->tree->headerItem()->text(2), "URL"},
        {"node in tree order", form->tree->topLevelItem(0)->child(0)->text(0), "kid"},
        {"node after a child", form->tree->topLevelItem(1)->text(0), "Downloading"},
        {"added item", form->combo->itemText(0), "Files"},
        {"list item", form->list->item(1)->text(), "Downloading"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown.toStdString(), c.expected) << c.what;
}

// The first assignment that fails ends the list without a word: what came
// before stays, what comes after is not made; the audit names the step.
TEST_F(FormLanguageTest, FirstFailingAssignmentEndsTheList) {
    // Each row breaks one rule: a name that does not exist or differs only in case, an index one
    // past the end, or a property this kind of control does not have. ButtOK serves for the last
    // group because a plain button has no columns, tab, items or header.
    struct Case {
        Assignment failing;
        const char* failure;
    } cases[] = {
        {Caption("NoSuchButton", Literal("x")), "Caption of NoSuchButton: no such control"},
        {Caption("buttok", Literal("x")), "Caption of buttok: no such control"},
        {Column("SiteListVST", 3, Literal("x")), "Column 3 of SiteListVST: has no column 3"},
        {Item("CategoryCheckList", 2, Literal("x")), "Item 2 of CategoryCheckList: has no item 2"},
        {Node("SiteListVST", 3, Literal("x")), "Node 3 of SiteListVST: has no node 3"},
        {Column("ButtOK", 0, Literal("x")), "Column 0 of ButtOK: has no columns"},
        {TabCaption("ButtOK", Literal("x")), "Tab caption of ButtOK: is not a tab page"},
        {ItemAdded("ButtOK", Literal("x")), "Added item of ButtOK: has no items"},
        {HeaderFontOf("ButtOK"), "Header font of ButtOK: has no header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        // Both texts go back to a known value each round, or "before" left by the previous case
        // would hide a first assignment that was not made.
        form->ok->setText("designed");
        form->label->setText("designed");
        // The failing step stands between two good ones, at index 1, which is the number the audit
        // must report. Registering again replaces the list; were it appended, the index would grow
        // with each case.
        RegisterFormAssignments(kForm, {Caption("LabelDownMemo", Literal("before")), c.failing,
                                        Caption("ButtOK", Literal("after"))});
        ApplyLanguageToForm(kForm);
        EXPECT_EQ(form->label->text(), "before");
        EXPECT_EQ(form->ok->text(), "designed");
        // Cleared again so that the later check on "before" proves the audit made the first
        // assignment too, not only the apply above.
        form->label->setText("designed");
        FormAudit audit = AuditForm(kForm);
        EXPECT_EQ(audit.failed, 1u);
        EXPECT_EQ(audit.failure, c.failure);
        EXPECT_EQ(form->label->text(), "before");
    }
}

// The name audit lists the controls showing a text that no assignment names.
TEST_F(FormLanguageTest, AuditNamesControlsNoAssignmentReaches) {
    // One assignment is enough to count a control as reached: SiteListVST has only column 0 set
    // and is not reported, though columns 1 and 2 keep their designed headers.
    RegisterFormAssignments(kForm, {Caption("TopDown_Edit", Literal("Edit")),
                                    Caption("ButtOK", Literal("OK")),
                                    Caption("GeneralSheet", Literal("General")),
                                    Column("SiteListVST", 0, Literal("Host"))});
    FormAudit audit = AuditForm(kForm);
    EXPECT_EQ(audit.failed, std::nullopt);
    EXPECT_EQ(
        audit.not_assigned,
        (std::vector<std::string>{"MenuAddTask", "DownButFind", "LabelDownMemo", "LabelSaveAsName",
                                  "authentication", "GBoxZipPreview", "AdvanceSheet"}));
}

TEST_F(FormLanguageTest, OnlyTheExactNameOfALiveWindowIsApplied) {
    RegisterFormAssignments(kForm, {Caption("ButtOK", Literal("applied"))});
    // These names differ from the registered one in case, by a trailing blank, or altogether. None
    // may touch the button, whose text is still empty because the fixture sets none.
    for (const char* name : {"fixturewin", "FixtureWin ", "Unknown"}) {
        ApplyLanguageToForm(name);
        EXPECT_EQ(form->ok->text(), "") << name;
        EXPECT_FALSE(AuditForm(name).applied);
    }
    ApplyLanguageToForm(kForm);
    EXPECT_EQ(form->ok->text(), "applied");

    // The registration ends with its handle, and with the window.
    form->ok->setText("");
    // Assigning an empty handle drops the old one, which ends the registration while the window
    // itself lives on.
    registration = FormRegistration();
    ApplyLanguageToForm(kForm);
    EXPECT_EQ(form->ok->text(), "");
    // Registered anew so that the next step tests the other ending: the window is destroyed while
    // its handle is still held, and the name must then find nothing.
    registration = RegisterForm(kForm, form.get());
    form.reset();
    EXPECT_EQ(FindForm(kForm), nullptr);
    EXPECT_FALSE(AuditForm(kForm).applied);
}

TEST_F(FormLanguageTest, LatestWindowOfANameWinsAndControlsOfOtherWindowsAreNotReached) {
    // The handle is declared after the window and so is released before it, the same order as in
    // the fixture.
    FixtureWin newer;
    FormRegistration newer_registration = RegisterForm(kForm, &newer);
    // A dialog held by the window has a button of the same name.
    auto* owned = new QDialog(&newer);
    auto* owned_ok = new QPushButton(owned);
    owned_ok->setObjectName("ButtCancel");
    RegisterFormAssignments(
        kForm, {Caption("ButtOK", Literal("newer")), Caption("ButtCancel", Literal("x"))});
    // Step 0 reaches the newer window's button; step 1 fails because ButtCancel exists only inside
    // the owned dialog. The older window of the same name stays untouched.
    EXPECT_EQ(AuditForm(kForm).failed, 1u);
    EXPECT_EQ(newer.ok->text(), "newer");
    EXPECT_EQ(form->ok->text(), "");
    EXPECT_EQ(owned_ok->text(), "");
}

// Lists built at every apply see the settings of that moment; items set or
// added keep a list from growing on every apply.
TEST_F(FormLanguageTest, BuiltListsAndItemsSetOrAdded) {
    std::string width = "abc";
    // The list is given as a function and built at each apply, so it sees the current width. It
    // holds a reference to a local variable and must not outlive this test; the registrations
    // further down replace it.
    RegisterFormAssignments(kForm, [&width] {
        return std::vector<Assignment>{ColumnWidth("SiteListVST", 0, width),
                                       ItemSetOrAdded("SearchType", 0, Literal("Files")),
                                       ItemSetOrAdded("SearchType", 1, Literal("Folders"))};
    });
    // Widths are pixels of the designed face.
    const QFont& font = form->tree->font();
    ApplyLanguageToForm(kForm);
    // "abc" is not a number, and the column is expected at 100 designed pixels; "120" then gives
    // 120.
    EXPECT_EQ(form->tree->columnWidth(0), qtp::ScaledWidth(100, font));
    width = "120";
    ApplyLanguageToForm(kForm);
    EXPECT_EQ(form->tree->columnWidth(0), qtp::ScaledWidth(120, font));
    // The first apply finds the list empty and adds items 0 and 1; the second finds them and sets
    // them, so the count stays 2.
    ASSERT_EQ(form->combo->count(), 2);
    EXPECT_EQ(form->combo->itemText(1), "Folders");

    // With two items, index 2 would be added at the end, but 3 would leave a gap and is refused.
    RegisterFormAssignments(kForm, {ItemSetOrAdded("SearchType", 3, Literal("gap"))});
    EXPECT_EQ(AuditForm(kForm).failure, "Item (set or added) 3 of SearchType: has no item 3");
    // An exception thrown while the list is built must not leave ApplyLanguageToForm.
    RegisterFormAssignments(kForm,
                            []() -> std::vector<Assignment> { throw std::runtime_error("x"); });
    EXPECT_NO_THROW(ApplyLanguageToForm(kForm));
}

TEST_F(FormLanguageTest, FontRule) {
    RegisterFormAssignments(kForm, {FontOf("ButtOK"), HeaderFontOf("SiteListVST")});
    // A language font size of 0 stands for this size, which differs between platforms and so is
    // read rather than written down.
    const double default_size = QGuiApplication::font().pointSizeF();
    // The character set counts only when the whole text is a number, leading blanks allowed: "
    // 238" gives 238, while "abc", "" and "134a" give 1. An empty face keeps the one the control
    // has.
    struct Case {
        const char* charset;
        const char* face;
        int size;
        int expected_charset;
        const char* expected_face;
    } cases[] = {
        {"134", "Noto Sans", 9, 134, "Noto Sans"},
        {" 238", "", 12, 238, "DejaVu Sans"},
        {"abc", "", 0, 1, "DejaVu Sans"},
        {"", "Liberation Serif", 0, 1, "Liberation Serif"},
        {"134a", "", 7, 1, "DejaVu Sans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        // An empty face keeps the current one, so without this reset the second case would still
        // show "Noto Sans" from the first.
        form->setFont(QFont("DejaVu Sans", 11));
        // A font set on the button itself stops it from following the window's face and size, so
        // only its FontOf assignment can change it.
        form->ok->setFont(QFont("DejaVu Sans", 11));
        g_LanguageCharset = c.charset;
        g_LanguageFont = c.face;
        g_LanguageFontSize = c.size;
        ApplyLanguageToForm(kForm);
        const double size = c.size > 0 ? c.size : default_size;
        EXPECT_EQ(FormCharset(form.get()), c.expected_charset);
        EXPECT_EQ(form->font().family().toStdString(), c.expected_face);
        EXPECT_DOUBLE_EQ(form->font().pointSizeF(), size);
        EXPECT_EQ(form->label->font().family().toStdString(),
                  c.expected_face); // follows the window
        EXPECT_EQ(form->ok->font().family().toStdString(), c.expected_face);
        EXPECT_DOUBLE_EQ(form->ok->font().pointSizeF(), size);
        EXPECT_DOUBLE_EQ(form->tree->header()->font().pointSizeF(), size);
    }
}

// A language file in GBK (charset 134) relabels the window in UTF-8 and
// gives it character set 134.
TEST_F(FormLanguageTest, GbkLanguageFileRelabelsTheWindow) {
    test::TempDir dir("kvlangqt");
    std::filesystem::create_directory(dir.File("Language"));
    // The text is written here in UTF-8 and turned into GBK bytes for the file. The conversion can
    // fail, so the result is checked before it is used.
    auto gbk = plat::TryFromUtf8("[Info]\r\nLanguage=简体中文\r\ncharset=134\r\nfont=宋体\r\n"
                                 "Font Size=9\r\n[KestrovaneMain]\r\nA1100=编辑(&E)\r\n"
                                 "A1101=添加任务\r\n",
                                 plat::CodePage::GBK);
    ASSERT_TRUE(gbk);
    dir.Write("Language/kvchs.ini", *gbk);
    // Loading fills the text table and the language font; the window changes only when the
    // language is applied to it afterwards.
    LoadLanguageFile(dir.path(), "kvchs", {});
    RegisterFormAssignments(kForm, {Caption("TopDown_Edit", Key(TextId::A1100)),
                                    Caption("MenuAddTask", Key(TextId::A1101)),
                                    Caption("LabelDownMemo", Key(TextId::A1100))});
    ApplyLanguageToForm(kForm);
    EXPECT_EQ(form->edit->title().toStdString(), "编辑(&E)");
    EXPECT_EQ(form->add_task->text().toStdString(), "添加任务");
    // The same key gives two texts: the menu keeps "编辑(&E)", while the label without a buddy shows
    // "编辑(E)".
    EXPECT_EQ(form->label->text().toStdString(), "编辑(E)");
    EXPECT_EQ(FormCharset(form.get()), 134);
    EXPECT_EQ(form->font().family().toStdString(), "宋体");
    EXPECT_DOUBLE_EQ(form->font().pointSizeF(), 9.0);
}

} // namespace
} // namespace kv::i18nqt
