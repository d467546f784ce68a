// The add-task dialog's URL list with lines it cannot take: each such row shows unticked with its
// reason beside the URL, and OK says how many URLs it added and how many it refused.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "core/task_creation.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/qt/screenshot.h"
#include "ui/dialogs/add_task_win_rules.h"
#include "ui/dialogs/tests/add_task_win_fixture.h"

namespace kv::dialogs::test {
namespace {

class AddTaskRefusalsTest : public TaskDialogTest {
protected:
    static QTreeWidget* List() { return Ctl<QTreeWidget>("MultiUrlList"); }
    static QTreeWidgetItem* Row(int i) { return List()->topLevelItem(i); }
    // The column headed "Refused", or -1.
    static int RefusalColumn() {
        const QTreeWidgetItem* header = List()->headerItem();
        for (int c = 0; c < header->columnCount(); ++c)
            if (header->text(c) == QStringLiteral("Refused"))
                return c;
        return -1;
    }
    static std::string Reason(int row) {
        const int column = RefusalColumn();
        return column < 0 ? "(no column)" : Row(row)->text(column).toStdString();
    }
    static bool Ticked(int row) { return Row(row)->checkState(0) == Qt::Checked; }
    // A click on the row's tick box, where a user clicks.
    static void ClickTick(int row) {
        QTreeWidget* list = List();
        const QRect cell = list->visualItemRect(Row(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          QPoint(list->header()->sectionPosition(0) + 8, cell.center().y()));
    }
    void SetPending(const std::vector<std::string>& lines) {
        ClearPendingUrls();
        for (const std::string& line : lines)
            AddPendingUrl(NotifyWinInfo{line, "", "", ""});
    }
    void ClickOk() {
        Ctl<QComboBox>("MultiDownToPathList")
            ->setEditText(QString::fromStdString(dest_.path() + "/"));
        QTest::mouseClick(Ctl<QPushButton>("ButtOK"), Qt::LeftButton);
    }
    static std::vector<std::string> TaskUrls() {
        std::vector<std::string> urls;
        for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n)
            urls.push_back(g_DownTaskInfo.At(n).Url);
        return urls;
    }
};

// The lines of an imported list: good URLs with a blank line, a text that is no URL, a scheme
// the program does not fetch, a URL whose record would not fit the data file and one holding a
// tab among them.
TEST_F(AddTaskRefusalsTest, RefusedLinesShowUntickedWithTheirReasonAndOkCountsThem) {
    const std::string tooLong = "http://127.0.0.1/" + std::string(5000, 'u') + ".zip";
    const struct {
        std::string line;
        std::string reason; // empty: taken
    } rows[] = {
        {"http://127.0.0.1/a.zip", ""},
        {"", Text(TextId::g_String2_1)},
        {"not a url at all", Text(TextId::g_String2_2)},
        {"https://127.0.0.1/secure.zip", Text(TextId::g_String2_2)},
        {"ftp://127.0.0.1/b.zip", ""},
        {tooLong, TaskTooLongRefusal(tooLong)},
        {"http://127.0.0.1/tab\there.zip", kControlCharsMessage},
        {" http://127.0.0.1/c.zip ", ""},
    };
    std::vector<std::string> lines;
    for (const auto& r : rows)
        lines.push_back(r.line);
    SetPending(lines);
    ExpectBox();
    WhileShown(OpenPendingUrlsDialog, [&] {
        ASSERT_EQ(List()->topLevelItemCount(), static_cast<int>(std::size(rows)));
        ASSERT_GE(RefusalColumn(), 0);
        EXPECT_FALSE(List()->isColumnHidden(RefusalColumn()));
        EXPECT_EQ(List()->header()->visualIndex(RefusalColumn()),
                  List()->header()->visualIndex(1) + 1)
            << "the reason stands beside the URL";
        for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
            SCOPED_TRACE(rows[i].line.substr(0, 40));
            EXPECT_EQ(Ticked(i), rows[i].reason.empty());
            EXPECT_EQ(Reason(i), rows[i].reason);
        }
        // Ticked by hand, a refused row is still refused.
        ClickTick(2);
        EXPECT_TRUE(Ticked(2));
        // Unticked by hand, a good row is only left out.
        ClickTick(7);
        EXPECT_FALSE(Ticked(7));
        ClickOk();
    });
    EXPECT_FALSE(AddDownTaskWin().isVisible());
    EXPECT_EQ(dialogs_.BoxTexts(), std::vector<std::string>{"URLs added: 2, refused: 5"});
    const std::vector<std::string> added{"http://127.0.0.1/a.zip", "ftp://127.0.0.1/b.zip"};
    EXPECT_EQ(TaskUrls(), added);
    // The data file was saved with them and reads back.
    FreshTasks();
    ASSERT_TRUE(LoadDataFile(g_DataFileName));
    EXPECT_EQ(TaskUrls(), added);
}

// Whether a row is refused follows the rule that takes its URL: "include URLs between two char"
// and its character.  A list with nothing refused shows no reason column and OK says nothing.
TEST_F(AddTaskRefusalsTest, ReasonsFollowTheMatchingRuleAndGoodListsSayNothing) {
    SetPending({"<a href=\"http://127.0.0.1/q.zip\">q</a>", "http://127.0.0.1/plain.zip"});
    WhileShown(OpenPendingUrlsDialog, [&] {
        QCheckBox* between = Ctl<QCheckBox>("AdvanceMatching");
        if (!between->isChecked())
            Press(between);
        ASSERT_GE(RefusalColumn(), 0);
        EXPECT_TRUE(List()->isColumnHidden(RefusalColumn()));
        EXPECT_TRUE(Ticked(0));

        Press(between);
        EXPECT_FALSE(List()->isColumnHidden(RefusalColumn()));
        EXPECT_FALSE(Ticked(0));
        EXPECT_EQ(Reason(0), Text(TextId::g_String2_2));
        EXPECT_TRUE(Ticked(1));

        Press(between);
        EXPECT_TRUE(Ticked(0));
        EXPECT_EQ(Reason(0), "");
        EXPECT_TRUE(List()->isColumnHidden(RefusalColumn()));
        ClickOk();
    });
    EXPECT_TRUE(dialogs_.BoxTexts().empty());
    EXPECT_EQ(TaskUrls(),
              (std::vector<std::string>{"http://127.0.0.1/q.zip", "http://127.0.0.1/plain.zip"}));
}

// A URL refused with a long download folder is taken once a shorter folder is chosen before OK:
// the rows are weighed again with the values OK uses.
TEST_F(AddTaskRefusalsTest, ARowRefusedForItsFolderIsTakenWithAShorterOne) {
    const std::string url = "http://127.0.0.1/" + std::string(1000, 'v') + ".zip";
    SetPending({url, "http://127.0.0.1/short.zip"});
    WhileShown(OpenPendingUrlsDialog, [&] {
        ASSERT_EQ(List()->topLevelItemCount(), 2);
        Ctl<QComboBox>("MultiDownToPathList")
            ->setEditText(QString::fromStdString("/" + std::string(2500, 'f') + "/"));
        QCheckBox* between = Ctl<QCheckBox>("AdvanceMatching");
        Press(between);
        Press(between);
        EXPECT_FALSE(Ticked(0));
        EXPECT_EQ(Reason(0), TaskTooLongRefusal(url));
        ClickOk();
    });
    EXPECT_TRUE(dialogs_.BoxTexts().empty());
    EXPECT_EQ(TaskUrls(), (std::vector<std::string>{url, "http://127.0.0.1/short.zip"}));
}

// On the private X server: the list with refused rows, their reasons beside the URLs.
TEST_F(AddTaskRefusalsTest, RefusedRowsScreenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display";
    SetPending({"http://a.example/one.zip", "", "not a url at all", "https://a.example/two.zip",
                "ftp://b.example/pub/three.iso"});
    WhileShown(OpenPendingUrlsDialog, [] {
        EXPECT_FALSE(qtp::SaveScreenshot(&AddDownTaskWin(), "add_task_list_refused").empty());
    });
}

} // namespace
} // namespace kv::dialogs::test
