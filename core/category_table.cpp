/*
 * Keeps the category table and builds node trees from it. SetBuiltInCategories fills the table,
 * and the tree code then addresses those entries by fixed number, so the order of the appends and
 * the numbers used there have to agree. User categories are linked by ID and ParentID instead:
 * FillUserCategories picks those directly under "downloaded" and AddUserCategoryNodes follows the
 * links downwards. Both consult the tree's set of added numbers, which keeps a category from
 * appearing twice.
 */
#include "core/category_table.h"

#include <algorithm>
#include <utility>

#include "i18n/text_table.h"

namespace kv {

std::atomic<int32_t> g_FileCategoryQuan{0};
StableTable<KVFileCategory> g_FileCategory(&g_FileCategoryQuan);

namespace {

// Changes only A to Z, so the result does not depend on the locale and other bytes pass through
// unchanged.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameTextAscii(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// ParentID stays 0, which keeps the built-in entries out of the searches for user categories.
KVFileCategory BuiltIn(std::string name, const char* key, uint8_t kind, int32_t id = 0) {
    KVFileCategory c;
    c.Name = std::move(name);
    c.Key = key;
    c.Kind = kind;
    c.ID = id;
    return c;
}

bool IsShownUserCategory(const KVFileCategory& c) {
    return c.Removed == 0 && c.Kind == CATEGORY_KIND_FOLDER;
}

} // namespace

// Clearing drops user categories too, so those have to be appended afterwards. The position of
// each append is its category number: "UNFINISH" is 1, "DOWNLOADED" is 8, "LiveStream" is 14.
// Moving a line means changing the numbers in FillCategoryTree and FillUserCategories.
void SetBuiltInCategories() {
    g_FileCategory.Clear();
    g_FileCategory.Append(BuiltIn(Text(TextId::Z008), "UNFINISH", CATEGORY_KIND_FILTER));
    g_FileCategory.Append(BuiltIn(Text(TextId::Z002), "NORMAL", CATEGORY_KIND_FILTER));
    g_FileCategory.Append(BuiltIn(Text(TextId::Z003), "DOWNLOADING", CATEGORY_KIND_FILTER));
    g_FileCategory.Append(BuiltIn("MERGE", "MERGE", CATEGORY_KIND_FILTER));
    g_FileCategory.Append(BuiltIn(Text(TextId::Z004), "QUEUE", CATEGORY_KIND_FILTER));
    g_FileCategory.Append(BuiltIn(Text(TextId::Z005), "SCHEDULED", CATEGORY_KIND_FILTER));
    g_FileCategory.Append(BuiltIn(Text(TextId::Z006), "ERROR", CATEGORY_KIND_FILTER));
    g_FileCategory.Append(
        BuiltIn(Text(TextId::Z009), "DOWNLOADED", CATEGORY_KIND_FOLDER, CATEGORY_ID_DOWNLOADED));
    g_FileCategory.Append(BuiltIn(Text(TextId::Z010), "HISTORY", CATEGORY_KIND_HISTORY));
    g_FileCategory.Append(BuiltIn(Text(TextId::Z011), "TODAY", CATEGORY_KIND_HISTORY));
    g_FileCategory.Append(BuiltIn(Text(TextId::Z012), "YESTERDAY", CATEGORY_KIND_HISTORY));
    g_FileCategory.Append(BuiltIn("Last Week", "LASTWEEK", CATEGORY_KIND_HISTORY));
    g_FileCategory.Append(BuiltIn(Text(TextId::Z007), "DELETED", CATEGORY_KIND_RECYCLE));
    g_FileCategory.Append(BuiltIn(Text(TextId::KV21String10), "LiveStream", CATEGORY_KIND_LIVE));
}

int32_t GetMaxCategoryId() {
    int32_t best = 0;
    const int32_t count = g_FileCategory.Count();
    for (int32_t n = 1; n <= count; ++n)
        best = std::max(best, g_FileCategory.At(n).ID);
    return best;
}

int32_t FindCategoryIndex(const std::string& key) {
    const int32_t count = g_FileCategory.Count();
    for (int32_t n = 1; n <= count; ++n)
        if (g_FileCategory.At(n).Key == key)
            return n;
    return 0;
}

int32_t FindFtpSiteCategory(const std::string& host) {
    const int32_t count = g_FileCategory.Count();
    for (int32_t n = 1; n <= count; ++n) {
        const KVFileCategory& c = g_FileCategory.At(n);
        if (c.Removed != 0 || c.Key.empty() || c.Key[0] != '@')
            continue;
        const size_t colon = c.Key.find(':');
        // For "@host:21" the colon is at index 5, so substr(1, 4) gives "host". The "@" at index 0
        // keeps colon - 1 from going below zero. A key without a colon gives an empty text, which
        // equals only an empty host.
        const std::string keyHost = colon == std::string::npos ? "" : c.Key.substr(1, colon - 1);
        if (SameTextAscii(keyHost, host))
            return n;
    }
    return 0;
}

// Both members are emptied together; numbers left in added_ would make the next filling skip those
// categories. Node pointers handed out earlier become invalid.
void CategoryTree::Clear() {
    roots_.clear();
    added_.clear();
}

// Does not look in added_ itself, so a caller that may meet a category twice asks HasCategory
// first. The returned pointer stays valid while siblings are added, because a growing vector moves
// its unique_ptrs and not the nodes.
CategoryNode* CategoryTree::AddNode(CategoryNode* parent, int32_t number, const std::string& key,
                                    const std::string& caption, int32_t kind) {
    auto node = std::make_unique<CategoryNode>();
    node->Number = number;
    node->Key = key;
    node->Caption = caption;
    node->Kind = kind;
    node->Parent = parent;
    auto& list = parent != nullptr ? parent->Children : roots_;
    list.push_back(std::move(node));
    if (number > 0)
        added_.insert(number);
    return list.back().get();
}

CategoryNode* CategoryTree::AddCategoryNode(CategoryNode* parent, int32_t number) {
    const KVFileCategory* c = g_FileCategory.Find(number);
    // A number missing from the table still gets a node, with empty texts, so callers can use the
    // result as a parent without a null test.
    if (c == nullptr)
        return AddNode(parent, number, "", "", 0);
    return AddNode(parent, number, c->Key, c->Name, c->Kind);
}

void CategoryTree::ExpandAll() {
    std::vector<CategoryNode*> work;
    for (auto& r : roots_)
        work.push_back(r.get());
    while (!work.empty()) {
        CategoryNode* n = work.back();
        work.pop_back();
        n->Expanded = true;
        for (auto& c : n->Children)
            work.push_back(c.get());
    }
}

void FillCategoryTree(CategoryTree& tree) {
    tree.Clear();
    CategoryNode* root = tree.AddNode(nullptr, 0, "", "Kestrovane", 0);
    CategoryNode* unfinished = tree.AddCategoryNode(root, 1);
    // These are positions from SetBuiltInCategories. Number 4 ("MERGE") gets no node, nor does 12
    // ("LASTWEEK") under the history node below.
    for (int32_t n : {2, 3, 5, 6, 7})
        tree.AddCategoryNode(unfinished, n);
    FillUserCategories(tree, tree.AddCategoryNode(root, 8));
    tree.AddCategoryNode(root, 14); // the live broadcasts' recordings
    CategoryNode* history = tree.AddCategoryNode(root, 9);
    for (int32_t n : {10, 11})
        tree.AddCategoryNode(history, n);
    tree.AddCategoryNode(root, 13);
    tree.ExpandAll();
}

void FillUserCategories(CategoryTree& tree, CategoryNode* node) {
    if (node == nullptr) {
        const KVFileCategory* downloaded = g_FileCategory.Find(8);
        node = tree.AddNode(nullptr, 8, downloaded ? downloaded->Key : "",
                            downloaded ? downloaded->Name : "", CATEGORY_KIND_FOLDER);
    }
    const int32_t count = g_FileCategory.Count();
    for (int32_t n = 1; n <= count; ++n) {
        const KVFileCategory& c = g_FileCategory.At(n);
        if (!IsShownUserCategory(c) || c.ParentID != CATEGORY_ID_DOWNLOADED || tree.HasCategory(n))
            continue;
        // The node is added, and its number recorded, before its descendants are searched, so a
        // damaged link back to it finds it already present.
        AddUserCategoryNodes(tree, c.ID, tree.AddCategoryNode(node, n));
    }
}

void AddUserCategoryNodes(CategoryTree& tree, int32_t parentID, CategoryNode* node) {
    // Depth first in table order, with an explicit stack so that a long
    // chain of categories cannot exhaust the call stack.  Each frame holds
    // the parent ID, its node and the next table entry to examine.
    struct Frame {
        int32_t ParentID;
        CategoryNode* Node;
        int32_t Next;
    };
    std::vector<Frame> stack{{parentID, node, 1}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const int32_t count = g_FileCategory.Count();
        bool descended = false;
        while (top.Next <= count) {
            // Next moves on before the descent, so this frame resumes behind the child once the
            // child's frame is popped. If A holds B and C in that table order, the nodes come out
            // as A, B, B's descendants, C.
            const int32_t n = top.Next++;
            const KVFileCategory& c = g_FileCategory.At(n);
            // ParentID 0 means no parent; without that test a category whose own ID is 0 would
            // collect the folders that have none.
            if (!IsShownUserCategory(c) || c.ParentID == 0 || c.ParentID != top.ParentID ||
                tree.HasCategory(n))
                continue;
            CategoryNode* child = tree.AddCategoryNode(top.Node, n);
            // A push happens only after a new number was added, so a cycle of ParentID links comes
            // to an end.
            stack.push_back({c.ID, child, 1}); // invalidates `top`
            descended = true;
            break;
        }
        if (!descended)
            stack.pop_back();
    }
}

void ResetCategoryTable() {
    g_FileCategory.Clear();
}

} // namespace kv
