/*
 * These parameterized tests check which file, if any, RemoveTaskFile deletes for a task record and
 * that it leaves the rest of the tree alone. Each case builds files and links below a temporary
 * root and returns the LocalFile to store in the record. The test body adds that record to the
 * global task table, lists the tree, runs the removal and lists the tree again. The second listing
 * must equal the first minus the paths the case names. The table is shared state, so it is reset
 * before and after each case.
 */
#include "core/task_file_removal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/task_table.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Every path below the folder, links not followed.
std::set<std::string> Listing(const std::string& root) {
    std::set<std::string> paths;
    // Cutting off the root keeps the leading slash, so root + "/down/a.zip" is listed as
    // "/down/a.zip", the form the gone sets use.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        paths.insert(entry.path().string().substr(root.size()));
    return paths;
}

// ASSERT_NE needs a function returning void, and on failure it leaves only this function, so the
// caller carries on.
void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
}

// The table of cases is built before any temporary root exists, so paths are made by a callback
// that gets the root when the test runs.
struct RemovalCase {
    const char* name;
    // Builds the files below the root and returns the task's LocalFile.
    std::function<std::string(const std::string& root)> make;
    int32_t finishRate;
    const char* downToPath; // below the root
    FileRemoval result;
    std::set<std::string> gone; // paths below the root that vanish
    // Adds a second, finished task with the same LocalFile; the removal must then leave the file
    // in place.
    bool keptTaskNamesIt = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const RemovalCase& c, std::ostream* os) {
    *os << c.name;
}

class TaskFileRemovalTest : public ::testing::TestWithParam<RemovalCase> {
protected:
    void SetUp() override {
        ResetTaskTable();
        fs::create_directories(root_.path() + "/down");
        fs::create_directories(root_.path() + "/out");
    }
    void TearDown() override { ResetTaskTable(); }
    // Returns the number Append gave the record, which RemoveTaskFile takes to find it.
    int32_t AddTask(const std::string& localFile, int32_t finishRate, const std::string& down,
                    int32_t status) {
        DownTaskInfo t;
        t.Url = "http://host/a.zip";
        t.FinishRate = finishRate;
        t.DownToPath = down;
        t.TaskStatus = status;
        const int32_t n = g_DownTaskInfo.Append(t);
        g_DownTaskInfo.SetLocalFile(n, localFile);
        return n;
    }
    test::TempDir root_{"kvremoval"};
};

TEST_P(TaskFileRemovalTest, RemovesOnlyTheTasksOwnPlainFileInsideItsFolder) {
    const RemovalCase& c = GetParam();
    const std::string& root = root_.path();
    const std::string localFile = c.make(root);
    const int32_t task =
        AddTask(localFile, c.finishRate, root + "/" + c.downToPath, TASK_STATUS_DELETED);
    if (c.keptTaskNamesIt)
        AddTask(localFile, 100, root + "/" + c.downToPath, TASK_STATUS_FINISHED);
    // Taken after make has run, so the case's own files and links count as present beforehand.
    const std::set<std::string> before = Listing(root);

    const TaskFileRemovalResult r = RemoveTaskFile(task);

    EXPECT_EQ(r.Result, c.result) << r.Path << ": " << r.Reason;
    if (c.result == FileRemoval::Kept || c.result == FileRemoval::Failed)
        EXPECT_FALSE(r.Reason.empty());
    // Comparing whole listings also catches a neighbour deleted by mistake or a file left behind.
    std::set<std::string> expected;
    for (const std::string& p : before)
        if (c.gone.count(p) == 0)
            expected.insert(p);
    EXPECT_EQ(Listing(root), expected);
}

std::string Plain(const std::string& root, const std::string& name) {
    Touch(root + "/" + name);
    return root + "/" + name;
}

