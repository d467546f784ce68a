/*
 * Runs the commands of the broadcast page against the process-wide broadcast and task tables and
 * checks what they leave there. The fixture resets the tables, adds the built-in groups, one group
 * and two channels, then builds a tree whose nodes name table entries by index. Its tests put
 * entries and recordings in a chosen state, call a command, and read back the tables, the queue
 * and the counters. After a test adds entries, the tree has to be filled again before their nodes
 * can be looked up.
 */
#include "live/broadcast_page_commands.h"

#include <gtest/gtest.h>

#include "core/core_lock.h"
#include "core/data_file_records.h"
#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "core/task_records.h"
#include "core/task_table.h"
#include "live/broadcast_entry_edits.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

class BroadcastPageCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAll();
        DefaultDownToPath = dir_.path() + "/";
        // The built-in groups go in first: tests use LB_ID_LIVE_BROADCAST both as an ID and as a
        // table index, which works only while these entries stand at the start of the table.
        SetBuiltInLiveBroadcasts();
        group_ = Add(LB_KIND_GROUP, LB_ID_LIVE_BROADCAST, "Radio", "");
        news_ = Add(LB_KIND_CHANNEL, IdOf(group_), "News", "mms://127.0.0.1:1/news");
        music_ = Add(LB_KIND_CHANNEL, IdOf(group_), "Music", "rtsp://127.0.0.1:1/music.rm");
        FillBroadcastTree(tree_);
    }
    void TearDown() override { ResetAll(); }
    static void ResetAll() {
        ResetTaskTable();
        ResetSettings();
        ResetLiveBroadcastTable();
    }
    // Returns the new entry's table index, while `parent` is an ID. A child of a group just added
    // therefore needs IdOf(group), not the index.
    static int32_t Add(uint8_t kind, int32_t parent, const std::string& name,
                       const std::string& location) {
        TLiveBroadcaseInfo e;
        e.Kind = kind;
        e.ParentID = parent;
        e.Name = name;
        e.Location = location;
        return AppendBroadcastEntry(e);
    }
    static int32_t IdOf(int32_t index) { return g_LiveBroadcastInfo.At(index).ID; }
    static TLiveBroadcaseInfo& Entry(int32_t index) { return g_LiveBroadcastInfo.At(index); }
    // Finds the node that stands for the entry itself and skips a copy under the favourites.
    // Returns null when the tree has no such node, as for an entry added since the last fill.
    const BroadcastNode* NodeOf(int32_t index) {
        const BroadcastNode* found = nullptr;
        tree_.Walk([&](const BroadcastNode& n) {
            if (n.Index == index && !n.Copy)
                found = &n;
            return found == nullptr;
        });
        return found;
    }
    // A recording of the entry in the given status, counted as the engine
    // and the commands count it.
    static int32_t Recording(int32_t index, int32_t status) {
        DownTaskInfo t;
        t.Url = g_LiveBroadcastInfo.At(index).Location;
        // A recording belongs to its channel through this category, the "!" sign and the channel's
        // ID; StartBroadcastRecordings writes the same form.
        t.Category = "!" + std::to_string(IdOf(index));
        t.TaskStatus = status;
        const int32_t n = g_DownTaskInfo.Append(t);
        CoreLockGuard lock(g_TaskLock);
        if (status == TASK_STATUS_ERROR)
            ++g_LBErrorQuan;
        // Queued and downloading recordings also change the channel's State, so that task, lists
        // and channel agree. A stopped or finished one only raises the two channel counts.
        if (status == TASK_STATUS_QUEUED) {
            g_LBTaskQueue.Add(n);
            ++g_LBQueuedQuan;
            Entry(index).State = LB_STATE_QUEUED;
        }
        if (status == TASK_STATUS_DOWNLOADING) {
            g_LBRunningTasks.Add(n);
            ++g_LBRunningQuan;
            Entry(index).State = LB_STATE_RECORDING;
        }
        ++Entry(index).RecordQuan;
        ++Entry(index).RecordQuan2;
        return n;
    }

    test::RecordingWindowServices win_;
    test::TempDir dir_{"kv_lb_commands"};
    BroadcastTree tree_;
    int32_t group_ = 0;
    int32_t news_ = 0;
    int32_t music_ = 0;
};

