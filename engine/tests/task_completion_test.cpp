// The closing work of finished downloads on the real file system: final
// names, single zip members extracted, notices and the virus scanner.
#include "engine/task_completion.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/connection_log.h"
#include "core/data_file.h"
#include "core/settings.h"
#include "core/task_creation.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "engine/tests/engine_test_env.h"
#include "engine/vusk_thread.h"
#include "platform/files.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"
#include "zip_archive_fixture.h"

namespace kv {
namespace {

// Searches the log of one connection of a task. A line matches when its first character is the
// level as a digit, which works for levels 0 to 9, and when the text directly follows a "|". The
// text may therefore be just the beginning of a message. Empty lines are skipped before their
// first character is read.
bool LogHas(int32_t task, int32_t conn, int32_t level, const std::string& text) {
    for (const std::string& line : CurrentLogLines(task, conn))
        if (!line.empty() && line[0] == static_cast<char>('0' + level) &&
            line.find("|" + text) != std::string::npos)
            return true;
    return false;
}

// Fixture for running the completion on real files with the global task table and settings. Tests
// add a task whose data is all there but still under its partial name, run the completion, then
// check the record, the folder, the log and the notices.
class TaskCompletionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        ResetTaskTable();
        // Scanning stays off unless a test calls InstallScanner, so other completions do not start
        // a program.
        VirusCheckFiles = 0;
        // A folder whose name a shell would split and run.
        folder_ = dir_.path() + "/down load;touch hacked/";
        ASSERT_TRUE(plat::ForceDirectories(folder_));
    }
    void TearDown() override {
        ResetTaskTable();
        ResetSettings();
    }

    // Builds the state the completion expects to find: all bytes received, a rate of 100, and the
    // data still in the partial file under ".@@@". RangeCount and ListOrder are not 0, so that
    // their clearing on success, or the keeping of the range on failure, can be checked.
    int32_t AddFinishedTask(const std::string& fileName, const std::string& data) {
        DownTaskInfo t;
        t.Url = "http://127.0.0.1/files/" + fileName;
        t.Category = "UNFINISH";
        t.DownToPath = folder_;
        t.FileName = fileName;
        t.LocalFile = folder_ + fileName;
        t.Size = static_cast<uint32_t>(data.size());
        t.RecvTotalBytes = t.Size;
        t.FinishRate = 100;
        t.RangeCount = 1;
        t.ZibDownRanges.resize(1);
        t.ListOrder = 7;
        // Two connections, because messages are logged per connection: the tests look for those
        // about naming under connection 1 and those about unzipping under connection 2, which
        // Input passes by default.
        t.ZibsQuan = 2;
        t.ZibDownLogs.resize(2);
        const int32_t n = g_DownTaskInfo.Append(std::move(t));
        EXPECT_TRUE(plat::WriteFileBytes(folder_ + fileName + ".@@@", data));
        return n;
    }

    // Copies the address and the zip member name out of the record at the time of the call, so a
    // test has to set those fields on the task first.
    static HttpCompletionInput Input(int32_t task, int32_t conn = 2) {
        HttpCompletionInput in;
        in.TaskNo = task;
        in.ZibNo = conn;
        in.TaskUrl = g_DownTaskInfo.At(task).Url;
        in.ZipEntryName = g_DownTaskInfo.At(task).ZipEntryName;
        return in;
    }

    // A failed completion must bring the rate below 100 again, or the task would still look
    // finished although its file was not placed. The notice count is compared with 0, so a test
    // using this must not have completed another announced task before.
    static void ExpectFailed(int32_t task) {
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_LT(t.FinishRate, 100);
        EXPECT_EQ(t.TaskStatus, TASK_STATUS_ERROR);
        EXPECT_EQ(TaskStateSummary(task), TASK_STATUS_ERROR); // the closing keeps it
        EXPECT_EQ(t.RangeCount, 1);                           // kept for another try
        EXPECT_EQ(g_NotifyQuan, 0);
    }

