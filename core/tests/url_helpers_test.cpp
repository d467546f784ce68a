/*
 * Checks the functions that take URLs apart and turn them into protocol codes, file names and
 * folders, along with small text helpers for escaping, searching and comparing. Most tests are
 * lists of inputs with exact expected texts, so odd but intended results are fixed here as much as
 * the ordinary ones. The names made from URLs matter most, since they end up as local files and
 * must stay a single name without separators. The extension lists come from global settings, so
 * their test resets those before and after.
 */
#include "core/url_helpers.h"

#include "core/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

// current is the path that goes into SplitUrl; the fields below it are the expected results.
struct SplitCase {
    std::string url, current;
    std::string protocol, user, password, host, port, path;
};

TEST(UrlHelpers, SplitUrlTable) {
    const std::vector<SplitCase> cases = {
        {"http://user:pw@host:8080/a/b.zip?x=1", "", "http", "user", "pw", "host", "8080",
         "/a/b.zip?x=1"},
        {"HTTP://Host/x", "", "HTTP", "", "", "Host", "", "/x"},
        {"host/a", "", "", "", "", "host", "", "/a"},
        {"host:99", "", "", "", "", "host", "99", ""},
        {"http://host?q=1", "", "http", "", "", "host", "", "?q=1"},
        {"http://host", "", "http", "", "", "host", "", ""},
        {"u:p@ss@h/x", "", "", "u", "p@ss", "h", "", "/x"},
        {"ftp://u:p:x@h", "", "ftp", "u", "p:x", "h", "", ""},
        {"http://h:", "", "http", "", "", "h", "", ""},
        {"mailto:joe@host", "", "mailto", "joe", "", "host", "", ""},
        {"./x.htm", "/a/b/c.htm", "", "", "", "", "", "/a/b/x.htm"},
        {"../x.htm", "/a/b/c.htm", "", "", "", "", "", "/a/x.htm"},
        {"../../../x.htm", "/a/b/c.htm", "", "", "", "", "", "/x.htm"},
        {"./x", "", "", "", "", "", "", "/x"},
        {"../x", "", "", "", "", "", "", "/x"},
        {"/x/y", "", "http", "", "", "", "", "/x/y"},
        {"http:/x", "", "http", "", "", "", "", "/x"},
        {"", "/a/b", "", "", "", "", "", ""},
        // a URL without scheme that starts with "//" names a host
        {"//host/x", "", "http", "", "", "host", "", "/x"},
    };
    for (const auto& c : cases) {
        // Filled with "?" so that an output SplitUrl leaves untouched differs from the expected
        // empty text.
        std::string protocol = "?", user = "?", password = "?", host = "?", port = "?";
        // path works both ways: it brings in the current path that "./" and "../" are resolved
        // against, and returns the result. From /a/b/c.htm, ../x.htm gives /a/x.htm, and surplus
        // "../" stops at the root.
        std::string path = c.current;
        SplitUrl(c.url, protocol, user, password, host, port, path);
        SCOPED_TRACE(c.url);
        EXPECT_EQ(protocol, c.protocol);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(path, c.path);
    }
}

TEST(UrlHelpers, ProtocolCodesOfBothNumberings) {
    struct Case {
        const char* url;
        std::int32_t get, of;
    };
    for (const Case& c : std::vector<Case>{{"http://h", 0, 1},
                                           {"FTP://h", 1, 2},
                                           {"ftp://", -1, 2},
                                           {"mmst://h", 2, 3},
                                           {"mmsu://h", 3, 4},
                                           {"MMS://h", 4, 5},
                                           {"rtsp://h", 5, 6},
                                           {"pnm://hh", 6, 7},
                                           {"mms:/h", -1, 0},
                                           {"gopher://h", -1, 0}}) {
        EXPECT_EQ(GetUrlProtocol(c.url), c.get) << c.url;
        EXPECT_EQ(UrlProtocolOf(c.url), c.of) << c.url;
    }
}

TEST(UrlHelpers, LocalAndStreamFileNames) {
    // A URL that ends in a folder has no file name, so a default is used.
    EXPECT_EQ(LocalFileNameFromUrl("http://h/dir/"), "index.htm");
    // The query is cut off, but the escape stays as it is; decoding is left to
    // UnescapedFileNameFromUrl.
    EXPECT_EQ(LocalFileNameFromUrl("http://h/a%20b.zip?x=1"), "a%20b.zip");
    EXPECT_EQ(LocalFileNameFromUrl("gopher://h/a.zip"), "");
    EXPECT_EQ(LocalFileNameFromUrl("http://h/a:b*c.zip"), "abc.zip");
    // Nothing is left once the query is gone, so this falls back to the default as well.
    EXPECT_EQ(LocalFileNameFromUrl("http://h/?*"), "index.htm");
    // "." and ".." name folders, not files, so they are replaced too.
    EXPECT_EQ(LocalFileNameFromUrl("http://h/a/.."), "index.htm");
    EXPECT_EQ(LocalFileNameFromUrl("http://h/."), "index.htm");

    // The fallback name depends on the scheme: .rm for rtsp, .wmv for mms, .dat for others. An
    // unknown scheme gives radio.dat even when the path has a name.
    EXPECT_EQ(StreamFileNameFromUrl("rtsp://h/"), "radio.rm");
    EXPECT_EQ(StreamFileNameFromUrl("mms://h/"), "radio.wmv");
    EXPECT_EQ(StreamFileNameFromUrl("http://h/"), "radio.dat");
    EXPECT_EQ(StreamFileNameFromUrl("mms://h/live"), "live");
    EXPECT_EQ(StreamFileNameFromUrl("xyz://h/live"), "radio.dat");
    EXPECT_EQ(StreamFileNameFromUrl("mms://h/.."), "radio.wmv");
}

