// Closing of Windows-Media recordings: completeness by packets, the last
// connection's closing over MMS, and the continuation of limited live
// recordings.
#include "engine/stream_task_closing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/connection_log.h"
#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "platform/files.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// Fixture for tests that run against the global settings, task table and live broadcast table.
// Those globals outlive a single test, so they are reset both before and after each one; a test
// that leaves tasks behind would shift the task numbers the next one relies on. Files are real
// ones in a temporary folder.
class StreamClosingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSettings();
        ResetTaskTable();
        ResetLiveBroadcastTable();
        // The slash belongs to the value because paths are built by plain concatenation, as in
        // folder_ + name.
        folder_ = dir_.path() + "/";
    }
    void TearDown() override {
        ResetTaskTable();
        ResetLiveBroadcastTable();
        ResetSettings();
    }

    // Appends a one-connection task in the downloading state and writes its partial file.
    // LocalFile holds the final path, while the data sits beside it under the same name plus
    // ".@@@". The returned task number starts at 1 after a reset.
    int32_t AddRecording(const std::string& category, const std::string& name) {
        DownTaskInfo t;
        t.Url = "mms://127.0.0.1/live";
        t.Category = category;
        t.DownToPath = folder_;
        t.FileName = name;
        t.LocalFile = folder_ + name;
        t.ZibsQuan = 1;
        t.ZibDownLogs.resize(1);
        t.TaskStatus = TASK_STATUS_DOWNLOADING;
        // A value other than 0, so that a closing which sets the order back to 0 can be seen.
        t.ListOrder = 3;
        const int32_t n = g_DownTaskInfo.Append(std::move(t));
        // The path is built from the parameter because t has been moved from by now.
        EXPECT_TRUE(plat::WriteFileBytes(folder_ + name + ".@@@", "asf"));
        return n;
    }

    // Adds a channel entry whose Location is padded with spaces; a continued recording is expected
    // to carry the address without them.
    static int32_t AddEntry(int32_t id) {
        TLiveBroadcaseInfo entry;
        entry.Kind = LB_KIND_CHANNEL;
        entry.ID = id;
        entry.ParentID = LB_ID_LIVE_BROADCAST;
        entry.Name = "channel";
        entry.Location = "  mms://127.0.0.1/live  ";
        return g_LiveBroadcastInfo.Append(entry);
    }

    test::TempDir dir_{"kvstream"};
    std::string folder_;
    test::RecordingWindowServices windows_;
};

TEST(MmsCompleteness, ByKindOfRecording) {
    struct Case {
        uint8_t Live;
        uint8_t Part;
        int64_t From, To;
        int32_t PacketCount, Received;
        bool Complete;
    };
    // A live recording is complete with one packet. A part counts its range with both ends
    // included, so 100 to 199 needs 199 - 100 + 1 = 100 packets and 99 fall short, whatever the
    // total of 500 says. A whole recording needs the full packet count. With a count of 0 neither
    // a whole recording nor a part is complete, even when the part has its 100 packets.
    const Case cases[] = {
        {1, 0, 0, 0, 0, 1, true},         {1, 0, 0, 0, 0, 0, false},
        {0, 1, 100, 199, 500, 100, true}, {0, 1, 100, 199, 500, 99, false},
        {0, 0, 0, 0, 40, 40, true},       {0, 0, 0, 0, 40, 39, false},
        {0, 0, 0, 0, 0, 10, false},       {0, 1, 100, 199, 0, 100, false},
    };
    for (const Case& c : cases) {
        DownTaskInfo t;
        t.LiveStream = c.Live;
        t.DownloadPart = c.Part;
        t.DownloadFrom = c.From;
        t.DownloadTo = c.To;
        t.EditStream().MmsPacketCount = c.PacketCount;
        t.RecvPackets = c.Received;
        EXPECT_EQ(MmsRecordingComplete(t), c.Complete)
            << int(c.Live) << " " << int(c.Part) << " " << c.Received;
    }
}