    // A scanner that writes each argument it gets on a line of its own.
    std::string InstallScanner() {
        // The script writes to scan.tmp and then renames it to "scanned". A waiting test looks for
        // that second name, so it cannot read a half-written list of arguments.
        const std::string script = dir_.File("scan.sh");
        dir_.Write("scan.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                  dir_.File("scan.tmp") + "\"\nmv \"" + dir_.File("scan.tmp") +
                                  "\" \"" + dir_.File("scanned") + "\"\n");
        chmod(script.c_str(), 0755);
        VirusCheckFiles = 1;
        // Capital letters on purpose: x.exe is expected to match .EXE.
        VirusCheckFilesExtName = ".EXE .COM .ZIP .RAR";
        ScanProgram = script;
        // The quotes must keep two words together as one argument, which the script would
        // otherwise write on two lines.
        ScanParameters = "-q \"two words\"";
        return script;
    }

    // The scanner runs as a separate process, so its result is polled for, at most 1000 times with
    // 10 ms between, about ten seconds.
    std::string WaitForScan() const {
        for (int i = 0; i < 1000 && !plat::FileExists(dir_.File("scanned")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return test::ReadFileText(dir_.File("scanned"));
    }

    test::TempDir dir_{"kvdone"};
    std::string folder_;
    test::RecordingWindowServices windows_;
};

TEST_F(TaskCompletionTest, FinishedDownloadTakesAFreeNameAndIsAnnouncedAndScanned) {
    InstallScanner();
    const int32_t task = AddFinishedTask("a.zip", "new data");
    // The wanted name is in use by another file, which must survive unchanged while the download
    // becomes a[1].zip.
    ASSERT_TRUE(plat::WriteFileBytes(folder_ + "a.zip", "old file"));

    EXPECT_TRUE(CompleteHttpDownload(Input(task)));

    const DownTaskInfo& t = g_DownTaskInfo.At(task);
    EXPECT_EQ(t.FileName, "a[1].zip");
    EXPECT_EQ(t.LocalFile, folder_ + "a[1].zip");
    EXPECT_EQ(test::ReadFileText(folder_ + "a[1].zip"), "new data");
    EXPECT_EQ(test::ReadFileText(folder_ + "a.zip"), "old file");
    EXPECT_FALSE(plat::FileExists(folder_ + "a.zip.@@@"));
    EXPECT_TRUE(LogHas(task, 1, LOG_LEVEL_SUCCESS, "The download task is ok"));
    EXPECT_EQ(t.RangeCount, 0);
    EXPECT_EQ(t.ListOrder, 0);

    ASSERT_EQ(g_NotifyQuan, 1);
    EXPECT_EQ(g_NotifyInfo[0].Message, "complete download");
    EXPECT_EQ(g_NotifyInfo[0].Url, t.Url);
    EXPECT_EQ(g_NotifyInfo[0].Category, "UNFINISH");
    EXPECT_EQ(g_NotifyInfo[0].ImageIndex, 1);
    EXPECT_EQ(windows_.PostedCount(WM_SHOW_NOTIFY), 1);

    // The scanned path comes first and then the parameters. The folder name holds a space and a
    // semicolon, yet the whole path has to arrive as a single argument.
    EXPECT_EQ(WaitForScan(), folder_ + "a[1].zip\n-q\ntwo words\n");
    // A shell that split the folder name at the semicolon would run touch and could leave a file
    // named hacked behind.
    EXPECT_FALSE(plat::FileExists(folder_ + "hacked"));
    EXPECT_FALSE(plat::FileExists(dir_.path() + "/hacked"));
}

TEST_F(TaskCompletionTest, ScannerRunsOnlyForListedExtensionsAndExistingProgram) {
    struct Case {
        const char* Name;
        bool ProgramThere;
        bool Scanned;
    };
    // The extension decides first: .avi is not on the list, so nothing is scanned although the
    // program exists. In the last row the extension is listed but the program is missing, and the
    // start must report false.
    for (const Case c :
         {Case{"x.exe", true, true}, Case{"x.avi", true, false}, Case{"x.exe", false, false}}) {
        SCOPED_TRACE(c.Name);
        InstallScanner();
        // InstallScanner sets the program again in each round, so the missing path has to be put
        // in after it.
        if (!c.ProgramThere)
            ScanProgram = dir_.File("missing.sh");
        const int32_t task = AddFinishedTask(c.Name, "x");
        g_DownTaskInfo.At(task).LocalFile = folder_ + c.Name;
        // StartVirusScan is called directly here, without the completion that would move the
        // partial file, so the finished file is written by hand.
        ASSERT_TRUE(plat::WriteFileBytes(folder_ + c.Name, "x"));
        EXPECT_EQ(StartVirusScan(task), c.Scanned);
        if (c.Scanned) {
            EXPECT_EQ(WaitForScan(), folder_ + c.Name + "\n-q\ntwo words\n");
        }
        // A result left from this round would make the next WaitForScan return at once with old
        // arguments.
        plat::DeleteFile(dir_.File("scanned"));
        plat::DeleteFile(folder_ + c.Name);
    }
}

TEST_F(TaskCompletionTest, IcyStreamsEndInMp3) {
    struct Case {
        const char* Name;
        uint8_t Icy;
        const char* Final;
    };
    // Another extension is replaced, a missing one is added, and .MP3 is accepted in any case and
    // left as it is. Without the ICY response live.ogg keeps its name.
    for (const Case c : {Case{"live.ogg", 1, "live.mp3"}, Case{"live.MP3", 1, "live.MP3"},
                         Case{"live", 1, "live.mp3"}, Case{"live.ogg", 0, "live.ogg"}}) {
        SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(c.Icy));
        ResetTaskTable();
        const int32_t task = AddFinishedTask(c.Name, "audio");
        HttpCompletionInput in = Input(task);
        in.IcyResponse = c.Icy;
        ASSERT_TRUE(CompleteHttpDownload(in));
        EXPECT_EQ(g_DownTaskInfo.At(task).FileName, c.Final);
        EXPECT_EQ(test::ReadFileText(folder_ + c.Final), "audio");
        // The first and third rows both end in live.mp3; if the file stayed, the third would come
        // out as live[1].mp3.
        plat::DeleteFile(folder_ + c.Final);
    }
}

TEST_F(TaskCompletionTest, ARenameThatFailsLeavesTheTaskUnfinished) {
    const int32_t task = AddFinishedTask("a.bin", "data");
    // The partial file cannot be moved out of a folder that refuses writes;
    // simulated by a partial file that has gone.
    plat::DeleteFile(folder_ + "a.bin.@@@");
    EXPECT_FALSE(CompleteHttpDownload(Input(task)));
    EXPECT_TRUE(LogHas(task, 1, LOG_LEVEL_ERROR, "changing filename fail"));
    ExpectFailed(task);
    EXPECT_EQ(windows_.PostedCount(WM_SHOW_NOTIFY), 0);
}

TEST_F(TaskCompletionTest, AFailedCompletionTakesBackItsShareOfTheParentsProgress) {
    DownTaskInfo list;
    list.Url = "http://127.0.0.1/list.m3u";
    list.Category = "UNFINISH";
    list.SubTaskType = SUBTASK_CHILDREN;
    const int32_t parent = g_DownTaskInfo.Append(std::move(list));
    const int32_t task = AddFinishedTask("a.bin", "data");
    // The link must exist before the progress update, which finds the parent through it.
    g_DownTaskInfo.At(task).ParentTaskID = parent;
    // The last connection updates the parent before the completion runs.
    UpdateParentTaskProgress(task);
    // Fixes the starting point: the only child stands at 100, so the parent already counts as
    // finished. Without this the checks below could pass on a parent that had never been finished.
    ASSERT_EQ(g_DownTaskInfo.At(parent).TaskStatus, TASK_STATUS_FINISHED);
    plat::DeleteFile(folder_ + "a.bin.@@@");
    EXPECT_FALSE(CompleteHttpDownload(Input(task)));
    // The child was the whole of the parent's progress, so its failure must bring the parent from
    // 100 back to 0.
    EXPECT_EQ(g_DownTaskInfo.At(parent).FinishRate, 0);
    EXPECT_NE(g_DownTaskInfo.At(parent).TaskStatus, TASK_STATUS_FINISHED);
}

TEST_F(TaskCompletionTest, AFailedRenameKeepsTheNameOfThePartialFile) {
    struct Case {
        const char* Name;
        uint8_t Icy;
        const char* Blocker; // a folder where the finished file would go
    };
    // In the second row b.ogg is in use, so the name is numbered first and then gets its new
    // extension: b.ogg, b[1].ogg, b[1].mp3. A folder waits at the last of these. Such a folder is
    // expected to make the completion fail, not to lead to the next number.
    for (const Case c : {Case{"a.bin", 0, "a[1].bin"}, Case{"b.ogg", 1, "b[1].mp3"}}) {
        SCOPED_TRACE(c.Name);
        const int32_t task = AddFinishedTask(c.Name, "data");
        ASSERT_TRUE(plat::WriteFileBytes(folder_ + c.Name, "old file"));
        ASSERT_TRUE(plat::ForceDirectories(folder_ + c.Blocker));
        HttpCompletionInput in = Input(task);
        in.IcyResponse = c.Icy;
        EXPECT_FALSE(CompleteHttpDownload(in));
        ExpectFailed(task);
        // A resume finds its data where the task says it is.
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(t.FileName, c.Name);
        EXPECT_EQ(t.LocalFile, folder_ + c.Name);
        // The data is read through LocalFile, which shows that the record and the partial file
        // still belong together.
        EXPECT_EQ(test::ReadFileText(t.LocalFile + ".@@@"), "data");
    }
}

TEST_F(TaskCompletionTest, NewNamesAreWrittenUnderTheTaskLockThatOtherConnectionsRead) {
    InstallScanner();
    VirusCheckFiles = 0;
    const int32_t other = AddFinishedTask("other.bin", "x");
    const int32_t task = AddFinishedTask("live.ogg", "audio");
    // Both names on the way are in use: live.ogg leads to number 1, and live[1].mp3 exists as
    // well, so the result has to be live[2].mp3 and not live[1][1].mp3.
    ASSERT_TRUE(plat::WriteFileBytes(folder_ + "live.ogg", "old"));
    ASSERT_TRUE(plat::WriteFileBytes(folder_ + "live[1].mp3", "old"));
    // Another task's connection compares local names meanwhile.
    std::atomic<bool> done{false};
    // Reads the local names for as long as the completion runs. A name written outside the task
    // lock would then be a data race, which shows under a thread sanitizer rather than in the
    // expectations below.
    std::thread reader([&] {
        while (!done)
            FindTaskWithSameLocalFile(other);
    });
    HttpCompletionInput in = Input(task);
    in.IcyResponse = 1;
    const bool placed = CompleteHttpDownload(in);
    done = true;
    // The thread has to be joined before the test ends, because destroying a std::thread that is
    // still joinable terminates the program.
    reader.join();
    EXPECT_TRUE(placed);
    // The name numbered once takes another number, never a second one.
    EXPECT_EQ(g_DownTaskInfo.At(task).FileName, "live[2].mp3");
}

TEST_F(TaskCompletionTest, ATargetThatAppearsMeanwhileGetsAUniqueName) {
    const int32_t task = AddFinishedTask("a.bin", "data");
    ASSERT_TRUE(plat::WriteFileBytes(folder_ + "a.bin", "arrived"));
    // Calls the naming step directly with the path of the partial file. The task still names
    // a.bin, which has come into use, so this step must find the free name itself instead of
    // overwriting the file.
    EXPECT_TRUE(GiveTaskFinalName(task, folder_ + "a.bin.@@@"));
    EXPECT_EQ(g_DownTaskInfo.At(task).FileName, "a[1].bin");
    EXPECT_EQ(test::ReadFileText(folder_ + "a[1].bin"), "data");
    EXPECT_EQ(test::ReadFileText(folder_ + "a.bin"), "arrived");
}

TEST_F(TaskCompletionTest, TasksWithChildrenGetNoNotice) {
    for (const int32_t kind : {SUBTASK_CHILDREN, SUBTASK_PARTS}) {
        // The kind is part of the file name because both rounds share one folder, where the first
        // finished file stays.
        const int32_t task = AddFinishedTask("list" + std::to_string(kind) + ".txt", "x");
        g_DownTaskInfo.At(task).SubTaskType = kind;
        EXPECT_TRUE(CompleteHttpDownload(Input(task)));
    }
    EXPECT_EQ(g_NotifyQuan, 0);
}

TEST_F(TaskCompletionTest, AFinishedPlaylistIsExpandedUnderItsFinalName) {
    for (const uint8_t expand : {1, 0}) {
        SCOPED_TRACE(int(expand));
        ResetTaskTable();
        // Notices are emptied by hand so that each round counts its own from 0.
        g_NotifyInfo.clear();
        g_NotifyQuan = 0;
        const int32_t task =
            AddFinishedTask("list.m3u", "http://127.0.0.1/1.mp3\nhttp://127.0.0.1/2.mp3\n");
        // The name is taken: the list is read from its numbered name.
        ASSERT_TRUE(plat::WriteFileBytes(folder_ + "list.m3u", "http://127.0.0.1/old.mp3\n"));
        g_DownTaskInfo.At(task).AutoDownloadUrls = expand;
        ASSERT_TRUE(CompleteHttpDownload(Input(task)));
        EXPECT_EQ(g_DownTaskInfo.At(task).FileName, "list[1].m3u");
        if (expand == 1) {
            EXPECT_EQ(g_DownTaskInfo.At(task).SubTaskType, SUBTASK_CHILDREN);
            // The list itself and its two addresses make three tasks. Had list.m3u been read
            // instead of list[1].m3u, there would be one child, with the address old.mp3.
            ASSERT_EQ(g_TaskQuan, 3);
            EXPECT_EQ(g_DownTaskInfo.At(2).Url, "http://127.0.0.1/1.mp3");
            EXPECT_EQ(g_NotifyQuan, 0);
        } else {
            EXPECT_EQ(g_TaskQuan, 1);
            // A list that is not expanded has no children and is announced like an ordinary
            // download.
            EXPECT_EQ(g_NotifyQuan, 1);
        }
        // If this file stayed, the second round would end in list[2].m3u.
        plat::DeleteFile(folder_ + "list[1].m3u");
    }
}

// One member of an archive made with a password, fetched as the byte range
// of its local header and data.
class ZipMemberCompletionTest : public TaskCompletionTest {
protected:
    void SetUp() override {
        // The base set-up has to run first: it resets the tables and creates the download folder.
        TaskCompletionTest::SetUp();
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += "row " + std::to_string(i) + "\n";
        text_ = text;
        dir_.Write("first.txt", "first member");
        dir_.Write("report.txt", text_);
        // A small member goes in before report.txt, so the wanted member does not start at offset
        // 0 and its position in the archive matters.
        ASSERT_TRUE(
            test::MakeZip(dir_.path(), "remote.zip", {"first.txt", "report.txt"}, "s3cret", false));
    }