TEST_F(BroadcastPageCommandsTest, StartMakesOneRecordingPerChannelAndCountsIt) {
    // Not zero, to show that this kind of start clears the byte count. The two limits below are
    // carried over to the new task as RecordDataSize and RecordTimeLength.
    Entry(news_).RecordedBytes = 500;
    Entry(news_).StopRecordSize = 4096;
    Entry(news_).StopRecordLength = 60;
    // With 1 a new recording goes straight into the queue; with 0, as in the next test, it is made
    // but left stopped.
    RButDefaultDown = 1;
    const auto r = StartBroadcastRecordings({group_, news_, music_}, false);
    EXPECT_FALSE(r.DateRuleRefused);
    EXPECT_EQ(r.Started, 2); // the group is no channel
    ASSERT_EQ(g_TaskQuan, 2);
    const DownTaskInfo& t = g_DownTaskInfo.At(1);
    EXPECT_EQ(t.Category, "!" + std::to_string(IdOf(news_)));
    EXPECT_EQ(t.RecordDataSize, 4096);
    EXPECT_EQ(t.RecordTimeLength, 60);
    EXPECT_EQ(Entry(news_).RecordedBytes, 0);
    EXPECT_EQ(Entry(news_).RecordQuan, 1);
    EXPECT_EQ(Entry(news_).RecordQuan2, 1);
    EXPECT_EQ(Entry(news_).State, LB_STATE_QUEUED);
    EXPECT_EQ(g_LBTaskQueue.Count(), 2);

    // the double click acts on idle channels only
    EXPECT_EQ(StartBroadcastRecordings({news_}, true).Started, 0);
}

