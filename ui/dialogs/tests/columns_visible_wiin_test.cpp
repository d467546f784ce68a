// The columns dialog: the rows it shows from a list's layout, the width
// spin's limits, moving rows, Default, OK and Cancel with the settings and
// kv.ini, its language list, and its screenshot.
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <map>
#include <sys/stat.h>

#include "core/column_layouts.h"
#include "i18n/qt/form_language.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "ui/dialogs/columns_visible_wiin.h"
#include "ui/dialogs/tests/dialog_test_env.h"

namespace kv::dialogs {
namespace {

// A list row as the user sees it. Width stays text because the padding counts: "020" and "20" are
// different results.
struct Row {
    std::string Caption;
    std::string Id;
    std::string Width;
    bool Checked = false;
    bool operator==(const Row&) const = default;
};

// GoogleTest prints a Row through this when a comparison fails. It has to stay in Row's own
// namespace to be found.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{" << row.Caption << ", " << row.Id << ", " << row.Width << ", "
               << (row.Checked ? "checked" : "unchecked") << "}";
}

class ColumnsVisibleWiinTest : public test::DialogTest {
public:
    ColumnsVisibleWiinTest() {
        // Records each report of applied columns, so a test can check that OK reports once and for
        // the right list, and that Cancel does not report.
        dialog.ColumnsApplied = [this](ColumnListKind kind) { applied.push_back(kind); };
    }
    void Show(ColumnListKind kind) {
        // The kind is set before FormShow, which fills the rows from that list's layout.
        dialog.ColumnListKind = kind;
        dialog.FormShow();
        dialog.show();
        dialog.activateWindow();
        // The window must be active before the tests move keyboard focus between the spin and the
        // list; without that, leaving the spin might not register.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }
    QTreeWidget* List() { return Find<QTreeWidget>(&dialog, "ColumnsList"); }
    QSpinBox* Spin() { return Find<QSpinBox>(&dialog, "ColumnWidthSpin"); }
    bool Enabled(const char* name) { return Find<QWidget>(&dialog, name)->isEnabled(); }
    // Position counts from 0 and must name an existing row, as the item is used without a null
    // check.
    Row RowAt(int position) {
        const QTreeWidgetItem* item = List()->topLevelItem(position);
        return {item->text(0).toStdString(), item->text(1).toStdString(),
                item->text(2).toStdString(), item->checkState(0) == Qt::Checked};
    }
    // A click on the row, as the user selects it.
    void Select(int position) {
        QTreeWidget* list = List();
        // The rectangle is in viewport coordinates, so the click goes to the viewport and not to
        // the tree widget itself.
        const QRect place = list->visualItemRect(list->topLevelItem(position));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
    }
    void ClickCheck(int position) {
        QTreeWidgetItem* item = List()->topLevelItem(position);
        // Flips the state through the item, not with the mouse. The dialog may put it back at
        // once, as it does for the first row, so read the row again afterwards.
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
    // Types into the width spin and leaves it for the list.
    void TypeWidth(const std::string& typed) {
        QSpinBox* spin = Spin();
        spin->setFocus();
        // Selecting the old width first makes the typed digits replace it. Focus stays in the spin
        // until LeaveSpin moves it.
        spin->selectAll();
        QTest::keyClicks(spin, QString::fromStdString(typed));
    }
    // Losing focus is what makes the spin settle an out-of-range entry: 450 becomes 300 here, in
    // the spin and in the row.
    void LeaveSpin() {
        List()->setFocus();
        QApplication::processEvents();
    }

    TColumnsVisibleWiin dialog;
    std::vector<ColumnListKind> applied;
};

TEST_F(ColumnsVisibleWiinTest, RowsShowTheStoredLayoutOfTheChosenList) {
    struct Case {
        const char* Name;
        ColumnListKind Kind;
        std::string Order;
        std::string Widths;
        std::string Visibility;
        std::vector<Row> FirstRows;
        Row LastRow;
    };
    // Fourteen widths of three digits, all different, so a shifted one is noticed. They belong to
    // positions and not to ids: with 02 moved to the second place, it gets 151.
    const std::string widths = "061151062063081064056065066067051101152181";
    // Order holds fourteen two-digit ids, but Visibility only thirteen characters: the first row
    // has none and is always checked, whichever id stands there. Character i, from 0, belongs to
    // row i + 1. In the second case the leading 0 unchecks the row with id 99, and the last 0
    // unchecks row 13. An unknown id keeps its row, with an empty caption.
    const Case cases[] = {
        {"01 and 02 swapped",
         ColumnListKind::Unfinished,
         "0002010304050607080910111213",
         widths,
         "1111111111111",
         {{Text(TextId::A1LC302), "00", "061", true},
          {Text(TextId::ALC002), "02", "151", true},
          {Text(TextId::ALC001), "01", "062", true}},
         {Text(TextId::ALC010), "13", "181", true}},
        {"an id that is none",
         ColumnListKind::Finished,
         "0099020304050607080910111213",
         widths,
         "0111000001110",
         {{Text(TextId::A1LC302), "00", "061", true},
          {"", "99", "151", false},
          {Text(TextId::ALC002), "02", "062", true}},
         {Text(TextId::ALC010), "13", "181", false}},
        {"the recordings list",
         ColumnListKind::Recordings,
         "1300010203040506070809101112",
         widths,
         "0000000000001",
         {{Text(TextId::ALC010), "13", "061", true},
          {Text(TextId::A1LC302), "00", "151", false},
          {Text(TextId::ALC001), "01", "062", false}},
         {Text(TextId::ALC009), "12", "181", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The layout's members refer to the settings themselves, so assigning through this const
        // object changes what the dialog reads next.
        const ColumnLayout layout = ColumnLayoutOf(c.Kind);
        layout.Order = c.Order;
        layout.Widths = c.Widths;
        layout.Visibility = c.Visibility;
        Show(c.Kind);
        // Stops the test on a wrong count, because RowAt would otherwise reach for rows that do
        // not exist.
        ASSERT_EQ(List()->topLevelItemCount(), 14);
        for (size_t i = 0; i < c.FirstRows.size(); ++i)
            EXPECT_EQ(RowAt(static_cast<int>(i)), c.FirstRows[i]) << "row " << i + 1;
        EXPECT_EQ(RowAt(13), c.LastRow);
        // With no row selected and nothing edited there is nothing to move, resize or store.
        for (const char* name : {"ButtMoveUP", "ButtMoveDown", "ButtOK", "ColumnWidthSpin"})
            EXPECT_FALSE(Enabled(name)) << name;
        dialog.hide();
    }
}

TEST_F(ColumnsVisibleWiinTest, EditsStoreTheLayoutOfTheChosenList) {
    struct Case {
        const char* Name;
        ColumnListKind Kind;
        std::string Start; // the visibility shown first
        std::function<void(ColumnsVisibleWiinTest&)> Act;
        std::string Order;
        std::string Widths;
        std::string Visibility;
    };
    const Case cases[] = {
        {"the first row cannot be hidden", ColumnListKind::Unfinished, "1111111111111",
         [](ColumnsVisibleWiinTest& t) {
             t.ClickCheck(0);
             EXPECT_TRUE(t.RowAt(0).Checked);
             // Row 4 owns the fourth visibility character, hence 1110 at the start of the expected
             // string. The refused click on row 0 leaves no trace.
             t.ClickCheck(4);
         },
         kDefaultColumnOrder, kDefaultColumnWidths, "1110111111111"},
        {"up on the second row and down on the last do nothing", ColumnListKind::Unfinished,
         "1111111111111",
         [](ColumnsVisibleWiinTest& t) {
             t.Select(1);
             EXPECT_FALSE(t.Enabled("ButtMoveUP"));
             EXPECT_TRUE(t.Enabled("ButtMoveDown"));
             // Called directly, since a disabled button ignores clicks: the handler itself must
             // refuse to move the row above the fixed first one.
             t.dialog.ButtMoveUPClick();
             t.Select(13);
             EXPECT_TRUE(t.Enabled("ButtMoveUP"));
             EXPECT_FALSE(t.Enabled("ButtMoveDown"));
             t.dialog.ButtMoveDownClick();
             // The first row is fixed, so it can go neither up nor down.
             t.Select(0);
             EXPECT_FALSE(t.Enabled("ButtMoveUP"));
             EXPECT_FALSE(t.Enabled("ButtMoveDown"));
         },
         kDefaultColumnOrder, kDefaultColumnWidths, "1111111111111"},
        {"down then up move a row with its width and check", ColumnListKind::Finished,
         "1111000001111",
         [](ColumnsVisibleWiinTest& t) {
             // Row 4 (id 04, width 080, checked) trades places with row 5 (060, unchecked), which
             // turns the visibility from 1111000001111 into 1110100001111. Then row 2 goes above
             // row 1, so their widths 150 and 060 become 060 and 150.
             t.Select(4);
             t.Click(&t.dialog, "ButtMoveDown");
             EXPECT_EQ(t.RowAt(5), (Row{Text(TextId::ALC003), "04", "080", true}));
             // The selection travels with the row, so the same button can be pressed again to move
             // it further.
             EXPECT_EQ(t.List()->currentItem(), t.List()->topLevelItem(5));
             t.Select(2);
             t.Click(&t.dialog, "ButtMoveUP");
         },
         "0002010305040607080910111213", "060060150060060080055060060060050100150180",
         "1110100001111"},
        {"a width only", ColumnListKind::Recordings, "1111111111111",
         [](ColumnsVisibleWiinTest& t) {
             t.Select(3);
             // Stored as 075: widths are padded to three digits, or the fixed-width string would
             // lose its alignment.
             t.TypeWidth("75");
             EXPECT_TRUE(t.Enabled("ButtOK"));
         },
         kDefaultColumnOrder, "060150060075080060055060060060050100150180", "1111111111111"},
        {"5 gives 020, then 20", ColumnListKind::Unfinished, "1111111111111",
         [](ColumnsVisibleWiinTest& t) {
             t.Select(1);
             t.TypeWidth("5");
             // The lower limit reaches the row while the user is still typing; the spin itself
             // shows 20 only after losing focus.
             EXPECT_EQ(t.RowAt(1).Width, "020");
             t.LeaveSpin();
             EXPECT_EQ(t.Spin()->value(), 20);
         },
         kDefaultColumnOrder, "060020060060080060055060060060050100150180", "1111111111111"},
        {"450 gives 300 for spin and row", ColumnListKind::Unfinished, "1111111111111",
         [](ColumnsVisibleWiinTest& t) {
             t.Select(2);
             t.TypeWidth("450");
             // Unlike the lower limit, the upper one waits until the spin is left, so the row
             // shows 450 for a while.
             EXPECT_EQ(t.RowAt(2).Width, "450");
             t.LeaveSpin();
             EXPECT_EQ(t.Spin()->value(), 300);
             EXPECT_EQ(t.RowAt(2).Width, "300");
         },
         kDefaultColumnOrder, "060150300060080060055060060060050100150180", "1111111111111"},
        {"Default on the finished list hides positions 5 to 9", ColumnListKind::Finished,
         "1111111111111", [](ColumnsVisibleWiinTest& t) { t.Click(&t.dialog, "ButtDefault"); },
         kDefaultColumnOrder, kDefaultColumnWidths, "1111000001111"},
        {"Default on the unfinished list shows them all", ColumnListKind::Unfinished,
         "1111111111111", [](ColumnsVisibleWiinTest& t) { t.Click(&t.dialog, "ButtDefault"); },
         kDefaultColumnOrder, kDefaultColumnWidths, "1111111111111"},
    };
    // Without this file OK would change only the settings, and the three ini checks below would
    // fail.
    install.Write("kv.ini", "[General]\nFirstUse=0\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Order and widths return to their defaults for each case, so the expected strings differ
        // from them only by that case's edits.
        ResetSettings();
        const ColumnLayout layout = ColumnLayoutOf(c.Kind);
        layout.Visibility = c.Start;
        // The fixture outlives the cases, so earlier reports have to go before this one's are
        // counted.
        applied.clear();
        Show(c.Kind);
        c.Act(*this);
        Click(&dialog, "ButtOK");
        EXPECT_EQ(applied, std::vector<ColumnListKind>{c.Kind});
        EXPECT_EQ(layout.Order, c.Order);
        EXPECT_EQ(layout.Widths, c.Widths);
        EXPECT_EQ(layout.Visibility, c.Visibility);
        // One fewer than the fourteen rows, since the first row's visibility is not stored.
        EXPECT_EQ(layout.Visibility.size(), 13u);
        plat::TIniFile ini(install.File("kv.ini"));
        EXPECT_EQ(ini.ReadString("General", layout.OrderKey, ""), c.Order);
        EXPECT_EQ(ini.ReadString("General", layout.WidthKey, ""), c.Widths);
        EXPECT_EQ(ini.ReadString("General", layout.VisibilityKey, ""), c.Visibility);
    }
}

TEST_F(ColumnsVisibleWiinTest, SelectingARowBringsItsWidthIntoTheSpin) {
    struct Case {
        std::string Stored;
        int Spin;
        std::string Row;
    };
    // Widths are held between 20 and 300, and text that is no number counts as the minimum.
    const Case cases[] = {
        {"005", 20, "020"},  {"015", 20, "020"}, {"250", 250, "250"},
        {"450", 300, "300"}, {"abc", 20, "020"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        // 3 + 3 + 36 characters make the fourteen widths; the case's value falls on row 1, and the
        // other twelve are 111.
        TaskListColumnWidth = "060" + c.Stored + std::string(36, '1');
        Show(ColumnListKind::Unfinished);
        Select(1);
        EXPECT_TRUE(Enabled("ColumnWidthSpin"));
        EXPECT_EQ(Spin()->value(), c.Spin);
        // Selecting is enough to correct the row's text as well: 005 turns into 020 without any
        // typing.
        EXPECT_EQ(RowAt(1).Width, c.Row);
        // Selecting a row enables OK even if its width was already in range, as with 250.
        EXPECT_TRUE(Enabled("ButtOK"));
        dialog.hide();
    }
}

TEST_F(ColumnsVisibleWiinTest, CancelAfterAReorderChangesNothing) {
    install.Write("kv.ini", "[General]\nTaskListColumnsID=0001020304050607080910111213\n");
    // The whole text is kept, so the comparison at the end would also catch a key added or a line
    // rewritten.
    const std::string before = test::ReadFileText(install.File("kv.ini"));
    Show(ColumnListKind::Unfinished);
    Select(3);
    Click(&dialog, "ButtMoveUP");
    // Together with the move above, this leaves both a new order and a new check pending. Only OK
    // may carry them into the settings.
    ClickCheck(5);
    Click(&dialog, "ButtCancel");
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(TaskListColumnsID, kDefaultColumnOrder);
    EXPECT_EQ(TaskListColumnWidth, kDefaultColumnWidths);
    EXPECT_EQ(DisplayColumns, "1111111111111");
    EXPECT_EQ(test::ReadFileText(install.File("kv.ini")), before);
}

TEST_F(ColumnsVisibleWiinTest, WithoutKvIniOkWritesNoFile) {
    Show(ColumnListKind::Finished);
    Select(2);
    Click(&dialog, "ButtMoveUP");
    Click(&dialog, "ButtOK");
    // The move still takes effect in memory: 02 now stands before 01.
    EXPECT_EQ(FinishTaskListColumnsID, "0002010304050607080910111213");
    EXPECT_FALSE(plat::FileExists(install.File("kv.ini")));
}

TEST_F(ColumnsVisibleWiinTest, EveryTextOfTheListRelabelsItsControl) {
    Show(ColumnListKind::Unfinished);
    const i18nqt::FormAudit audit = i18nqt::AuditForm("ColumnsVisibleWiin");
    EXPECT_TRUE(audit.applied);
    EXPECT_FALSE(audit.failed) << audit.failure;
    // The rows' captions are the lists' headings, from the text table.
    EXPECT_EQ(audit.not_assigned, std::vector<std::string>{"ColumnsList"});

    struct Named {
        const char* Control;
        TextId Id;
    };
    const Named names[] = {
        {"ColumnsNote", TextId::KV31String16},
        {"ButtMoveUP", TextId::KV31String14},
        {"ButtMoveDown", TextId::KV31String15},
        {"ButtDefault", TextId::QTC008},
        {"ButtOK", TextId::VBC001},
        {"ButtCancel", TextId::VBC002},
        {"ColumnsWidthLabel", TextId::KV31String17},
    };
    mkdir(install.File("Language").c_str(), 0755);
    // One section each, as a language file has them.
    std::map<std::string, std::string> sections;
    // Gathers the lines by section, so a section shared by several texts gets one header in the
    // file. Each text is "T " plus its own key, so a control with the wrong label shows which text
    // it received.
    const auto add = [&sections](TextId id) {
        const TextEntry& entry = TextEntryOf(id);
        sections[std::string(entry.Section)] +=
            std::string(entry.Key) + "=T " + std::string(entry.Key) + "\n";
    };
    // The window title is no child control, so it is added here and checked apart from the table.
    add(TextId::KV31String18);
    for (const Named& n : names)
        add(n.Id);
    std::string file = "[Info]\n";
    for (const auto& [section, lines] : sections)
        file += "[" + section + "]\n" + lines;
    install.Write("Language/kvtest.ini", file);
    LoadLanguageFile(install.path(), "kvtest", {});
    // The dialog was already shown before the language was loaded, so this checks that existing
    // controls take the new texts.
    Show(ColumnListKind::Unfinished);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "T KV31String18");
    for (const Named& n : names) {
        QWidget* control = Find<QWidget>(&dialog, n.Control);
        // Read as a Qt property because labels and buttons both have "text" but share no base
        // class that declares it.
        const QString text = control->property("text").toString();
        EXPECT_EQ(text.toStdString(), "T " + std::string(TextEntryOf(n.Id).Key)) << n.Control;
    }
}

TEST_F(ColumnsVisibleWiinTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP();
    Show(ColumnListKind::Finished);
    // A middle row is selected so that the picture shows the move buttons, the width spin and OK
    // enabled.
    Select(3);
    EXPECT_EQ(qtp::LayoutFaults(&dialog), std::vector<std::string>{});
    EXPECT_FALSE(qtp::SaveScreenshot(&dialog, "columns_visible_wiin").empty());
}

} // namespace
} // namespace kv::dialogs
