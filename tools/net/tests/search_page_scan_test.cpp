/*
 * Checks the two steps between a page's bytes and the result list, without threads or network.
 * SearchPageScanner takes the page piece by piece and hands each link its engine's markers enclose
 * to a sink; SearchLinkPasses then decides by characters, type, keyword and length whether a link
 * is taken, and gives its file name. The scanner keeps the unfinished end of a piece for the next
 * one, so one scanner must see a page's pieces in order.
 */
#include "tools/net/search_page_scan.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/data_file.h"
#include "core/task_records.h"

namespace kv {
namespace {

// Feeds all pieces to a single scanner, as a cut marker or link is only found if its beginning is
// carried over. The sink returns true to go on; returning false would end the scan after the first
// link.
std::vector<std::string> Scan(int32_t engineId, const std::vector<std::string>& pieces) {
    SearchPageScanner scanner(*SearchFormOf(engineId));
    std::vector<std::string> links;
    for (const std::string& piece : pieces)
        scanner.Feed(piece, [&](const std::string& link) {
            links.push_back(link);
            return true;
        });
    scanner.Finish();
    return links;
}

struct ScanCase {
    const char* what;
    int32_t engine;
    std::vector<std::string> pieces;
    std::vector<std::string> links;
};

TEST(SearchPageScannerTest, MarkersOfEachEngineFindTheirLinks) {
    // 9 + 2,991 = 3,000 characters.
    const std::string l3000 = "http://h/" + std::string(2991, 'a');
    const std::vector<ScanCase> cases{
        {"10: one character after HREF=",
         10,
         {"<a HREF=\"http://h/a.zip\">x</a>"},
         {"http://h/a.zip"}},
        {"10: any case, relative", 10, {"<a href='/f/a.zip\">"}, {"/f/a.zip"}},
        {"11: plain, up to CLASS=LF", 11, {"<a HREF=FTP://h/a.zip class=lf>"}, {"FTP://h/a.zip"}},
        {"11: the quoted form is no marker", 11, {"<a href=\"http://h/a.zip\" CLASS=LF>"}, {}},
        {"21: http", 21, {"<a Href=Http://h/a.mp3 CLASS=LF>"}, {"Http://h/a.mp3"}},
        {"12: up to the quote", 12, {"<a href=ftp://h/a.zip\">"}, {"ftp://h/a.zip"}},
        {"13: quoted", 13, {"<A HREF=\"ftp://h/a.zip\">"}, {"ftp://h/a.zip"}},
        {"20: other schemes are none", 20, {"<a href=\"mms://h/a.mp3\">"}, {}},
        {"24: up to quote and angle",
         24,
         {"<a HREF=\"HTTP://h/a\"b.mp3\">"},
         {"HTTP://h/a\"b.mp3"}},
        {"two links, trimmed",
         17,
         {"href=\"ftp:// h/a.zip\" href=\"http://h/b.zip \""},
         {"ftp:// h/a.zip", "http://h/b.zip"}},
        {"marker cut across pieces", 13, {"xx hr", "ef=\"ftp://h/a.zip\""}, {"ftp://h/a.zip"}},
        {"engine 10's HREF= as the piece's last bytes",
         10,
         {"<a HREF=", "\"http://h/a.zip\""},
         {"http://h/a.zip"}},
        {"3,000-character link across pieces",
         13,
         {std::string(6000, ' ') + "href=\"" + l3000.substr(0, 1500), l3000.substr(1500) + "\""},
         {l3000}},
        {"a cut marker, then its link across the next piece",
         13,
         {"<a hr", "ef=\"ftp://h/", "a.zip\""},
         {"ftp://h/a.zip"}},
        {"a link open at the page's end is dropped", 13, {"href=\"ftp://h/a.rar"}, {}},
        {"a link still open after the next piece is dropped",
         13,
         {"href=\"ftp://h/word.r", "ar more", " href=\"ftp://h/b.zip\""},
         {"ftp://h/b.zip"}},
        {"a start longer than the carry is dropped",
         13,
         {"href=\"ftp://h/" + std::string(5000, 'a'), "\" href=\"ftp://h/b.zip\""},
         {"ftp://h/b.zip"}},
        {"HREF= as the page's last bytes", 10, {"abc HREF="}, {}},
        {"unclosed quotes and NUL bytes",
         13,
         {std::string("href=\"ftp://h/\0a.zip\"", 21), "href=\"", "\"\""},
         {std::string("ftp://h/\0a.zip", 14)}},
    };
    // The whole list is compared, so an extra link, a missing one or a changed order fails.
    for (const ScanCase& c : cases)
        EXPECT_EQ(Scan(c.engine, c.pieces), c.links) << c.what;
}

TEST(SearchPageScannerTest, StopsWhenTheSinkSaysSo) {
    SearchPageScanner scanner(*SearchFormOf(13));
    int calls = 0;
    // Both links are in one piece, so the stop must work within a piece and not just between two.
    scanner.Feed("href=\"ftp://a\" href=\"ftp://b\"", [&](const std::string&) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
}

// A link with its keyword and the expected answer. The name is the last part of the path for a
// link that is taken, and empty for a refused one.
struct FilterCase {
    const char* link;
    const char* keyword; // double-escaped
    bool taken;
    const char* name;
};

TEST(SearchLinkPassesTest, TheFiveTestsAndTheTaskRecordChecks) {
    const std::string types = " zip RAR EXE COM TXT ";
    // The type is compared without regard to case, and so is the keyword. No extension, an empty
    // one and .ip are taken although the list has no such entries; .gz is not. The characters are
    // judged differently by kind of link: a:/ refuses an absolute address but not the relative
    // /rel/a:/word.zip. The keyword is compared with the link as written, so a%20b matches neither
    // a bare space nor a name escaped only once.
    const std::vector<FilterCase> cases{
        {"http://h/d/Word.ZIP", "word", true, "Word.ZIP"},
        {" ftp://h/word.rar ", "WORD", true, "word.rar"},
        {"http://h/word.gz", "word", false, ""},
        {"http://h/word.ip", "word", true, "word.ip"},
        {"http://localhost/word", "word", true, "word"},
        {"http://h/word.", "word", true, "word."},
        {"http://h/word.zip?x=1", "word", false, ""},
        {"http://h/a:/word.zip", "word", false, ""},
        {"ftp://h/<word.zip", "word", false, ""},
        {"/rel/a:/word.zip", "word", true, "word.zip"},
        {"http://h/other.zip", "word", false, ""},
        {"http://h/a%20b.zip", "a%20b", true, "a%20b.zip"},
        {"http://h/a b.zip", "a%20b", false, ""},
        {"http://h/%25D6%25D0%25CE%25C4.zip", "%25D6%25D0%25CE%25C4", true,
         "%25D6%25D0%25CE%25C4.zip"},
        {"http://h/%D6%D0.zip", "%25D6%25D0", false, ""},
        {"http://h/w\tord.zip", "w", false, ""},
        {"http://h/w\nord.zip", "w", false, ""},
        {"http://h/w\x7Ford.zip", "w", false, ""},
        {"", "", false, ""},
    };
    for (const FilterCase& c : cases) {
        // The old value shows that a refused link clears the name rather than leaving it
        // untouched.
        std::string name = "old";
        EXPECT_EQ(SearchLinkPasses(c.link, types, c.keyword, name), c.taken) << c.link;
        EXPECT_EQ(name, c.name) << c.link;
    }
    // Links and names of at most half a record together are not measured:
    // such a task's record must always fit.
    DownTaskInfo half;
    // Two fields of a quarter record each make up the half record, the largest case that goes
    // unmeasured.
    half.Url = std::string(DATA_RECORD_MAX / 4, 'u');
    half.FileName = std::string(DATA_RECORD_MAX / 4, 'n');
    EXPECT_TRUE(TaskRecordFits(half));
    std::string name;
    // This link has 5,013 characters and its name 5,004 of them again, too much for a record. The
    // next one has 3,015, but a name of only five.
    EXPECT_FALSE(SearchLinkPasses("http://h/" + std::string(5000, 'w') + ".zip", types, "w", name));
    EXPECT_TRUE(
        SearchLinkPasses("http://h/" + std::string(3000, 'd') + "/w.zip", types, "w", name));
}

} // namespace
} // namespace kv
