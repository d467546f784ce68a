/*
 * These tests turn the broadcast table into two trees, one for the broadcast window and one for
 * the categories, and check the search, the playing mark and the column flags that go with them.
 * Nodes hold a table index rather than a copy of the entry, so names and states are read from the
 * table when needed. The fixture seeds the built-in entries first, and the tests hang their own
 * groups and channels below them. The Shape helpers flatten a tree to one line, so a single string
 * comparison covers order, nesting and copies.
 */
#include "core/live_broadcast_tree.h"

#include <gtest/gtest.h>

#include "core/data_file_records.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/task_table.h"

namespace kv {
namespace {

class LiveBroadcastTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The built-in entries take indexes 1 to 10, so the first entry a test adds has index 11.
        // Several tests rely on this, either by giving their entries matching IDs or by looping
        // from 11.
        ResetLiveBroadcastTable();
        SetBuiltInLiveBroadcasts();
        // The playing index is a global that outlives a single test, so it is cleared here to
        // start with no entry marked.
        g_PlayingBroadcast = 0;
    }
    void TearDown() override { ResetLiveBroadcastTable(); }

    // Appends without checking for duplicate IDs or missing parents, which lets the tests build
    // damaged tables. The result is the table index.
    static int32_t Add(int32_t id, int32_t parent, uint8_t kind, const std::string& name,
                       uint8_t favorite = 0) {
        TLiveBroadcaseInfo e;
        e.ID = id;
        e.ParentID = parent;
        e.Kind = kind;
        e.Name = name;
        e.Favorite = favorite;
        return g_LiveBroadcastInfo.Append(e);
    }
    static int32_t Group(int32_t id, int32_t parent, const std::string& name) {
        return Add(id, parent, LB_KIND_GROUP, name);
    }
    static int32_t Channel(int32_t id, int32_t parent, const std::string& name,
                           uint8_t favorite = 0) {
        return Add(id, parent, LB_KIND_CHANNEL, name, favorite);
    }

    // The tree as text: each node's name (a copy marked "*"), its children
    // in brackets.
    static std::string Shape(const std::vector<std::unique_ptr<BroadcastNode>>& nodes) {
        std::string out;
        for (const auto& n : nodes) {
            if (!out.empty())
                out += ' ';
            // The name comes from the table through the node's index, so the table must still hold
            // that entry when a tree is printed.
            out += g_LiveBroadcastInfo.At(n->Index).Name + (n->Copy ? "*" : "");
            if (!n->Children.empty())
                out += "[" + Shape(n->Children) + "]";
        }
        return out;
    }
    // Category nodes carry their own caption and key, so this form needs no table access.
    static std::string Shape(const std::vector<std::unique_ptr<CategoryNode>>& nodes) {
        std::string out;
        for (const auto& n : nodes) {
            if (!out.empty())
                out += ' ';
            out += n->Caption + "(" + n->Key + ")";
            if (!n->Children.empty())
                out += "[" + Shape(n->Children) + "]";
        }
        return out;
    }
};

TEST_F(LiveBroadcastTreeTest, BuiltInsAloneGiveTheTwoNamedRoots) {
    BroadcastTree tree;
    FillBroadcastTree(tree);
    EXPECT_EQ(Shape(tree.Roots()), "Favorite Broadcasts Live Broadcast");
}

TEST_F(LiveBroadcastTreeTest, ChildrenInIndexOrderAndFavouritesInWalkOrder) {
    const int32_t news = Group(11, 1, "news");
    Channel(12, 13, "late", 1); // its group comes later in the table
    Group(13, 1, "music");
    Channel(14, 11, "bbc", 1);
    Channel(15, 1, "top");
    Add(16, 1, LB_KIND_CHANNEL, ""); // unnamed: never shown
    Channel(17, 99, "orphan");       // no such group
    BroadcastTree tree;
    FillBroadcastTree(tree);
    // Under Live Broadcast the children follow table order: news (11), music (13), top (15). The
    // favourites follow the walk through that tree instead, so bbc (14), inside news, comes before
    // late (12), inside music. The orphan has no parent to hang from and is left out.
    EXPECT_EQ(Shape(tree.Roots()),
              "Favorite Broadcasts[bbc* late*] Live Broadcast[news[bbc] music[late] top]");

    // The copy under Favorite Broadcasts comes first; the look-up by ID
    // skips copies.
    const int32_t bbc = FindBroadcastByID(14);
    const BroadcastNode* first = FindBroadcastNode(tree, bbc);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->Copy);
    BroadcastNode* group = FindBroadcastNodeByID(tree, 11);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Index, news);

    const int32_t added = Channel(18, 11, "added");
    // Adding a single node works on the filled tree without a refill and opens the parent group.
    // The earlier `group` pointer stays usable, since nodes are held by unique_ptr. An unknown
    // parent ID, such as 77, gives null.
    ASSERT_NE(AddBroadcastNodeUnder(tree, 11, added), nullptr);
    EXPECT_TRUE(group->Expanded);
    EXPECT_EQ(Shape(group->Children), "bbc added");
    EXPECT_EQ(AddBroadcastNodeUnder(tree, 77, added), nullptr);
}