    // Adds a task whose partial file holds the bytes of report.txt as cut from the archive. The
    // entry name is free and may differ from the name in the archive, which lets a test pass in
    // hostile paths while the data stays valid.
    int32_t AddMemberTask(const std::string& entryName, const std::string& password) {
        std::vector<ZipDirectoryEntry> entries;
        std::string error;
        EXPECT_TRUE(ReadZipDirectory(dir_.File("remote.zip"), entries, error));
        const std::string range = test::MemberRange(dir_.File("remote.zip"), "report.txt");
        const int32_t task = AddFinishedTask("report.txt", range);
        DownTaskInfo& t = g_DownTaskInfo.At(task);
        t.Url = "http://127.0.0.1/remote.zip";
        t.ZipEntryName = entryName;
        t.ZipPassword = password;
        // entries[1] is report.txt, the second member added. Positions count from 1 and the end is
        // included: a header at offset 100 with 50 bytes of range gives 101 to 150.
        t.DownloadFrom = entries[1].LocalHeaderOffset + 1;
        t.DownloadTo = t.DownloadFrom + static_cast<int64_t>(range.size()) - 1;
        // Kept so that a failed extraction can be compared with the downloaded bytes.
        range_ = range;
        return task;
    }

    std::string text_;
    std::string range_;
};

TEST_F(ZipMemberCompletionTest, MemberIsExtractedWithItsPasswordInsideTheFolder) {
    struct Case {
        const char* Entry;
        const char* Existing; // a file of that name already there
        const char* Final;
    };
    // Folder parts of an entry name are dropped, so "../x" becomes x inside the download folder.
    // In the last row x is in use there, which gives x[1].
    for (const Case c : {Case{"report.txt", nullptr, "report.txt"}, Case{"../x", nullptr, "x"},
                         Case{"a/../../x", "x", "x[1]"}}) {
        SCOPED_TRACE(c.Entry);
        ResetTaskTable();
        // The archive task whose preview lists the member.
        DownTaskInfo archive;
        archive.Url = "http://127.0.0.1/remote.zip";
        archive.Category = "UNFINISH";
        archive.ZipEntries.resize(2);
        // The member sits at index 1 of the preview and has the same name and archive address as
        // the member's own task. Its state is expected to change to downloaded once that task
        // completes.
        archive.ZipEntries[1].Name = c.Entry;
        archive.ZipEntryCount = 2;
        const int32_t archiveTask = g_DownTaskInfo.Append(std::move(archive));
        if (c.Existing != nullptr) {
            ASSERT_TRUE(plat::WriteFileBytes(folder_ + c.Existing, "unrelated"));
        }

        const int32_t task = AddMemberTask(c.Entry, "s3cret");
        ASSERT_TRUE(CompleteHttpDownload(Input(task)));

        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        EXPECT_EQ(t.FileName, c.Final);
        EXPECT_EQ(t.LocalFile, folder_ + c.Final);
        EXPECT_EQ(test::ReadFileText(folder_ + c.Final), text_);
        EXPECT_FALSE(plat::FileExists(folder_ + "report.txt.@@@"));
        if (c.Existing != nullptr) {
            EXPECT_EQ(test::ReadFileText(folder_ + c.Existing), "unrelated");
        }
        // Both paths with ".." would lead from the download folder to this place, one level above
        // it.
        EXPECT_FALSE(plat::FileExists(dir_.path() + "/x"));
        EXPECT_EQ(g_DownTaskInfo.At(archiveTask).ZipEntries[1].State, ZIP_ENTRY_DOWNLOADED);
        ASSERT_GE(g_NotifyQuan, 1);
        // Notices of earlier rounds may still be in the list, so the newest one is checked.
        EXPECT_EQ(g_NotifyInfo.back().ZipEntryName, c.Entry);
        plat::DeleteFile(folder_ + c.Final);
        if (c.Existing != nullptr) {
            plat::DeleteFile(folder_ + c.Existing);
        }
    }
}

TEST_F(ZipMemberCompletionTest, AFailedExtractionKeepsTheDownloadedBytes) {
    struct Case {
        const char* Name;
        const char* Password;
        bool HugeRange;
        const char* Log;
    };
    // The password is wrong in the first and last rows. In the middle one it is right, but the
    // range claims more bytes than a disk can hold.
    for (const Case c :
         {Case{"wrong password", "nope", false, "unzip failed: wrong password"},
          Case{"no room", "s3cret", true, "Disp space is not enough, unzip failed"},
          Case{"wrong password, name taken", "nope", false, "unzip failed: wrong password"}}) {
        SCOPED_TRACE(c.Name);
        ResetTaskTable();
        // The set-up depends on the word "taken" in the name of the case, so renaming a case can
        // change what it tests.
        const bool taken = std::string(c.Name).find("taken") != std::string::npos;
        if (taken) {
            ASSERT_TRUE(plat::WriteFileBytes(folder_ + "report.txt", "unrelated"));
        }
        const int32_t task = AddMemberTask("report.txt", c.Password);
        // The end of the range moves to 2 to the power of 62 while the partial file stays small,
        // so the space check is expected to go by the range.
        if (c.HugeRange)
            g_DownTaskInfo.At(task).DownloadTo = int64_t{1} << 62;
        EXPECT_FALSE(CompleteHttpDownload(Input(task, 2)));
        EXPECT_TRUE(LogHas(task, 2, LOG_LEVEL_ERROR, c.Log));
        EXPECT_EQ(test::ReadFileText(folder_ + "report.txt.@@@"), range_);
        // The final name may exist only if the test put a file there; an extraction that fails
        // must not leave output of its own.
        EXPECT_EQ(plat::FileExists(folder_ + "report.txt"), taken);
        // The task still names the partial file, so that a resume finds it.
        EXPECT_EQ(g_DownTaskInfo.At(task).LocalFile, folder_ + "report.txt");
        ExpectFailed(task);
        plat::DeleteFile(folder_ + "report.txt");
    }
}

// A task whose record just fits the data file: the new names of its
// completion would not, so it keeps its own.
TEST_F(TaskCompletionTest, NamesTheDataFileCouldNotHoldAreNotGiven) {
    // The name is 204 characters long, against 5 for the m.txt the task starts with, so taking it
    // over would make the record much longer.
    const std::string member = std::string(200, 'n') + ".txt";
    dir_.Write(member, "member data");
    ASSERT_TRUE(test::MakeZip(dir_.path(), "long.zip", {member}, "", false));
    const std::string range = test::MemberRange(dir_.File("long.zip"), member);
    struct Case {
        const char* Name;
        const char* FileName; // the task's, which it keeps
        std::string Partial;
        std::string ZipEntry;
        uint8_t Icy;
        std::string Refused; // the name not given
        std::string Content; // the finished file
        int32_t LogConnection;
    };
    // Even the four characters of ".mp3" are too many for a full record. Both completions still
    // succeed: the stream stays "live", and the zip member is extracted but keeps the name m.txt.
    const Case cases[] = {
        {"icy stream", "live", "audio", "", 1, "live.mp3", "audio", 1},
        {"zip member", "m.txt", range, member, 0, member, "member data", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetTaskTable();
        const int32_t task = AddFinishedTask(c.FileName, c.Partial);
        DownTaskInfo& t = g_DownTaskInfo.At(task);
        if (!c.ZipEntry.empty()) {
            t.ZipEntryName = c.ZipEntry;
            // The archive has a single member whose local header starts at offset 0, so its range
            // counted from 1 runs from 1 to its size.
            t.DownloadFrom = 1;
            t.DownloadTo = static_cast<int64_t>(range.size());
        }
        // Filled last, after the zip fields: anything longer set afterwards would push the record
        // past the limit before the completion even starts.
        test::FillRecordToTheLimit(t);
        HttpCompletionInput in = Input(task);
        in.IcyResponse = c.Icy;

        ASSERT_TRUE(CompleteHttpDownload(in));
        EXPECT_EQ(t.FileName, c.FileName);
        EXPECT_EQ(t.LocalFile, folder_ + c.FileName);
        EXPECT_EQ(test::ReadFileText(folder_ + c.FileName), c.Content);
        // The refusal is logged with the full path that was not given, under connection 1 for the
        // stream and 2 for the zip member.
        EXPECT_TRUE(
            LogHas(task, c.LogConnection, LOG_LEVEL_ERROR, TaskKeepsNameLine(folder_ + c.Refused)));
        std::string image;
        // With the old name kept, the table must still fit the data file format, so building its
        // image has to succeed.
        EXPECT_TRUE(BuildDataFileImage(&image, false));
        plat::DeleteFile(folder_ + c.FileName);
    }
}

} // namespace
} // namespace kv
