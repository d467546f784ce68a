/*
 * Turns the flat live-broadcast table into node trees, edits and walks those trees, and searches
 * the table in steps. Both fill classes group the entries by parent ID in one pass, then descend
 * from a start node by looking up the ID of each group they meet. A fill object has to be built
 * and used within one hold of g_TaskLock, since its arrays are sized for the table's length at
 * construction. Broadcast nodes store only a table index, so code that needs an entry's fields
 * looks the entry up again under the lock.
 */
#include "core/live_broadcast_tree.h"

#include <algorithm>
#include <unordered_map>

#include "core/live_broadcast_records.h"
#include "core/task_table.h"
#include "platform/text.h"

namespace kv {

std::atomic<int32_t> g_PlayingBroadcast{0};
std::atomic<uint8_t> g_LBSearchRunning{0};
std::vector<std::string> g_LBSearchHits;

namespace {

bool IsLive(const TLiveBroadcaseInfo& entry) {
    return entry.State != LB_STATE_DELETED;
}

// What one fill of the broadcast tree shares: the children of every parent
// ID in index order (built in one pass over the table) and the entries that
// already have their node and their copy.
class BroadcastFill {
public:
    BroadcastFill() {
        const int32_t count = g_LiveBroadcastInfo.Count();
        // One element more than the table has entries, so that 1-based indexes can be used
        // directly; element 0 stays unused.
        placed_.assign(static_cast<size_t>(count) + 1, 0);
        copied_.assign(static_cast<size_t>(count) + 1, 0);
        for (int32_t i = 1; i <= count; ++i) {
            const TLiveBroadcaseInfo& e = g_LiveBroadcastInfo.At(i);
            // Roots (ParentID 0) and Favorite Broadcasts are left out because FillBroadcastTree
            // places them itself.
            if (IsLive(e) && !e.Name.empty() && e.ID != LB_ID_FAVORITES && e.ParentID != 0)
                children_[e.ParentID].push_back(i);
        }
    }

    bool Placed(int32_t index) const { return placed_[static_cast<size_t>(index)] != 0; }
    void Place(int32_t index) { placed_[static_cast<size_t>(index)] = 1; }

    // Adds the children of `parentId` under `node`, depth first in index
    // order, with an explicit stack so that a long chain of groups cannot
    // exhaust the call stack.
    void AddChildren(BroadcastTree& tree, int32_t parentId, BroadcastNode* node,
                     BroadcastNode* favourites) {
        struct Frame {
            // Points into children_, which is not changed after the constructor, so the pointer
            // stays good for the whole descent.
            const std::vector<int32_t>* List;
            size_t Next;
            BroadcastNode* Node;
        };
        std::vector<Frame> stack;
        Push(stack, parentId, node);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.Next >= top.List->size()) {
                stack.pop_back();
                continue;
            }
            // Next is advanced before anything is pushed, so the frame resumes at the following
            // sibling once the child's own list is finished.
            const int32_t index = (*top.List)[top.Next++];
            // Stops cycles and repeats. If two sibling groups both have ID 20, each pushes the
            // same list: the first gets the nodes, and the second finds them all placed.
            if (Placed(index))
                continue;
            Place(index);
            const TLiveBroadcaseInfo& e = g_LiveBroadcastInfo.At(index);
            BroadcastNode* child = tree.AddNode(top.Node, index, false);
            if (e.Favorite != 0 && favourites != nullptr &&
                copied_[static_cast<size_t>(index)] == 0) {
                copied_[static_cast<size_t>(index)] = 1;
                // The copy is not pushed on the stack, so a favourite group's copy gets no
                // children; they go under its ordinary node only.
                tree.AddNode(favourites, index, true);
            }
            if (e.Kind == LB_KIND_GROUP)
                Push(stack, e.ID, child); // invalidates `top`
        }
    }

private:
    template <typename Stack> void Push(Stack& stack, int32_t parentId, BroadcastNode* node) {
        // A group without children pushes no frame; an empty list is never stacked.
        const auto it = children_.find(parentId);
        if (it != children_.end())
            stack.push_back({&it->second, 0, node});
    }

    std::unordered_map<int32_t, std::vector<int32_t>> children_;
    std::vector<uint8_t> placed_;
    std::vector<uint8_t> copied_;
};

