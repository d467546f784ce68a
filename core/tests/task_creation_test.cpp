/*
 * Checks how tasks are created, queued, named, restarted, looked up and moved within their tree.
 * Most tests create tasks through the fixture's Add, which calls AddDownTask, then adjust records
 * directly to reach a state and examine the task table, the queues and the counters. Calls to the
 * window and posted messages end up in a recorder and are checked there. Task numbers are 1-based
 * positions in the table, so in a freshly reset table the first Add makes task 1; the numbers in
 * the tests rest on that order. Tables, settings and counters are global and are reset around each
 * test.
 */
#include "core/task_creation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/connection_log.h"
#include "core/data_file.h"
#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_messages.h"
#include "i18n/text_table.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "testsupport/recording_window_services.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class TaskCreationTest : public ::testing::Test {
protected:
    // The two settings are assigned after ResetAll, which would overwrite them. With
    // CreatelocalfolderrefertoURL at 0 a plain download lies directly in the test directory, which
    // keeps the expected paths short.
    void SetUp() override {
        ResetAll();
        char pattern[] = "/tmp/kv_task_creation_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        DefaultDownToPath = dir_ + "/";
        CreatelocalfolderrefertoURL = 0;
    }
    // Only the directory made in SetUp is removed. The globals are reset too, so no later test
    // finds tasks whose files are gone.
    void TearDown() override {
        ResetAll();
        fs::remove_all(dir_);
    }
    static void ResetAll() {
        ResetTaskTable();
        ResetSettings();
        ResetLiveBroadcastTable();
    }
    // Fills in the arguments most tests do not care about. A startNow of 1 queues the task, a
    // queuePos of 1 puts it at the front, and a key of "!" with a number ties it to the broadcast
    // entry with that ID. True does not prove that a task was added: a duplicate can also return
    // true, so tests check g_TaskQuan as well.
    static bool Add(const std::string& url, int32_t parent = 0, uint8_t startNow = 0,
                    int32_t queuePos = 0, const std::string& key = "") {
        return AddDownTask(url, key, "", parent, 0, queuePos, 0, 0, startNow, 0, 0, 0);
    }
    // Returns the entry's position in the table, which is what At() takes. This is not the ID: a
    // recording refers to the entry by its ID, as in "!20".
    static int32_t AddEntry(int32_t id, const std::string& url) {
        TLiveBroadcaseInfo entry;
        entry.Kind = LB_KIND_CHANNEL;
        entry.ID = id;
        entry.ParentID = LB_ID_LIVE_BROADCAST;
        entry.Name = "channel";
        entry.Location = url;
        return g_LiveBroadcastInfo.Append(entry);
    }
    // Makes a one-byte file, enough for the tests that only ask whether a name is taken or a file
    // was deleted.
    std::string Touch(const std::string& name) const {
        const std::string path = dir_ + "/" + name;
        EXPECT_TRUE(plat::WriteFileBytes(path, "x"));
        return path;
    }

    test::RecordingWindowServices win_;
    std::string dir_;
};

TEST_F(TaskCreationTest, NewDownloadTakesTheDefaultsAndStaysStoppedUntilAsked) {
    ASSERT_TRUE(Add("  http://host/dir/a.zip  "));
    ASSERT_EQ(g_TaskQuan, 1);
    const DownTaskInfo& t = g_DownTaskInfo.At(1);
    EXPECT_EQ(t.Url, "http://host/dir/a.zip");
    EXPECT_EQ(t.ProtocolType, URL_PROTO_HTTP);
    EXPECT_EQ(t.RedirectProtocol, -1);
    EXPECT_EQ(t.ZibsQuan, 3);
    EXPECT_EQ(t.ZibDownLogs.size(), 3u);
    EXPECT_EQ(t.Category, "Downloaded");
    EXPECT_EQ(t.FileName, "a.zip");
    EXPECT_EQ(t.LocalFile, dir_ + "/a.zip");
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(t.ListOrder, 1);
    EXPECT_EQ(t.CanResume, 1);
    EXPECT_EQ(t.TaskDate.size(), 19u);
    EXPECT_EQ(g_DownTaskInfo.At(1).ExistingStream(), nullptr); // no stream data for a download
    EXPECT_EQ(g_TaskTotalQuan, 1);
    EXPECT_EQ(g_TaskQueue.Count(), 0);
    EXPECT_TRUE(win_.Posted().empty());
    EXPECT_EQ(win_.CallsStartingWith("UpdateStatusCounters").size(), 1u);

    // With the setting on, the folders of the URL are repeated below the download folder, joined
    // with backslashes. The ".." in the URL is dropped, so the path cannot climb out of the host's
    // folder.
    CreatelocalfolderrefertoURL = 1;
    ASSERT_TRUE(Add("http://host/../x/b.zip"));
    EXPECT_EQ(g_DownTaskInfo.At(2).LocalFile, dir_ + "/host\\x\\b.zip");
    EXPECT_EQ(g_DownTaskInfo.At(2).ListOrder, 2);
}

