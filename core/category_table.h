// The category table: the fourteen built-in categories (the fixed filters
// and folders of the Downloads page's category tree) followed by the user's
// categories, folders for finished downloads arranged in a tree under
// "downloaded"; and the headless category trees built from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/stable_table.h"

namespace kv {

// KVFileCategory.Kind
constexpr uint8_t CATEGORY_KIND_FILTER = 0;
constexpr uint8_t CATEGORY_KIND_FOLDER = 1;
constexpr uint8_t CATEGORY_KIND_RECYCLE = 2;
constexpr uint8_t CATEGORY_KIND_HISTORY = 3;
constexpr uint8_t CATEGORY_KIND_LIVE = 4;

// ID of built-in category 8 ("DOWNLOADED"): the parent of top-level user
// categories.
constexpr int32_t CATEGORY_ID_DOWNLOADED = 30;

// Number of built-in categories at the head of the table after a load.
constexpr int32_t kBuiltInCategoryCount = 14;

// The folder a category without its own folder gets.
inline constexpr const char* kDefaultCategoryFolder = "c:\\kestrovane\\";

struct KVFileCategory {
    std::string Name;      // text shown in the tree
    std::string ExtraText; // stored, no other use
    int32_t ParentID = 0;  // ID of the parent; CATEGORY_ID_DOWNLOADED at the top
    int32_t ID = 0;        // 30 for built-in 8, 0 for the other built-ins
    // Key held by DownTaskInfo.Category: a built-in key, the decimal ID of a
    // user category, or "@" + host + ":" + port for an FTP-site category.
    std::string Key;
    int32_t ExtraValue = 0; // stored, no other use
    std::string Folder;     // download folder
    std::string Memo;
    int32_t Removed = 0; // non-zero: skipped by the trees, never saved
    uint8_t Kind = CATEGORY_KIND_FILTER;
};

// The table and its length (g_FileCategoryQuan always equals its Count()).
extern std::atomic<int32_t> g_FileCategoryQuan;
extern StableTable<KVFileCategory> g_FileCategory;

// Replaces the table with the fourteen built-in categories, named by the
// current language texts.
void SetBuiltInCategories();

// Largest ID over all entries, removed and built-in ones included; 0 when
// the table is empty or no ID is above 0.
int32_t GetMaxCategoryId();
// Number of the first entry whose key equals `key` exactly (removed entries
// included); 0 when none.
int32_t FindCategoryIndex(const std::string& key);
// Number of the first entry that is not removed, whose key begins with "@"
// and whose text between that "@" and the first ":" equals `host` without
// regard to ASCII letter case; 0 when none.
int32_t FindFtpSiteCategory(const std::string& host);

// One node of a headless category tree.
struct CategoryNode {
    int32_t Number = 0; // 1-based entry of g_FileCategory; 0 for the root
    std::string Key;
    std::string Caption;
    int32_t Kind = 0;
    bool Expanded = false;
    CategoryNode* Parent = nullptr;
    std::vector<std::unique_ptr<CategoryNode>> Children;
};

// A category tree (the main window's category tree and the add-task
// dialog's tree are filled from it).  Each category is added at most once
// per tree, so damaged parent links in a loaded table cannot repeat a
// category or make the filling run without end.
class CategoryTree {
public:
    const std::vector<std::unique_ptr<CategoryNode>>& Roots() const { return roots_; }
    void Clear();
    // Adds a node under `parent` (nullptr: a root node) and returns it.
    CategoryNode* AddNode(CategoryNode* parent, int32_t number, const std::string& key,
                          const std::string& caption, int32_t kind);
    // Adds the node of category `number` (its key, name and kind) under
    // `parent`.
    CategoryNode* AddCategoryNode(CategoryNode* parent, int32_t number);
    bool HasCategory(int32_t number) const { return added_.count(number) != 0; }
    void ExpandAll();

private:
    std::vector<std::unique_ptr<CategoryNode>> roots_;
    std::set<int32_t> added_;
};

// Rebuilds the main category tree: the root "Kestrovane", the fixed nodes of
// the built-in categories and the user categories under "downloaded".
void FillCategoryTree(CategoryTree& tree);
// Adds the top-level user categories and their descendants under `node`;
// when `node` is null, first adds a root node for built-in category 8.
void FillUserCategories(CategoryTree& tree, CategoryNode* node);
// Adds under `node` every user category whose parent is `parentID`, each
// followed by its own descendants, depth first in table order.
void AddUserCategoryNodes(CategoryTree& tree, int32_t parentID, CategoryNode* node);

// Empties the table (tests, start-up).
void ResetCategoryTable();

} // namespace kv