// The same for the broadcast nodes of the category tree.
class CategoryBroadcastFill {
public:
    CategoryBroadcastFill() {
        const int32_t count = g_LiveBroadcastInfo.Count();
        placed_.assign(static_cast<size_t>(count) + 1, 0);
        for (int32_t i = 2; i <= count; ++i) {
            const TLiveBroadcaseInfo& e = g_LiveBroadcastInfo.At(i);
            // Names are not tested here, unlike in BroadcastFill. A group that is not listed also
            // hides what lies below it: its ID is never pushed, so a listed channel inside it is
            // not reached through it.
            if (IsLive(e) && e.ShowInCategory != 0 && e.ParentID != 0)
                children_[e.ParentID].push_back(i);
        }
    }

    void AddChildren(CategoryTree& tree, int32_t parentId, CategoryNode* node) {
        struct Frame {
            const std::vector<int32_t>* List;
            size_t Next;
            CategoryNode* Node;
        };
        std::vector<Frame> stack;
        auto push = [&](int32_t id, CategoryNode* n) {
            const auto it = children_.find(id);
            if (it != children_.end())
                stack.push_back({&it->second, 0, n});
        };
        push(parentId, node);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.Next >= top.List->size()) {
                stack.pop_back();
                continue;
            }
            const int32_t index = (*top.List)[top.Next++];
            if (placed_[static_cast<size_t>(index)] != 0)
                continue;
            placed_[static_cast<size_t>(index)] = 1;
            const TLiveBroadcaseInfo& e = g_LiveBroadcastInfo.At(index);
            // An entry with ID 12 gets the key "!12", the same form as the category key of its
            // recording tasks.
            CategoryNode* child = tree.AddNode(top.Node, index, "!" + std::to_string(e.ID), e.Name,
                                               CATEGORY_KIND_LIVE);
            if (e.Kind == LB_KIND_GROUP)
                push(e.ID, child); // invalidates `top`
        }
    }

private:
    std::unordered_map<int32_t, std::vector<int32_t>> children_;
    std::vector<uint8_t> placed_;
};

// Visits each node before its children without recursion. Lists are stacked in reverse so that the
// first item is popped first: with roots A and B, and C and D under A, the order is A, C, D, B.
// The stack holds raw pointers, so `visit` must not destroy nodes still waiting there.
template <typename Node, typename Visit> void WalkNodes(Node& roots, Visit&& visit) {
    using Ptr = decltype(roots.front().get());
    std::vector<Ptr> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        Ptr node = stack.back();
        stack.pop_back();
        if (!visit(*node))
            return;
        for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it)
            stack.push_back(it->get());
    }
}

void ExpandSubtree(CategoryNode& node) {
    std::vector<CategoryNode*> stack{&node};
    while (!stack.empty()) {
        CategoryNode* n = stack.back();
        stack.pop_back();
        n->Expanded = true;
        for (auto& c : n->Children)
            stack.push_back(c.get());
    }
}

// An empty `part` would be found in every text, so it is refused here; a search with all fields
// blank therefore finds nothing. Upper and lower case are distinct.
bool Contains(const std::string& text, const std::string& part) {
    return !part.empty() && text.find(part) != std::string::npos;
}

} // namespace

BroadcastNode* BroadcastTree::AddNode(BroadcastNode* parent, int32_t index, bool copy) {
    auto node = std::make_unique<BroadcastNode>();
    node->Index = index;
    node->Copy = copy;
    node->Parent = parent;
    auto& list = parent != nullptr ? parent->Children : roots_;
    list.push_back(std::move(node));
    // The list owns the node through a unique_ptr, so this pointer stays valid when the list grows
    // and its elements move; it ends with the node's removal.
    return list.back().get();
}

