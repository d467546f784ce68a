// Damaged and hostile result pages, served in pieces by the page peer: no
// crash, and exactly the links that are whole and pass the tests taken.
#include <gtest/gtest.h>

#include "testsupport/search_page_peer.h"
#include "tools/net/tests/search_test_env.h"

namespace kv {
namespace {

using test::SearchPageReply;

// One page and what must come of it: segments are the pieces in which the peer sends the body, and
// results is the exact number of links listed, so a link wrongly taken fails a case just as a
// missed one does.
struct BadPage {
    const char* what;
    int32_t engine;
    std::vector<std::string> segments;
    int32_t results;
    std::string status = "200 OK";
};

std::string Href(const std::string& url) {
    return "<a href=\"" + url + "\">x</a>";
}

class SearchBadPagesTest : public test::SearchThreadEnv {};

TEST_F(SearchBadPagesTest, EachPageGivesExactlyItsWholePassingLinks) {
    const std::string good = Href("http://h/word.zip");
    // 9 + 2,980 + 10 = 2,999 characters, which is still listed; the 5,008-character link in the
    // table is not.
    const std::string longDir = "http://h/" + std::string(2980, 'd') + "/word1.zip";
    std::string manyLinks;
    for (int i = 0; i < 200; ++i)
        manyLinks += Href("http://h/word" + std::to_string(i) + ".zip");
    // A sound link behind the damage shows that the scan goes on after it. With unclosed quotes
    // the first link runs up to the next quote and is refused, and the whole one behind it counts.
    // The NUL string needs its explicit length of 32, since a plain literal would end at its first
    // byte.
    const std::vector<BadPage> pages{
        {"a tab, LF or 0x7F inside a link",
         13,
         {Href("http://h/w\tword.zip") + Href("http://h/w\nword.zip") +
          Href("http://h/w\x7Fword.zip") + good},
         1},
        {"a 5,000-character link",
         13,
         {Href("http://h/" + std::string(4990, 'd') + "/word.zip")},
         0},
        {"a 3,000-character link and a marker cut across pieces",
         13,
         {std::string(5000, ' ') + "<a hr", "ef=\"" + longDir.substr(0, 1000),
          longDir.substr(1000) + "\">" + "<a HR", "EF=\"http://h/word2.zip\">"},
         2},
        {"a link open at the page's end", 13, {good + "<a href=\"http://h/word3.zip"}, 1},
        {"unclosed quotes", 13, {"<a href=\"http://h/word4.zip <a href=\"" + good}, 1},
        {"NUL bytes", 13, {std::string("\0\0<a href=\"http://h/wo\0rd.zip\">\0", 32) + good}, 1},
        {"1 MB without markers", 13, {std::string(1 << 20, 'x')}, 0},
        {"HREF= as the last bytes", 10, {good + "<a HREF="}, 1},
        {"relative links on engine 10",
         10,
         {"<a href=\"/d/word5.zip\"> <a href=word6.zip> <a href='x/word7.zip\">"},
         2},
        {"a 404 page full of links", 13, {manyLinks}, 0, "404 Not Found"},
    };
    for (const BadPage& page : pages) {
        SCOPED_TRACE(page.what);
        // Each page has its own peer, whose port may differ, so kv.ini is rewritten and the table
        // loaded again; the load also puts row 17 back to idle for the check below.
        test::SearchPagePeer peer;
        WriteHosts(peer.port());
        SearchPageReply reply;
        reply.Status = page.status;
        reply.Segments = page.segments;
        reply.Pause = std::chrono::milliseconds(30);
        peer.Set(test::FirstPageTarget(page.engine, "word"), reply);
        ClearSearchResults();
        // Engine 17 is ticked as well so that there is an engine to take over.
        TickEngines({page.engine, 17});
        SendStartSearch("word", page.engine);
        ASSERT_TRUE(WaitForEnd());
        EXPECT_EQ(g_SearchResultQuan.load(), page.results);
        // The engine's end is always followed by the take-over.
        EXPECT_EQ(Row(17).SearchState.load(), ENGINE_STATE_DONE);
        EXPECT_EQ(g_SearchingQuan.load(), 0);
    }
}

} // namespace
} // namespace kv