// The queue grows as 1, then 1 2, then 3 1 2 because queuePos 1 means the front, then 3 1 2 4.
// Task 4 does not ask to be started; RButDefaultDown queues it.
TEST_F(TaskCreationTest, QueuedTasksGoToTheirPlaceAndStartTheQueue) {
    ASSERT_TRUE(Add("http://h/1", 0, 1));
    ASSERT_TRUE(Add("http://h/2", 0, 1));
    ASSERT_TRUE(Add("http://h/3", 0, 1, 1)); // front
    RButDefaultDown = 1;
    ASSERT_TRUE(Add("http://h/4")); // queued by the default start mode
    EXPECT_EQ(g_TaskQueue.Items(), (std::vector<std::string>{"3", "1", "2", "4"}));
    EXPECT_EQ(g_QueuedTaskQuan, 4);
    EXPECT_EQ(g_DownTaskInfo.At(4).TaskStatus, TASK_STATUS_QUEUED_NEW);
    EXPECT_EQ(win_.PostedCount(WM_START_QUEUED_TASKS), 4);
    EXPECT_EQ(win_.CallsStartingWith("ShowFloatWinRunning").size(), 4u);

    win_.Clear();
    // The running display is switched on only when nothing runs yet, so with one running task the
    // next Add must not ask for it.
    g_RunningTaskQuan = 1;
    ASSERT_TRUE(Add("http://h/5", 0, 1));
    EXPECT_TRUE(win_.CallsStartingWith("ShowFloatWinRunning").empty());
}

TEST_F(TaskCreationTest, DuplicatesAreAdoptedOrRefusedAndRemovedSlotsReused) {
    ASSERT_TRUE(Add("http://h/parent"));
    ASSERT_TRUE(Add("http://h/a.zip"));
    // same URL in other letter case: nothing added, the parent adopted
    ASSERT_TRUE(Add("HTTP://H/A.ZIP", 1));
    EXPECT_EQ(g_TaskQuan, 2);
    EXPECT_EQ(g_DownTaskInfo.At(2).ParentTaskID, 1);
    // now it has a parent: refused
    EXPECT_FALSE(Add("http://h/a.zip", 0));
    EXPECT_EQ(g_TaskQuan, 2);

    // The reference stays in use across the next Add because the new task takes over this very
    // slot, so the checks below read the new task through it. The recycle count is set by hand, as
    // the status is changed here without the code that would count it.
    DownTaskInfo& removed = g_DownTaskInfo.At(2);
    removed.TaskStatus = TASK_STATUS_DELETED;
    removed.Cookie = "c=1";
    removed.OldCategory = "Old";
    g_RecycledTaskQuan = 1;
    ASSERT_TRUE(Add("http://h/a.zip", 0, 1));
    // Reusing the slot leaves the table at two tasks and lowers the recycle count from 1 to 0.
    EXPECT_EQ(g_TaskQuan, 2);
    EXPECT_EQ(g_RecycledTaskQuan, 0);
    EXPECT_EQ(removed.TaskStatus, TASK_STATUS_QUEUED_NEW);
    EXPECT_EQ(removed.ParentTaskID, 0);
    EXPECT_EQ(removed.Cookie, "c=1"); // not reset by task creation
    EXPECT_EQ(removed.OldCategory, "");
    EXPECT_EQ(g_TaskQueue.Items(), (std::vector<std::string>{"2"}));
    EXPECT_EQ(win_.PostedCount(WM_START_QUEUED_TASKS), 1);
}

// The parent's values are changed after its creation and differ from the defaults, so a child that
// took the default of 3 connections would be noticed. The connection logs must match the inherited
// number as well.
TEST_F(TaskCreationTest, ChildrenTakeTheirParentsConnectionsLoginAndProxy) {
    ASSERT_TRUE(Add("http://h/list.m3u"));
    DownTaskInfo& parent = g_DownTaskInfo.At(1);
    parent.ZibsQuan = 5;
    parent.Authentication = 1;
    parent.AuthName = "u";
    parent.AuthPassword = "p";
    parent.UseProxyServer = 1;
    ASSERT_TRUE(Add("http://h/song.mp3", 1));
    const DownTaskInfo& child = g_DownTaskInfo.At(2);
    EXPECT_EQ(child.ParentTaskID, 1);
    EXPECT_EQ(child.ZibsQuan, 5);
    EXPECT_EQ(child.ZibDownLogs.size(), 5u);
    EXPECT_EQ(child.AuthName, "u");
    EXPECT_EQ(child.AuthPassword, "p");
    EXPECT_EQ(child.UseProxyServer, 1);
}

// A line break inside a URL would end the request or command line it is sent in, and what follows,
// such as "DELE x", would be read as a line of its own. Tab and the delete character are refused
// too. Nothing may be added or posted, and each refusal is reported once.
TEST_F(TaskCreationTest, UrlsWithControlCharactersAreRefusedAndReported) {
    for (const char* url : {"http://h/a\r\nDELE x", "ftp://h/a\tb", "http://h/\x7f"}) {
        EXPECT_FALSE(Add(url, 0, 1)) << url;
    }
    EXPECT_EQ(g_TaskQuan, 0);
    EXPECT_EQ(win_.CallsStartingWith("ReportRefusal").size(), 3u);
    EXPECT_TRUE(win_.Posted().empty());
    // blanks and line ends around the URL are trimmed away
    EXPECT_TRUE(Add("http://h/ok.zip\r\n"));
    EXPECT_EQ(g_DownTaskInfo.At(1).Url, "http://h/ok.zip");
}