TEST_F(LiveBroadcastTreeTest, DamagedTableFillsEachEntryOnce) {
    // Neither a nor b hangs below a built-in root, so the walk does not reach them and their cycle
    // cannot trap it.
    Group(20, 21, "a"); // a and b are each other's parent
    Group(21, 20, "b");
    Group(30, 1, "g1");
    Group(30, 1, "g2"); // the same ID again
    Channel(31, 30, "c", 1);
    Group(32, 30, "loop");
    // Children are matched by parent ID, so g3, with ID 30, could claim c and loop again and
    // recurse without end. Filling an entry once stops that: g1 comes first and takes both, while
    // g2 and g3 stay empty.
    Group(30, 32, "g3"); // under "loop", with the ID of its grandparent
    for (int32_t i = 11; i <= g_LiveBroadcastInfo.Count(); ++i)
        g_LiveBroadcastInfo.At(i).ShowInCategory = 1;
    // The first added entry has index 11, so g2, the fourth, is at 14.
    g_LiveBroadcastInfo.At(14).ShowInCategory = 0; // "g2" not listed

    BroadcastTree tree;
    FillBroadcastTree(tree);
    EXPECT_EQ(Shape(tree.Roots()), "Favorite Broadcasts[c*] Live Broadcast[g1[c loop[g3]] g2]");

    CategoryTree categories;
    CategoryNode* root = categories.AddNode(nullptr, 0, "", "Kestrovane", 0);
    CategoryNode* live = categories.AddNode(root, 14, "LiveStream", "LiveStream", 4);
    // A leftover child from an earlier fill: filling replaces the children of the LiveStream node,
    // so "!999" is gone afterwards.
    categories.AddNode(live, 50, "!999", "stale", 4);
    FillLiveStreamCategory(categories);
    // Keys are "!" plus the entry's ID, the same form as the category of a recording task. Since
    // g1 and g3 share ID 30, they also share the key "!30".
    EXPECT_EQ(Shape(live->Children), "g1(!30)[c(!31) loop(!32)[g3(!30)]]");
    EXPECT_TRUE(live->Children.front()->Children.back()->Expanded);
}

TEST_F(LiveBroadcastTreeTest, QueuedChannelTwoLevelsDownMakesItsGroupActive) {
    Group(11, 1, "top");
    Group(12, 11, "inner");
    const int32_t channel = Channel(13, 12, "c");
    Channel(14, 11, "idle");
    BroadcastTree tree;
    FillBroadcastTree(tree);
    const BroadcastNode* top = FindBroadcastNodeByID(tree, 11);
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(GroupHasActiveRecording(*top));
    for (uint8_t state : {LB_STATE_QUEUED, LB_STATE_RECORDING}) {
        // The tree is not refilled between the states: the check goes down through "inner" and
        // reads the state from the table, so a change shows at once.
        g_LiveBroadcastInfo.At(channel).State = state;
        EXPECT_TRUE(GroupHasActiveRecording(*top));
    }
}

// Steps a search to its end, `onHit` after each step that found something.
int32_t SearchToEnd(const BroadcastSearchFields& fields, int32_t entriesPerStep,
                    const std::function<void(int32_t index)>& onHit) {
    BroadcastSearch search(fields);
    for (bool more = true; more;) {
        std::vector<int32_t> hits;
        // At most one hit per step is allowed, so `onHit` runs before the search looks for the
        // next one. Without that limit a step of 1000 entries would collect the later hits before
        // a callback could stop it.
        more = search.Step(entriesPerStep, 1, hits);
        for (int32_t index : hits)
            onHit(index);
    }
    return search.HitCount();
}