TEST_F(StreamClosingTest, LimitedRecordingsContinueUntilTheirRuleIsMet) {
    struct Case {
        uint8_t ByLength, BySize;
        uint32_t Duration, Bytes;
        bool Continued;
        int32_t RecordedTime, RecordedBytes;
        const char* Note;
    };
    // Every row runs against a length limit of 60 and a size limit of 5000. A duration of 30000
    // falls short of that length and 60000 meets it; 4000 bytes fall short of the size and 5000
    // meet it. In the last row the length is met but 10 bytes are far below 5000, so a size rule
    // with any say would have continued the recording.
    const Case cases[] = {
        {1, 0, 30000, 0, true, 30000, 0, "<Record time length>"},
        {1, 0, 60000, 0, false, 0, 0, nullptr},
        {0, 1, 0, 4000, true, 0, 4000, "<Record Data Size>"},
        {0, 1, 0, 5000, false, 0, 0, nullptr},
        // The time rule decides alone when it is on.
        {1, 1, 60000, 10, false, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Duration) + " " + std::to_string(c.Bytes));
        // Both tables start empty for each row, so the recording is task 1 and a continuation can
        // be looked up as task 2.
        ResetTaskTable();
        ResetLiveBroadcastTable();
        const int32_t entry = AddEntry(20);
        TLiveBroadcaseInfo& lb = g_LiveBroadcastInfo.At(entry);
        lb.EnableScheStop = 1;
        lb.StopAfterLength = c.ByLength;
        lb.StopRecordLength = 60;
        lb.StopAfterSize = c.BySize;
        lb.StopRecordSize = 5000;
        // The category is "!" followed by the ID of the entry, here 20, and the continuation has
        // to stay in it.
        const int32_t task = AddRecording("!20", "live.asf");
        // Text that is already there shows whether the note is appended to the memo or replaces
        // it.
        g_DownTaskInfo.At(task).Memo = "old memo ";
        g_DownTaskInfo.At(task).RecvDuration = c.Duration;
        g_DownTaskInfo.At(task).RecvTotalBytes = c.Bytes;

        EXPECT_EQ(ContinueLimitedRecording(task, entry), c.Continued);
        const TLiveBroadcaseInfo& after = g_LiveBroadcastInfo.At(entry);
        EXPECT_EQ(after.RecordedTime, c.RecordedTime);
        EXPECT_EQ(after.RecordedBytes, c.RecordedBytes);
        // A met limit must leave no trace: no second task and an unchanged memo.
        if (!c.Continued) {
            EXPECT_EQ(g_TaskQuan, 1);
            EXPECT_EQ(g_DownTaskInfo.At(task).Memo, "old memo ");
            continue;
        }
        EXPECT_EQ(g_DownTaskInfo.At(task).Memo,
                  std::string("old memo \r\nHave not finished the defined ") + c.Note +
                      ", continue...");
        // An assertion that stops the test, since task 2 is read right after it.
        ASSERT_EQ(g_TaskQuan, 2);
        const DownTaskInfo& next = g_DownTaskInfo.At(2);
        EXPECT_EQ(next.Url, "mms://127.0.0.1/live");
        EXPECT_EQ(next.Category, "!20");
        EXPECT_EQ(next.Memo, "Continue \"live.asf\"");
        // The new task gets the full limits, 60 and 5000, not what remains of them. What was
        // recorded so far is kept on the entry instead, for example 30000 in RecordedTime.
        EXPECT_EQ(next.RecordTimeLength, 60);
        EXPECT_EQ(next.RecordDataSize, 5000);
        EXPECT_EQ(next.ContinueState, 1);
        EXPECT_EQ(after.RecordQuan, 1);
        EXPECT_EQ(after.RecordQuan2, 1);
    }
    // Rules switched off: nothing.
    ResetTaskTable();
    ResetLiveBroadcastTable();
    // EnableScheStop is left unset here. The length rule is on and the recording has no duration
    // yet, so it would count as unfinished if that switch were ignored.
    const int32_t entry = AddEntry(21);
    g_LiveBroadcastInfo.At(entry).StopAfterLength = 1;
    g_LiveBroadcastInfo.At(entry).StopRecordLength = 60;
    const int32_t task = AddRecording("!21", "live.asf");
    EXPECT_FALSE(ContinueLimitedRecording(task, entry));
}

