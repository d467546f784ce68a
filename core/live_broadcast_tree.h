// The headless live-broadcast tree (the Live Broadcast page's model shows
// it, the pack export walks it), the broadcast nodes of the category tree,
// the playing mark, the column rule of the tree and the search over the
// table.
//
// The builders read the table under g_TaskLock and call no window service.
// Each entry gets at most one node and one favourite's copy per fill, so
// parent cycles and repeated IDs in a damaged table cannot make a builder
// loop or repeat an entry.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/category_table.h"

namespace kv {

// One node of the broadcast tree.
struct BroadcastNode {
    int32_t Index = 0; // 1-based entry of g_LiveBroadcastInfo
    bool Copy = false; // a favourite's copy under Favorite Broadcasts
    bool Expanded = false;
    BroadcastNode* Parent = nullptr;
    std::vector<std::unique_ptr<BroadcastNode>> Children;
};

class BroadcastTree {
public:
    const std::vector<std::unique_ptr<BroadcastNode>>& Roots() const { return roots_; }
    void Clear() { roots_.clear(); }
    // Adds a node under `parent` (nullptr: a root node) and returns it.
    BroadcastNode* AddNode(BroadcastNode* parent, int32_t index, bool copy);
    // Moves `node` with everything below it under `parent` (nullptr: to the
    // roots), in front of `before` (one of the new siblings) or last when
    // `before` is nullptr or not among them.  `parent` must not be `node` or
    // lie below it.
    void MoveNode(BroadcastNode* node, BroadcastNode* parent, const BroadcastNode* before);
    // Every node in tree order, each before its children; `visit` returns
    // false to end the walk.
    void Walk(const std::function<bool(const BroadcastNode&)>& visit) const;
    // Number of nodes.
    int32_t NodeCount() const;

private:
    std::vector<std::unique_ptr<BroadcastNode>> roots_;
};

// Rebuilds the tree: Favorite Broadcasts first, then every named root entry
// in index order, each group followed by its children (favourites' copies
// under Favorite Broadcasts in the order the walk meets them).
void FillBroadcastTree(BroadcastTree& tree);
// Adds the children of the group `parentId` under `node`, recursively, in
// index order; a favourite also gets a copy under `favourites` when given.
void AddBroadcastChildNodes(BroadcastTree& tree, int32_t parentId, BroadcastNode* node,
                            BroadcastNode* favourites);

// The first node, in tree order, of the entry at `index` (a favourite's copy
// comes first); nullptr when none.
const BroadcastNode* FindBroadcastNode(const BroadcastTree& tree, int32_t index);
// The first node that is not a copy and whose entry has that ID.
BroadcastNode* FindBroadcastNodeByID(BroadcastTree& tree, int32_t id);
// Adds a node for the entry at `index` under the first node (not a copy) of
// the entry whose ID is `parentId` and expands that node; nullptr (nothing
// added) when there is no such node.
BroadcastNode* AddBroadcastNodeUnder(BroadcastTree& tree, int32_t parentId, int32_t index);
// True when a channel anywhere under the node records or waits.
bool GroupHasActiveRecording(const BroadcastNode& node);

// Rebuilds the broadcast nodes under the first node of the category tree
// whose key, upper-cased, is "LIVESTREAM": the entries listed in the category
// tree (ShowInCategory) under Live Broadcast, each group with its listed
// descendants; keys "!" + ID.  The LiveStream node is expanded fully (the
// whole tree when there is none).
void FillLiveStreamCategory(CategoryTree& tree);
// Adds the listed entries under the group `parentId` below `node`,
// recursively.
void AddCategoryBroadcastNodes(CategoryTree& tree, int32_t parentId, CategoryNode* node);

// Index of the entry marked playing; 0 = none.
extern std::atomic<int32_t> g_PlayingBroadcast;
// Moves the playing mark to the entry at `index`: 0 or below does nothing;
// an index past the table clears the old mark and keeps g_PlayingBroadcast.
void MarkPlayingBroadcast(int32_t index);

// The tree's column rule: column 0 is always shown; column i above 0 is
// shown when character i of `flags` (0-based) is '1' and hidden otherwise;
// columns at or past the length of `flags` keep their state.
void ApplyColumnVisibility(std::vector<bool>& visible, std::string_view flags);

// The search over the table (the page's find panel).
struct BroadcastSearchFields {
    std::string Name;
    std::string Comment;
    std::string Url;
};
// 1 while a search runs; clearing it ends the search after the current entry.
extern std::atomic<uint8_t> g_LBSearchRunning;
// Decimal indexes of the entries found by the last search.
extern std::vector<std::string> g_LBSearchHits;

// One search over the table, examined a step at a time so that the page can
// list its hits and serve its window between steps.  Entries 2 to the last
// are visited in index order while g_LBSearchRunning is 1 (deleted entries
// are skipped); an entry is a hit when a non-empty field (trimmed) occurs in
// its name, memo or URL, tested in that order.
class BroadcastSearch {
public:
    // Begins the search: g_LBSearchRunning 1, g_LBSearchHits emptied.
    explicit BroadcastSearch(const BroadcastSearchFields& fields);

    // Examines at most `maxEntries` entries from where the last step ended,
    // under g_TaskLock, ending early once `maxHits` were found; each hit goes
    // into g_LBSearchHits and is appended to `hits`, also on the step that
    // ends the search.  Returns false when the search has ended (the table's
    // end passed, or g_LBSearchRunning found cleared before an entry);
    // g_LBSearchRunning is then 0.
    bool Step(int32_t maxEntries, int32_t maxHits, std::vector<int32_t>& hits);

    int32_t HitCount() const { return hitCount_; }
    // The table's length as the last step saw it.
    int32_t TableLength() const { return tableLength_; }

private:
    std::string name_;
    std::string comment_;
    std::string url_;
    int32_t next_ = 2;
    int32_t hitCount_ = 0;
    int32_t tableLength_ = 0;
};

} // namespace kv
