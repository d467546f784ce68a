/*
 * Carries out the dialogs' edits on live-broadcast data: it turns typed field values into stored
 * ones, picks the group for a new entry, appends the entry, and builds schedule, preview and tab
 * texts. The page and the main window hand in their trees and callbacks; without them the
 * functions fall back to a tree kept here or to null. Direct access to the broadcast table and the
 * scheduled list takes g_TaskLock, while the page link and the trees are used without it.
 */
#include "live/broadcast_entry_edits.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/core_lock.h"
#include "core/live_broadcast_table.h"
#include "core/task_records.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "live/live_date_rules.h"
#include "platform/date_time.h"
#include "platform/text.h"

namespace kv {

namespace {

BroadcastPageLink g_PageLink;
BroadcastTree g_OwnTree;
std::function<CategoryTree*()> g_CategoryTree;

bool IsAnyOf(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

std::string WithoutChars(const std::string& text, std::string_view set) {
    std::string out;
    for (char c : text)
        if (!IsAnyOf(c, set))
            out += c;
    return out;
}

} // namespace

void SetBroadcastPageLink(BroadcastPageLink link) {
    // Replaces the whole link: a field the caller leaves unset becomes null or empty and is not
    // kept from the previous link.
    g_PageLink = std::move(link);
}

BroadcastPageLink& GetBroadcastPageLink() {
    return g_PageLink;
}

void SetBroadcastCategoryTree(std::function<CategoryTree*()> tree) {
    g_CategoryTree = std::move(tree);
}

CategoryTree* BroadcastCategoryTree() {
    // Calling an empty std::function throws, so it is tested first.
    return g_CategoryTree ? g_CategoryTree() : nullptr;
}

BroadcastTree& DialogBroadcastTree() {
    if (g_PageLink.Tree != nullptr)
        return *g_PageLink.Tree;
    if (g_OwnTree.NodeCount() == 0)
        FillBroadcastTree(g_OwnTree);
    return g_OwnTree;
}

const BroadcastNode* SelectedBroadcastNode() {
    return g_PageLink.Selected ? g_PageLink.Selected() : nullptr;
}

std::string CleanSaveLocalFile(const std::string& text) {
    return WithoutChars(plat::Trim(text), "\\/:*?\"<>|");
}

std::string CleanSaveLiveFolder(const std::string& text, const std::string& defaultFolder) {
    std::string folder = plat::Trim(text);
    std::replace(folder.begin(), folder.end(), '/', '\\');
    // The colon is left in for the drive letter: "C:/rec" ends up as "C:\rec\".
    folder = WithoutChars(folder, "*?\"<>|");
    // Also true for an empty folder, so back() below has a character to look at. Slashes are
    // already backslashes here, so "//" gives the default too.
    if (folder.find_first_not_of('\\') == std::string::npos)
        return defaultFolder;
    if (folder.back() != '\\')
        folder += '\\';
    return folder;
}

std::string StoredSaveFolder(const std::string& text, const std::string& defaultFolder) {
    const std::string folder = plat::Trim(text);
    if (folder.empty())
        return {};
    const size_t last = folder.rfind('\\');
    // A backslash at position 0 does not count as a folder part. "D:\rec" has its last one at
    // position 2 and is kept; "rec" with the default "D:\out\" gives "D:\out\rec".
    if (last != std::string::npos && last > 0)
        return text;
    return defaultFolder + text;
}

int32_t StoredRecordSize(int32_t kb) {
    // Clamped before the shift: 2097151 KB gives 2147482624 bytes, while one KB more would be 2^31
    // and not fit an int32_t. Negative input gives 0.
    return std::clamp(kb, 0, kMostRecordDataSizeKB) << 10;
}

int32_t ShownRecordSizeKB(int32_t bytes) {
    // Halves round away from zero: 1536 bytes are 1.5 KB and show as 2.
    return static_cast<int32_t>(std::lround(static_cast<double>(bytes) / 1024.0));
}

std::string DateRulePreview(const std::string& prefix, int rule, int32_t offset,
                            const std::string& suffix) {
    if (plat::Trim(prefix).empty())
        return {};
    const std::optional<std::string> date = FormatDateRule(rule, plat::Date() + offset);
    return prefix + date.value_or("") + suffix;
}

std::string ListedScheduleText(const TLBScheduleInfo& s) {
    const std::string times = " from " + s.StartTime + " to " + s.EndTime;
    if (s.Kind == SCHEDULE_KIND_ONCE)
        return "Record Once On " + s.Date + times;
    if (s.Kind != SCHEDULE_KIND_WEEKLY)
        return "Unscheduled";
    static constexpr std::array<const char*, 7> kDays = {"Mon", "Tue", "Web", "Thu",
                                                         "Fri", "Sat", "Sun"};
    std::string text;
    for (size_t d = 0; d < kDays.size(); ++d)
        if (s.WeekDays[d] != 0)
            text += (d == 0 ? "" : " ") + std::string(kDays[d]);
    return text + times;
}

void ListScheduledBroadcast(int32_t index) {
    // Search and addition share one hold, so two callers taking this path cannot both find the
    // index absent and add it twice.
    CoreLockGuard lock(g_TaskLock);
    if (g_ScheduledLBList.IndexOf(index) < 0)
        g_ScheduledLBList.Add(index);
}

std::optional<ParentGroup> ChooseParentGroup(BroadcastTree& tree, const BroadcastNode* selected) {
    if (tree.NodeCount() == 0)
        return std::nullopt;
    // This default also stands when the selected node's entry is not found in the table.
    int32_t id = LB_ID_LIVE_BROADCAST;
    BroadcastNode* node = nullptr;
    if (selected != nullptr && !selected->Copy) {
        // The entry pointer is used only inside this hold; what is needed later is copied into id
        // and node.
        CoreLockGuard lock(g_TaskLock);
        if (const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(selected->Index)) {
            if (e->Kind == LB_KIND_CHANNEL) {
                // Leaves node null, so the channel's group is searched for in the tree below. A
                // selected group is its own node and skips that search.
                id = e->ParentID;
            } else if (e->ID != LB_ID_FAVORITES) {
                id = e->ID;
                node = const_cast<BroadcastNode*>(selected);
            }
        }
    }
    if (node == nullptr)
        node = FindBroadcastNodeByID(tree, id);
    if (node == nullptr)
        return std::nullopt;
    return ParentGroup{id, node};
}

int32_t AppendBroadcastEntry(TLiveBroadcaseInfo entry) {
    // Read now because entry is moved into the table before the channel count is raised.
    const bool channel = entry.Kind == LB_KIND_CHANNEL;
    int32_t index = 0;
    {
        // The ID is taken and the entry appended under one hold: a
        // connection thread may add a channel in between.
        CoreLockGuard lock(g_TaskLock);
        const int32_t highest = GetMaxBroadcastID();
        // Adding 1 to the largest ID would overflow, so nothing is appended and 0 tells the
        // caller.
        if (highest == INT32_MAX)
            return 0;
        entry.ID = highest + 1;
        entry.State = LB_STATE_IDLE;
        index = g_LiveBroadcastInfo.Append(std::move(entry));
    }
    if (index != 0 && channel)
        ++g_LBChannelQuan;
    return index;
}

bool RenameBroadcastCategoryNode(CategoryTree& tree, int32_t id, const std::string& caption) {
    const std::string key = "!" + std::to_string(id);
    // Walks the tree depth first with its own stack. Nodes are pushed in reverse so that they are
    // popped in tree order: with roots A and B and a child C under A, the visits are A, C, B,
    // which decides the match if a key occurs twice.
    std::vector<CategoryNode*> stack;
    for (auto it = tree.Roots().rbegin(); it != tree.Roots().rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        CategoryNode* node = stack.back();
        stack.pop_back();
        if (node->Key == key) {
            node->Caption = caption;
            return true;
        }
        for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it)
            stack.push_back(it->get());
    }
    return false;
}

std::vector<std::string> ConnectionTabsOf(int32_t connections, int32_t taskStatus) {
    std::vector<std::string> tabs = {Text(TextId::ATC001), Text(TextId::ATC002)};
    // A count of 3 adds "KV - 1" to "KV - 3"; zero or a negative count leaves just the two fixed
    // tabs.
    if (taskStatus != TASK_STATUS_FINISHED && taskStatus != TASK_STATUS_DELETED)
        for (int32_t n = 1; n <= connections; ++n)
            tabs.push_back("KV - " + std::to_string(n));
    return tabs;
}

} // namespace kv