TEST_F(StreamClosingTest, LastMmsConnectionClosesACompleteRecording) {
    const int32_t task = AddRecording("UNFINISH", "clip.asf");
    // The final name is already in use, which makes the closing choose clip[1].asf.
    ASSERT_TRUE(plat::WriteFileBytes(folder_ + "clip.asf", "older"));
    DownTaskInfo& t = g_DownTaskInfo.At(task);
    t.EditStream().MmsPacketCount = 10;
    t.RecvPackets = 10;
    // Set so that the clearing of the ranges after a finished recording is visible.
    t.RangeCount = 1;
    {
        // The running list and its count are changed together under the task lock, and the scope
        // releases it before the closing is called.
        CoreLockGuard guard(g_TaskLock);
        g_RunningTasks.Add(task);
        g_RunningTaskQuan = 1;
    }
    // The one running task fills this limit. Its closing brings the running count from 1 to 0 and
    // is expected to post one message to start queued tasks.
    MaxDownTaskQuan = 1;
    StreamClosingInput in;
    in.TaskNo = task;
    in.ZibNo = 1;
    in.TaskUrl = t.Url;
    CloseMmsRecordingTask(in);

    EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
    EXPECT_EQ(t.FinishRate, 100);
    EXPECT_EQ(t.FileName, "clip[1].asf");
    // The text of the partial file, not "older", proves that the recording itself was moved to the
    // numbered name.
    EXPECT_EQ(test::ReadFileText(folder_ + "clip[1].asf"), "asf");
    EXPECT_EQ(t.RangeCount, 0);
    EXPECT_EQ(t.ListOrder, 0);
    EXPECT_EQ(g_RunningTaskQuan, 0);
    EXPECT_EQ(g_NotifyQuan, 1);
    EXPECT_EQ(windows_.PostedCount(WM_START_QUEUED_TASKS), 1);
}

// The final name taken by a folder: the recording keeps the name that finds
// its partial file.
TEST_F(StreamClosingTest, AFailedRenameKeepsTheNameOfThePartialFile) {
    const int32_t task = AddRecording("UNFINISH", "clip.asf");
    ASSERT_TRUE(plat::WriteFileBytes(folder_ + "clip.asf", "older"));
    // With clip.asf in use the next choice is clip[1].asf, and a folder of that name makes the
    // rename fail. The closing is expected to report an error and not go on to another number.
    ASSERT_EQ(mkdir((folder_ + "clip[1].asf").c_str(), 0755), 0);
    DownTaskInfo& t = g_DownTaskInfo.At(task);
    t.EditStream().MmsPacketCount = 10;
    t.RecvPackets = 10;
    StreamClosingInput in;
    in.TaskNo = task;
    in.ZibNo = 1;
    CloseMmsRecordingTask(in);
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_ERROR);
    EXPECT_EQ(g_ErrorTaskQuan, 1);
    EXPECT_EQ(t.FileName, "clip.asf");
    EXPECT_EQ(t.LocalFile, folder_ + "clip.asf");
    EXPECT_EQ(test::ReadFileText(t.LocalFile + ".@@@"), "asf");
}

TEST_F(StreamClosingTest, LastMmsConnectionKeepsAnIncompleteRecordingForAResume) {
    const int32_t task = AddRecording("UNFINISH", "clip.asf");
    DownTaskInfo& t = g_DownTaskInfo.At(task);
    t.EditStream().MmsPacketCount = 10;
    // One packet short of the 10 expected, so the recording must stop without being finished or
    // announced, with its partial file still in place for a resume.
    t.RecvPackets = 9;
    StreamClosingInput in;
    in.TaskNo = task;
    in.ZibNo = 1;
    CloseMmsRecordingTask(in);
    EXPECT_EQ(t.TaskStatus, TASK_STATUS_STOPPED);
    EXPECT_NE(t.FinishRate, 100);
    EXPECT_TRUE(plat::FileExists(folder_ + "clip.asf.@@@"));
    EXPECT_EQ(g_NotifyQuan, 0);
}

TEST_F(StreamClosingTest, MmshLiveRecordingIsFinishedByItsPackets) {
    // No packet count is set, because a live recording is judged by whether anything arrived: 0
    // packets leave it stopped at a rate of 0, 3 packets finish it at 100.
    for (const int32_t packets : {0, 3}) {
        ResetTaskTable();
        const int32_t task = AddRecording("UNFINISH", "live.asf");
        DownTaskInfo& t = g_DownTaskInfo.At(task);
        t.LiveStream = 1;
        t.RecvPackets = packets;
        StreamClosingInput in;
        in.TaskNo = task;
        CloseMmshRecording(in);
        EXPECT_EQ(t.TaskStatus, packets > 0 ? TASK_STATUS_FINISHED : TASK_STATUS_STOPPED);
        EXPECT_EQ(t.FinishRate, packets > 0 ? 100 : 0);
    }
}

} // namespace
} // namespace kv