const RemovalCase kCases[] = {
    {"FinishedFile",
     [](const std::string& r) { return Plain(r, "down/a.zip"); },
     100,
     "down/",
     FileRemoval::Removed,
     {"/down/a.zip"}},
    {"PartialFileOnlyNotTheNamedOne",
     [](const std::string& r) {
         // All three files exist; at a finish rate of 40 only the ".@@@" one may go, even though
         // LocalFile names "a.zip".
         Plain(r, "down/a.zip.@@@");
         Plain(r, "down/a.zip.@@@1"); // a segment-like neighbour
         return Plain(r, "down/a.zip");
     },
     40,
     "down/",
     FileRemoval::Removed,
     {"/down/a.zip.@@@"}},
    {"FileInASubFolderOfTheDownloadFolder",
     [](const std::string& r) { return Plain(r, "down/sub/a.zip"); },
     100,
     "down/",
     FileRemoval::Removed,
     {"/down/sub/a.zip"}},
    {"DownloadFolderReachedThroughALink",
     [](const std::string& r) {
         // The text "/alias/a.zip" does not begin with "/down/", so Removed is reached only if
         // links in the folder are resolved before comparing.
         fs::create_directory_symlink(r + "/down", r + "/alias");
         Plain(r, "down/a.zip");
         return r + "/alias/a.zip";
     },
     100,
     "down/",
     FileRemoval::Removed,
     {"/down/a.zip"}},
    {"NothingOnDisk",
     [](const std::string& r) { return r + "/down/none.zip"; },
     100,
     "down/",
     FileRemoval::Absent,
     {}},
    {"EmptyLocalFile",
     [](const std::string&) { return std::string(); },
     100,
     "down/",
     FileRemoval::Kept,
     {}},
    {"RelativeLocalFile",
     [](const std::string& r) {
         Plain(r, "down/a.zip");
         return std::string("down/a.zip");
     },
     100,
     "down/",
     FileRemoval::Kept,
     {}},
    {"DotDotComponent",
     [](const std::string& r) {
         // The path begins with the download folder as text but leads to an existing file outside
         // it.
         Plain(r, "out/a.zip");
         return r + "/down/../out/a.zip";
     },
     100,
     "down/",
     FileRemoval::Kept,
     {}},
    {"DotComponent",
     [](const std::string& r) {
         Plain(r, "down/a.zip");
         return r + "/down/./a.zip";
     },
     100,
     "down/",
     FileRemoval::Kept,
     {}},
    {"OutsideTheDownloadFolder",
     [](const std::string& r) { return Plain(r, "out/a.zip"); },
     100,
     "down/",
     FileRemoval::Kept,
     {}},
    {"FolderNameSharingAPrefix",
     [](const std::string& r) { return Plain(r, "downx/a.zip"); },
     100,
     "down",
     FileRemoval::Kept,
     {}},
    {"SubFolderLinkLeadingOutside",
     [](const std::string& r) {
         Plain(r, "out/a.zip");
         // Here the text stays inside the download folder while the link leads out, the reverse of
         // the alias case.
         fs::create_directory_symlink(r + "/out", r + "/down/esc");
         return r + "/down/esc/a.zip";
     },
     100,
     "down/",
     FileRemoval::Kept,
     {}},
    {"LinkToAnOutsideFileGoesTargetStays",
     [](const std::string& r) {
         Plain(r, "out/target.zip");
         // The link itself lies in the download folder, so it goes, and "/out/target.zip" must
         // still be listed.
         fs::create_symlink(r + "/out/target.zip", r + "/down/a.zip");
         return r + "/down/a.zip";
     },
     100,
     "down/",
     FileRemoval::Removed,
     {"/down/a.zip"}},
    {"AFolder",
     [](const std::string& r) {
         Plain(r, "down/a.zip/inner.txt");
         return r + "/down/a.zip";
     },
     100,
     "down/",
     FileRemoval::Kept,
     {}},
    {"APipe",
     [](const std::string& r) {
         // EXPECT_EQ is used because ASSERT_EQ cannot be used in a lambda that returns a string.
         EXPECT_EQ(mkfifo((r + "/down/a.zip").c_str(), 0600), 0);
         return r + "/down/a.zip";
     },
     100,
     "down/",
     FileRemoval::Kept,
     {}},
    {"TrailingSeparator",
     [](const std::string& r) {
         Plain(r, "down/a/x");
         return r + "/down/a/";
     },
     100,
     "down/",
     FileRemoval::Kept,
     {}},
    {"AFileAKeptTaskNames",
     [](const std::string& r) { return Plain(r, "down/a.zip"); },
     100,
     "down/",
     FileRemoval::Kept,
     {},
     true},
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// a new case's name must follow that.
INSTANTIATE_TEST_SUITE_P(HostileRecords, TaskFileRemovalTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kv