TEST_F(LiveBroadcastTreeTest, SearchFindsByNameMemoOrUrlAndStopsWhenTold) {
    const int32_t a = Channel(11, 1, "Radio One");
    g_LiveBroadcastInfo.At(a).Location = "mms://one/live";
    const int32_t b = Channel(12, 1, "Two");
    g_LiveBroadcastInfo.At(b).Memo = "the one";
    const int32_t gone = Channel(13, 1, "one deleted");
    g_LiveBroadcastInfo.At(gone).State = LB_STATE_DELETED;
    const int32_t c = Channel(14, 1, "Three");
    g_LiveBroadcastInfo.At(c).Location = "http://x/one";

    // The step size must not change the result: one entry at a time, a few, or the whole table in
    // one go.
    for (int32_t entriesPerStep : {1, 3, 1000}) {
        SCOPED_TRACE(entriesPerStep);
        std::vector<int32_t> seen;
        // A field of blanks counts as empty, and empty fields match nothing; otherwise this search
        // would return the whole table.
        EXPECT_EQ(
            SearchToEnd({"  ", "", ""}, entriesPerStep, [&](int32_t i) { seen.push_back(i); }), 0);
        EXPECT_TRUE(seen.empty());

        // One matching field is enough: a and c match by URL, b by memo. The memo text is trimmed
        // first, since " one " with its trailing blank does not occur in "the one".
        EXPECT_EQ(SearchToEnd({"", " one ", "one"}, entriesPerStep,
                              [&](int32_t i) { seen.push_back(i); }),
                  3);
        EXPECT_EQ(seen, (std::vector<int32_t>{a, b, c}));
        // The global list holds the hits as table indexes in decimal text. A new search starts it
        // afresh, which is why the stopped search below leaves just one item.
        EXPECT_EQ(g_LBSearchHits, (std::vector<std::string>{std::to_string(a), std::to_string(b),
                                                            std::to_string(c)}));
        EXPECT_EQ(g_LBSearchRunning, 0);

        seen.clear();
        EXPECT_EQ(SearchToEnd({"", "", "one"}, entriesPerStep,
                              [&](int32_t i) {
                                  seen.push_back(i);
                                  // Clearing the global flag is how a running search is stopped;
                                  // the next step sees it and reports the end, with the count
                                  // still at 1.
                                  g_LBSearchRunning = 0; // the Stop button
                              }),
                  1);
        EXPECT_EQ(seen, std::vector<int32_t>{a});
        EXPECT_EQ(g_LBSearchHits, std::vector<std::string>{std::to_string(a)});
    }
}

TEST_F(LiveBroadcastTreeTest, ASearchSeesTheTableAsItStandsAtEachStep) {
    const int32_t a = Channel(11, 1, "News a");
    Channel(12, 1, "News b");
    BroadcastSearch search({"News", "", ""});
    std::vector<int32_t> hits;
    // The limit of one hit ends the step at a, before b is reached, so there is more to do.
    ASSERT_TRUE(search.Step(100, 1, hits));
    EXPECT_EQ(hits, std::vector<int32_t>{a});
    EXPECT_EQ(search.TableLength(), a + 1);

    // Cut back to the built-in groups between two steps: the search ends.
    ResetLiveBroadcastTable();
    // Ten entries are left while the search stood beyond index 10. The next step must notice the
    // shorter table instead of reading past its end; the hit counted earlier remains.
    SetBuiltInLiveBroadcasts();
    hits.clear();
    EXPECT_FALSE(search.Step(100, 100, hits));
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(search.HitCount(), 1);
    EXPECT_EQ(g_LBSearchRunning, 0);

    // Entries added while a search runs are visited when it gets there.
    BroadcastSearch again({"News", "", ""});
    // Five of the ten built-in entries are visited, so the search is still under way when the new
    // channel is appended at index 11.
    ASSERT_TRUE(again.Step(5, 100, hits));
    const int32_t late = Channel(11, 1, "News late");
    while (again.Step(5, 100, hits)) {
    }
    EXPECT_EQ(hits, std::vector<int32_t>{late});
}

TEST_F(LiveBroadcastTreeTest, PlayingMarkMovesAndAnIndexPastTheTableOnlyClears) {
    MarkPlayingBroadcast(1);
    EXPECT_EQ(g_LiveBroadcastInfo.At(1).Playing, 1);
    // Index 0 is ignored and leaves the mark where it is.
    MarkPlayingBroadcast(0);
    EXPECT_EQ(g_LiveBroadcastInfo.At(1).Playing, 1);
    MarkPlayingBroadcast(3);
    EXPECT_EQ(g_LiveBroadcastInfo.At(1).Playing, 0);
    EXPECT_EQ(g_LiveBroadcastInfo.At(3).Playing, 1);
    // An index past the table removes the old mark but sets no new one, and g_PlayingBroadcast
    // keeps its last valid value, 3.
    MarkPlayingBroadcast(500);
    EXPECT_EQ(g_LiveBroadcastInfo.At(3).Playing, 0);
    EXPECT_EQ(g_PlayingBroadcast, 3);
}

TEST(LiveBroadcastColumns, FlagsShowAndHideColumnsFromTheSecondOn) {
    struct Case {
        const char* flags;
        std::vector<bool> before;
        std::vector<bool> after;
    };
    const std::vector<bool> nineHidden(9, false);
    // Flags are read by position, one per column. The first column ends up shown even when its
    // flag is 0, as "011" gives three visible columns. Columns beyond the flags keep their state,
    // flags beyond the columns are ignored, and an empty string changes nothing.
    const Case cases[] = {
        {"1", nineHidden, {true, false, false, false, false, false, false, false, false}},
        {"0", std::vector<bool>(9, true), std::vector<bool>(9, true)},
        {"011", nineHidden, {true, true, true, false, false, false, false, false, false}},
        {"111010011",
         std::vector<bool>(9, true),
         {true, true, true, false, true, false, false, true, true}},
        {"1111111111111", {false, false}, {true, true}},
        {"", {false, true}, {false, true}},
    };
    for (const Case& c : cases) {
        std::vector<bool> visible = c.before;
        ApplyColumnVisibility(visible, c.flags);
        EXPECT_EQ(visible, c.after) << c.flags;
    }
}

} // namespace
} // namespace kv
