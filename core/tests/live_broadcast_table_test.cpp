/*
 * These tests drive the flat table of live broadcast groups and channels through its lookups, its
 * record state, channel adding and schedule counting. Entries refer to their parent by ID, while
 * most functions return or take a table index, with 0 standing for "none". The tables and task
 * lists are globals, so the fixture resets them both before and after a test.
 */
#include "core/live_broadcast_table.h"

#include <gtest/gtest.h>

#include "core/live_broadcast_records.h"
#include "core/task_table.h"
#include "testsupport/recording_window_services.h"

namespace kv {
namespace {

class LiveBroadcastTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTaskTable();
        ResetLiveBroadcastTable();
    }
    void TearDown() override {
        ResetTaskTable();
        ResetLiveBroadcastTable();
    }
    // Returns the table index of the new entry, which is a different number from `id`; tests keep
    // it for calls that take an index.
    static int32_t AddEntry(int32_t id, int32_t parent, uint8_t kind, const std::string& url = "") {
        TLiveBroadcaseInfo entry;
        entry.ID = id;
        entry.ParentID = parent;
        entry.Kind = kind;
        entry.Name = "e" + std::to_string(id);
        entry.Location = url;
        entry.SaveFolder = "c:\\rec\\";
        return g_LiveBroadcastInfo.Append(entry);
    }
};

TEST_F(LiveBroadcastTableTest, LookupsSkipDeletedEntries) {
    AddEntry(1, 0, LB_KIND_GROUP);
    const int32_t old = AddEntry(20, 1, LB_KIND_CHANNEL, "mms://h/a");
    // Deleting just sets the state; the entry keeps its slot. With 20 deleted the highest ID is 1,
    // so the next channel gets ID 2.
    g_LiveBroadcastInfo.At(old).State = LB_STATE_DELETED;
    EXPECT_EQ(GetMaxBroadcastID(), 1);
    const int32_t fresh = AddEntry(GetMaxBroadcastID() + 1, 1, LB_KIND_CHANNEL, "mms://h/a");
    EXPECT_EQ(FindBroadcastByID(2), fresh);
    EXPECT_EQ(FindBroadcastByID(20), 0);
    EXPECT_EQ(FindBroadcastByUrl("mms://h/a"), fresh);
    EXPECT_EQ(FindBroadcastByUrl("MMS://h/a"), 0);
    // The name lookup differs from the other two: it still answers for a deleted entry.
    EXPECT_EQ(GetBroadcastNameByID(20), "e20");
}

TEST_F(LiveBroadcastTableTest, RecordStateFollowsRunningListThenQueue) {
    const int32_t running = g_DownTaskInfo.AppendNew();
    g_DownTaskInfo.At(running).Category = "!12";
    const int32_t queued = g_DownTaskInfo.AppendNew();
    g_DownTaskInfo.At(queued).Category = "!13";
    g_LBRunningTasks.Add(running);
    g_LBTaskQueue.Add(queued);
    // The running task is put in the queue as well, to show that the running list decides first. A
    // task belongs to a broadcast when its category is "!" plus the ID, compared whole: "!12" does
    // not make broadcast 1 busy.
    g_LBTaskQueue.Add(running);
    EXPECT_EQ(GetBroadcastRecordState(12), LB_STATE_RECORDING);
    EXPECT_EQ(GetBroadcastRecordState(13), LB_STATE_QUEUED);
    EXPECT_EQ(GetBroadcastRecordState(1), LB_STATE_IDLE);
}

TEST_F(LiveBroadcastTableTest, AddChannelOnceUnderItsGroup) {
    test::RecordingWindowServices win;
    AddEntry(1, 0, LB_KIND_GROUP);
    const int32_t group = AddEntry(11, 1, LB_KIND_GROUP);
    const int32_t channels = g_LBChannelQuan;

    const int32_t added = AddChannelToBroadcast("mms://h/x", group, true);
    ASSERT_GT(added, 0);
    const auto& channel = g_LiveBroadcastInfo.At(added);
    EXPECT_EQ(channel.Kind, LB_KIND_CHANNEL);
    // The group is passed as an index but stored as its ID, 11. The channel's own ID is the
    // highest one plus one, 12, and its name falls back to the URL.
    EXPECT_EQ(channel.ParentID, 11);
    EXPECT_EQ(channel.ID, 12);
    EXPECT_EQ(channel.Name, "mms://h/x");
    EXPECT_EQ(channel.SaveFolder, "c:\\rec\\");
    EXPECT_EQ(g_LBChannelQuan, channels + 1);
    EXPECT_EQ(win.Calls(),
              (std::vector<std::string>{"AddBroadcastNode 11 " + std::to_string(added)}));

    // A URL already present, an empty URL and group index 0 each return 0 and leave the channel
    // count alone.
    EXPECT_EQ(AddChannelToBroadcast("mms://h/x", group, true), 0);
    EXPECT_EQ(AddChannelToBroadcast("", group, false), 0);
    EXPECT_EQ(AddChannelToBroadcast("mms://h/y", 0, false), 0);
    EXPECT_EQ(g_LBChannelQuan, channels + 1);
}

TEST_F(LiveBroadcastTableTest, CountEnabledSchedules) {
    const int32_t e = AddEntry(11, 1, LB_KIND_CHANNEL);
    auto& entry = g_LiveBroadcastInfo.At(e);
    entry.Schedules.resize(3);
    entry.Schedules[0].Enabled = 1;
    entry.Schedules[2].Enabled = 2;
    entry.Schedules[2].State = LB_SCHEDULE_DELETED; // not tested
    // Schedules 0 and 2 count: 2 is as good as 1 for Enabled, and a deleted state does not take a
    // schedule out of the count.
    EXPECT_EQ(CountEnabledSchedules(e), 2);
    EXPECT_EQ(CountEnabledSchedules(0), 0);
    EXPECT_EQ(CountEnabledSchedules(e + 1), 0);
}

} // namespace
} // namespace kv
