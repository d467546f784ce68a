// What the live-broadcast dialogs do to the table, without windows: the
// rules of their fields, the parent group a new entry goes under, the
// addition of groups and channels, the schedule texts and the scheduler's
// list.  Entries change under g_TaskLock; nothing here calls a window.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/category_table.h"
#include "core/live_broadcast_records.h"
#include "core/live_broadcast_tree.h"

namespace kv {

// --- the Live Broadcast page, as the dialogs see it --------------------

// The page fills this with its tree and its calls; any call left empty does
// nothing.  Without a tree the dialogs use one of their own, filled from the
// table when it has no nodes.
struct BroadcastPageLink {
    BroadcastTree* Tree = nullptr;
    // The tree's selected node (the first one), nullptr when none.
    std::function<const BroadcastNode*()> Selected;
    // Makes `node` the only selected node and scrolls it into view.
    std::function<void(const BroadcastNode*)> SelectOnly;
    // Nodes were added, renamed or the tree was filled again.
    std::function<void()> TreeChanged;
    // The connection tab set of the recordings list gets these tabs, the
    // first one selected.
    std::function<void(const std::vector<std::string>&)> SetConnectionTabs;
    // The tree's columns shown by the flags ("1" shown, ApplyColumnVisibility).
    std::function<void(const std::string&)> ApplyColumns;
};
void SetBroadcastPageLink(BroadcastPageLink link);
BroadcastPageLink& GetBroadcastPageLink();

// The main window's category tree while it exists (set by the window; an
// empty function or a null tree: there is none).
void SetBroadcastCategoryTree(std::function<CategoryTree*()> tree);
CategoryTree* BroadcastCategoryTree();
// The tree the dialogs work on: the page's, or their own.
BroadcastTree& DialogBroadcastTree();
const BroadcastNode* SelectedBroadcastNode();

// --- field rules --------------------------------------------------------

// A typed file name without \ / : * ? " < > | (trimmed first).
std::string CleanSaveLocalFile(const std::string& text);
// A typed recording folder: trimmed, "/" turned into "\" (a leading one
// kept, so a POSIX folder stays as typed), without * ? " < > |; empty or
// only backslashes gives `defaultFolder`; anything else ends with "\".
std::string CleanSaveLiveFolder(const std::string& text, const std::string& defaultFolder);
// The folder OK stores: empty for a blank text, the text when it has a
// folder part before its last backslash, else `defaultFolder` + the text.
std::string StoredSaveFolder(const std::string& text, const std::string& defaultFolder);

// The largest size rule in KB whose bytes fit StopRecordSize.
constexpr int32_t kMostRecordDataSizeKB = 2097151;
// KB typed -> the bytes stored (held within 0 .. kMostRecordDataSizeKB KB).
int32_t StoredRecordSize(int32_t kb);
// Bytes stored -> the KB shown, rounded to the nearest.
int32_t ShownRecordSizeKB(int32_t bytes);

// The preview of a date-rule URL: empty for a blank prefix, else prefix +
// (today + offset days) by the rule + suffix; prefix and suffix only for a
// rule outside 1..12.
std::string DateRulePreview(const std::string& prefix, int rule, int32_t offset,
                            const std::string& suffix);

// The description of a listed schedule: "Unscheduled", "Record Once On " +
// date + " from " + start + " to " + end, or the checked days' short names
// ("Mon" first without a blank) + " from " + start + " to " + end.
std::string ListedScheduleText(const TLBScheduleInfo& schedule);

// Adds the entry's index to g_ScheduledLBList unless it is listed already.
void ListScheduledBroadcast(int32_t index);

// --- adding entries -----------------------------------------------------

// Where a new entry goes: the group's ID and its node.
struct ParentGroup {
    int32_t ID = 0;
    BroadcastNode* Node = nullptr;
};
// The parent of an entry made with `selected` the tree's selection: nothing
// selected, a favourite's copy or Favorite Broadcasts give Live Broadcast; a
// channel gives its own group; a group gives itself.  Nothing when the tree
// has no nodes or the group has none.
std::optional<ParentGroup> ChooseParentGroup(BroadcastTree& tree, const BroadcastNode* selected);

// Appends `entry` to the table with the next ID (its ParentID, Kind and
// fields as given, State idle); raises g_LBChannelQuan for a channel.
// Returns the new index; 0 when no ID is left (the highest is 2147483647).
int32_t AppendBroadcastEntry(TLiveBroadcaseInfo entry);

// The category tree's first node with the key "!" + id takes `caption`;
// false when there is none.
bool RenameBroadcastCategoryNode(CategoryTree& tree, int32_t id, const std::string& caption);

// The tabs of a recording's connection tab set: "Block", "Info", then
// "KV - 1" .. "KV - n" unless the task is finished or deleted.
std::vector<std::string> ConnectionTabsOf(int32_t connections, int32_t taskStatus);

} // namespace kv