TEST(UrlHelpers, UnescapedFileNamesStayOneFile) {
    EXPECT_EQ(UnescapedFileNameFromUrl("mms://h/a%20b%3F.asf"), "a b%3F.asf");
    // %3f is decoded to a question mark, which is then removed as invalid in a file name.
    EXPECT_EQ(UnescapedFileNameFromUrl("mms://h/a%3fb.asf"), "ab.asf");
    EXPECT_EQ(UnescapedFileNameFromUrl("mms://h/"), "index.htm");
    EXPECT_EQ(UnescapedFileNameFromUrl("a:b"), "ab");
    // decoded separators are removed like the other invalid characters
    EXPECT_EQ(UnescapedFileNameFromUrl("mms://h/..%2f..%2fx.asf"), "....x.asf");
    // After decoding and removal these come down to an empty text, "." or "..", so the check for
    // such names has to come after both steps.
    for (const char* url : {"mms://h/%2f", "mms://h/.%2f", "..", ".", "mms://h/..%2f"}) {
        std::string name = UnescapedFileNameFromUrl(url);
        EXPECT_NE(name, "") << url;
        EXPECT_NE(name, ".") << url;
        EXPECT_NE(name, "..") << url;
        EXPECT_EQ(name.find_first_of("/\\"), std::string::npos) << url;
    }
}

TEST(UrlHelpers, LocalFolderMirrorsHostAndDirectories) {
    // The port is dropped, and so is the text after the last slash, which is the file.
    EXPECT_EQ(UrlToLocalFolder("http://host:81/a/b/c.zip"), "host\\a\\b\\");
    EXPECT_EQ(UrlToLocalFolder("http://host"), "host\\");
    // A ".." part is left out, not resolved, so "a" stays in the folder.
    EXPECT_EQ(UrlToLocalFolder("http://host/a/../b/f.zip"), "host\\a\\b\\");
    EXPECT_EQ(UrlToLocalFolder("http://u:p@host?q"), "host\\");
    // The "." and the empty part are skipped, the colon is removed from "a:b", and "f" counts as
    // the file.
    EXPECT_EQ(UrlToLocalFolder("http://host/./a:b//c/f"), "host\\ab\\c\\");
}

TEST(UrlHelpers, EscapeStripAndNthPos) {
    EXPECT_EQ(EscapeUrl("/a b/~x"), "/a%20b/%7Ex");
    EXPECT_EQ(StripInvalidFileNameChars("a\\/:*?\"<>|b"), "ab");
    // Positions count from 1, and -1 asks for the last match: the slashes are at 2 and 4.
    EXPECT_EQ(NthPos("/", "a/b/c", -1), 4);
    EXPECT_EQ(NthPos("/", "abc", -1), 0);
    EXPECT_EQ(NthPos("/", "a/b/c", 2), 4);
    // Matches may overlap: the second "aa" in "aaa" starts at 2.
    EXPECT_EQ(NthPos("aa", "aaa", 2), 2);
    // With too few matches the result lies beyond the text, so a caller can tell it from a real
    // position.
    EXPECT_GT(NthPos("/", "a/b", 3), 3);
    EXPECT_EQ(NthPos("/", "a/b", 0), 0);
}

TEST(UrlHelpers, ExtensionListsWithTheirDefaults) {
    ResetSettings();
    for (const char* name : {"x.HTM", "x.tml", "a.b.txt"})
        EXPECT_TRUE(IsFtpAsciiFileType(name)) << name;
    for (const char* name : {"x.zip", "x.", "x.ht"})
        EXPECT_FALSE(IsFtpAsciiFileType(name)) << name;
    // A file without an extension is checked as well, hence the empty text in this list.
    for (const char* ext : {".zip", ".ZIP", ".exe", ""})
        EXPECT_TRUE(IsVirusCheckExtension(ext)) << ext;
    for (const char* ext : {".zi", ".avi"})
        EXPECT_FALSE(IsVirusCheckExtension(ext)) << ext;
    // An emptied list means no type is ASCII; the defaults do not come back by themselves.
    Ftp_AsciiFileType.clear();
    EXPECT_FALSE(IsFtpAsciiFileType("x.txt"));
    ResetSettings();
}

TEST(UrlHelpers, TextsComparedAsIntegers) {
    // The result is the second number minus the first: 12 - 5 = 7.
    EXPECT_EQ(CompareAsIntegers("5", "12"), 7);
    // Text that is no number counts as 0, giving 3 - 0.
    EXPECT_EQ(CompareAsIntegers("abc", "3"), 3);
    // A leading $ marks hexadecimal: $1F is 31 and the empty text 0, so 0 - 31.
    EXPECT_EQ(CompareAsIntegers("$1F", ""), -31);
}

} // namespace
} // namespace kv
