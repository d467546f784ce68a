/*
 * Checks how the category table becomes a tree: which records show, where and in what order, and
 * how the lookups treat removed, orphaned or looping records. Each test starts from the built-in
 * records that SetUp installs at positions 1 to 14, so appended ones begin at 15. Trees are
 * compared as one line of text from Shape, where each number is a position in the table and not a
 * category ID.
 */
#include "core/category_table.h"

#include <gtest/gtest.h>

#include "core/site_tables.h"
#include "i18n/text_table.h"

namespace kv {
namespace {

// "number:key" of a node and its children, depth first: "1:UNFINISH(2:NORMAL ...)".
std::string Shape(const CategoryNode& node) {
    std::string out = std::to_string(node.Number) + ":" + node.Key;
    if (!node.Children.empty()) {
        out += "(";
        for (size_t i = 0; i < node.Children.size(); ++i)
            out += (i ? " " : "") + Shape(*node.Children[i]);
        out += ")";
    }
    return out;
}

std::string Shape(const CategoryTree& tree) {
    std::string out;
    for (const auto& root : tree.Roots())
        out += (out.empty() ? "" : " ") + Shape(*root);
    return out;
}

// Counts how often the record at one table position occurs in a subtree, the node itself included;
// a result above 1 means the record was added twice.
int CountNodes(const CategoryNode& node, int32_t number) {
    int n = node.Number == number ? 1 : 0;
    for (const auto& c : node.Children)
        n += CountNodes(*c, number);
    return n;
}

// Makes a folder category whose Key is its ID as text, so the lookups by Key and the text from
// Shape show the ID directly.
KVFileCategory User(int32_t id, int32_t parent, int32_t removed = 0) {
    KVFileCategory c;
    c.Name = "c" + std::to_string(id);
    c.ID = id;
    c.ParentID = parent;
    c.Key = std::to_string(id);
    c.Kind = CATEGORY_KIND_FOLDER;
    c.Removed = removed;
    return c;
}

class CategoryTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTextTable();
        SetBuiltInCategories();
    }
    void TearDown() override {
        ResetCategoryTable();
        ResetSiteTables();
    }
};

TEST_F(CategoryTableTest, BuiltInTreeHasItsFixedShape) {
    CategoryTree tree;
    FillCategoryTree(tree);
    // Children follow a fixed layout rather than table order: LiveStream is record 14 but stands
    // before HISTORY, record 9.
    EXPECT_EQ(Shape(tree),
              "0:(1:UNFINISH(2:NORMAL 3:DOWNLOADING 5:QUEUE 6:SCHEDULED 7:ERROR) "
              "8:DOWNLOADED 14:LiveStream 9:HISTORY(10:TODAY 11:YESTERDAY) 13:DELETED)");
    const CategoryNode& root = *tree.Roots()[0];
    EXPECT_EQ(root.Caption, "Kestrovane");
    const CategoryNode& downloaded = *root.Children[1];
    EXPECT_EQ(downloaded.Caption, "downloaded");
    EXPECT_EQ(downloaded.Kind, CATEGORY_KIND_FOLDER);
    EXPECT_EQ(root.Children[2]->Caption, "Live Broadcast");
    EXPECT_EQ(root.Children[2]->Kind, CATEGORY_KIND_LIVE);
    EXPECT_EQ(root.Children[4]->Caption, "recycle");
    EXPECT_EQ(root.Children[4]->Kind, CATEGORY_KIND_RECYCLE);
    EXPECT_EQ(root.Children[0]->Children[0]->Caption, "Normal");
    EXPECT_TRUE(root.Expanded && downloaded.Expanded && root.Children[0]->Children[4]->Expanded);
    EXPECT_EQ(GetMaxCategoryId(), 30);
    EXPECT_EQ(g_FileCategory.At(14).Key, "LiveStream");
    EXPECT_EQ(g_FileCategory.At(14).Name, "Live Broadcast");
}

