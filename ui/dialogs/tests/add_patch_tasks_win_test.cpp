// The URL series and the multiple-URL input: the URLs they make and hand to
// the add-task dialog through the pending-URL list.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "core/window_messages.h"
#include "i18n/text_table.h"
#include "ui/dialogs/add_multi_urls_win.h"
#include "ui/dialogs/add_patch_tasks_win.h"
#include "ui/dialogs/tests/add_task_win_fixture.h"

namespace kv::dialogs::test {
namespace {

// Drives the URL series dialog, and in one test the multiple-URL input, through their own
// controls, then checks the rows made and the entries left in g_PendingUrls. Series opens the
// dialog and runs a test's steps while it is shown; the hand-over to the main window is checked
// after it returns. Within the steps the fields are filled first, then a button is clicked, then
// Rows reads the list back. The window outlives a showing, so each test sets the fields its result
// depends on.
class SeriesTest : public TaskDialogTest {
protected:
    template <class T> static T* S(const char* name) { return Ctl<T>(AddPatchTasksWin(), name); }
    static void Click(const char* name) { QTest::mouseClick(S<QPushButton>(name), Qt::LeftButton); }
    static std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        QTreeWidget* list = S<QTreeWidget>("BatchUrlList");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows.push_back(list->topLevelItem(i)->text(0).toStdString());
        return rows;
    }
    // Chooses number mode as well as the values, so a letter series from an earlier showing cannot
    // decide the outcome.
    static void Numbers(int from, int to, int digits) {
        S<QRadioButton>("RButtNumber")->setChecked(true);
        S<QSpinBox>("StartNumber")->setValue(from);
        S<QSpinBox>("EndNumber")->setValue(to);
        S<QSpinBox>("NumberLong")->setValue(digits);
    }
    // The dialog keeps its texts between showings; each test starts from
    // an empty last part.
    void Series(const std::function<void()>& steps) {
        WhileShown(AddPatchTasksWin(), OpenUrlSeriesDialog, [&] {
            S<QLineEdit>("EndUrl")->clear();
            steps();
        });
    }
};

TEST_F(SeriesTest, NumbersAndLetters) {
    // The digits value is a least width, not a fixed one: 8 to 11 with width 2 gives 08, 09, 10,
    // 11, while 100 with width 1 stays 100. Equal ends give one URL.
    const struct {
        bool letters;
        int from, to, digits;
        const char *fromChar, *toChar;
        std::vector<std::string> urls;
    } cases[] = {
        {false,
         8,
         11,
         2,
         "",
         "",
         {"http://h/p08.jpg", "http://h/p09.jpg", "http://h/p10.jpg", "http://h/p11.jpg"}},
        {false, 0, 0, 1, "", "", {"http://h/p0.jpg"}},
        {false, 100, 100, 1, "", "", {"http://h/p100.jpg"}},
        {true, 0, 0, 1, "a", "c", {"http://h/pa.jpg", "http://h/pb.jpg", "http://h/pc.jpg"}},
    };
    for (const auto& c : cases) {
        Series([&] {
            S<QLineEdit>("FirstUrl")->setText("  http://h/p ");
            S<QLineEdit>("EndUrl")->setText(" .jpg ");
            if (c.letters) {
                S<QRadioButton>("RButtChar")->setChecked(true);
                S<QLineEdit>("StartChar")->setText(c.fromChar);
                S<QLineEdit>("EndChar")->setText(c.toChar);
            } else {
                Numbers(c.from, c.to, c.digits);
            }
            Click("ButtGeneUrl");
            EXPECT_EQ(Rows(), c.urls);
            EXPECT_FALSE(S<QPushButton>("ButtStopGene")->isEnabled());
            EXPECT_TRUE(S<QPushButton>("ButtAddTasks")->isEnabled());
        });
    }
}

TEST_F(SeriesTest, LettersAreTakenLowerCasedAndAnInvertedRangeIsRefused) {
    ExpectBox();
    Series([this] {
        S<QLineEdit>("FirstUrl")->setText("http://h/");
        S<QRadioButton>("RButtChar")->setChecked(true);
        // The ends are compared after lower-casing: C becomes c, which lies after a, so the range
        // is refused. Compared as typed, C (67) would come before a (97) and the range would pass.
        S<QLineEdit>("StartChar")->setText("C");
        S<QLineEdit>("EndChar")->setText("a");
        Click("ButtGeneUrl");
        EXPECT_EQ(dialogs_.BoxTexts(), std::vector<std::string>{Text(TextId::g_String22_1)});
        EXPECT_TRUE(Rows().empty());
        EXPECT_TRUE(S<QPushButton>("ButtGeneUrl")->isEnabled());
        // The second try runs in the same showing and must raise no further box: A to b becomes a
        // to b, two URLs.
        S<QLineEdit>("StartChar")->setText("A");
        S<QLineEdit>("EndChar")->setText("b");
        Click("ButtGeneUrl");
        EXPECT_EQ(Rows(), (std::vector<std::string>{"http://h/a", "http://h/b"}));
    });
}

TEST_F(SeriesTest, ProgressAndStopBetweenUrls) {
    EXPECT_EQ(SeriesProgressText(1, 2), "1/2 (50%)");
    EXPECT_EQ(SeriesProgressText(2, 2), "2/2 (100%)");
    EXPECT_EQ(SeriesProgressText(1, 3), "1/3 (33%)");
    Series([] {
        S<QLineEdit>("FirstUrl")->setText("http://h/");
        // The label counts URLs made, not the numbers in them: 5 to 6 is two URLs, so it ends at
        // 2/2.
        Numbers(5, 6, 1);
        Click("ButtGeneUrl");
        EXPECT_EQ(S<QLabel>("LabelRate")->text(), "2/2 (100%)");
        // Stop pressed while the third URL is announced ends the series there.
        Numbers(1, 1000000, 1);
        // The stop has to be queued before Generate is clicked, because that click returns only
        // when the series has ended. The timer can fire only if the series lets events through
        // between URLs.
        QTimer::singleShot(0, [] { Click("ButtStopGene"); });
        Click("ButtGeneUrl");
        EXPECT_LT(Rows().size(), 1000000u);
        EXPECT_TRUE(S<QPushButton>("ButtGeneUrl")->isEnabled());
        EXPECT_FALSE(S<QPushButton>("ButtStopGene")->isEnabled());
    });
}

TEST_F(SeriesTest, DeletingSelectsTheRowThatFollowed) {
    // The selected values are row indexes from 0. Rows 1 and 2 hold URLs 2 and 3, so URL 4 becomes
    // selected. Rows 3 and 4 are the last two; nothing follows them, so the selection falls back
    // to the new last row, URL 3.
    const struct {
        std::vector<int> selected;
        std::vector<std::string> left;
        std::string current;
    } cases[] = {
        {{1, 2}, {"http://h/1", "http://h/4", "http://h/5"}, "http://h/4"},
        {{3, 4}, {"http://h/1", "http://h/2", "http://h/3"}, "http://h/3"},
    };
    for (const auto& c : cases) {
        Series([&] {
            S<QLineEdit>("FirstUrl")->setText("http://h/");
            Numbers(1, 5, 1);
            Click("ButtGeneUrl");
            QTreeWidget* list = S<QTreeWidget>("BatchUrlList");
            list->clearSelection();
            for (int row : c.selected)
                list->topLevelItem(row)->setSelected(true);
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Delete);
            EXPECT_EQ(Rows(), c.left);
            // Stops the test here on an empty selection, since front() below needs an element.
            ASSERT_EQ(list->selectedItems().size(), 1);
            EXPECT_EQ(list->selectedItems().front()->text(0).toStdString(), c.current);
            QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
            EXPECT_EQ(list->selectedItems().size(), 3);
        });
    }
}