TEST_F(BroadcastPageCommandsTest, WithManualStartTheRecordingWaitsStoppedUntilResumed) {
    RButDefaultDown = 0;
    ASSERT_EQ(StartBroadcastRecordings({news_}, false).Started, 1);
    EXPECT_EQ(g_DownTaskInfo.At(1).TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(g_LBTaskQueue.Count(), 0);
    EXPECT_EQ(Entry(news_).RecordQuan, 1);
    EXPECT_EQ(Entry(news_).RecordQuan2, 1);

    ASSERT_TRUE(ResumeRecording(1));
    EXPECT_EQ(g_DownTaskInfo.At(1).TaskStatus, TASK_STATUS_QUEUED);
    // The queue keeps task numbers as text, hence the string "1" for task 1.
    EXPECT_EQ(g_LBTaskQueue.Items(), (std::vector<std::string>{"1"}));
    EXPECT_EQ(g_LBQueuedQuan, 1);
    EXPECT_FALSE(ResumeRecording(1)); // already queued

    // A finished recording cannot be resumed, a failed one can. Recording raises g_LBErrorQuan to
    // 1 for the failed task, and the resume has to bring it back to 0.
    const int32_t done = Recording(news_, TASK_STATUS_FINISHED);
    EXPECT_FALSE(ResumeRecording(done));
    const int32_t failed = Recording(news_, TASK_STATUS_ERROR);
    EXPECT_TRUE(ResumeRecording(failed));
    EXPECT_EQ(g_LBErrorQuan, 0);
}

// Date rules are judged before a recording is made: news_ has a known scheme and comes first, yet
// it gets no task because music_ is refused.
TEST_F(BroadcastPageCommandsTest, AnUnknownSchemeFromADateRuleStartsNoChannel) {
    Entry(music_).AutoChangeURL = 1;
    Entry(music_).UrlRulePrefix = "gopher://127.0.0.1/";
    Entry(music_).UrlRuleDate = 1;
    RButDefaultDown = 1;
    const auto r = StartBroadcastRecordings({news_, music_}, false);
    EXPECT_TRUE(r.DateRuleRefused);
    EXPECT_EQ(r.Started, 0);
    EXPECT_EQ(g_TaskQuan, 0);
    EXPECT_EQ(Entry(news_).RecordQuan, 0);
}

// Unlike a refused date rule, a channel's own unusable Location costs only that channel its start.
TEST_F(BroadcastPageCommandsTest, AChannelWithAnUnknownSchemeIsPassedOver) {
    Entry(news_).Location = "  nothing here ";
    EXPECT_EQ(StartBroadcastRecordings({news_, music_}, false).Started, 1);
    EXPECT_EQ(g_DownTaskInfo.At(1).Category, "!" + std::to_string(IdOf(music_)));
}

TEST_F(BroadcastPageCommandsTest, StopFindsTheRunningRecordingsOfRecordingChannels) {
    const int32_t running = Recording(news_, TASK_STATUS_DOWNLOADING);
    // The stopped recording of music_ stays out of the result and the group adds nothing, so one
    // number remains for the three entries.
    Recording(music_, TASK_STATUS_STOPPED);
    EXPECT_EQ(RunningRecordingsOf({news_, music_, group_}), std::vector<int32_t>{running});
    EXPECT_EQ(FirstRunningRecordingOf(news_), running);
    EXPECT_EQ(FirstRunningRecordingOf(music_), 0);
    // Only the entry is altered; its task is still downloading with the mms address. The result
    // turns empty, so the channel's present Location decides.
    Entry(news_).Location = "ftp://127.0.0.1/news"; // not a stream
    EXPECT_TRUE(RunningRecordingsOf({news_}).empty());
}

TEST_F(BroadcastPageCommandsTest, BuiltInGroupsAloneAreRefused) {
    EXPECT_TRUE(DeleteRefusedForBuiltInGroup({NodeOf(1)}));
    EXPECT_TRUE(DeleteRefusedForBuiltInGroup({tree_.Roots().front().get()}));
    EXPECT_FALSE(DeleteRefusedForBuiltInGroup({NodeOf(news_)}));
    EXPECT_FALSE(DeleteRefusedForBuiltInGroup({NodeOf(1), NodeOf(news_)}));
}

TEST_F(BroadcastPageCommandsTest, DeletingAChannelDeletesItsStoppedFinishedAndFailedRecordings) {
    const int32_t stopped = Recording(news_, TASK_STATUS_STOPPED);
    const int32_t finished = Recording(news_, TASK_STATUS_FINISHED);
    const int32_t failed = Recording(news_, TASK_STATUS_ERROR);
    const int32_t other = Recording(music_, TASK_STATUS_STOPPED);
    const int32_t channels = g_LBChannelQuan;
    DeleteSelectedBroadcasts({NodeOf(news_)});
    EXPECT_EQ(Entry(news_).State, LB_STATE_DELETED);
    for (int32_t t : {stopped, finished, failed})
        EXPECT_EQ(g_DownTaskInfo.At(t).TaskStatus, TASK_STATUS_DELETED) << t;
    EXPECT_EQ(g_DownTaskInfo.At(other).TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(g_LBErrorQuan, 0);
    EXPECT_EQ(g_LBChannelQuan, channels - 1);
}

TEST_F(BroadcastPageCommandsTest, RecordingOrWaitingBroadcastsStay) {
    Recording(news_, TASK_STATUS_DOWNLOADING);
    Recording(music_, TASK_STATUS_QUEUED);
    DeleteSelectedBroadcasts({NodeOf(news_), NodeOf(music_)});
    EXPECT_EQ(Entry(news_).State, LB_STATE_RECORDING);
    EXPECT_EQ(Entry(music_).State, LB_STATE_QUEUED);
    // The group has no recording of its own, but the busy channels below it are enough to keep it.
    DeleteSelectedBroadcasts({NodeOf(group_)});
    EXPECT_NE(Entry(group_).State, LB_STATE_DELETED);
}

TEST_F(BroadcastPageCommandsTest, AnIdleGroupGoesWithEverythingBelowIt) {
    const int32_t inner = Add(LB_KIND_GROUP, IdOf(group_), "Inner", "");
    const int32_t deep = Add(LB_KIND_CHANNEL, IdOf(inner), "Deep", "mms://127.0.0.1:1/deep");
    // Inner and Deep were added after SetUp filled the tree; without a second fill the group's
    // node would not have them below it.
    FillBroadcastTree(tree_);
    const int32_t failed = Recording(deep, TASK_STATUS_ERROR);
    DeleteSelectedBroadcasts({NodeOf(group_)});
    for (int32_t e : {group_, news_, music_, inner, deep})
        EXPECT_EQ(Entry(e).State, LB_STATE_DELETED) << e;
    EXPECT_EQ(g_DownTaskInfo.At(failed).TaskStatus, TASK_STATUS_DELETED);
    EXPECT_EQ(g_LBChannelQuan, 0);
}

TEST_F(BroadcastPageCommandsTest, FavouritesGetOneCopyAndACopyOnlyLosesTheMark) {
    // The result is the number of copies made: the channel gives one, the group none, and a repeat
    // for the same channel gives 0.
    EXPECT_EQ(AddToFavoriteBroadcasts(tree_, {NodeOf(news_), NodeOf(group_)}), 1);
    EXPECT_EQ(AddToFavoriteBroadcasts(tree_, {NodeOf(news_)}), 0);
    const BroadcastNode& favourites = *tree_.Roots().front();
    ASSERT_EQ(favourites.Children.size(), 1u);
    EXPECT_TRUE(favourites.Children[0]->Copy);
    EXPECT_TRUE(favourites.Expanded);
    EXPECT_EQ(Entry(news_).Favorite, 1);

    // Given the copy's node, the delete clears Favorite and leaves State idle. Given
    // NodeOf(news_), it would mark the entry itself as deleted.
    DeleteSelectedBroadcasts({favourites.Children[0].get()});
    EXPECT_EQ(Entry(news_).Favorite, 0);
    EXPECT_EQ(Entry(news_).State, LB_STATE_IDLE);
}

TEST_F(BroadcastPageCommandsTest, DropsOntoGroupsAndFavourites) {
    const int32_t other = Add(LB_KIND_GROUP, LB_ID_LIVE_BROADCAST, "Other", "");
    const int32_t child = Add(LB_KIND_GROUP, IdOf(group_), "Child", "");
    FillBroadcastTree(tree_);

    // onto Favorite Broadcasts: each channel once
    const BroadcastNode* favourites = tree_.Roots().front().get();
    // The same node is dragged twice yet leaves one copy. The favourites pointer is read again
    // after the drop, so its node has to survive it.
    EXPECT_TRUE(DropBroadcastNodes(tree_, {NodeOf(news_), NodeOf(news_)}, favourites));
    EXPECT_EQ(favourites->Children.size(), 1u);
    EXPECT_FALSE(AcceptsBroadcastDrop(favourites->Children[0].get())); // a copy

    // a group dropped under its own child stays
    EXPECT_FALSE(DropBroadcastNodes(tree_, {NodeOf(group_)}, NodeOf(child)));
    // Moving Radio below Child, which lies below Radio, would close a ring cut off from the root,
    // so the old parent has to stand.
    EXPECT_EQ(Entry(group_).ParentID, LB_ID_LIVE_BROADCAST);

    // onto another group: the channel moves
    EXPECT_TRUE(DropBroadcastNodes(tree_, {NodeOf(music_)}, NodeOf(other)));
    EXPECT_EQ(Entry(music_).ParentID, IdOf(other));

    // onto a channel: nothing
    EXPECT_FALSE(DropBroadcastNodes(tree_, {NodeOf(group_)}, NodeOf(news_)));
}

// The named nodes of the tree, each group's children in brackets.
std::string Shape(const std::vector<std::unique_ptr<BroadcastNode>>& nodes) {
    // Children are written by recursion in sibling order: Radio with News and Music gives
    // "Radio(News,Music)", and a node without children gets no brackets.
    std::string out;
    for (const auto& node : nodes) {
        const std::string& name = g_LiveBroadcastInfo.At(node->Index).Name;
        out += (out.empty() ? "" : ",") + name;
        if (!node->Children.empty())
            out += "(" + Shape(node->Children) + ")";
    }
    return out;
}

// Each node that is not a copy sits under the entry its ParentID names.
bool TreeAgreesWithTable(const BroadcastTree& tree) {
    bool agrees = true;
    tree.Walk([&](const BroadcastNode& node) {
        // A root has no parent node, and the matching ParentID is 0. News becomes such a root in
        // the drop test when it is moved before Live.
        const int32_t parentId =
            node.Parent != nullptr ? g_LiveBroadcastInfo.At(node.Parent->Index).ID : 0;
        if (!node.Copy && g_LiveBroadcastInfo.At(node.Index).ParentID != parentId)
            agrees = false;
        return agrees;
    });
    return agrees;
}

TEST_F(BroadcastPageCommandsTest, DroppedNodesAreFiledAtTheDropPosition) {
    const int32_t other = Add(LB_KIND_GROUP, LB_ID_LIVE_BROADCAST, "Other", "");
    const int32_t child = Add(LB_KIND_GROUP, IdOf(group_), "Child", "");
    Entry(LB_ID_LIVE_BROADCAST).Name = "Live";
    Entry(LB_ID_FAVORITES).Name = "Fav";
    using Mode = BroadcastDropMode;
    // `dragged` and `target` are table indexes, turned into nodes inside the loop because the tree
    // is filled again for each case. `changed` is the expected return value, `shape` the whole
    // tree afterwards.
    struct Case {
        std::vector<int32_t> dragged;
        int32_t target;
        Mode mode;
        bool changed;
        std::string shape;
    };
    // Each case starts from "Fav,Live(Radio(News,Music,Child),Other)". Dropping News and Music on
    // Radio takes both out and puts them back at the end in dragged order, giving
    // Radio(Child,News,Music). Dropping them after Radio lifts them one level, between Radio and
    // Other.
    const Case cases[] = {
        {{news_}, other, Mode::OnNode, true, "Fav,Live(Radio(Music,Child),Other(News))"},
        {{news_, music_}, group_, Mode::OnNode, true, "Fav,Live(Radio(Child,News,Music),Other)"},
        {{music_}, group_, Mode::Before, true, "Fav,Live(Music,Radio(News,Child),Other)"},
        {{news_, music_}, group_, Mode::After, true, "Fav,Live(Radio(Child),News,Music,Other)"},
        {{music_}, other, Mode::After, true, "Fav,Live(Radio(News,Child),Other,Music)"},
        {{news_},
         LB_ID_LIVE_BROADCAST,
         Mode::Before,
         true,
         "Fav,News,Live(Radio(Music,Child),Other)"},
        // a group filed beside its own child, or onto itself, stays
        {{group_}, child, Mode::Before, false, "Fav,Live(Radio(News,Music,Child),Other)"},
        {{group_}, group_, Mode::OnNode, false, "Fav,Live(Radio(News,Music,Child),Other)"},
        // beside a channel: nothing
        {{music_}, news_, Mode::Before, false, "Fav,Live(Radio(News,Music,Child),Other)"},
        // the node already after the group stays, the next one follows it
        {{other, news_}, group_, Mode::After, true, "Fav,Live(Radio(Music,Child),Other,News)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        // Undoes the moves of the case before, since drops write ParentID into the table. Sibling
        // order has to come back with the refill: the unchanged cases expect News,Music,Child
        // again after earlier cases reordered them.
        for (int32_t index : {news_, music_, child})
            Entry(index).ParentID = IdOf(group_);
        for (int32_t index : {group_, other})
            Entry(index).ParentID = LB_ID_LIVE_BROADCAST;
        FillBroadcastTree(tree_);
        std::vector<const BroadcastNode*> dragged;
        for (int32_t index : c.dragged)
            dragged.push_back(NodeOf(index));
        EXPECT_EQ(DropBroadcastNodes(tree_, dragged, NodeOf(c.target), c.mode), c.changed);
        EXPECT_EQ(Shape(tree_.Roots()), c.shape);
        // The shape shows the tree alone; this confirms that the new parents also reached the
        // table.
        EXPECT_TRUE(TreeAgreesWithTable(tree_));
    }
}

TEST_F(BroadcastPageCommandsTest, ClearAllTakesQueuedRecordingsOutOfTheQueue) {
    const int32_t queued = Recording(news_, TASK_STATUS_QUEUED);
    const int32_t failed = Recording(music_, TASK_STATUS_ERROR);
    ASSERT_EQ(RecordingsRunningForClear(), 0);
    std::vector<int32_t> percents;
    ClearAllBroadcasts([&](int32_t p) { percents.push_back(p); });
    EXPECT_EQ(g_DownTaskInfo.At(queued).TaskStatus, TASK_STATUS_DELETED);
    EXPECT_EQ(g_DownTaskInfo.At(failed).TaskStatus, TASK_STATUS_DELETED);
    EXPECT_EQ(g_LBTaskQueue.Count(), 0);
    EXPECT_EQ(g_LBQueuedQuan, 0);
    EXPECT_EQ(g_LBErrorQuan, 0);
    EXPECT_EQ(g_LiveBroadcastInfo.Count(), LB_ID_LAST_BUILT_IN);
    EXPECT_EQ(g_LiveBroadcastInfo.At(1).ID, LB_ID_LIVE_BROADCAST);
    EXPECT_EQ(percents.size(), 3u);

    // Index 2 is a built-in entry, which the clear leaves in place; news_ and music_ now lie past
    // the end of the table.
    Recording(2, TASK_STATUS_DOWNLOADING);
    EXPECT_EQ(RecordingsRunningForClear(), 1);
}

TEST_F(BroadcastPageCommandsTest, DeletingRecordingsKeepsRunningAndQueuedOnes) {
    const int32_t running = Recording(news_, TASK_STATUS_DOWNLOADING);
    const int32_t queued = Recording(news_, TASK_STATUS_QUEUED);
    const int32_t stopped = Recording(news_, TASK_STATUS_STOPPED);
    const int32_t failed = Recording(news_, TASK_STATUS_ERROR);
    // The result lists the recordings really deleted. Two of the four counted by Recording go,
    // which leaves the 2 in both channel counts below.
    EXPECT_EQ(DeleteRecordings(news_, {running, queued, stopped, failed}),
              (std::vector<int32_t>{stopped, failed}));
    EXPECT_EQ(g_DownTaskInfo.At(running).TaskStatus, TASK_STATUS_DOWNLOADING);
    EXPECT_EQ(g_DownTaskInfo.At(queued).TaskStatus, TASK_STATUS_QUEUED);
    EXPECT_EQ(Entry(news_).RecordQuan, 2);
    EXPECT_EQ(Entry(news_).RecordQuan2, 2);
    EXPECT_EQ(g_LBErrorQuan, 0);
}

TEST_F(BroadcastPageCommandsTest, TheCategoryToggleStartsStopsAndDequeues) {
    const std::string key = "!" + std::to_string(IdOf(news_));
    // StartBroadcastRecordings sets this count to 0; the toggle has to leave the 77 alone.
    Entry(news_).RecordedBytes = 77;
    RButDefaultDown = 1;
    EXPECT_EQ(ToggleCategoryRecording(news_, key).Result, CategoryToggle::Started);
    EXPECT_EQ(Entry(news_).RecordedBytes, 77); // kept by this start
    EXPECT_EQ(Entry(news_).RecordQuan, 1);
    ASSERT_EQ(Entry(news_).State, LB_STATE_QUEUED);
    // The channel is queued by now, so the same call undoes the start: the task stays in the table
    // as stopped and the channel turns idle.
    EXPECT_EQ(ToggleCategoryRecording(news_, key).Result, CategoryToggle::Dequeued);
    EXPECT_EQ(g_DownTaskInfo.At(1).TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(g_LBTaskQueue.Count(), 0);
    EXPECT_EQ(g_LBQueuedQuan, 0);
    EXPECT_EQ(Entry(news_).State, LB_STATE_IDLE);

    const int32_t running = Recording(news_, TASK_STATUS_DOWNLOADING);
    // For a running recording the toggle hands back the task numbers in ToStop; the stopped task 1
    // is not among them.
    const auto stop = ToggleCategoryRecording(news_, key);
    EXPECT_EQ(stop.Result, CategoryToggle::Stop);
    EXPECT_EQ(stop.ToStop, std::vector<int32_t>{running});

    Entry(music_).Location = "gopher://127.0.0.1/x";
    EXPECT_EQ(ToggleCategoryRecording(music_, "!" + std::to_string(IdOf(music_))).Result,
              CategoryToggle::BadLocation);
    // The Location gets a known scheme again, so that the refusal now comes from the date rule
    // alone.
    Entry(music_).Location = "mms://127.0.0.1:1/m";
    Entry(music_).AutoChangeURL = 1;
    Entry(music_).UrlRulePrefix = "gopher://127.0.0.1/";
    Entry(music_).UrlRuleDate = 1;
    EXPECT_EQ(ToggleCategoryRecording(music_, "!" + std::to_string(IdOf(music_))).Result,
              CategoryToggle::BadDateRule);
    EXPECT_EQ(ToggleCategoryRecording(group_, "!11").Result, CategoryToggle::None);
}

TEST(BroadcastPlayerArguments, TheLocationIsOneArgumentOfAKnownScheme) {
    // The blanks at the ends are cut off, while the inner blank and the quote stay in the one
    // argument, unsplit and unescaped.
    EXPECT_EQ(PlayerArguments("  mms://h/a b\"c.asf "),
              (std::vector<std::string>{"mms://h/a b\"c.asf"}));
    EXPECT_FALSE(PlayerArguments("gopher://h/a").has_value());
    EXPECT_FALSE(PlayerArguments("").has_value());
}

} // namespace
} // namespace kv