TEST_F(CategoryTableTest, UserCategoriesFollowTableOrderDepthFirst) {
    // The nine records land at positions 15 to 23. Category 35 (19) is listed before 34 (18)
    // because the subtree of 32 is finished before its next sibling; 36 to 39 stay out, as no
    // chain of live parents leads from them to 30.
    for (const auto& c : {User(31, 30), User(32, 31), User(33, 30), User(34, 31), User(35, 32),
                          User(36, 77) /* parent missing */, User(37, 30, 1) /* removed */,
                          User(38, 37) /* under a removed one */, User(39, 38)})
        g_FileCategory.Append(c);
    CategoryTree tree;
    FillCategoryTree(tree);
    EXPECT_EQ(Shape(*tree.Roots()[0]->Children[1]),
              "8:DOWNLOADED(15:31(16:32(19:35) 18:34) 17:33)");
    EXPECT_EQ(GetMaxCategoryId(), 39); // removed ones count
    // Removed records are still found by Key: 37 is the seventh appended, and 14 + 7 = 21.
    EXPECT_EQ(FindCategoryIndex("37"), 21);

    CategoryTree dialog;
    FillUserCategories(dialog, nullptr);
    EXPECT_EQ(Shape(dialog), "8:DOWNLOADED(15:31(16:32(19:35) 18:34) 17:33)");
    EXPECT_EQ(dialog.Roots()[0]->Kind, CATEGORY_KIND_FOLDER);
}

TEST_F(CategoryTableTest, DamagedParentLinksAddEachCategoryOnce) {
    // 31 under 30; 40 its own parent; 41 shares 31's id and names it as
    // parent; 50 and 51 are each other's parent, 51 also below 31.
    KVFileCategory twin = User(31, 31);
    twin.Key = "41";
    for (const auto& c : {User(31, 30), User(40, 40), twin, User(50, 51), User(51, 50)})
        g_FileCategory.Append(c);
    // Record 20 links the loop into the reachable part. From 15 (ID 31) the walk takes 17, whose
    // ID is also 31, then 20 (ID 50), 19 (ID 51) and 18 (ID 50); there 19 is due again but is
    // already in the tree, so the descent ends.
    KVFileCategory loop = User(31, 30);
    loop.ID = 50;
    loop.ParentID = 31;
    loop.Key = "52";
    g_FileCategory.Append(loop);
    CategoryTree tree;
    FillCategoryTree(tree);
    const CategoryNode& root = *tree.Roots()[0];
    for (int32_t n = 1; n <= g_FileCategoryQuan; ++n)
        EXPECT_LE(CountNodes(root, n), 1) << n;
    EXPECT_EQ(CountNodes(root, 16), 0); // 40: its own parent, never reached
    EXPECT_EQ(Shape(*root.Children[1]), "8:DOWNLOADED(15:31(17:41(20:52(19:51(18:50)))))");
}

TEST_F(CategoryTableTest, FtpSiteCategoryAndSiteLookups) {
    KVFileCategory ftp = User(31, 30);
    ftp.Key = "@FTP.Example.org:2121";
    KVFileCategory removed = User(32, 30, 1);
    removed.Key = "@other:21";
    KVFileCategory noColon = User(33, 30);
    noColon.Key = "@bare";
    // The order here gives removed position 15, ftp 16 and noColon 17.
    for (const auto& c : {removed, ftp, noColon})
        g_FileCategory.Append(c);
    EXPECT_EQ(FindFtpSiteCategory("ftp.example.ORG"), 16);
    EXPECT_EQ(FindFtpSiteCategory("other"), 0);
    EXPECT_EQ(FindFtpSiteCategory(""), 17); // a key without ":" holds an empty host
    EXPECT_EQ(FindFtpSiteCategory("bare"), 0);
    EXPECT_EQ(FindCategoryIndex("@other:21"), 15);
    EXPECT_EQ(FindCategoryIndex("@ftp.example.org:2121"), 0); // exact case

    // Sites in state 3 or 4 are passed over, so the match is the third record although the three
    // have the same host and port.
    for (int32_t state : {3, 4, 0}) {
        KVSiteInfo site;
        site.Host = "ftp.example.org";
        site.Port = 21;
        site.State = state;
        g_FtpSiteInfo.Append(site);
    }
    EXPECT_EQ(FindSiteInfo("ftp.example.org", 21), 3);
    EXPECT_EQ(FindSiteInfo("FTP.example.org", 21), 0);
    EXPECT_EQ(FindSiteInfo("ftp.example.org", 2121), 0);
}

} // namespace
} // namespace kv
