/*
 * Runs whole searches against a page server on this machine. A test gives the peer its pages,
 * ticks engines and sends the start message; the search thread then asks for page after page,
 * lists the links that pass and, when its engine is done, may take over the next ticked engine.
 * The tests compare the requests the peer saw with the engine rows, the global result list and the
 * calls the fake page recorded. Pages must be set before the start, and totals are read after
 * WaitForEnd, as the threads change them until then.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "testsupport/debian_peers.h"
#include "testsupport/search_page_peer.h"
#include "tools/net/tests/search_test_env.h"

namespace kv {
namespace {

using test::LinkTag;
using test::SearchPagePeer;
using test::SearchPageReply;

// Adds a page peer to the search setting. The base class's TearDown waits for the search threads
// to end before the members are destroyed, so peer_ outlives the threads that talk to it.
class SearchThreadTest : public test::SearchThreadEnv {
protected:
    // The base comes first, because it sets the installation folder into which WriteHosts puts
    // kv.ini with the peer's port.
    void SetUp() override {
        SearchThreadEnv::SetUp();
        WriteHosts(peer_.port());
    }
    static SearchPageReply Page(std::vector<std::string> segments,
                                std::chrono::milliseconds pause = {}) {
        SearchPageReply reply;
        reply.Segments = std::move(segments);
        reply.Pause = pause;
        return reply;
    }
    // Cuts the method and the version from each request line: "GET /a HTTP/1.1" has its last space
    // at 6, so 6 - 4 = 2 characters from position 4 give "/a".
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const std::string& line : peer_.RequestLines())
            targets.push_back(line.substr(4, line.rfind(' ') - 4));
        return targets;
    }
    // Waits (serving the queue) until the peer has had `count` requests.
    bool WaitForRequests(size_t count) {
        // Waiting through the queue lets this thread handle the messages sent to it meanwhile; a
        // plain sleep would leave them unserved.
        return plat::UiQueue::Instance().ProcessUntil(
            [&] { return peer_.RequestLines().size() >= count; }, 20000);
    }

    SearchPagePeer peer_;
};

struct GoldenCase {
    int32_t engine;
    std::string first;  // with K for the keyword
    std::string second; // the same
};

std::string WithKeyword(std::string form, const std::string& keyword) {
    // Replaces the first capital K only. A form without one would make replace throw, since find
    // then returns npos.
    const size_t at = form.find('K');
    return form.replace(at, 1, keyword);
}

// No engine is ticked here, so no take-over adds requests and the counts below belong to the one
// engine started.
TEST_F(SearchThreadTest, EachEnginesFirstTwoRequests) {
    // Engine 14 is in two halves because its counter stands in the middle of the query, within a
    // parameter's name: f1=Type, then f2=Type.
    const std::string q14 =
        "/ftpsearch?query=K&doit=Search&type=Case+insensitive+substring+search&hits=100&"
        "matches=&hitsprmatch=&limdom=&limpath=&f";
    const std::string r14 = "=Type&f2=Name&f3=-&f4=-&f5=-&f6=-&header=none&sort=none&trlen=20";
    const std::string q13 =
        "/search.php?query=K&ppage=100&limdom=&limpath=&doexact=&sort=&theme=&method=iss&page=";
    const std::string q20 = "/search.phtml?query=K&perpage=100&smartsearch=yes&ftypes=.mp3&"
                            "showratio=no&minrel=0&start=";
    // The steps differ: the counter grows by 1 for engine 10, by 15 for 17 and by 100 for 20.
    // Engines 15 and 16 have none and repeat the same request.
    const std::vector<GoldenCase> cases{
        {10, "/search.src?type=contains&file=K&perpage=50&action=Find&page=1",
         "/search.src?type=contains&file=K&perpage=50&action=Find&page=2"},
        {11, "/cgi-bin/s?q=K&m=50&t=f&w=a&o=n&f=1", "/cgi-bin/s?q=K&m=50&t=f&w=a&o=n&f=2"},
        {12, "/db/ftpsearch/search.html?ftype=5&words=K&fo=1&sort1=n&pn=0",
         "/db/ftpsearch/search.html?ftype=5&words=K&fo=1&sort1=n&pn=1"},
        {13, q13 + "1", q13 + "2"},
        {14, q14 + "1" + r14, q14 + "2" + r14},
        {15, "/cgi-bin/search.pl?file=K", "/cgi-bin/search.pl?file=K"},
        {16, "/ftpsearch?query=K&doit=Search", "/ftpsearch?query=K&doit=Search"},
        {17, "/search?q=K&c=ftp&cs=iso-8859-1&o=0&ft=4",
         "/search?q=K&c=ftp&cs=iso-8859-1&o=15&ft=4"},
        {20, q20 + "1&session=1", q20 + "101&session=1"},
        {21, "/cgi-bin/s?q=K+mp3&m=100&f=1", "/cgi-bin/s?q=K+mp3&m=100&f=101"},
        {24, "/search?q=K&c=mp3&cs=ctf-8&o=0", "/search?q=K&c=mp3&cs=ctf-8&o=15"},
    };
    struct Keyword {
        std::string typed, escaped, name;
    };
    // The request escapes the keyword's bytes once. In a link's name the Chinese keyword is looked
    // for with its percent signs escaped again, so %D6 in the request becomes %25D6 on the page.
    const std::vector<Keyword> keywords{{"a b", "a%20b", "a%20b.zip"},
                                        {"中文", "%D6%D0%CE%C4", "%25D6%25D0%25CE%25C4.zip"}};
    // The peer keeps the request lines of all cases, so this is the index at which the current
    // case's requests begin.
    size_t seen = 0;
    for (const Keyword& keyword : keywords) {
        for (const GoldenCase& c : cases) {
            const std::string first = WithKeyword(c.first, keyword.escaped);
            // Only the first page is set. Its one new link leads to a second request, and that one
            // brings nothing new: for engines 15 and 16 it is the same page, whose link is listed
            // already.
            peer_.Set(first, Page({LinkTag(c.engine, "http://127.0.0.1/d/" + keyword.name)}));
            SendStartSearch(keyword.typed, c.engine);
            ASSERT_TRUE(WaitForEnd());
            const std::vector<std::string> targets = Targets();
            // Engine 24 drops a name its decoding refuses: "%20" is no byte
            // of the double-escaped form, so two words end it at once.
            if (c.engine == 24 && keyword.typed == "a b") {
                ASSERT_EQ(targets.size(), seen + 1);
                EXPECT_EQ(targets[seen], first);
                seen += 1;
                continue;
            }
            ASSERT_EQ(targets.size(), seen + 2) << c.engine << " " << keyword.typed;
            EXPECT_EQ(targets[seen], first) << c.engine;
            EXPECT_EQ(targets[seen + 1], WithKeyword(c.second, keyword.escaped)) << c.engine;
            EXPECT_EQ(peer_.HostLines()[seen], "127.0.0.1:" + std::to_string(peer_.port()));
            EXPECT_EQ(peer_.RequestLines()[seen].substr(0, 4), "GET ");
            // It is 1 in the second keyword's round too, so the count does not add up over
            // searches.
            EXPECT_EQ(Row(c.engine).FoundCount.load(), 1) << c.engine;
            EXPECT_EQ(Row(c.engine).SearchState.load(), ENGINE_STATE_DONE);
            seen += 2;
            // Without this the next engines' links, which have the same address, would be taken
            // for repeats and their paging would end after one request.
            ClearSearchResults();
        }
    }
}

TEST_F(SearchThreadTest, PagesUntilOneBringsNothingNew) {
    const std::string base = "/search.src?type=contains&file=word&perpage=50&action=Find&page=";
    // The pause splits the page in two, so links are taken from both pieces; x.gz fails by type
    // and keyword and must not count.
    peer_.Set(base + "1", Page({LinkTag(10, "http://h/word1.zip") + LinkTag(10, "http://h/x.gz"),
                                LinkTag(10, "ftp://u:p@h2/d/word2.zip")},
                               std::chrono::milliseconds(20)));
    peer_.Set(base + "2", Page({LinkTag(10, "http://h/word3.zip")}));
    // The third page has only a link already listed. It counts as nothing new, so there is no
    // request for a fourth.
    peer_.Set(base + "3", Page({LinkTag(10, "http://h/word1.zip")}));
    TickEngines({10});
    SendStartSearch("word", 10);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(peer_.RequestLines().size(), 3u);
    EXPECT_EQ(Row(10).FoundCount.load(), 3);
    EXPECT_EQ(Row(10).SearchState.load(), ENGINE_STATE_DONE);
    EXPECT_GT(Row(10).ThreadNo.load(), 0);
    ASSERT_EQ(g_SearchResultQuan.load(), 3);
    const TFilesSearchResult& second = g_SearchResults.At(2);
    EXPECT_EQ(second.Url, "ftp://u:p@h2/d/word2.zip");
    EXPECT_EQ(second.FileName, "word2.zip");
    EXPECT_EQ(second.Host, "h2");
    EXPECT_EQ(second.User, "u");
    EXPECT_EQ(second.Password, "p");
    EXPECT_EQ(second.EngineId, 10);
    EXPECT_EQ(second.State.load(), RESULT_STATE_NEW);
    EXPECT_EQ(g_SearchingQuan.load(), 0);
    EXPECT_EQ(page_.ready, 1);
    EXPECT_EQ(page_.appended, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(page_.counts.back(), "Last Search Result: 3");
    // Every byte the peer sent is counted, the responses' headers included; the next line rules
    // out that both are merely zero.
    EXPECT_EQ(g_TotalRecvBytes.load(), static_cast<int64_t>(peer_.BytesSent()));
    EXPECT_GT(g_TotalRecvBytes.load(), 0);
}

TEST_F(SearchThreadTest, TheFirstThreadDoneTakesOverTheNextTickedEngine) {
    const std::string q13 = "/search.php?query=word&ppage=100&limdom=&limpath=&doexact=&sort=&"
                            "theme=&method=iss&page=1";
    // The single space after 800 ms keeps engine 13's page open long enough for engine 10, whose
    // page is not set, to finish first.
    peer_.Set(q13, Page({LinkTag(13, "http://h/word13.zip"), " "}, std::chrono::milliseconds(800)));
    peer_.Set("/search?q=word&c=ftp&cs=iso-8859-1&o=0&ft=4",
              Page({LinkTag(17, "http://h/word17.zip")}));
    // Two engines are started and 17 is only ticked, so it can run in no other way than by a
    // take-over.
    TickEngines({10, 13, 17});
    SendStartSearch("word", 10);
    SendStartSearch("word", 13);
    ASSERT_TRUE(WaitForEnd());
    for (int32_t id : {10, 13, 17})
        EXPECT_EQ(Row(id).SearchState.load(), ENGINE_STATE_DONE) << id;
    EXPECT_EQ(Row(17).ThreadNo.load(), 0); // no thread of its own
    EXPECT_EQ(Row(17).FoundCount.load(), 1);
    const std::vector<std::string> targets = Targets();
    // 10 (empty) was done first and its thread took 17 while 13's page ran.
    const auto at = [&](const std::string& target) {
        return std::find(targets.begin(), targets.end(), target) - targets.begin();
    };
    // Turns page=1 into page=2, the request engine 13 makes once its slow page is complete.
    std::string q13next = q13;
    q13next.back() = '2';
    // A target that was never asked for gets the list's size as its position. This check alone
    // would pass with engine 13's second request missing; the next one shows that it was made.
    EXPECT_LT(at("/search?q=word&c=ftp&cs=iso-8859-1&o=0&ft=4"), at(q13next));
    EXPECT_LT(at(q13next), static_cast<std::ptrdiff_t>(targets.size()));
    EXPECT_EQ(g_SearchingQuan.load(), 0);
    EXPECT_EQ(page_.ready, 1);
    EXPECT_EQ(g_SearchResultQuan.load(), 2);
}

TEST_F(SearchThreadTest, TenEnginesAtOnceListEveryLinkOnce) {
    // Engine 24 is left out: 24 modulo 12 is 0, as for 12, and the two would share their links.
    const std::vector<int32_t> engines{10, 11, 12, 13, 14, 15, 16, 20, 21, 17};
    for (int32_t engine : engines) {
        std::string links;
        // The numbers run from 0 to 39 and then from 0 to 9 again. Ten engines with forty
        // different links each make the 400 results expected below.
        for (int i = 0; i < 50; ++i)
            links += LinkTag(engine, "http://h/word" + std::to_string(i % 40) + "-" +
                                         std::to_string(engine % 12) + ".zip");
        peer_.Set(test::FirstPageTarget(engine, "word"), Page({links}));
    }
    TickEngines(engines);
    for (int32_t engine : engines)
        SendStartSearch("word", engine);
    ASSERT_TRUE(WaitForEnd());
    // The id modulo 12 gives each engine forty links of its own, ten of
    // them twice on its page.
    std::set<std::string> urls;
    for (int32_t n = 1; n <= g_SearchResultQuan.load(); ++n)
        urls.insert(g_SearchResults.At(n).Url);
    // Equal sizes mean that no address was listed twice, even with ten threads adding at the same
    // time.
    EXPECT_EQ(urls.size(), static_cast<size_t>(g_SearchResultQuan.load()));
    EXPECT_EQ(g_SearchResultQuan.load(), 400);
    EXPECT_EQ(g_SearchingQuan.load(), 0);
    EXPECT_EQ(page_.appended.size(), 400u);
    EXPECT_GE(page_.ready, 1);
}

TEST_F(SearchThreadTest, AnAbortedEngineIsNotFollowedByATakeOver) {
    // A peer that never answers holds the thread in its request, so the abort is sure to meet one
    // that is running.
    SearchPageReply silent;
    silent.How = SearchPageReply::Mode::Silent;
    peer_.SetFallback(silent);
    TickEngines({13, 17});
    SendStartSearch("word", 13);
    // Stopping earlier could hit the thread before its request, which is a different case with a
    // test of its own.
    ASSERT_TRUE(WaitForRequests(1));
    EXPECT_GT(FindSearchThread(13), 0);
    EXPECT_EQ(FindSearchThread(13), EngineThreadNumber(13));
    StopSearchThreads(13);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(peer_.RequestLines().size(), 1u);
    EXPECT_EQ(Row(13).SearchState.load(), ENGINE_STATE_DONE);
    // Engine 17 was ticked and free, so only the abort kept it from being taken over.
    EXPECT_EQ(Row(17).SearchState.load(), ENGINE_STATE_IDLE);
    EXPECT_EQ(g_SearchingQuan.load(), 0);
    EXPECT_EQ(page_.ready, 1);
    EXPECT_EQ(FindSearchThread(13), 0);
}

TEST_F(SearchThreadTest, AnAbortWhileAPageIsReadStopsItsScanAndTheEngine) {
    std::string links;
    for (int i = 0; i < 5; ++i)
        links += LinkTag(13, "http://h/word" + std::to_string(i) + ".zip");
    peer_.SetFallback(Page({links}));
    // The abort as WM_ABORT_SEARCH runs it, on this thread.
    page_.onAppend = [](int32_t) { AbortSearchThread(EngineThreadNumber(13)); };
    // Engine 17 is ticked so that a take-over after the abort would show.
    TickEngines({13, 17});
    SendStartSearch("word", 13);
    ASSERT_TRUE(WaitForEnd());
    // The first link is listed before the page is told of it, and the abort comes from that call.
    // The four links behind it are in the same page and must not be taken any more.
    EXPECT_EQ(g_SearchResultQuan.load(), 1);
    EXPECT_EQ(peer_.RequestLines().size(), 1u);
    EXPECT_EQ(Row(17).SearchState.load(), ENGINE_STATE_IDLE);
    EXPECT_EQ(g_SearchingQuan.load(), 0);
    EXPECT_EQ(page_.ready, 1);
}

TEST_F(SearchThreadTest, AnAbortWhileNoRequestRunsEndsTheThreadBeforeItsNextRequest) {
    peer_.SetFallback(Page({LinkTag(13, "http://h/word.zip")}));
    TickEngines({13, 17});
    // The thread is made by hand instead of through the start message, because the abort has to
    // come between its creation and Resume.
    auto thread = std::make_shared<TFilesSearchThread>("word", 13, 1);
    thread->Abort();
    EXPECT_EQ(thread->RequestState(), SEARCH_REQUEST_ABORTED);
    thread->Resume();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(peer_.RequestLines().empty());
    // The row still ends as done and the searching count returns to zero, although no request was
    // ever made.
    EXPECT_EQ(Row(13).SearchState.load(), ENGINE_STATE_DONE);
    EXPECT_EQ(Row(17).SearchState.load(), ENGINE_STATE_IDLE);
    EXPECT_EQ(g_SearchingQuan.load(), 0);
    EXPECT_EQ(page_.ready, 1);
}

TEST_F(SearchThreadTest, AnEngineWithoutARowStartsNothing) {
    SendStartSearch("word", 99);
    EXPECT_EQ(RunningSearchThreads(), 0);
    // The condition is never true, so this serves the queue for the full 200 ms and gives a thread
    // started by mistake time to send a request.
    plat::UiQueue::Instance().ProcessUntil([] { return false; }, 200);
    EXPECT_TRUE(peer_.RequestLines().empty());
    EXPECT_EQ(page_.ready, 0);
}

TEST_F(SearchThreadTest, AnEngineWithoutAHostEndsAtOnceAndTheNextIsTakenOver) {
    // The table is not loaded again: the new file alone takes engine 13's host away, as hosts are
    // read from it when they are needed.
    dir_.Write("kv.ini", "[SearchEngine]\n17Host=127.0.0.1:" + std::to_string(peer_.port()) + "\n");
    TickEngines({13, 17});
    SendStartSearch("word", 13);
    ASSERT_TRUE(WaitForEnd());
    // Engine 13 has no address to ask, and 17's page is not set and brings no links, so a single
    // request is all there is.
    EXPECT_EQ(Targets(), std::vector<std::string>{"/search?q=word&c=ftp&cs=iso-8859-1&o=0&ft=4"});
    EXPECT_EQ(Row(13).SearchState.load(), ENGINE_STATE_DONE);
    EXPECT_EQ(Row(17).SearchState.load(), ENGINE_STATE_DONE);
}

TEST_F(SearchThreadTest, ASilentEngineTimesOutAndTheNextIsTakenOver) {
    ConnectTimeout = 10;
    SearchPageReply silent;
    silent.How = SearchPageReply::Mode::Silent;
    // The fallback answers whatever is not set. Both pages of engine 17 are therefore set, the
    // second one empty; otherwise 17 would wait in silence too and run into the timeout itself.
    peer_.SetFallback(silent);
    peer_.Set("/search?q=word&c=ftp&cs=iso-8859-1&o=0&ft=4",
              Page({LinkTag(17, "http://h/word.zip")}));
    peer_.Set("/search?q=word&c=ftp&cs=iso-8859-1&o=15&ft=4", Page({}));
    TickEngines({13, 17});
    const auto start = std::chrono::steady_clock::now();
    SendStartSearch("word", 13);
    ASSERT_TRUE(WaitForEnd(40000));
    // Nine seconds rather than ten leave some room for the timer. The lower bound shows that
    // engine 13 ended by the timeout and not by an early failure.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
    EXPECT_EQ(Row(13).SearchState.load(), ENGINE_STATE_DONE);
    // A timeout ends the engine like an empty page, with a take-over, unlike an abort.
    EXPECT_EQ(Row(17).FoundCount.load(), 1);
    EXPECT_EQ(page_.ready, 1);
}

TEST_F(SearchThreadTest, VerificationInSearchQueuesEveryResult) {
    std::string links;
    for (int i = 0; i < 3; ++i)
        links += LinkTag(13, "http://h/word" + std::to_string(i) + ".zip");
    const std::string q13 = "/search.php?query=word&ppage=100&limdom=&limpath=&doexact=&sort=&"
                            "theme=&method=iss&page=";
    peer_.Set(q13 + "1", Page({links}));
    // The same search with the setting on and then off. The queue and the counter of messages are
    // emptied each time, so the second round cannot pass or fail on what the first one left.
    for (int32_t verify : {1, 0}) {
        ClearSearchResults();
        g_VerifyQueue.clear();
        verifySends_ = 0;
        VerityInSearch = verify;
        SendStartSearch("word", 13);
        ASSERT_TRUE(WaitForEnd());
        ASSERT_EQ(g_SearchResultQuan.load(), 3);
        if (verify == 1) {
            // The queue holds the results' numbers as text, in the order of the list, with one
            // message sent for each.
            EXPECT_EQ(g_VerifyQueue, (std::deque<std::string>{"1", "2", "3"}));
            EXPECT_EQ(verifySends_, 3);
            EXPECT_EQ(g_SearchResults.At(3).State.load(), RESULT_STATE_WAITING);
        } else {
            EXPECT_TRUE(g_VerifyQueue.empty());
            EXPECT_EQ(verifySends_, 0);
            EXPECT_EQ(g_SearchResults.At(3).State.load(), RESULT_STATE_NEW);
        }
    }
}

TEST_F(SearchThreadTest, TheBrowsersProxyCarriesTheRequests) {
    if (!test::TinyproxyPeer::Available())
        GTEST_SKIP() << "tinyproxy is not installed";
    test::TinyproxyPeer proxy;
    UseIEProxy = 1;
    g_IEProxyHost = "127.0.0.1";
    g_IEProxyPort = std::to_string(proxy.port());
    // Each page is the same, so the second brings nothing new and the search ends.
    peer_.SetFallback(Page({LinkTag(13, "http://h/word.zip")}));
    SendStartSearch("word", 13);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(g_SearchResultQuan.load(), 1);
    // The result alone could also come over a direct connection; the proxy's log shows that the
    // request went through it.
    EXPECT_NE(proxy.Log().find("search.php?query=word"), std::string::npos) << proxy.Log();
}

} // namespace
} // namespace kv