// A task whose record the data file could not hold is refused where it is
// made, so every record of the table fits and a save goes on succeeding.
TEST_F(TaskCreationTest, TasksWhoseRecordCannotBeSavedAreRefused) {
    struct Case {
        const char* name;
        std::string url;
        std::string folder;
        bool added;
    };
    const std::string longFolder = dir_ + "/" + std::string(3990, 'd') + "/";
    const Case cases[] = {
        {"URL of 5,000 characters", "http://h/a.bin?" + std::string(4985, 'q'), dir_ + "/", false},
        {"download folder of 4,000 characters", "http://h/a.bin", longFolder, false},
        {"URL of 3,800 characters", "http://h/a.bin?" + std::string(3785, 'q'), dir_ + "/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetTaskTable();
        DefaultDownToPath = c.folder;
        // The recorder is not cleared between rows, so refusals are counted from the number
        // reached before this Add.
        const size_t refusals = win_.CallsStartingWith("ReportRefusal").size();
        EXPECT_EQ(Add(c.url, 0, 1), c.added);
        EXPECT_EQ(g_TaskQuan, c.added ? 1 : 0);
        EXPECT_EQ(g_QueuedTaskQuan, c.added ? 1 : 0);
        const auto calls = win_.CallsStartingWith("ReportRefusal");
        ASSERT_EQ(calls.size(), refusals + (c.added ? 0 : 1));
        if (!c.added)
            EXPECT_NE(calls.back().find("too long"), std::string::npos) << calls.back();
        // The image must be buildable after refused rows too, which shows that a refusal leaves no
        // oversized record in the table.
        std::string image;
        EXPECT_TRUE(BuildDataFileImage(&image, false));
    }
    // The task at the edge takes a unique name and still saves.
    Touch("a.bin");
    EXPECT_EQ(UniqueTaskFileName(1), dir_ + "/a[1].bin");
    std::string image;
    EXPECT_TRUE(BuildDataFileImage(&image, false));
}

TEST_F(TaskCreationTest, RecordingsOfBroadcastEntries) {
    // The number after "!" must be the ID of an existing entry; an unknown ID and a text that is
    // no number are both refused.
    EXPECT_FALSE(Add("mms://h/live", 0, 1, 0, "!77")); // no such entry
    EXPECT_FALSE(Add("mms://h/live", 0, 1, 0, "!x"));
    EXPECT_EQ(g_TaskQuan, 0);

    // The recording takes its folder and stream choice from the entry, uses one connection instead
    // of the default 3, and gets a folder named after the host even though that setting is off. It
    // goes into the recording queue, not the download queue, with a start message of its own.
    const int32_t e = AddEntry(20, "mms://h/live");
    g_LiveBroadcastInfo.At(e).SaveFolder = dir_ + "/rec/";
    g_LiveBroadcastInfo.At(e).MmsRTSPStream = 1;
    ASSERT_TRUE(Add("mms://h/live", 0, 1, 0, "!20"));
    ASSERT_TRUE(Add("mms://h/live", 0, 1, 0, "!20")); // never a duplicate
    ASSERT_EQ(g_TaskQuan, 2);
    const DownTaskInfo& t = g_DownTaskInfo.At(1);
    EXPECT_EQ(t.Category, "!20");
    EXPECT_EQ(t.ZibsQuan, 1);
    EXPECT_EQ(t.MmsRTSPStream, 1);
    EXPECT_EQ(t.LocalFile, dir_ + "/rec/h\\live");
    EXPECT_EQ(g_LiveBroadcastInfo.At(e).State, LB_STATE_QUEUED);
    EXPECT_EQ(g_LBTaskQueue.Items(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(g_TaskQueue.Count(), 0);
    EXPECT_EQ(win_.PostedCount(WM_START_QUEUED_RECORDING), 2);

    // a URL whose recording is switched off is created but not queued
    TLiveLocatonMultiURLs off;
    off.Url = "MMS://h/other";
    off.Record = 0;
    g_LiveBroadcastInfo.At(e).MultiUrls.push_back(off);
    ASSERT_TRUE(Add("mms://h/other", 0, 1, 0, "!20"));
    EXPECT_EQ(g_DownTaskInfo.At(3).TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_EQ(g_LBTaskQueue.Count(), 2);
    const auto lines = CurrentLogLines(3, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Your have closed this URL's record."), std::string::npos);
}

TEST_F(TaskCreationTest, ARecordingOfAChannelWithoutAFolderGoesToTheDefaultFolder) {
    DefaultDownToPath = dir_ + "/downloads/";
    const int32_t e = AddEntry(21, "mms://h/live.asf");
    // A folder of blanks counts as none, just like an empty one. The newest task is read through
    // g_TaskQuan because each pass adds another recording; recordings are not merged as
    // duplicates.
    for (const char* folder : {"", "  "}) {
        g_LiveBroadcastInfo.At(e).SaveFolder = folder;
        ASSERT_TRUE(Add("mms://h/live.asf", 0, 0, 0, "!21"));
        const DownTaskInfo& t = g_DownTaskInfo.At(g_TaskQuan);
        EXPECT_EQ(t.DownToPath, dir_ + "/downloads/");
        EXPECT_EQ(t.LocalFile, dir_ + "/downloads/h\\live.asf");
    }
    EXPECT_EQ(g_LiveBroadcastInfo.At(e).SaveFolder, "  "); // the entry keeps its own
}

// "%2f" is an escaped slash. If it were decoded before the name was cut off and then used as it
// is, "..%2f..%2fx.asf" would lead two folders up. The test takes the local path apart and allows
// no ".." in it, and no separator in the file name.
TEST_F(TaskCreationTest, NamesFromEscapedSeparatorsStayInsideTheFolder) {
    const int32_t e = AddEntry(30, "mms://h/..%2f..%2fx.asf");
    g_LiveBroadcastInfo.At(e).SaveFolder = dir_ + "/";
    ASSERT_TRUE(Add("mms://h/..%2f..%2fx.asf", 0, 0, 0, "!30"));
    ASSERT_TRUE(Add("http://h/..%2f..%2fy.zip"));
    for (int32_t task : {1, 2}) {
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        const std::string local = plat::ToPosixPath(t.LocalFile);
        EXPECT_EQ(local.rfind(dir_ + "/", 0), 0u) << local;
        for (const auto& part : fs::path(local))
            EXPECT_NE(part, "..") << local;
        EXPECT_EQ(t.FileName.find_first_of("/\\"), std::string::npos) << t.FileName;
    }
    // an entry's own file name (it may come from an imported pack) stays one file
    g_LiveBroadcastInfo.At(e).SaveLocalFile = "..\\../evil.asf";
    ASSERT_TRUE(Add("mms://h/..%2f..%2fx.asf", 0, 0, 0, "!30"));
    EXPECT_EQ(g_DownTaskInfo.At(3).LocalFile, dir_ + "/h\\....evil.asf");
    // A name that is only ".." has no usable rest, so the name is taken from the URL, with its
    // escapes left undecoded.
    g_LiveBroadcastInfo.At(e).SaveLocalFile = "..";
    ASSERT_TRUE(Add("mms://h/..%2f..%2fx.asf", 0, 0, 0, "!30"));
    EXPECT_EQ(g_DownTaskInfo.At(4).FileName, "..%2f..%2fx.asf");
    // the streaming drivers name a task without a file name this way
    const std::string name = UnescapedFileNameFromUrl(g_DownTaskInfo.At(1).Url);
    EXPECT_EQ(fs::path(plat::ToPosixPath(dir_ + "\\" + name)).parent_path(), fs::path(dir_));
}

TEST_F(TaskCreationTest, ParentProgressRoundsHalvesToEvenAndClimbsTheTree) {
    struct Case {
        int children, finished, percent;
    };
    // 2 of 3 is 66.7, giving 67. The halves show the rounding to even: 1 of 8 is 12.5 and gives
    // 12, while 3 of 8 is 37.5 and gives 38. The unfinished children stand at 40, which must not
    // count: the rate is the share of finished children, not the mean of their rates.
    for (const Case c : {Case{3, 2, 67}, Case{8, 1, 12}, Case{8, 3, 38}, Case{2, 2, 100}}) {
        ResetTaskTable();
        ASSERT_TRUE(Add("http://h/top"));
        ASSERT_TRUE(Add("http://h/mid", 1));
        for (int i = 0; i < c.children; ++i) {
            ASSERT_TRUE(Add("http://h/c" + std::to_string(i), 2));
            g_DownTaskInfo.At(3 + i).FinishRate = i < c.finished ? 100 : 40;
        }
        // The middle task starts as finished, so the rows below 100 percent show that it falls
        // back to stopped.
        g_DownTaskInfo.At(2).TaskStatus = TASK_STATUS_FINISHED;
        UpdateParentTaskProgress(3);
        const DownTaskInfo& mid = g_DownTaskInfo.At(2);
        EXPECT_EQ(mid.FinishRate, c.percent) << c.finished << "/" << c.children;
        // For a parent these two fields count tasks rather than bytes: Size is the number of
        // children and RecvTotalBytes the number finished.
        EXPECT_EQ(mid.Size, static_cast<uint32_t>(c.children));
        EXPECT_EQ(mid.RecvTotalBytes, static_cast<uint32_t>(c.finished));
        EXPECT_EQ(mid.TaskStatus, c.percent == 100 ? TASK_STATUS_FINISHED : TASK_STATUS_STOPPED);
        // the top task has one child, finished only when the middle one is
        EXPECT_EQ(g_DownTaskInfo.At(1).FinishRate, c.percent == 100 ? 100 : 0);
    }
}

// A failed parent stays failed, and counted, until its last child finishes;
// then it leaves the error count of its kind (a parent in the recycle bin is
// counted there, not among the errors).
TEST_F(TaskCreationTest, AFailedParentLeavesTheErrorCountOfItsKindWhenItFinishes) {
    struct Case {
        const char* key;
        int32_t errorsAfter, recordingErrorsAfter;
    };
    // Both counters start at 1, and the parent's category decides which one drops: a normal
    // category lowers the download errors, a "!" category the recording errors, and "DELETED"
    // neither.
    for (const Case c : {Case{"Downloaded", 0, 1}, Case{"!30", 1, 0}, Case{"DELETED", 1, 1}}) {
        SCOPED_TRACE(c.key);
        ResetTaskTable();
        ASSERT_TRUE(Add("http://h/dir/"));
        ASSERT_TRUE(Add("http://h/dir/a", 1));
        ASSERT_TRUE(Add("http://h/dir/b", 1));
        DownTaskInfo& parent = g_DownTaskInfo.At(1);
        parent.Category = c.key;
        parent.TaskStatus = TASK_STATUS_ERROR;
        g_ErrorTaskQuan = 1;
        g_LBErrorQuan = 1;

        // One of two children is done, so the parent must keep its error status and both counts.
        g_DownTaskInfo.At(2).FinishRate = 100;
        UpdateParentTaskProgress(2);
        EXPECT_EQ(parent.TaskStatus, TASK_STATUS_ERROR);
        EXPECT_EQ(g_ErrorTaskQuan + g_LBErrorQuan, 2);

        g_DownTaskInfo.At(3).FinishRate = 100;
        UpdateParentTaskProgress(3);
        EXPECT_EQ(parent.TaskStatus, TASK_STATUS_FINISHED);
        EXPECT_EQ(g_ErrorTaskQuan, c.errorsAfter);
        EXPECT_EQ(g_LBErrorQuan, c.recordingErrorsAfter);
    }
}

// A parent restarted as a download of its own keeps what its queue or its
// running list knows it by, and the children its restart removed hide the
// orphans below them from every ancestor.
TEST_F(TaskCreationTest, ParentProgressLeavesQueuedRunningAndRemovedParentsAlone) {
    for (const int32_t status :
         {TASK_STATUS_DOWNLOADING, TASK_STATUS_QUEUED, TASK_STATUS_QUEUED_NEW, 8, 9}) {
        ResetTaskTable();
        ASSERT_TRUE(Add("http://h/top"));       // 1
        ASSERT_TRUE(Add("http://h/dir", 1));    // 2
        ASSERT_TRUE(Add("http://h/orphan", 2)); // 3
        ASSERT_TRUE(Add("http://h/file", 1));   // 4
        DownTaskInfo& top = g_DownTaskInfo.At(1);
        top.TaskStatus = status;
        top.Size = 5000;
        top.FinishRate = 40;
        // Setup: 3 lies below the removed 2, and 4 is removed as well, so 1 has no child that
        // counts. The odd values 30, 40 and 5000 make an unwanted update visible.
        g_DownTaskInfo.At(2).TaskStatus = TASK_STATUS_DELETED;
        g_DownTaskInfo.At(2).FinishRate = 30;
        g_DownTaskInfo.At(4).TaskStatus = TASK_STATUS_DELETED;

        UpdateParentTaskProgress(3); // 1 has no live child left, 2 is removed
        EXPECT_EQ(g_DownTaskInfo.At(2).TaskStatus, TASK_STATUS_DELETED) << status;
        EXPECT_EQ(g_DownTaskInfo.At(2).FinishRate, 30) << status;

        // Now 4 counts again and is finished. For a stopped parent this would mean a rate of 100
        // and a size of 1, but 1 is queued or running as a download of its own, and its size and
        // rate describe that download.
        g_DownTaskInfo.At(4).TaskStatus = TASK_STATUS_FINISHED;
        g_DownTaskInfo.At(4).FinishRate = 100;
        UpdateParentTaskProgress(4); // 1's only live child is done
        EXPECT_EQ(top.TaskStatus, status);
        EXPECT_EQ(top.Size, 5000u) << status;
        EXPECT_EQ(top.FinishRate, 40) << status;
    }
}

// The size is the header plus the packets of the range, both ends included: 100 + (14 - 5 + 1) *
// 10 = 200. The protocol follows the parent's RedirectUrl rather than its Url, and the part's
// number goes into the file name before the extension.
TEST_F(TaskCreationTest, SplitPartsLieBesideTheirRecording) {
    ASSERT_TRUE(Add("mms://h/show.wmv"));
    DownTaskInfo& parent = g_DownTaskInfo.At(1);
    parent.EditStream().MmsHeaderLength = 100;
    parent.EditStream().MmsPacketSize = 10;
    parent.RedirectUrl = "mmst://h/show.wmv";
    const TaskRow parentRow = win_.AddTopLevelTaskRow(TaskListKind::Downloads, 1);

    AddSplitPartTask(1, 2, 5, 14);
    ASSERT_EQ(g_TaskQuan, 2);
    const DownTaskInfo& part = g_DownTaskInfo.At(2);
    EXPECT_EQ(part.ParentTaskID, 1);
    EXPECT_EQ(part.SubTaskID, 2);
    EXPECT_EQ(part.Size, 200u);
    EXPECT_EQ(part.DownloadPart, 1);
    EXPECT_EQ(part.DownloadFrom, 5);
    EXPECT_EQ(part.DownloadTo, 14);
    EXPECT_EQ(part.RedirectProtocol, URL_PROTO_MMST);
    EXPECT_EQ(part.FileName, "show_2.wmv");
    EXPECT_EQ(part.LocalFile, dir_ + "/show_2.wmv");
    EXPECT_EQ(part.TaskStatus, TASK_STATUS_QUEUED_NEW);
    EXPECT_EQ(g_TaskQueue.Items(), (std::vector<std::string>{"2"}));
    // The part is queued without a message that would start the queue. In the outline a leading
    // blank marks a child row.
    EXPECT_TRUE(win_.Posted().empty());
    EXPECT_EQ(win_.RowOutline(TaskListKind::Downloads), (std::vector<std::string>{"1", " 2"}));
    EXPECT_NE(parentRow, 0);

    // a removed part is reused, a live one is not
    g_DownTaskInfo.At(2).TaskStatus = TASK_STATUS_DELETED;
    // The first call takes over the removed slot, so the table stays at two. That makes the part
    // live again, and the same call repeated has to append a third task.
    AddSplitPartTask(1, 2, 15, 20);
    EXPECT_EQ(g_TaskQuan, 2);
    AddSplitPartTask(1, 2, 15, 20);
    EXPECT_EQ(g_TaskQuan, 3);
}

TEST_F(TaskCreationTest, UniqueNamesSkipFilesAndPartialFiles) {
    ASSERT_TRUE(Add("http://h/a.zip"));
    Touch("a.zip");
    // A partial file reserves its final name, so [1] counts as taken and the result is [2].
    Touch("a[1].zip.@@@");
    EXPECT_EQ(UniqueTaskFileName(1), dir_ + "/a[2].zip");
    EXPECT_EQ(g_DownTaskInfo.At(1).FileName, "a[2].zip");
    // A numbered name is numbered anew, never twice.
    EXPECT_EQ(UniqueTaskFileName(1), dir_ + "/a[3].zip");

    ASSERT_TRUE(Add("http://h/noext"));
    EXPECT_EQ(UniqueTaskFileName(2), dir_ + "/noext[1]");
    // Task numbers start at 1; for 0 there is no task, and the name is empty.
    EXPECT_EQ(UniqueTaskFileName(0), "");
}

// The probe starts past the highest number the table's names carry for the
// name, however many tasks share it: free numbers below it on disk are not
// looked at, and a name in brackets that is no number stays part of the name.
TEST_F(TaskCreationTest, UniqueNamesStartPastTheNumbersTheTableHolds) {
    ASSERT_TRUE(Add("http://h/1/get.bin"));
    ASSERT_TRUE(Add("http://h/2/get.bin"));
    ASSERT_TRUE(Add("http://h/3/get.bin"));
    // With 7 as the highest number in the table, task 1 gets 8 although 1 to 6 are free on disk.
    // Task 3 then starts at 9, finds that file on disk and takes 10, and task 2 follows with 11.
    g_DownTaskInfo.SetLocalFile(2, dir_ + "/get[7].bin");
    EXPECT_EQ(UniqueTaskFileName(1), dir_ + "/get[8].bin");
    Touch("get[9].bin");
    EXPECT_EQ(UniqueTaskFileName(3), dir_ + "/get[10].bin");
    EXPECT_EQ(UniqueTaskFileName(2), dir_ + "/get[11].bin");

    ASSERT_TRUE(Add("http://h/x[a].bin"));
    EXPECT_EQ(UniqueTaskFileName(4), dir_ + "/x[a][1].bin");
}

// The finish rate decides what is deleted. Task 1 is complete, so its final file goes. Task 2 is
// half done, so only the ".@@@" file goes, and half.zip, which is not its result, must survive.
TEST_F(TaskCreationTest, RestartDeletesTheFinishedFileOrOnlyThePartialFile) {
    ASSERT_TRUE(Add("http://h/done.zip"));
    ASSERT_TRUE(Add("http://h/half.zip"));
    const std::string done = Touch("done.zip");
    const std::string half = Touch("half.zip");
    const std::string halfPartial = Touch("half.zip.@@@");
    g_DownTaskInfo.At(1).FinishRate = 100;
    g_DownTaskInfo.At(1).RecvTotalBytes = 9;
    // a fresh MMS-over-HTTP run describes again
    g_DownTaskInfo.At(1).EditStream().MmshHeaderFetched = 1;
    g_DownTaskInfo.At(2).FinishRate = 50;
    g_DownTaskInfo.At(2).RangeCount = 3;

    EXPECT_TRUE(ResetTaskForRestart(1));
    EXPECT_FALSE(plat::FileExists(done));
    EXPECT_EQ(g_DownTaskInfo.At(1).FinishRate, 0);
    EXPECT_EQ(g_DownTaskInfo.At(1).RecvTotalBytes, 0u);
    EXPECT_EQ(g_DownTaskInfo.At(1).Stream().MmshHeaderFetched, 0);
    // A restarted task goes to the end of the list: the highest order was 2, so it gets 3.
    EXPECT_EQ(g_DownTaskInfo.At(1).ListOrder, 3);

    EXPECT_TRUE(ResetTaskForRestart(2));
    EXPECT_TRUE(plat::FileExists(half));
    EXPECT_FALSE(plat::FileExists(halfPartial));
    EXPECT_EQ(g_DownTaskInfo.At(2).RangeCount, 0);
    // Resetting must not create stream data for a task that had none.
    EXPECT_EQ(g_DownTaskInfo.At(2).ExistingStream(), nullptr);
    EXPECT_FALSE(ResetTaskForRestart(0));

    // a task writing the same local file as another gets a new name first
    ASSERT_TRUE(Add("http://other/half.zip"));
    EXPECT_TRUE(ResetTaskForRestart(3));
    EXPECT_EQ(g_DownTaskInfo.At(3).FileName, "half[1].zip");
}

TEST_F(TaskCreationTest, ARestartWhoseFileCannotBeDeletedFailsWithTheLanguageText) {
    ASSERT_TRUE(Add("http://h/stuck.zip"));
    const std::string partial = Touch("stuck.zip.@@@");
    // An immutable file cannot be deleted, not even by the super-user.
    const std::string lock = "chattr +i '" + partial + "' 2>/dev/null";
    // Setting the flag needs privileges and a file system that supports it. A successful chattr is
    // not trusted alone: if the file can still be deleted, the test is skipped as well.
    if (std::system(lock.c_str()) != 0 || plat::DeleteFile(partial)) {
        std::system(("chattr -i '" + partial + "' 2>/dev/null").c_str());
        GTEST_SKIP() << "no way to make a file undeletable here";
    }
    // All texts keep their startup wording except the one under test, so finding the replaced
    // wording in the log shows that the message is taken from the text table at run time.
    std::vector<std::string> texts;
    for (const TextEntry& entry : TextEntries())
        texts.emplace_back(entry.StartupText);
    texts[static_cast<size_t>(TextId::g_String1_17)] = "Lokale Datei nicht entfernt";
    ReplaceAllTexts(std::move(texts));

    const bool reset = ResetTaskForRestart(1);
    // The flag is cleared before any check can end the test, because TearDown could not delete the
    // directory with an immutable file in it.
    std::system(("chattr -i '" + partial + "'").c_str());
    ResetTextTable();
    EXPECT_FALSE(reset);
    const auto lines = CurrentLogLines(1, 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()[0], '4');
    EXPECT_NE(lines.back().find("|http://h/stuck.zip Lokale Datei nicht entfernt"),
              std::string::npos)
        << lines.back();
}

TEST_F(TaskCreationTest, Lookups) {
    ASSERT_TRUE(Add("http://h/a.zip"));
    ASSERT_TRUE(Add("ftp://f/b.zip", 0, 1));
    ASSERT_TRUE(Add("ftp://f/c.zip", 0, 1));
    ASSERT_TRUE(Add("ftp://g/d.zip", 0, 1));
    // Task 2 keeps its place in the table but now has the highest order, so the search for host
    // "f" below must pick task 3, the one with the lower order.
    g_DownTaskInfo.SetListOrder(2, 9);

    // The URL matches in any letter case. Each of the following calls changes one argument and
    // must find nothing, which shows that these arguments take part in the comparison.
    EXPECT_EQ(FindTaskByUrl("HTTP://h/A.zip", 0, "", 0, 0, 0, "Downloaded", ""), 1);
    EXPECT_EQ(FindTaskByUrl("http://h/a.zip", 0, "", 1, 0, 0, "Downloaded", ""), 0);
    EXPECT_EQ(FindTaskByUrl("http://h/a.zip", 1, "", 0, 0, 0, "Downloaded", ""), 0);
    EXPECT_EQ(FindTaskByUrl("http://h/a.zip", 0, "", 0, 0, 0, "!1", ""), 0);
    EXPECT_EQ(FindTaskByUrl("http://h/a.zip", 0, "", 0, 0, 0, "", ""), 0);

    EXPECT_EQ(NextQueuedTaskForHost("f"), 3);
    // Unlike the URL search, this one is sensitive to the case of the host.
    EXPECT_EQ(NextQueuedTaskForHost("F"), 0);
    EXPECT_EQ(GetMaxTaskOrder(), 9);
    EXPECT_EQ(FindFreeThreadSlot(), 0);

    g_DownTaskInfo.SetLocalFile(4, g_DownTaskInfo.At(1).LocalFile);
    EXPECT_EQ(FindTaskWithSameLocalFile(1), 4);
    g_DownTaskInfo.At(4).TaskStatus = TASK_STATUS_DELETED;
    EXPECT_EQ(FindTaskWithSameLocalFile(1), 0);

    g_DownTaskInfo.At(1).ZipEntries.resize(2);
    // Blanks and letter case are ignored in the stored name. The result is a 1-based position, so
    // index 1 gives 2, and 0 means not found.
    g_DownTaskInfo.At(1).ZipEntries[1].Name = " Dir/File.TXT ";
    EXPECT_EQ(FindZipPreviewEntry(1, "dir/file.txt"), 2);
    EXPECT_EQ(FindZipPreviewEntry(1, "other"), 0);
}

// The tree is 1 > 2 > (3 > 4, 5). It is deep enough to show whether a walk that starts at 2
// reaches the grandchild 4 and leaves the parent 1 alone.
TEST_F(TaskCreationTest, TreeUpkeepMovesRemovesAndRenames) {
    ASSERT_TRUE(Add("http://h/top"));    // 1
    ASSERT_TRUE(Add("http://h/dir", 1)); // 2
    ASSERT_TRUE(Add("http://h/sub", 2)); // 3
    ASSERT_TRUE(Add("http://h/f1", 3));  // 4
    ASSERT_TRUE(Add("http://h/f2", 2));  // 5
    g_DownTaskInfo.At(2).SubTaskType = SUBTASK_CHILDREN;
    g_DownTaskInfo.At(3).SubTaskType = SUBTASK_CHILDREN;

    RenameChildTasksCategory(2, "Downloaded", "Music");
    for (int32_t t : {2, 3, 4, 5})
        EXPECT_EQ(g_DownTaskInfo.At(t).Category, "Music") << t;
    EXPECT_EQ(g_DownTaskInfo.At(1).Category, "Downloaded");

    g_DownTaskInfo.At(4).FinishRate = 100;
    EXPECT_TRUE(TopLevelBranchFinished(4) == (g_DownTaskInfo.At(2).FinishRate == 100));
    EXPECT_FALSE(TopLevelBranchFinished(1));

    // The second argument selects what happens: with 0 the children keep their status, with 1 they
    // are marked deleted. The download that is running must be spared in both cases.
    g_DownTaskInfo.At(5).TaskStatus = TASK_STATUS_DOWNLOADING;
    MarkTaskTreeDeleted(2, 0);
    EXPECT_EQ(g_DownTaskInfo.At(3).TaskStatus, TASK_STATUS_STOPPED);
    MarkTaskTreeDeleted(2, 1);
    EXPECT_EQ(g_DownTaskInfo.At(3).TaskStatus, TASK_STATUS_DELETED);
    EXPECT_EQ(g_DownTaskInfo.At(4).TaskStatus, TASK_STATUS_DELETED);
    EXPECT_EQ(g_DownTaskInfo.At(5).TaskStatus, TASK_STATUS_DOWNLOADING); // running: kept

    // The two tasks are made live again for the next step. With DeleteSubFolderAndFile at 0 the
    // tasks below 2 are not deleted but handed to 2's own parent, including 4, which lay one level
    // deeper.
    for (int32_t t : {3, 4})
        g_DownTaskInfo.At(t).TaskStatus = TASK_STATUS_STOPPED;
    DeleteSubFolderAndFile = 0;
    DeleteChildTasks(2);
    for (int32_t t : {3, 4, 5})
        EXPECT_EQ(g_DownTaskInfo.At(t).ParentTaskID, 1) << t;
}

// The two tasks are each other's parent. A walk that simply followed the links would not end, so
// the real check is that these calls return at all; a hang here points to a walk without a limit
// on its steps.
TEST_F(TaskCreationTest, TreeWalksEndOnParentCycles) {
    ASSERT_TRUE(Add("http://h/a"));
    ASSERT_TRUE(Add("http://h/b", 1));
    g_DownTaskInfo.At(1).ParentTaskID = 2; // malformed: a cycle
    g_DownTaskInfo.At(1).SubTaskType = SUBTASK_CHILDREN;
    g_DownTaskInfo.At(2).SubTaskType = SUBTASK_CHILDREN;
    UpdateParentTaskProgress(1);
    EXPECT_FALSE(TopLevelBranchFinished(1));
    MarkTaskTreeDeleted(1, 1);
    RenameChildTasksCategory(1, "Downloaded", "X");
    ReAddChildTaskNodes(1, win_.AddTopLevelTaskRow(TaskListKind::Downloads, 1));
    SUCCEED();
}

TEST_F(TaskCreationTest, SwapPriorityExchangesRowsOrdersAndQueuePlaces) {
    ASSERT_TRUE(Add("http://h/1", 0, 1));
    ASSERT_TRUE(Add("http://h/2", 0, 1));
    ASSERT_TRUE(Add("http://h/3", 0, 1));
    ASSERT_TRUE(Add("http://h/c", 2));
    g_DownTaskInfo.At(2).SubTaskType = SUBTASK_CHILDREN;
    const TaskRow r1 = win_.AddTopLevelTaskRow(TaskListKind::Downloads, 1);
    const TaskRow r2 = win_.AddTopLevelTaskRow(TaskListKind::Downloads, 2);
    ReAddChildTaskNodes(2, r2);
    EXPECT_EQ(win_.RowOutline(TaskListKind::Downloads), (std::vector<std::string>{"1", "2", " 4"}));

    // task 2 moves up above task 1
    SwapTaskPriority(TaskListKind::Downloads, r2, r1, 1);
    EXPECT_EQ(win_.RowOutline(TaskListKind::Downloads), (std::vector<std::string>{"2", " 4", "1"}));
    EXPECT_EQ(g_DownTaskInfo.At(1).ListOrder, 2);
    EXPECT_EQ(g_DownTaskInfo.At(2).ListOrder, 1);
    EXPECT_TRUE(win_.RowSelected(r1));
    EXPECT_FALSE(win_.RowSelected(r2));
    EXPECT_EQ(g_TaskQueue.Items(), (std::vector<std::string>{"2", "1", "3"}));
}

// Each thread adds its own 40 URLs twice, so 320 tasks must result from 640 calls. Checking for a
// duplicate and appending have to be one step under a lock, or counts, numbers and queue entries
// could be lost or doubled.
TEST_F(TaskCreationTest, ConnectionThreadsAddTasksAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([k] {
            for (int i = 0; i < kEach; ++i) {
                const std::string url = "http://h/" + std::to_string(k) + "/" + std::to_string(i);
                EXPECT_TRUE(Add(url, 0, 1));
                EXPECT_TRUE(Add(url, 0, 1)); // a duplicate of a task just made
            }
        });
    }
    for (auto& t : threads)
        t.join();
    ASSERT_EQ(g_TaskQuan, kThreads * kEach);
    EXPECT_EQ(g_TaskTotalQuan, kThreads * kEach);
    EXPECT_EQ(g_QueuedTaskQuan, kThreads * kEach);
    const std::set<std::string> queued(g_TaskQueue.Items().begin(), g_TaskQueue.Items().end());
    EXPECT_EQ(queued.size(), static_cast<size_t>(kThreads * kEach));
    // The set drops repeated values, so 320 distinct orders mean that no two threads were given
    // the same one.
    std::set<int32_t> orders;
    for (int32_t i = 1; i <= g_TaskQuan; ++i)
        orders.insert(g_DownTaskInfo.At(i).ListOrder);
    EXPECT_EQ(orders.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(win_.PostedCount(WM_START_QUEUED_TASKS), kThreads * kEach);
}

TEST_F(TaskCreationTest, GotoTaskShowsTheTasksCategoryAndSelectsIt) {
    ASSERT_TRUE(Add("http://h/a"));
    const TaskRow row = win_.AddTopLevelTaskRow(TaskListKind::Downloads, 1);
    // The view and category are set to a place where the unfinished task is not listed, so
    // GotoTask has to switch before it can select the row.
    g_CurrentView = 3;
    g_CurrentCategoryKey = "Downloaded";
    GotoTask(1);
    EXPECT_EQ(g_CurrentView, 0);
    EXPECT_EQ(g_CurrentCategoryKey, "UNFINISH");
    EXPECT_EQ(win_.CallsStartingWith("SelectCategoryNode"),
              (std::vector<std::string>{"SelectCategoryNode UNFINISH"}));
    EXPECT_TRUE(win_.RowSelected(row));

    // Once finished, the task belongs to its own category. The first call changes the category and
    // does not clear the selection; the second finds the right category already shown and clears
    // the old selection itself.
    g_DownTaskInfo.At(1).FinishRate = 100;
    win_.Clear();
    GotoTask(1);
    EXPECT_EQ(g_CurrentCategoryKey, "Downloaded");
    EXPECT_TRUE(win_.CallsStartingWith("ClearTaskSelection").empty());
    GotoTask(1);
    EXPECT_EQ(win_.CallsStartingWith("ClearTaskSelection").size(), 1u);
}

} // namespace
} // namespace kv
