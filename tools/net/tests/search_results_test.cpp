/*
 * Checks that the result list numbers its entries from 1, refuses an address it already holds by
 * returning 0, and starts again at 1 after it is cleared.
 */
#include "tools/net/search_results.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TFilesSearchResult ResultFor(const std::string& url) {
    TFilesSearchResult result;
    result.Url = url;
    return result;
}

TEST(SearchResultsTest, FoundByTheTrimmedUrlOrTheResolvedOne) {
    ClearSearchResults();
    EXPECT_EQ(AppendSearchResult(ResultFor("http://h/a.zip")), 1);
    EXPECT_EQ(AppendSearchResult(ResultFor("http://h/b.zip")), 2);
    EXPECT_EQ(AppendSearchResult(ResultFor(" http://h/a.zip ")), 0); // listed
    EXPECT_EQ(g_SearchResultQuan.load(), 2);
    EXPECT_EQ(FindSearchResult("  http://h/b.zip\t"), 2);
    EXPECT_EQ(FindSearchResult("http://h/B.zip"), 0); // case counts
    SetResolvedUrl(2, "http://mirror/b.zip");
    EXPECT_EQ(FindSearchResult("http://mirror/b.zip"), 2);
    EXPECT_EQ(FindSearchResult("http://h/b.zip"), 0);
    // Result 2 is now known by its resolved address alone, so its original one counts as new and
    // is listed again as number 3.
    EXPECT_EQ(AppendSearchResult(ResultFor("http://h/b.zip")), 3);
    ClearSearchResults();
    EXPECT_EQ(g_SearchResultQuan.load(), 0);
    EXPECT_EQ(FindSearchResult("http://h/a.zip"), 0);
    EXPECT_EQ(AppendSearchResult(ResultFor("http://h/a.zip")), 1);
}

} // namespace
} // namespace kv
