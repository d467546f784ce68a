/*
 * Runs tables of cases through the plain functions behind the add-task dialog, which turn a URL, a
 * typed folder, a list row, an entry name or a zip directory into the values a task needs. No
 * dialog is opened and the tests share no state, so their order does not matter. The loops print
 * the input of a failing case, so a new case is just one more row.
 */
#include "ui/dialogs/add_task_win_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kv::dialogs {
namespace {

TEST(AddTaskRulesTest, ExtensionColumn) {
    const struct {
        const char* url;
        const char* extension;
    } cases[] = {
        {"http://h/a/file.zip", "zip"},
        {"http://h/a/file.tar.gz", "gz"},
        {"http://h/a/folder/", ""},
        {"/starts/with.slash", ""},
        {"http://h/a.b/noext", ""},
        {"name.", ""},
        {"plain", ""},
        {"ftp://h/x.ISO", "ISO"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlExtension(c.url), c.extension) << c.url;
}

// The colon after the drive letter stays and a later one goes, as in "c:\a:b". Blanks alone give
// an empty string, not a lone backslash.
TEST(AddTaskRulesTest, FolderNormalForm) {
    const struct {
        const char* typed;
        const char* normal;
    } cases[] = {
        // Blanks, a doubled backslash and no final backslash; hyphens and
        // equals signs are kept, "/" becomes "\".
        {"  C:\\my-files\\\\a=b/c  ", "C:\\my-files\\a=b\\c\\"},
        {"c:", "c:\\"},
        {"c:\\a:b?*|<>\"\\", "c:\\ab\\"},
        {"/home/user/downloads", "\\home\\user\\downloads\\"},
        {"   ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseFolder(c.typed), c.normal) << c.typed;
}

// With `between` set, the quoted text decides: a URL outside the quotes does not rescue the row,
// and one quote is not enough. A tab or carriage return inside the URL refuses it.
TEST(AddTaskRulesTest, AcceptedListRows) {
    const struct {
        const char* row;
        bool between;
        const char* filterChar;
        std::optional<std::string> url;
    } cases[] = {
        {"  http://h/a.zip ", false, "\"", "http://h/a.zip"},
        {"FTP://H/dir/", false, "\"", "FTP://H/dir/"},
        {"h/a.zip", false, "\"", std::nullopt},
        {"<a href=\"http://h/b.zip\">b</a>", true, "\"", "http://h/b.zip"},
        {"<a href=\"http://h/b.zip\">b</a>", false, "\"", std::nullopt},
        {"see 'Http://h/c.rar' here", true, "'", "Http://h/c.rar"},
        {"only one \"http://h/d.zip", true, "\"", std::nullopt},
        {"\"not a url\" http://h/e", true, "\"", std::nullopt},
        {"http://h/a\tb.zip", false, "\"", std::nullopt},
        {"x \"http://h/\rb\" y", true, "\"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AcceptedRowUrl(c.row, c.between, c.filterChar), c.url) << c.row;
}

// Both slashes separate folders, and just the last part is kept. An empty name, "." and ".." fall
// back to the URL's file name.
TEST(AddTaskRulesTest, TaskFileNameIsNeverAPath) {
    const struct {
        const char* name;
        const char* url;
        const char* fileName;
    } cases[] = {
        {"docs/readme.txt", "http://h/a.zip", "readme.txt"},
        {"..\\..\\etc\\passwd", "http://h/a.zip", "passwd"},
        {"", "http://h/a.zip", "a.zip"},
        {"..", "http://h/b.zip", "b.zip"},
        {".", "http://h/c.zip", "c.zip"},
        {"  my:file?.bin ", "http://h/c.zip", "myfile.bin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaskFileName(c.name, c.url), c.fileName) << c.name;
}

TEST(AddTaskRulesTest, ZipMemberCoversItsWholeMember) {
    DownTaskInfo archive;
    auto entry = [](const char* name, int64_t offset, int64_t packed, int64_t directory) {
        TDispZipPriview e;
        e.Name = name;
        e.LocalHeaderOffset = offset;
        e.PackedSize = packed;
        e.DirectoryOffset = directory;
        return e;
    };
    // Listed out of archive order: the next member is the next offset.
    archive.ZipEntries = {entry("0123456789", 100, 50, 400), entry("last.bin", 250, 90, 400),
                          entry("first.txt", 0, 60, 400), entry("second", 190, 10, 400)};
    // Ranges count bytes from 1 and include both ends. Entry 1 starts at offset 100, so From is
    // 101, and the next offset in the archive, 190, is its To. Entry 2 lies last and runs up to
    // the directory at 400.
    const struct {
        int32_t entry;
        int64_t from;
        int64_t to;
    } cases[] = {{1, 101, 190}, {2, 251, 400}, {3, 1, 100}, {4, 191, 250}};
    for (const auto& c : cases) {
        const auto range = ZipMemberRange(archive, c.entry);
        ASSERT_TRUE(range) << c.entry;
        EXPECT_EQ(range->From, c.from) << c.entry;
        EXPECT_EQ(range->To, c.to) << c.entry;
    }
    // Entries are numbered from 1, so with four of them 0 and 5 have no range.
    EXPECT_FALSE(ZipMemberRange(archive, 0));
    EXPECT_FALSE(ZipMemberRange(archive, 5));

    // A directory read without its offset: header, name and packed data.
    DownTaskInfo alone;
    // The end is computed here: offset 100, 30 bytes of fixed header, 10 of name and 50 of packed
    // data give 190.
    alone.ZipEntries = {entry("0123456789", 100, 50, 0)};
    const auto range = ZipMemberRange(alone, 1);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->From, 101);
    EXPECT_EQ(range->To, 190);
}

} // namespace
} // namespace kv::dialogs