void BroadcastTree::MoveNode(BroadcastNode* node, BroadcastNode* parent,
                             const BroadcastNode* before) {
    if (node == nullptr || node == before)
        return;
    auto& from = node->Parent != nullptr ? node->Parent->Children : roots_;
    const auto at =
        std::find_if(from.begin(), from.end(), [node](const auto& n) { return n.get() == node; });
    if (at == from.end())
        return;
    // Ownership is taken out before the erase, so the node and its subtree survive and pointers to
    // them stay valid.
    std::unique_ptr<BroadcastNode> moving = std::move(*at);
    from.erase(at);
    auto& to = parent != nullptr ? parent->Children : roots_;
    // Searched after the erase, because both lists may be the same one and the erase shifts
    // positions. Moving C before A in A, B, C leaves A, B, then gives C, A, B. A null `before`
    // matches no element, so the node goes last.
    const auto place =
        std::find_if(to.begin(), to.end(), [before](const auto& n) { return n.get() == before; });
    moving->Parent = parent;
    to.insert(place, std::move(moving));
}

void BroadcastTree::Walk(const std::function<bool(const BroadcastNode&)>& visit) const {
    WalkNodes(roots_, [&](const BroadcastNode& node) { return visit(node); });
}

int32_t BroadcastTree::NodeCount() const {
    int32_t n = 0;
    Walk([&](const BroadcastNode&) {
        // Favourites' copies are counted too, so the total can exceed the number of entries shown.
        ++n;
        return true;
    });
    return n;
}

void FillBroadcastTree(BroadcastTree& tree) {
    tree.Clear();
    CoreLockGuard lock(g_TaskLock);
    BroadcastFill fill;
    const int32_t count = g_LiveBroadcastInfo.Count();
    BroadcastNode* favourites = nullptr;
    // Favorite Broadcasts is made first, whatever its name, so that copies have a node to go under
    // while the groups are walked. Marking it placed keeps the loop below from adding it again.
    if (count >= LB_ID_FAVORITES) {
        favourites = tree.AddNode(nullptr, LB_ID_FAVORITES, false);
        fill.Place(LB_ID_FAVORITES);
    }
    for (int32_t i = 1; i <= count; ++i) {
        const TLiveBroadcaseInfo& e = g_LiveBroadcastInfo.At(i);
        if (!IsLive(e) || e.Name.empty() || e.ID == LB_ID_FAVORITES || e.ParentID != 0 ||
            fill.Placed(i))
            continue;
        fill.Place(i);
        BroadcastNode* node = tree.AddNode(nullptr, i, false);
        if (e.Kind == LB_KIND_GROUP)
            fill.AddChildren(tree, e.ID, node, favourites);
    }
}

void AddBroadcastChildNodes(BroadcastTree& tree, int32_t parentId, BroadcastNode* node,
                            BroadcastNode* favourites) {
    CoreLockGuard lock(g_TaskLock);
    // A new fill knows nothing of nodes already in the tree, so calling this for a node that
    // already has these children adds them a second time.
    BroadcastFill fill;
    fill.AddChildren(tree, parentId, node, favourites);
}

const BroadcastNode* FindBroadcastNode(const BroadcastTree& tree, int32_t index) {
    const BroadcastNode* found = nullptr;
    tree.Walk([&](const BroadcastNode& node) {
        if (node.Index == index)
            found = &node;
        return found == nullptr;
    });
    return found;
}

BroadcastNode* FindBroadcastNodeByID(BroadcastTree& tree, int32_t id) {
    CoreLockGuard lock(g_TaskLock);
    BroadcastNode* found = nullptr;
    WalkNodes(tree.Roots(), [&](BroadcastNode& node) {
        const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(node.Index);
        // Copies are passed over so that new children are attached to the entry's ordinary node
        // and not under Favorite Broadcasts.
        if (!node.Copy && e != nullptr && e->ID == id)
            found = &node;
        return found == nullptr;
    });
    return found;
}

BroadcastNode* AddBroadcastNodeUnder(BroadcastTree& tree, int32_t parentId, int32_t index) {
    BroadcastNode* parent = FindBroadcastNodeByID(tree, parentId);
    if (parent == nullptr)
        return nullptr;
    parent->Expanded = true;
    return tree.AddNode(parent, index, false);
}