TEST_F(SeriesTest, DownloadHandsTheUrlsToTheMainWindow) {
    Series([] {
        S<QLineEdit>("FirstUrl")->setText("http://h/");
        Numbers(1, 3, 1);
        Click("ButtGeneUrl");
        // With nothing selected all three rows must still be handed over, so the hand-over does
        // not depend on the selection.
        S<QTreeWidget>("BatchUrlList")->clearSelection();
        Click("ButtAddTasks");
        EXPECT_FALSE(AddPatchTasksWin().isVisible());
    });
    // One message covers the whole batch; the URLs themselves travel in g_PendingUrls.
    EXPECT_EQ(win_.PostedCount(WM_ADD_PENDING_URLS), 1);
    ASSERT_EQ(g_PendingUrls.size(), 3u);
    EXPECT_EQ(g_PendingUrls[2].Url, "http://h/3");
    EXPECT_TRUE(g_PendingUrls[2].Memo.empty());
}

TEST_F(SeriesTest, InputUrlsTakesLinesBeginningWithAScheme) {
    WhileShown(AddMultiURLsWin(), OpenInputUrlsDialog, [] {
        // Of the five lines two survive. The scheme matches in either case and the URL keeps its
        // spelling; a leading blank, a missing scheme or a tab inside drops the line without a
        // message box being announced.
        Ctl<QPlainTextEdit>(AddMultiURLsWin(), "MultiURLs")
            ->setPlainText("HTTP://h/caps.zip\n http://h/blank.zip\nnot a url\n"
                           "ftp://h/f.iso\nhttp://h/tab\there");
        QTest::mouseClick(Ctl<QPushButton>(AddMultiURLsWin(), "ButtOK"), Qt::LeftButton);
    });
    ASSERT_EQ(g_PendingUrls.size(), 2u);
    EXPECT_EQ(g_PendingUrls[0].Url, "HTTP://h/caps.zip");
    EXPECT_EQ(g_PendingUrls[1].Url, "ftp://h/f.iso");
    EXPECT_EQ(win_.PostedCount(WM_ADD_PENDING_URLS), 1);
}

} // namespace
} // namespace kv::dialogs::test
