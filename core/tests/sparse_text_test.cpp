#include "core/sparse_text.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// An empty text is always the one without a block, however it became empty,
// and reads as the empty string.
TEST(SparseTextTest, EveryWayToEmptyLeavesAnEmptyText) {
    SparseText text;
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.str(), "");
    EXPECT_EQ(text.c_str()[0], '\0');
    text = "ab";
    EXPECT_FALSE(text.empty());
    text.pop_back();
    text.pop_back();
    EXPECT_TRUE(text.empty());
    text.pop_back(); // nothing left to drop
    text = "x";
    text = std::string();
    EXPECT_TRUE(text.empty());
    text += "";
    EXPECT_TRUE(text.empty());
    text = "y";
    text.clear();
    EXPECT_TRUE(text.empty());
}

TEST(SparseTextTest, CopiesAreTheirOwnAndReadLikeStrings) {
    SparseText a;
    a = "memo";
    SparseText b = a;
    b += '!';
    a += " two";
    EXPECT_EQ(a, "memo two");
    EXPECT_EQ(b, "memo!");
    EXPECT_EQ("<" + b + ">", "<memo!>");
    EXPECT_EQ(b.substr(1, 2), "em");
    EXPECT_EQ(b.find('!'), 4u);
    EXPECT_EQ(b.size(), 5u);
    const std::string& asString = b;
    EXPECT_EQ(asString, "memo!");
    SparseText moved = std::move(b);
    EXPECT_EQ(moved, "memo!");
    EXPECT_TRUE(a < moved);
    a = a; // self-assignment keeps the text
    EXPECT_EQ(a, "memo two");
}

} // namespace
} // namespace kv
