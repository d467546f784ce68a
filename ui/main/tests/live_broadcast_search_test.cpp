// The Live Broadcast page's search panel in the real window: a search over
// many entries runs on the window's loop, lists its hits as it finds them,
// and Stop, Enter in a field, Clear All and closing the window act while it
// runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <string>
#include <vector>

#include "core/live_broadcast_records.h"
#include "core/live_broadcast_tree.h"
#include "core/task_table.h"
#include "live/broadcast_entry_edits.h"
#include "ui/main/tests/task_list_test_env.h"
#include "ui/pages/live_broadcast/live_broadcast_page.h"

namespace kv::ui {
namespace {

using qtp::MsgResult;

// A test acts in the middle of a search by queueing a zero-delay timer and then calling
// WaitForTheEnd: the search works in slices on the same loop that fires the timer, so the timer's
// code finds it still running.
class LiveBroadcastSearchTest : public test::TaskListTest {
protected:
    LiveBroadcastSearchTest() {
        // The page is opened as a user would open it, and the pending events are served before a
        // test looks up the panel's controls.
        window->Control<QToolButton>("KVFunctionLiveBroadcast")->click();
        QApplication::processEvents();
    }
    // `count` channels "Radio station n" (n from 0) in one group; returns
    // the index of the first.
    static int32_t AddStations(int32_t count) {
        TLiveBroadcaseInfo group;
        group.Kind = LB_KIND_GROUP;
        group.ParentID = LB_ID_LIVE_BROADCAST;
        group.Name = "Stations";
        // The group goes in first because the channels need its ID as their parent;
        // AppendBroadcastEntry returns a table index, not that ID.
        const int32_t parent = g_LiveBroadcastInfo.At(AppendBroadcastEntry(group)).ID;
        int32_t first = 0;
        for (int32_t n = 0; n < count; ++n) {
            TLiveBroadcaseInfo e;
            e.Kind = LB_KIND_CHANNEL;
            e.ParentID = parent;
            e.Name = "Radio station " + std::to_string(n);
            e.Location = "mms://127.0.0.1:9/live" + std::to_string(n);
            const int32_t index = AppendBroadcastEntry(e);
            // Zero stands for "not set yet", so only the first channel's index is kept. With a
            // count of 0 the result is 0.
            first = first == 0 ? index : first;
        }
        return first;
    }
    LiveBroadcastPage& Page() { return *LiveBroadcastPageOf(); }
    QPushButton* Button(const char* name) { return window->Control<QPushButton>(name); }
    QLineEdit* Field(const char* name) { return window->Control<QLineEdit>(name); }
    QStandardItemModel& Results() {
        return *qobject_cast<QStandardItemModel*>(
            window->Control<QTreeView>("FindBroadcastVST")->model());
    }
    // Reads "index/total" while a search runs, " Find: n" once it has ended and nothing after
    // Clear.
    std::string CountText() {
        return window->Control<QLabel>("FindBroadcastResultCount")->text().toStdString();
    }
    // Entry indexes of the listed results, in list order.
    std::vector<int32_t> ResultIndexes() {
        std::vector<int32_t> indexes;
        // Column 0 of a row carries its entry's table index under Qt::UserRole, so rows can be
        // compared with entries whatever their text.
        for (int r = 0; r < Results().rowCount(); ++r)
            indexes.push_back(Results().item(r, 0)->data(Qt::UserRole).toInt());
        return indexes;
    }
    // g_LBSearchHits holds the indexes as decimal text. Comparing them with ResultIndexes shows
    // that the list and the global agree, order included.
    static std::vector<int32_t> HitIndexes() {
        std::vector<int32_t> indexes;
        for (const std::string& hit : g_LBSearchHits)
            indexes.push_back(std::stoi(hit));
        return indexes;
    }
    // Setting the text starts nothing; the click does, and it returns while a long search is still
    // under way.
    void Search(const char* name) {
        Field("FindBroadcastName")->setText(name);
        QTest::mouseClick(Button("ButtStartSearchLB"), Qt::LeftButton);
    }
    // The buttons as they stand while a search runs (true) or after it.
    void ExpectButtons(bool running) {
        EXPECT_EQ(Button("ButtStopSearchLB")->isEnabled(), running);
        EXPECT_EQ(Button("ButtStartSearchLB")->isEnabled(), !running);
        EXPECT_EQ(Button("ButtClear")->isEnabled(), !running);
    }
    // Serves the window's loop until the search has ended.
    bool WaitForTheEnd() {
        // Start being enabled again is the sign of the end. Waiting serves events, which is what
        // moves the search on; after 60 seconds the result is false.
        return QTest::qWaitFor([this] { return Button("ButtStartSearchLB")->isEnabled(); }, 60000);
    }
};

TEST_F(LiveBroadcastSearchTest, StopDuringALongSearchEndsItAfterTheCurrentEntry) {
    constexpr int32_t kStations = 5000;
    const int32_t first = AddStations(kStations);
    ExpectButtons(false);
    Search("Radio");

    // The click returns with the search under way and the first hits listed.
    EXPECT_EQ(g_LBSearchRunning, 1);
    ExpectButtons(true);
    const int listed = Results().rowCount();
    // These bounds prove that the first slice found something and left work over. Without them the
    // Stop below could come after the end and test nothing.
    ASSERT_GT(listed, 0);
    ASSERT_LT(listed, kStations);
    // Every station matches "Radio", so the last hit listed is also the last entry examined, and
    // its index is the first number of the progress text.
    EXPECT_EQ(CountText(), std::to_string(ResultIndexes().back()) + "/" +
                               std::to_string(g_LiveBroadcastInfo.Count()));

    // Clear does nothing while the search runs; Stop, clicked from the
    // window's loop, ends it.
    Page().ButtClearClick();
    EXPECT_EQ(Field("FindBroadcastName")->text(), "Radio");
    int atStop = -1;
    // The timer fires only once WaitForTheEnd serves the loop. The row count is taken just before
    // the click, so a row added later shows up as a difference.
    QTimer::singleShot(0, window.get(), [&] {
        atStop = Results().rowCount();
        QTest::mouseClick(Button("ButtStopSearchLB"), Qt::LeftButton);
    });
    ASSERT_TRUE(WaitForTheEnd());

    // Still -1 if the timer never ran.
    ASSERT_GT(atStop, 0);
    EXPECT_LT(atStop, kStations);
    EXPECT_EQ(Results().rowCount(), atStop) << "an entry was examined after Stop";
    std::vector<int32_t> expected;
    // The stations lie next to each other in the table and all match, so stopping after atStop
    // hits must leave exactly the indexes from first to first + atStop - 1.
    for (int32_t i = 0; i < atStop; ++i)
        expected.push_back(first + i);
    EXPECT_EQ(ResultIndexes(), expected);
    EXPECT_EQ(HitIndexes(), expected);
    EXPECT_EQ(CountText(), " Find: " + std::to_string(atStop));
    EXPECT_EQ(g_LBSearchRunning, 0);
    ExpectButtons(false);
    // The same call that was ignored during the search now empties the fields, the list and the
    // count.
    Page().ButtClearClick();
    EXPECT_EQ(Field("FindBroadcastName")->text(), "");
    EXPECT_EQ(Results().rowCount(), 0);
    EXPECT_EQ(CountText(), "");
}

TEST_F(LiveBroadcastSearchTest, AFullSearchListsEveryHitWithItsCells) {
    // Hits by name, memo and URL over more entries than one slice lists.
    const int32_t first = AddStations(1500);
    std::vector<int32_t> expected;
    // The pattern repeats every six entries: 0 and 3 match by name, 1 and 4 by memo, 2 by URL and
    // 5 not at all. That makes 1,250 matches in 1,500 entries, and 1,249 expected hits without the
    // deleted entry 9. A memo holding the word twice still gives one row.
    for (int32_t i = 0; i < 1500; ++i) {
        TLiveBroadcaseInfo& e = g_LiveBroadcastInfo.At(first + i);
        if (i % 3 == 0)
            e.Name = "Jazz " + std::to_string(i);
        else if (i % 3 == 1)
            e.Memo = "jazz and Jazz";
        else if (i % 6 == 2)
            e.Location += "/Jazz";
        if (i == 9)
            e.State = LB_STATE_DELETED;
        else if (i % 6 != 5)
            expected.push_back(first + i);
    }
    // Entry 3 is a hit by name; these values fill its other cells, where the codes for country and
    // media type must appear as "USA" and "MP3".
    TLiveBroadcaseInfo& shown = g_LiveBroadcastInfo.At(first + 3);
    shown.BitRate = "128k";
    shown.Country = 1;
    shown.MediaType = 1;
    shown.RecordQuan = 7;

    Field("BroadcastComment")->setText("Jazz");
    // The spaces around the word must not count: the matching URLs end in "/Jazz" and would not
    // contain " Jazz ".
    Field("BroadcastURL")->setText(" Jazz ");
    QTest::keyClicks(Field("FindBroadcastName"), "Jazz");
    QTest::keyClick(Field("FindBroadcastName"), Qt::Key_Return);
    ASSERT_TRUE(WaitForTheEnd());

    EXPECT_EQ(ResultIndexes(), expected);
    EXPECT_EQ(HitIndexes(), expected);
    EXPECT_EQ(CountText(), " Find: " + std::to_string(expected.size()));
    ExpectButtons(false);
    const int row = 3; // after first + 0, 1 and 2
    ASSERT_EQ(ResultIndexes().at(row), first + 3);
    std::vector<std::string> cells;
    for (int c = 0; c < Results().columnCount(); ++c)
        cells.push_back(Results().item(row, c)->text().toStdString());
    EXPECT_EQ(cells, (std::vector<std::string>{"Jazz 3", "128k", "", "mms://127.0.0.1:9/live3",
                                               "USA", "MP3", "7"}));
}

TEST_F(LiveBroadcastSearchTest, EnterDuringASearchStartsTheNewOneInItsPlace) {
    AddStations(5000);
    Search("Radio");
    ASSERT_EQ(g_LBSearchRunning, 1);
    // The new text is entered while the "Radio" search is unfinished and already has hits listed,
    // so rows left over from it would spoil the counts below.
    QTimer::singleShot(0, window.get(), [&] {
        Field("FindBroadcastName")->setText("Radio station 42");
        QTest::keyClick(Field("FindBroadcastName"), Qt::Key_Return);
    });
    ASSERT_TRUE(WaitForTheEnd());

    // 42, 420 to 429 and 4200 to 4299, each once.
    EXPECT_EQ(Results().rowCount(), 111);
    // The global hit list must start afresh together with the visible one: 1 + 10 + 100 hits.
    EXPECT_EQ(g_LBSearchHits.size(), 111u);
    EXPECT_EQ(CountText(), " Find: 111");
    EXPECT_EQ(Results().item(0, 0)->text(), "Radio station 42");
}

TEST_F(LiveBroadcastSearchTest, ClearAllDuringASearchEndsItWithTheHitsSoFar) {
    AddStations(5000);
    Search("Radio");
    ASSERT_EQ(g_LBSearchRunning, 1);
    int atClear = -1;
    QTimer::singleShot(0, window.get(), [&] {
        atClear = Results().rowCount();
        // The answer is queued before the action is triggered, because the question comes up
        // during the trigger.
        dialogs.AnswerBox(MsgResult::Yes);
        window->Control<QAction>("PMLB_ClearAllLB")->trigger();
    });
    ASSERT_TRUE(WaitForTheEnd());

    // The group and its 5,000 channels are gone.
    EXPECT_EQ(g_LiveBroadcastInfo.Count(), 10);
    EXPECT_GT(atClear, 0);
    // The rows found so far stay listed although their entries no longer exist, so their stored
    // indexes are stale from here on.
    EXPECT_EQ(Results().rowCount(), atClear);
    EXPECT_EQ(CountText(), " Find: " + std::to_string(atClear));
    // A result whose entry is gone selects nothing.
    QTreeView* found = window->Control<QTreeView>("FindBroadcastVST");
    found->setCurrentIndex(Results().index(0, 0));
    Page().FindBroadcastVSTDblClick();
    EXPECT_TRUE(Page().SelectedNodes().empty());
}

TEST_F(LiveBroadcastSearchTest, ClosingTheWindowDuringASearchEndsIt) {
    AddStations(5000);
    Search("Radio");
    ASSERT_EQ(g_LBSearchRunning, 1);
    // Destroying the window must end the search and reset the global flag. Serving events
    // afterwards gives a slice left in the queue the chance to run against the destroyed page.
    window.reset();
    EXPECT_EQ(g_LBSearchRunning, 0);
    QApplication::processEvents();
}

} // namespace
} // namespace kv::ui
