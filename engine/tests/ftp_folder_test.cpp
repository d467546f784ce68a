/*
 * Checks that single lines of an FTP listing are split into name, size and date, and that a whole
 * listing turns a task into a folder with queued child tasks. The line tests are plain tables of
 * input and expected fields. The folder tests work on global state: each starts from a reset task
 * table with one parent task, hands lines to the reader, and then looks at g_DownTaskInfo,
 * g_TaskQueue and the strings the reader has changed. The parent is the first task, so the
 * children of its first listing are numbered from 2.
 */
#include "engine/ftp_folder.h"

#include <gtest/gtest.h>

#include "core/data_file.h"
#include "core/task_table.h"

namespace kv {
namespace {

// One listing line and what the parser must make of it. For an invalid line only the return value
// is compared, so the other fields of such a row are not checked, even where they are filled in.
struct UnixCase {
    const char* line;
    bool valid;
    const char* name; // trimmed
    const char* size;
    const char* date;
};

TEST(FtpListLine, UnixForm) {
    const UnixCase cases[] = {
        {"-rw-r--r--    1 ftp      ftp       1048576 Jan 01 12:00 data.bin", true, "data.bin",
         "1048576", "Jan 01 12:00"},
        {"-rw-r--r-- 1 ftp ftp 1048576 Jan 01 12:00 data.bin", true, "data.bin", "1048576",
         "Jan 01 12:00"},
        {"drwxr-xr-x 2 ftp ftp 4096 Mar 3 2004 My Docs  ", true, "My Docs", "4096", "Mar 3 2004"},
        // A name of blanks parses; the listing reader skips the entry.
        {"-rw-r--r-- 1 ftp ftp 10 Jan 01 12:00 ", true, "", "10", "Jan 01 12:00"},
        {"-rw-r--r-- 1 ftp ftp 10 Jan 01 12:00", false, "", "", ""},
        {"drwxr-xr-x 2 ftp ftp 4096 Jan 01 12:00 .", false, "", "", ""},
        {"drwxr-xr-x 2 ftp ftp 4096 Jan 01 12:00 ..", false, "", "", ""},
        {"-rw-r--r-- 1 ftp ftp big Jan 01 12:00 x", false, "x", "big", "Jan 01 12:00"},
        {"total 12", false, "", "", ""},
        {"lrwxrwxrwx 1 ftp ftp 4 Jan 01 12:00 l -> x", false, "", "", ""},
    };
    for (const auto& c : cases) {
        std::string name, size, date, perm, group;
        EXPECT_EQ(ParseUnixListLine(1, c.line, name, size, date, perm, group), c.valid) << c.line;
        if (c.valid) {
            std::string trimmed = name;
            // The parser may leave blanks around a name, so they are cut before the comparison.
            // With a name of blanks only, the first search gives npos and everything is erased;
            // the second then gives npos too, and npos + 1 wraps to 0, which is a valid position
            // in the empty string.
            trimmed.erase(0, trimmed.find_first_not_of(' '));
            trimmed.erase(trimmed.find_last_not_of(' ') + 1);
            EXPECT_EQ(trimmed, c.name) << c.line;
            EXPECT_EQ(size, c.size) << c.line;
            EXPECT_EQ(date, c.date) << c.line;
            EXPECT_EQ(group, "ftp");
        }
    }
}

TEST(FtpListLine, DosFormAndSizes) {
    std::string name, size, date;
    ASSERT_TRUE(
        ParseDosListLine(1, "01-15-04  10:30AM       <DIR>          Old Files", name, size, date));
    EXPECT_EQ(name, "Old Files");
    EXPECT_EQ(size, "<DIR>");
    // Only the first column is kept here. In the Unix form the time is part of the date string,
    // but 10:30AM is left out of this one.
    EXPECT_EQ(date, "01-15-04");
    ASSERT_TRUE(ParseDosListLine(1, "01-15-04  10:31AM  2048 readme.txt", name, size, date));
    EXPECT_EQ(name, "readme.txt");
    EXPECT_EQ(size, "2048");
    EXPECT_FALSE(ParseDosListLine(1, "total 12", name, size, date));
    // The month comes first in this form, so 13-45-04 has neither a valid month nor a valid day.
    // The line below it has a valid date but ends before a name.
    EXPECT_FALSE(ParseDosListLine(1, "13-45-04 10:31AM 2048 x", name, size, date));
    EXPECT_FALSE(ParseDosListLine(1, "01-15-04 10:31AM 2048", name, size, date));

    EXPECT_EQ(FtpListLineSize("-rw-r--r-- 1 ftp ftp 1048576 Jan 01 12:00 data.bin"), 1048576);
    EXPECT_EQ(FtpListLineSize("01-15-04  10:31AM  2048 readme.txt"), 2048);
    // 3000000000 is above 2147483647, the largest signed 32-bit value, and gives 0 instead of a
    // wrapped number. A line cut short and an empty line give 0 as well, so a caller cannot tell
    // these cases from a file of 0 bytes.
    EXPECT_EQ(FtpListLineSize("-rw-r--r-- 1 ftp ftp 3000000000 Jan 01 12:00 big"), 0);
    EXPECT_EQ(FtpListLineSize("-rw-r--r-- 1 ftp"), 0);
    EXPECT_EQ(FtpListLineSize(""), 0);
}

TEST(FtpListLine, LocalNamesOfEntries) {
    // An empty result means that the entry has no usable local name. Outer blanks and characters
    // such as ? and * are dropped and the rest is kept, but a backslash or a control character
    // rejects the whole name. The literal with \x01 is split because the b after it is a hex digit
    // and would be read as part of the escape.
    const std::pair<const char*, const char*> cases[] = {
        {"a.txt", "a.txt"},
        {" b c ", "b c"},
        {"q?x*.txt", "qx.txt"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"../x", ""},
        {"a\\b", ""},
        {"a\rb", ""},
        {"a\x01"
         "b",
         ""},
        {"<>", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(FtpListEntryLocalName(in), out) << in;
}

// Gives each test one parent task for a folder URL. The lines go straight to the reader, with no
// server in between.
class FtpFolderTest : public ::testing::Test {
protected:
    // SingleLines also calls this between its cases, so it has to reset the table and taskUrl_
    // itself. It does not clear logged_, which goes on growing over such calls.
    void SetUp() override {
        ResetTaskTable();
        parent_ = g_DownTaskInfo.AppendNew();
        DownTaskInfo& p = g_DownTaskInfo.At(parent_);
        p.Url = "ftp://127.0.0.1:2121/pub";
        p.DownToPath = "/tmp/kvdest/";
        p.Category = "DOWNLOAD";
        p.ZibsQuan = 3;
        p.ZibDownLogs.resize(3);
        taskUrl_ = p.Url;
    }
    void TearDown() override { ResetTaskTable(); }

    // Passes taskUrl_ itself, so a slash that the reader appends to the URL is seen in the member
    // afterwards.
    FtpListResult Read(const std::vector<std::string>& lines) {
        return ReadFtpListLines(parent_, lines, taskUrl_, redirect_, 0,
                                [this](const std::string& l) { logged_.push_back(l); });
    }
    const DownTaskInfo& Task(int32_t n) { return g_DownTaskInfo.At(n); }

    int32_t parent_ = 0;
    std::string taskUrl_, redirect_;
    std::vector<std::string> logged_;
};

TEST_F(FtpFolderTest, ListingOfSeveralLinesMakesAFolderWithQueuedChildren) {
    const std::vector<std::string> lines = {
        "drwxr-xr-x 2 ftp ftp 4096 Jan 01 12:00 docs",
        "-rw-r--r-- 1 ftp ftp 10 Jan 01 12:00 a.txt",
        "-rw-r--r-- 1 ftp ftp 20 Jan 01 12:00 b.txt",
        "drwxr-xr-x 2 ftp ftp 4096 Jan 01 12:00 ..",
    };
    const FtpListResult r = Read(lines);
    EXPECT_TRUE(r.FolderListed);
    EXPECT_EQ(r.RemoteSize, 0);
    // Every line is logged, also the one for .. that makes no task.
    EXPECT_EQ(logged_, lines);
    EXPECT_EQ(taskUrl_, "ftp://127.0.0.1:2121/pub/");
    EXPECT_EQ(Task(parent_).Url, taskUrl_);
    EXPECT_EQ(Task(parent_).SubTaskType, SUBTASK_CHILDREN);
    // For a folder, Size counts entries and not bytes: docs, a.txt and b.txt give 3.
    EXPECT_EQ(Task(parent_).Size, 3u);
    ASSERT_EQ(g_DownTaskInfo.Count(), 4);
    EXPECT_EQ(Task(2).Url, "ftp://127.0.0.1:2121/pub/docs/");
    EXPECT_EQ(Task(2).SubTaskType, SUBTASK_CHILDREN);
    // The path of a sub-folder ends in a backslash even though the parent's path uses slashes. A
    // file child keeps the parent's path unchanged and has its name in LocalFile.
    EXPECT_EQ(Task(2).DownToPath, "/tmp/kvdest/docs\\");
    EXPECT_EQ(Task(3).Url, "ftp://127.0.0.1:2121/pub/a.txt");
    EXPECT_EQ(Task(3).Size, 10u);
    EXPECT_EQ(Task(3).DownToPath, "/tmp/kvdest/");
    EXPECT_EQ(Task(3).LocalFile, "/tmp/kvdest/a.txt");
    EXPECT_EQ(Task(4).Size, 20u);
    for (int32_t n = 2; n <= 4; ++n) {
        EXPECT_EQ(Task(n).ParentTaskID, parent_);
        EXPECT_EQ(Task(n).TaskStatus, TASK_STATUS_QUEUED_NEW);
        EXPECT_EQ(Task(n).ZibDownLogs.size(), 3u);
        EXPECT_EQ(Task(n).Category, "DOWNLOAD");
    }
    EXPECT_EQ(g_TaskQueue.Items(), (std::vector<std::string>{"2", "3", "4"}));

    // Listing again adopts the live children; no second task per URL.
    Read(lines);
    EXPECT_EQ(g_DownTaskInfo.Count(), 4);
}

// A child whose record the data file could not hold (the folder's URL is
// long already) is not made; the save goes on succeeding.
TEST_F(FtpFolderTest, ChildrenWhoseRecordCannotBeSavedAreNotMade) {
    // The folder's own record is just short enough.
    const size_t room = DATA_RECORD_MAX - 16 - TaskRecordLength(Task(parent_));
    // The slash and the padding make the URL room + 1 characters longer, which leaves the folder's
    // record 15 short of the limit if each character adds one. The child's URL is longer still, by
    // a slash and a.txt, so its record no longer fits.
    taskUrl_ = Task(parent_).Url + "/" + std::string(room, 'p');
    g_DownTaskInfo.SetUrl(parent_, taskUrl_);
    Read({"-rw-r--r-- 1 ftp ftp 10 Jan 01 12:00 a.txt"});
    EXPECT_EQ(g_DownTaskInfo.Count(), 1);
    EXPECT_EQ(g_TaskQueue.Count(), 0);
    std::string image;
    EXPECT_TRUE(BuildDataFileImage(&image, false));
}

TEST_F(FtpFolderTest, DosListingAndHostileNames) {
    const FtpListResult r = Read({
        "01-15-04  10:30AM       <DIR>          Old Files",
        "01-15-04  10:31AM                 2048 readme.txt",
        "01-15-04  10:31AM                 5 ../x",
        "01-15-04  10:31AM                 5 a\\b",
        "01-15-04  10:31AM                 5 ..",
        "-rw-r--r-- 1 ftp ftp 5 Jan 01 12:00 bad\x07name",
    });
    EXPECT_TRUE(r.FolderListed);
    // Only Old Files and readme.txt become tasks beside the parent. A name that cannot be used
    // locally is passed over and does not spoil the rest of the listing.
    ASSERT_EQ(g_DownTaskInfo.Count(), 3);
    EXPECT_EQ(Task(parent_).Size, 2u);
    EXPECT_EQ(Task(2).Url, "ftp://127.0.0.1:2121/pub/Old Files/");
    EXPECT_EQ(Task(2).Size, 0u);
    EXPECT_EQ(Task(2).DownToPath, "/tmp/kvdest/Old Files\\");
    EXPECT_EQ(Task(3).Size, 2048u);
}

// One line can mean two things, because LIST answers with the same form for a file and for a
// folder with a single entry. The cases show that the name decides: if it matches the end of the
// task's URL, the line describes the file itself.
TEST_F(FtpFolderTest, SingleLines) {
    // The URL's own file: its size is learnt, the task stays a file task.
    g_DownTaskInfo.At(parent_).Url = taskUrl_ = "ftp://127.0.0.1:2121/pub/data.bin";
    FtpListResult r = Read({"-rw-r--r-- 1 ftp ftp 1048576 Jan 01 12:00 data.bin"});
    EXPECT_FALSE(r.FolderListed);
    EXPECT_EQ(r.RemoteSize, 1048576);
    EXPECT_EQ(g_DownTaskInfo.Count(), 1);
    // A server that names the file by the listed path means the same file.
    r = Read({"-rw-r--r-- 1 ftp ftp 4096 Jan 01 12:00 /pub/data.bin"});
    EXPECT_FALSE(r.FolderListed);
    EXPECT_EQ(r.RemoteSize, 4096);
    EXPECT_EQ(g_DownTaskInfo.Count(), 1);

    // A folder holding one file of another name stays a folder.
    SetUp();
    r = Read({"-rw-r--r-- 1 ftp ftp 77 Jan 01 12:00 only.txt"});
    EXPECT_TRUE(r.FolderListed);
    EXPECT_EQ(Task(parent_).Size, 1u);
    ASSERT_EQ(g_DownTaskInfo.Count(), 2);
    EXPECT_EQ(Task(2).Url, "ftp://127.0.0.1:2121/pub/only.txt");
    EXPECT_EQ(Task(2).Size, 77u);

    // A folder holding one sub-folder.
    SetUp();
    r = Read({"drwxr-xr-x 2 ftp ftp 4096 Jan 01 12:00 sub"});
    EXPECT_TRUE(r.FolderListed);
    // The sub-folder becomes task 2 but is not counted in the parent's Size, unlike docs in the
    // listing of several lines.
    EXPECT_EQ(Task(parent_).Size, 0u);
    ASSERT_EQ(g_DownTaskInfo.Count(), 2);
    EXPECT_EQ(Task(2).Url, "ftp://127.0.0.1:2121/pub/sub/");

    // No line: a folder URL names an empty folder, a file URL nothing yet.
    SetUp();
    g_DownTaskInfo.At(parent_).Url = taskUrl_ = "ftp://127.0.0.1:2121/pub/";
    EXPECT_TRUE(Read({}).FolderListed);
    EXPECT_EQ(Task(parent_).SubTaskType, SUBTASK_CHILDREN);
    SetUp();
    // The URL set by SetUp ends in /pub without a slash, so an empty listing does not make it a
    // folder.
    EXPECT_FALSE(Read({}).FolderListed);

    // A line neither form reads decides nothing.
    SetUp();
    r = Read({"garbage"});
    EXPECT_FALSE(r.FolderListed);
    EXPECT_EQ(r.RemoteSize, 0);
}

} // namespace
} // namespace kv
