// Result pages as a real web server serves them: each engine's markers and
// the link tests, with the results compared field by field.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/debian_peers.h"
#include "tools/net/tests/search_test_env.h"

namespace kv {
namespace {

// The fields of one listed result that a page's link must produce, in the order of the list.
struct Expected {
    std::string Url, FileName, Host, User, Password;
};

// One page for one engine: the file nginx serves as the engine's first page, and the results it
// must leave, complete and in order.
struct MarkerRow {
    const char* what;
    int32_t engine;
    std::string keyword;
    std::string page;
    std::vector<Expected> results;
};

std::string Quoted(const std::string& url) {
    return "<a href=\"" + url + "\">x</a>\n";
}

// Runs searches against nginx. PageFile and CounterVariable must agree, since one names the file
// on disk and the other the variable from which nginx builds the same name; if they differ, the
// engine gets a 404 and the test finds no results.
class SearchNginxPagesTest : public test::SearchThreadEnv {
protected:
    // nginx picks the page file by the path and the engine's counter.
    static std::string PageFile(int32_t engine, const std::string& keyword) {
        // For engine 10 and "word" the target is /search.src?type=contains&file=word and so on
        // with page=1. The path up to the question mark and the first counter give
        // pages/search.src-1.html. The engine must be a known one, as the form is used without a
        // null check.
        const std::string target = test::FirstPageTarget(engine, keyword);
        const std::string path = target.substr(0, target.find('?'));
        const SearchEngineForm& form = *SearchFormOf(engine);
        // A form that is asked only once has no counter. Its name ends in "-.html", which is also
        // what nginx makes of a variable missing from the query.
        const std::string counter =
            form.Paging == SearchPaging::Once ? "" : std::to_string(form.First);
        return "pages" + path + "-" + counter + ".html";
    }
    // nginx's variable of the query's counter.
    static std::string CounterVariable(int32_t engine) {
        // These are the names the query forms give their counters, as in pn=0 for engine 12 or o=0
        // for engine 17.
        switch (engine) {
        case 11:
        case 21:
            return "$arg_f";
        case 12:
            return "$arg_pn";
        case 17:
        case 24:
            return "$arg_o";
        case 20:
            return "$arg_start";
        default:
            return "$arg_page";
        }
    }
};

TEST_F(SearchNginxPagesTest, MarkersAndLinkTestsOfEachEngine) {
    if (!test::NginxPeer::Available())
        GTEST_SKIP() << "nginx is not installed";
    // In the first row, word.gz fails by its type, ?x=1 and a:/ by their characters, other.zip by
    // the keyword, and the repeated first link is already listed, so three of eight remain. Rows
    // 12 and 13 each add a link in the other's form, which must not be found. For engine 24, %25ZZ
    // does not decode and the link is dropped. A keyword of two words matches %20 in either case
    // of letters, but not a bare space.
    const std::vector<MarkerRow> rows{
        {"10: HREF= and the five tests",
         10,
         "word",
         Quoted("http://u:pw@host1/d/word.zip") + Quoted("http://host1/word.gz") +
             Quoted("http://host1/word.IP") + Quoted("http://localhost/word") +
             Quoted("http://host1/word.zip?x=1") + Quoted("ftp://host1/a:/word.zip") +
             Quoted("http://u:pw@host1/d/word.zip") + Quoted("http://host1/other.zip"),
         {{"http://u:pw@host1/d/word.zip", "word.zip", "host1", "u", "pw"},
          {"http://host1/word.IP", "word.IP", "host1", "", ""},
          {"http://localhost/word", "word", "localhost", "", ""}}},
        {"11: up to CLASS=LF",
         11,
         "word",
         "<a HREF=ftp://h11/x/word.rar CLASS=LF>a</a><a href=HTTP://h11/word.exe class=lf>b</a>"
         "<a href=\"http://h11/word.zip\">c</a>",
         {{"ftp://h11/x/word.rar", "word.rar", "h11", "", ""},
          {"HTTP://h11/word.exe", "word.exe", "h11", "", ""}}},
        {"21: the same form",
         21,
         "word",
         "<a HREF=http://h21/word.zip CLASS=LF>",
         {{"http://h21/word.zip", "word.zip", "h21", "", ""}}},
        {"12: unquoted up to the quote",
         12,
         "word",
         "<a href=ftp://h12/word.txt\">a</a>" + Quoted("ftp://h12/word2.txt"),
         {{"ftp://h12/word.txt", "word.txt", "h12", "", ""}}},
        {"13: quoted",
         13,
         "word",
         Quoted("ftp://h13/word.com") + "<a href=ftp://h13/word2.com>",
         {{"ftp://h13/word.com", "word.com", "h13", "", ""}}},
        {"24: up to quote and angle, names that decode",
         24,
         "word",
         "<a HREF=\"HTTP://h24/word.zip\">a</a><a HREF=\"HTTP://h24/word%25ZZ.zip\">b</a>",
         {{"HTTP://h24/word.zip", "word.zip", "h24", "", ""}}},
        {"two words as %20",
         13,
         "a b",
         Quoted("http://h/x/A%20B.zip") + Quoted("http://h/a b.zip") + Quoted("http://h/ab.zip"),
         {{"http://h/x/A%20B.zip", "A%20B.zip", "h", "", ""}}},
        {"double-escaped names",
         17,
         "中文",
         Quoted("http://h/%25D6%25D0%25CE%25C4.zip") + Quoted("http://h/%D6%D0%CE%C4.zip"),
         {{"http://h/%25D6%25D0%25CE%25C4.zip", "%25D6%25D0%25CE%25C4.zip", "h", "", ""}}},
    };
    for (const MarkerRow& row : rows) {
        SCOPED_TRACE(row.what);
        // A new folder for each row, so that no page of an earlier row can answer.
        test::TempDir root("kvsearchpages");
        const std::filesystem::path file =
            std::filesystem::path(root.path()) / PageFile(row.engine, row.keyword);
        std::filesystem::create_directories(file.parent_path());
        // Binary mode keeps the page's bytes as they are, and the temporary stream is closed at
        // the end of the statement, before nginx starts.
        std::ofstream(file, std::ios::binary) << row.page;
        test::NginxPeer::Options options;
        options.root = root.path();
        // The page after the first has no file and gets a 404, which ends the engine's paging.
        options.extra_server = "location / { default_type text/html; try_files /pages$uri-" +
                               CounterVariable(row.engine) + ".html =404; }";
        test::NginxPeer nginx(options);
        WriteHosts(nginx.port());
        ClearSearchResults();
        SendStartSearch(row.keyword, row.engine);
        ASSERT_TRUE(WaitForEnd());
        // This has to stop the test on a mismatch, because the loop reads that many results from
        // the list.
        ASSERT_EQ(g_SearchResultQuan.load(), static_cast<int32_t>(row.results.size()));
        for (size_t i = 0; i < row.results.size(); ++i) {
            const TFilesSearchResult& got = g_SearchResults.At(static_cast<int32_t>(i + 1));
            const Expected& want = row.results[i];
            EXPECT_EQ(got.Url, want.Url);
            EXPECT_EQ(got.FileName, want.FileName);
            EXPECT_EQ(got.Host, want.Host);
            EXPECT_EQ(got.User, want.User);
            EXPECT_EQ(got.Password, want.Password);
            EXPECT_EQ(got.EngineId, row.engine);
            // The search itself fills in neither a size, nor a resolved address, nor a memo.
            EXPECT_EQ(got.Size.load(), 0);
            EXPECT_TRUE(got.ResolvedUrl.empty() && got.Memo.empty());
        }
        // A page that brought something new is followed by a request for the next one, so the log
        // holds at least two lines.
        EXPECT_GE(nginx.AccessLog().size(), 2u);
    }
}

} // namespace
} // namespace kv