bool GroupHasActiveRecording(const BroadcastNode& node) {
    CoreLockGuard lock(g_TaskLock);
    // Only nodes below `node` are tested, not `node` itself, so passing a channel's node without
    // children gives false.
    std::vector<const BroadcastNode*> stack{&node};
    while (!stack.empty()) {
        const BroadcastNode* n = stack.back();
        stack.pop_back();
        for (const auto& child : n->Children) {
            const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(child->Index);
            if (e == nullptr)
                continue;
            if (e->Kind == LB_KIND_GROUP)
                stack.push_back(child.get());
            else if (e->State == LB_STATE_RECORDING || e->State == LB_STATE_QUEUED)
                return true;
        }
    }
    return false;
}

void FillLiveStreamCategory(CategoryTree& tree) {
    CategoryNode* live = nullptr;
    WalkNodes(tree.Roots(), [&](CategoryNode& node) {
        if (plat::UpperCase(node.Key) == "LIVESTREAM")
            live = &node;
        return live == nullptr;
    });
    if (live == nullptr) {
        // Without a LiveStream node no broadcast nodes are built.
        tree.ExpandAll();
        return;
    }
    // The old nodes are destroyed first, or each refill would repeat them; pointers to them must
    // not be kept across this call.
    live->Children.clear();
    {
        CoreLockGuard lock(g_TaskLock);
        CategoryBroadcastFill fill;
        // The children of Live Broadcast go straight under the LiveStream node, which stands in
        // for that group.
        fill.AddChildren(tree, LB_ID_LIVE_BROADCAST, live);
    }
    ExpandSubtree(*live);
}

void AddCategoryBroadcastNodes(CategoryTree& tree, int32_t parentId, CategoryNode* node) {
    CoreLockGuard lock(g_TaskLock);
    CategoryBroadcastFill fill;
    fill.AddChildren(tree, parentId, node);
}

void MarkPlayingBroadcast(int32_t index) {
    if (index <= 0)
        return;
    CoreLockGuard lock(g_TaskLock);
    // The old mark is cleared before the new one is set, so marking the entry that is already
    // playing leaves it marked.
    if (TLiveBroadcaseInfo* old = g_LiveBroadcastInfo.Find(g_PlayingBroadcast))
        old->Playing = 0;
    if (TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(index)) {
        e->Playing = 1;
        g_PlayingBroadcast = index;
    }
}

void ApplyColumnVisibility(std::vector<bool>& visible, std::string_view flags) {
    // With five columns and flags "0101", columns 0, 1 and 3 are shown, column 2 is hidden and
    // column 4 keeps its state.
    for (size_t i = 0; i < flags.size() && i < visible.size(); ++i)
        visible[i] = i == 0 || flags[i] == '1';
}

BroadcastSearch::BroadcastSearch(const BroadcastSearchFields& fields)
    : name_(plat::Trim(fields.Name)), comment_(plat::Trim(fields.Comment)),
      url_(plat::Trim(fields.Url)) {
    // The flag and the hit list are globals shared by all searches, so starting a second one
    // empties the hits of the first.
    g_LBSearchRunning = 1;
    g_LBSearchHits.clear();
}

bool BroadcastSearch::Step(int32_t maxEntries, int32_t maxHits, std::vector<int32_t>& hits) {
    CoreLockGuard lock(g_TaskLock);
    // Read again on each step, so entries appended between steps are still visited.
    tableLength_ = g_LiveBroadcastInfo.Count();
    int32_t found = 0;
    // Both limits must be above 0; otherwise the loop body never runs and the step returns true
    // without getting any further.
    for (int32_t examined = 0; examined < maxEntries && found < maxHits; ++examined) {
        // The end is noticed only before a further entry. With 5 entries and maxEntries 4, the
        // first step examines 2 to 5 and returns true; the next one returns false.
        if (g_LBSearchRunning != 1 || next_ > tableLength_) {
            g_LBSearchRunning = 0;
            return false;
        }
        const TLiveBroadcaseInfo& e = g_LiveBroadcastInfo.At(next_);
        if (IsLive(e) &&
            (Contains(e.Name, name_) || Contains(e.Memo, comment_) || Contains(e.Location, url_))) {
            g_LBSearchHits.push_back(std::to_string(next_));
            hits.push_back(next_);
            ++hitCount_;
            ++found;
        }
        // Advanced after a hit as well, so a step cut short by `maxHits` resumes at the following
        // entry and does not report the same one twice.
        ++next_;
    }
    return true;
}

} // namespace kv
