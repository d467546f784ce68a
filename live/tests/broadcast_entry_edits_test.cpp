/*
 * Exercises the helpers that clean typed fields, describe schedules and add broadcast entries. The
 * plain tests compare results with fixed texts and numbers and need no table. The fixture tests
 * share the global broadcast table and scheduled list, reset before and after each test, and start
 * with one group and one channel behind ten built-in entries. Expected IDs such as 11 and 12
 * depend on that order. The tree is a picture of the table, so a test that sets a favourite mark
 * fills it again.
 */
#include "live/broadcast_entry_edits.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/data_file_records.h"
#include "core/live_broadcast_table.h"
#include "core/task_records.h"
#include "core/task_table.h"
#include "platform/date_time.h"

namespace kv {
namespace {

TEST(BroadcastFieldRules, FileNamesLoseTheCharactersAFileCannotHold) {
    EXPECT_EQ(CleanSaveLocalFile("  a\\b/c:*?.asf "), "abc.asf");
    EXPECT_EQ(CleanSaveLocalFile("\"<x>|y\".wma"), "xy.wma");
}

TEST(BroadcastFieldRules, RecordingFolders) {
    // Blanks or bare separators leave no folder name, so the default comes back. The other cases
    // end in one backslash, and a typed one is not doubled.
    const std::string def = "C:\\Downloads\\";
    const struct {
        const char* typed;
        const char* cleaned;
    } cases[] = {
        {"music", "music\\"},
        {"c:\\rec\\", "c:\\rec\\"},
        {"\\\\\\", "C:\\Downloads\\"},
        {"   ", "C:\\Downloads\\"},
        {"/home/me/rec", "\\home\\me\\rec\\"}, // a POSIX folder still names itself
        {"c:\\a*?|b", "c:\\ab\\"},
        {"d:/x/y/", "d:\\x\\y\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanSaveLiveFolder(c.typed, def), c.cleaned) << c.typed;

    EXPECT_EQ(StoredSaveFolder("  ", def), "");
    EXPECT_EQ(StoredSaveFolder("music\\", def), "music\\"); // has a folder part
    EXPECT_EQ(StoredSaveFolder("music", def), "C:\\Downloads\\music");
    EXPECT_EQ(StoredSaveFolder("\\music", def), "C:\\Downloads\\\\music");
}

TEST(BroadcastFieldRules, SizeRuleInKilobytes) {
    // Sizes round to the nearest kilobyte: 1536 bytes is 1.5 KB and shows as 2, which stores as
    // 2048, while 1535 shows as 1. Showing and storing a size can therefore change it.
    EXPECT_EQ(ShownRecordSizeKB(1536), 2);
    EXPECT_EQ(StoredRecordSize(ShownRecordSizeKB(1536)), 2048);
    EXPECT_EQ(ShownRecordSizeKB(1535), 1);
    // The largest size is 2097151 KB, or 2147482624 bytes. One kilobyte more would be 2147483648,
    // past a signed 32-bit number, so it is held at the limit.
    EXPECT_EQ(StoredRecordSize(kMostRecordDataSizeKB), 2147482624);
    EXPECT_EQ(StoredRecordSize(kMostRecordDataSizeKB + 1), 2147482624);
    EXPECT_EQ(StoredRecordSize(-5), 0);
}

TEST(BroadcastScheduleTexts, ListedSchedules) {
    TLBScheduleInfo s;
    s.StartTime = "200000";
    s.EndTime = "210000";
    s.Kind = SCHEDULE_KIND_WEEKLY;
    // Slot 0 is Monday. Its name has no leading space but the later names bring their own, so a
    // list starting on Tuesday begins with a space.
    s.WeekDays = {0, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(ListedScheduleText(s), " Tue Web from 200000 to 210000");
    s.WeekDays = {1, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(ListedScheduleText(s), "Mon Sun from 200000 to 210000");
    s.Kind = SCHEDULE_KIND_ONCE;
    s.Date = "20270101";
    EXPECT_EQ(ListedScheduleText(s), "Record Once On 20270101 from 200000 to 210000");
    s.Kind = SCHEDULE_KIND_NONE;
    EXPECT_EQ(ListedScheduleText(s), "Unscheduled");
}

TEST(BroadcastScheduleTexts, OwnScheduleInWords) {
    const uint8_t days[7] = {1, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(ScheduleDescription(SCHEDULE_KIND_WEEKLY, "", "20:00:00", "21:00:00", days),
              "Repeating Monday Friday From 20:00:00 To 21:00:00");
}

TEST(BroadcastScheduleTexts, DateRulePreviewOnTheClock) {
    // The fixed clock makes the result repeatable. An offset of -1 from 1 January 2027 crosses the
    // year, so rule 3 (mmddyyyy) gives 12312026.
    plat::ManualClock clock{plat::EncodeDateTime({2027, 1, 1, 9, 0, 0, 0})};
    plat::ScopedClock scoped{clock};
    EXPECT_EQ(DateRulePreview("mms://h/s-", 3, -1, ".asf"), "mms://h/s-12312026.asf");
    EXPECT_EQ(DateRulePreview("mms://h/s-", 1, 0, ""), "mms://h/s-20270101");
    EXPECT_EQ(DateRulePreview("  ", 1, 0, ".asf"), "");
}

class BroadcastEntryEditsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLiveBroadcastTable();
        SetBuiltInLiveBroadcasts();
        {
            // The guard has a block of its own, so the lock is released before the entries are
            // added.
            CoreLockGuard lock(g_TaskLock);
            g_ScheduledLBList.Clear();
        }
        group_ = Add(LB_KIND_GROUP, 1, "Radio");
        // Parent 11 is the group just added: it takes the first ID after the ten built-in entries.
        channel_ = Add(LB_KIND_CHANNEL, 11, "News");
        FillBroadcastTree(tree_);
    }
    void TearDown() override {
        ResetLiveBroadcastTable();
        CoreLockGuard lock(g_TaskLock);
        g_ScheduledLBList.Clear();
    }
    int32_t Add(uint8_t kind, int32_t parent, const std::string& name) {
        TLiveBroadcaseInfo e;
        e.Kind = kind;
        e.ParentID = parent;
        e.Name = name;
        return AppendBroadcastEntry(e);
    }
    const BroadcastNode* NodeOf(int32_t index) { return FindBroadcastNode(tree_, index); }

    BroadcastTree tree_;
    int32_t group_ = 0;
    int32_t channel_ = 0;
};

TEST_F(BroadcastEntryEditsTest, NewEntriesTakeTheNextIdAndCountChannels) {
    EXPECT_EQ(g_LiveBroadcastInfo.At(group_).ID, 11);
    EXPECT_EQ(g_LiveBroadcastInfo.At(channel_).ID, 12);
    EXPECT_EQ(g_LBChannelQuan, 1);
    // With the highest ID at INT32_MAX there is no next one, so the add returns 0 and the channel
    // count stays at 1.
    g_LiveBroadcastInfo.At(channel_).ID = INT32_MAX;
    EXPECT_EQ(Add(LB_KIND_CHANNEL, 1, "x"), 0);
    EXPECT_EQ(g_LBChannelQuan, 1);
}

TEST_F(BroadcastEntryEditsTest, AnEntryAddedWhileAConnectionAddsChannelsTakesAnIdOfItsOwn) {
    // A finished playlist download adds its channels from the connection
    // thread while a dialog adds entries on the user-interface thread.
    constexpr int kEach = 2000;
    // Choosing the next ID and appending the entry must be one step under the lock; otherwise both
    // threads could read the same highest ID and use it twice.
    std::thread playlist([&] {
        for (int i = 0; i < kEach; ++i)
            AddChannelToBroadcast("mms://host/" + std::to_string(i), group_, false);
    });
    for (int i = 0; i < kEach; ++i)
        Add(LB_KIND_CHANNEL, 11, "dialog " + std::to_string(i));
    playlist.join();
    std::set<int32_t> ids;
    const int32_t count = g_LiveBroadcastInfo.Count();
    for (int32_t i = 1; i <= count; ++i)
        EXPECT_TRUE(ids.insert(g_LiveBroadcastInfo.At(i).ID).second)
            << "ID " << g_LiveBroadcastInfo.At(i).ID << " twice";
    // Ten built-in entries, two from SetUp and 2000 from each thread make 4012, so no append was
    // lost.
    EXPECT_EQ(count, 10 + 2 + 2 * kEach);
}

TEST_F(BroadcastEntryEditsTest, ParentGroupFollowsTheSelection) {
    const BroadcastNode* favourites = tree_.Roots().front().get();
    const struct {
        const BroadcastNode* selected;
        int32_t id;
        int32_t nodeIndex;
    } cases[] = {
        {nullptr, 1, 1},
        {favourites, 1, 1},
        {NodeOf(channel_), 11, group_},
        {NodeOf(group_), 11, group_},
        {NodeOf(1), 1, 1},
    };
    for (const auto& c : cases) {
        // A selected channel stands for the group that holds it, while no selection or the
        // favourites root falls back to Live Broadcast, ID 1.
        const std::optional<ParentGroup> parent = ChooseParentGroup(tree_, c.selected);
        ASSERT_TRUE(parent);
        EXPECT_EQ(parent->ID, c.id);
        EXPECT_EQ(parent->Node->Index, c.nodeIndex);
    }
    BroadcastTree empty;
    EXPECT_FALSE(ChooseParentGroup(empty, nullptr));
}

TEST_F(BroadcastEntryEditsTest, AFavouritesCopyGivesLiveBroadcast) {
    g_LiveBroadcastInfo.At(channel_).Favorite = 1;
    FillBroadcastTree(tree_);
    // The favourites root comes first, so the search by index meets the copy before the channel's
    // own node. The entry's parent is still 11, yet the copy yields 1.
    const BroadcastNode* copy = NodeOf(channel_);
    ASSERT_TRUE(copy->Copy);
    EXPECT_EQ(ChooseParentGroup(tree_, copy)->ID, 1);
}

TEST_F(BroadcastEntryEditsTest, ScheduledListTakesAnEntryOnce) {
    ListScheduledBroadcast(channel_);
    ListScheduledBroadcast(channel_);
    CoreLockGuard lock(g_TaskLock);
    EXPECT_EQ(g_ScheduledLBList.Items(), std::vector<std::string>{std::to_string(channel_)});
}

TEST_F(BroadcastEntryEditsTest, CategoryNodeRenamedByItsKey) {
    CategoryTree tree;
    CategoryNode* root = tree.AddNode(nullptr, 0, "livestream", "LiveStream", 0);
    tree.AddNode(root, 0, "!11", "Radio", 0);
    // The key carries the entry's ID, not its table index, and the node sits two levels down, so
    // the rename has to search below the root's children.
    CategoryNode* news = tree.AddNode(root->Children.front().get(), 0, "!12", "News", 0);
    EXPECT_TRUE(RenameBroadcastCategoryNode(tree, 12, "Evening news"));
    EXPECT_EQ(news->Caption, "Evening news");
    EXPECT_FALSE(RenameBroadcastCategoryNode(tree, 99, "x"));
}

TEST(BroadcastConnectionTabs, FinishedRecordingsShowNoConnections) {
    EXPECT_EQ(ConnectionTabsOf(3, TASK_STATUS_STOPPED),
              (std::vector<std::string>{"Block", "Info", "KV - 1", "KV - 2", "KV - 3"}));
    EXPECT_EQ(ConnectionTabsOf(3, TASK_STATUS_FINISHED),
              (std::vector<std::string>{"Block", "Info"}));
}

} // namespace
} // namespace kv
