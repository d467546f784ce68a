#include "core/task_key_index.h"

#include <map>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace kv {
namespace {

using Tasks = std::vector<int32_t>;

TEST(TaskKeyIndexTest, HashesFoldOnlyAsciiLettersAndOnlyWhenAsked) {
    using I = TaskKeyIndex;
    EXPECT_EQ(I::HashOf("", true), I::kNoKey);
    EXPECT_EQ(I::HashOf("", false), I::kNoKey);
    EXPECT_NE(I::HashOf("a", false), I::kNoKey);
    EXPECT_EQ(I::HashOf("http://H/a.ZIP", true), I::HashOf("HTTP://h/A.zip", true));
    EXPECT_NE(I::HashOf("http://H/a.ZIP", false), I::HashOf("HTTP://h/A.zip", false));
    EXPECT_NE(I::HashOf("\xe4", true), I::HashOf("\xc4", true)); // not an ASCII letter
    EXPECT_NE(I::HashOf("ab", false), I::HashOf("ba", false));
}

// Tasks that share a hash (the same key, or two keys that happen to collide)
// are all candidates; moving or dropping one leaves the others.
TEST(TaskKeyIndexTest, TasksOfOneHashAreCandidatesUntilTheyMove) {
    TaskKeyIndex index;
    index.Set(3, 77);
    index.Set(1, 77);
    index.Set(2, 78);
    index.Set(5, 77);
    EXPECT_EQ(index.Candidates(77), (Tasks{1, 3, 5}));
    EXPECT_EQ(index.Candidates(78), (Tasks{2}));
    EXPECT_EQ(index.Candidates(79), Tasks{});
    EXPECT_EQ(index.Candidates(TaskKeyIndex::kNoKey), Tasks{});

    index.Set(3, 78);
    index.Set(5, TaskKeyIndex::kNoKey);
    index.Set(1, 77); // unchanged
    EXPECT_EQ(index.Candidates(77), (Tasks{1}));
    EXPECT_EQ(index.Candidates(78), (Tasks{2, 3}));
    index.Set(0, 77); // no task 0
    EXPECT_EQ(index.Candidates(77), (Tasks{1}));
    index.Clear();
    EXPECT_EQ(index.Candidates(78), Tasks{});
}

// Many tasks set, moved and dropped at random, with few hashes so that
// probes run long and removed slots pile up, give what a plain map gives.
TEST(TaskKeyIndexTest, FollowsAPlainMapThroughGrowthAndRemovals) {
    TaskKeyIndex index;
    std::map<int32_t, uint64_t> hashOf;
    std::mt19937 random(7);
    for (int step = 0; step < 60000; ++step) {
        const auto n = static_cast<int32_t>(random() % 5000 + 1);
        const uint64_t hash = random() % 4 == 0 ? TaskKeyIndex::kNoKey : random() % 700 + 1;
        index.Set(n, hash);
        hashOf[n] = hash;
    }
    std::map<uint64_t, Tasks> expected;
    for (const auto& [n, hash] : hashOf)
        if (hash != TaskKeyIndex::kNoKey)
            expected[hash].push_back(n);
    for (uint64_t hash = 1; hash <= 700; ++hash)
        ASSERT_EQ(index.Candidates(hash), expected[hash]) << hash;
}

} // namespace
} // namespace kv
