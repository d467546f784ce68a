// The URL list's filter and row editor, driven through the add-task dialog.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "i18n/text_table.h"
#include "ui/dialogs/add_task_win_rules.h"
#include "ui/dialogs/filter_win.h"
#include "ui/dialogs/multi_url_update_win.h"
#include "ui/dialogs/tests/add_task_win_fixture.h"

namespace kv::dialogs::test {
namespace {

// Drives two child windows of the pending-URL dialog and checks what they do to its rows. Filter
// replaces the pending list, opens the dialog, presses its filter button and hands control to a
// callback that checks or changes the filter's entries. OK then carries the choice back to the
// rows' check boxes, which are read while the dialog is still open. The last test opens the row
// editor from the same dialog instead. The pending URLs live outside the fixture, so a test puts
// in its own first.
class FilterWinTest : public TaskDialogTest {
protected:
    static QTreeWidget* List() { return Ctl<QTreeWidget>("MultiUrlList"); }
    // Element i belongs to row i, so an expected vector reads in the order of the rows. A grayed
    // box counts as false, like an unchecked one.
    static std::vector<bool> RowChecks() {
        std::vector<bool> checks;
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            checks.push_back(List()->topLevelItem(i)->checkState(0) == Qt::Checked);
        return checks;
    }
    // Matches the whole text. With no match the expectation fails and null comes back, which the
    // caller has to test before use.
    static QListWidgetItem* Entry(const char* list, const char* text) {
        const auto found = Ctl<QListWidget>(FilterWin(), list)->findItems(text, Qt::MatchExactly);
        EXPECT_EQ(found.size(), 1) << text;
        return found.isEmpty() ? nullptr : found.front();
    }
    // Opens the list page with `urls`, runs `inFilter` inside the filter,
    // which then takes OK, and returns the rows' checks.
    std::vector<bool> Filter(const std::vector<std::string>& urls,
                             const std::function<void()>& inFilter) {
        // Rows left by an earlier call would shift the indexes of the returned checks; the table
        // test below calls Filter three times.
        ClearPendingUrls();
        for (const auto& url : urls)
            AddPendingUrl(NotifyWinInfo{url, "", "", ""});
        std::vector<bool> checks;
        WhileShown(OpenPendingUrlsDialog, [&] {
            WhileShown(
                FilterWin(),
                [] { QTest::mouseClick(Ctl<QPushButton>("ButtFilter"), Qt::LeftButton); },
                [&] {
                    inFilter();
                    QTest::mouseClick(Ctl<QPushButton>(FilterWin(), "ButtOK"), Qt::LeftButton);
                });
            checks = RowChecks();
        });
        return checks;
    }
};

// one and ONE fold into one host, zip and ZIP into one extension, and c gives (None), hence two
// entries in both lists. Hosts start checked, extensions unchecked, so OK without a change leaves
// no extension to pass and the three rows end unchecked.
TEST_F(FilterWinTest, ListsHostsCheckedAndExtensionsUnchecked) {
    const std::vector<std::string> urls = {"http://one/a.zip", "http://ONE/b.ZIP", "http://two/c"};
    const auto checks = Filter(urls, [] {
        auto* hosts = Ctl<QListWidget>(FilterWin(), "HostNameList");
        auto* exts = Ctl<QListWidget>(FilterWin(), "FileExtentionList");
        // A failed ASSERT returns from this lambda only; Filter still presses OK, so the modal
        // windows do not stay open.
        ASSERT_EQ(hosts->count(), 2);
        ASSERT_EQ(exts->count(), 2);
        EXPECT_EQ(hosts->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(exts->item(0)->text(), "zip");
        EXPECT_EQ(exts->item(1)->text(), "(None)");
        EXPECT_EQ(exts->item(1)->checkState(), Qt::Unchecked);
        EXPECT_EQ(Ctl<QCheckBox>(FilterWin(), "HostNameSelectAll")->checkState(), Qt::Checked);
        EXPECT_EQ(Ctl<QCheckBox>(FilterWin(), "FileExtentionSelectAll")->checkState(),
                  Qt::Unchecked);
    });
    EXPECT_EQ(checks, (std::vector<bool>{false, false, false}));
}

// A row needs its host and its extension both checked. With host one off, rows 0 and 1 fail
// whatever their extension, and c.zip and d on host two pass. With (None) off, b and d fail
// although their hosts are checked.
TEST_F(FilterWinTest, RowsPassByHostThenExtension) {
    const std::vector<std::string> urls = {"http://one/a.zip", "http://one/b", "http://two/c.zip",
                                           "http://two/d"};
    const struct {
        const char* name;
        bool one, two, zip, none;
        std::vector<bool> checks;
    } cases[] = {
        {"one host off", false, true, true, true, {false, false, true, true}},
        {"no extension needs (None)", true, true, true, false, {true, false, true, false}},
        {"(None) only", true, true, false, true, {false, true, false, true}},
    };
    for (const auto& c : cases) {
        const auto checks = Filter(urls, [&] {
            auto set = [](const char* list, const char* text, bool on) {
                if (QListWidgetItem* e = Entry(list, text))
                    e->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            };
            set("HostNameList", "one", c.one);
            set("HostNameList", "two", c.two);
            set("FileExtentionList", "zip", c.zip);
            set("FileExtentionList", "(None)", c.none);
        });
        EXPECT_EQ(checks, c.checks) << c.name;
    }
}

// Pressing steps the box from unchecked to checked, grayed and unchecked again, unlike a plain
// tristate QCheckBox, which goes from unchecked to grayed. Grayed already clears the entries, so
// the third press changes the box alone.
TEST_F(FilterWinTest, SelectAllCyclesCheckedGrayedUncheckedOnlyWhileFocused) {
    Filter({"http://one/a.zip", "http://two/b.rar"}, [] {
        auto* box = Ctl<QCheckBox>(FilterWin(), "FileExtentionSelectAll");
        auto* exts = Ctl<QListWidget>(FilterWin(), "FileExtentionList");
        auto allAre = [&](Qt::CheckState state) {
            for (int i = 0; i < exts->count(); ++i)
                if (exts->item(i)->checkState() != state)
                    return false;
            return true;
        };
        const struct {
            Qt::CheckState box;
            Qt::CheckState entries;
        } steps[] = {{Qt::Checked, Qt::Checked},
                     {Qt::PartiallyChecked, Qt::Unchecked},
                     {Qt::Unchecked, Qt::Unchecked},
                     {Qt::Checked, Qt::Checked}};
        for (const auto& s : steps) {
            Press(box);
            EXPECT_EQ(box->checkState(), s.box);
            EXPECT_TRUE(allAre(s.entries));
        }
        // A check click in the list moves its box to grayed, then unchecked.
        exts->setFocus();
        FilterWin().FocusedControl = 2;
        // The fourth press left both entries checked, so this takes away the first of two and the
        // next such call the last.
        exts->item(0)->setCheckState(Qt::Unchecked);
        EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
        exts->item(1)->setCheckState(Qt::Unchecked);
        EXPECT_EQ(box->checkState(), Qt::Unchecked);
        // Without the focus a click of the box changes no entry.
        FilterWin().FocusedControl = 0;
        // Unchecked steps to checked, as on the first press, which would check both entries if the
        // box had the focus.
        box->click();
        EXPECT_TRUE(allAre(Qt::Unchecked));
    });
}

TEST_F(FilterWinTest, RowEditorRefusesOtherSchemesAndKeepsTheRow) {
    SetPendingUrls({NotifyWinInfo{"http://h/a.zip", "", "info", "a.zip"},
                    NotifyWinInfo{"http://h/b.zip", "", "", ""}});
    const struct {
        const char* typed;
        const char* message; // empty: taken
    } cases[] = {
        {"gopher://h/x", "g_String2_2"},
        {"http://h/a\tb", "control"},
        {"  FTP://h/new.zip  ", ""},
    };
    WhileShown(OpenPendingUrlsDialog, [&] {
        QTreeWidget* list = Ctl<QTreeWidget>("MultiUrlList");
        list->topLevelItem(0)->setSelected(true);
        for (const auto& c : cases) {
            const std::string expected = std::string(c.message) == "g_String2_2"
                                             ? Text(TextId::g_String2_2)
                                             : kControlCharsMessage;
            if (*c.message != '\0')
                ExpectBox();
            WhileShown(
                MultiUrlUpdateWin(),
                [] { AddDownTaskWin().findChild<QAction*>("ButtUpdate")->trigger(); },
                [&] {
                    auto* url = Ctl<QLineEdit>(MultiUrlUpdateWin(), "Url");
                    EXPECT_EQ(Ctl<QLineEdit>(MultiUrlUpdateWin(), "Memo")->text(), "info");
                    url->setText(c.typed);
                    Ctl<QLineEdit>(MultiUrlUpdateWin(), "LocalFile")->setText(" new.zip ");
                    QTest::mouseClick(Ctl<QPushButton>(MultiUrlUpdateWin(), "Button1"),
                                      Qt::LeftButton);
                    if (*c.message != '\0') {
                        EXPECT_TRUE(MultiUrlUpdateWin().isVisible());
                        EXPECT_EQ(dialogs_.BoxTexts().back(), expected);
                    }
                });
            const bool taken = *c.message == '\0';
            // Blanks around the typed text go, while the capitals of FTP stay as typed.
            EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(),
                      taken ? "FTP://h/new.zip" : "http://h/a.zip")
                << c.typed;
            EXPECT_EQ(list->topLevelItem(0)->text(4).toStdString(), taken ? "new.zip" : "a.zip");
            EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(), "zip") << "not recomputed";
        }
    });
}

} // namespace
} // namespace kv::dialogs::test
