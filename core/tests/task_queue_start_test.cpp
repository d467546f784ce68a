/*
 * Checks how queued downloads and recordings are started: which entries are taken, which stay, and
 * what the counters, lists and task records hold afterwards. The fixture resets the global tables
 * and puts its own handler behind WM_START_CONNECTION, so a start ends as a StartRequest in
 * requests_ and no connection is made. A test queues tasks, calls a start function and reads the
 * results straight away, which relies on the handler having run before that call returns. The
 * queue lists, their counters and the site table are globals, so a test that changes a counter by
 * hand affects every later step in it.
 */
#include "core/task_queue_start.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/connection_log.h"
#include "core/connection_request.h"
#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "platform/files.h"
#include "platform/ui_queue.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// The first-connection requests that reached the main window's handler.
struct StartRequest {
    // The handler fills these by position from a braced list, so reordering the int32_t fields
    // without changing that list would swap values with no compile error.
    int32_t task, zib, mode, proxy;
    uint8_t origin;
};

class QueueStartTest : public ::testing::Test {
protected:
    // The handler goes in last, after the tables and settings it will see requests from are back
    // at their defaults.
    void SetUp() override {
        ResetTaskTable();
        ResetSettings();
        ResetSiteTables();
        // Zeroed by hand because two tests expect it to be still 0 after their calls.
        g_QueueEntryTaken = 0;
        InstallStartHandler();
    }
    // The handler is removed first because it holds a pointer to this fixture, and a message
    // arriving later would write into a destroyed requests_.
    void TearDown() override {
        RemoveStartHandler();
        ResetSiteTables();
        ResetSettings();
        ResetTaskTable();
    }
    void InstallStartHandler();
    void RemoveStartHandler();

    // Appends a task and queues it with `status`.
    int32_t Queue(const std::string& url, int32_t status = TASK_STATUS_QUEUED_NEW,
                  bool recording = false) {
        DownTaskInfo t;
        t.Url = url;
        t.ProtocolType = url.rfind("ftp:", 0) == 0    ? URL_PROTO_FTP
                         : url.rfind("rtsp:", 0) == 0 ? URL_PROTO_RTSP
                                                      : URL_PROTO_HTTP;
        // One zib with one log, as the two must agree; the start requests are then expected to
        // name zib 1.
        t.ZibsQuan = 1;
        t.ZibDownLogs.resize(1);
        t.TaskStatus = status;
        t.DownToPath = dir_.path() + "/";
        // g_TaskQuan + 1 is the number Append is about to give, so the first task gets f1.bin and
        // no two tasks in the table share a file.
        t.FileName = "f" + std::to_string(g_TaskQuan + 1) + ".bin";
        t.LocalFile = t.DownToPath + t.FileName;
        // The 7 in "!7" is the ID that the recording test gives its broadcast entry.
        t.Category = recording ? "!7" : "DOWNLOADED";
        // The record must be in the table before its number goes into a queue, since the queue
        // holds nothing but that number.
        const int32_t n = g_DownTaskInfo.Append(std::move(t));
        if (recording) {
            g_LBTaskQueue.Add(n);
            // List and counter are separate globals, so both are updated here; the tests later
            // compare both.
            g_LBQueuedQuan += 1;
        } else {
            g_TaskQueue.Add(n);
            g_QueuedTaskQuan += 1;
        }
        return n;
    }
    // Sets the HTTP group only; a test that needs FTP or streaming limits changes the entry
    // through the returned number.
    int32_t AddSite(const std::string& host, uint8_t limit, int32_t max, int32_t count) {
        TSiteManagerInfo site;
        site.Host = host;
        site.Http.LimitFlag = limit;
        site.Http.MaxConnections = max;
        site.Http.ConnectionCount = count;
        return g_SiteManagerInfo.Append(std::move(site));
    }
    std::string LastLog(int32_t task) {
        // With no log lines the result is an empty string, so a search in it fails the test
        // normally and does not read past the end.
        const auto lines = CurrentLogLines(task, 1);
        return lines.empty() ? std::string() : lines.back();
    }

    // Members are built before SetUp and destroyed after TearDown, so the folder and the recording
    // window services are in place during both resets.
    test::TempDir dir_{"kvqueue"};
    test::RecordingWindowServices ui_;
    std::vector<StartRequest> requests_;
};

void QueueStartTest::InstallStartHandler() {
    // The test thread acts as the UI thread, so the handler may touch requests_ without a lock.
    plat::UiQueue::Instance().BindToCurrentThread();
    plat::UiQueue::Instance().SetHandler(WM_START_CONNECTION, [this](uint64_t, int64_t lparam) {
        ConnStartInfo info;
        EXPECT_TRUE(ReadStartConnectionRequest(lparam, &info));
        requests_.push_back({info.TaskNo, info.ZibNo, info.StartMode, info.ProxyNo, info.Origin});
        return int64_t{0};
    });
}

void QueueStartTest::RemoveStartHandler() {
    plat::UiQueue::Instance().RemoveHandler(WM_START_CONNECTION);
}

TEST_F(QueueStartTest, OnlyMaxDownTaskQuanStart) {
    MaxDownTaskQuan = 3;
    // Six different hosts and no site entries leave MaxDownTaskQuan as the only limit: tasks 1 to
    // 3 start in queue order and 4 to 6 stay.
    for (int i = 1; i <= 6; ++i)
        Queue("http://host" + std::to_string(i) + "/file.zip");
    HandleStartQueuedTasks();

    ASSERT_EQ(requests_.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(requests_[i].task, i + 1);
        EXPECT_EQ(requests_[i].zib, 1);
        EXPECT_EQ(requests_[i].mode, START_MODE_FRESH);
        EXPECT_EQ(requests_[i].proxy, 0);
        EXPECT_EQ(g_DownTaskInfo.At(i + 1).TaskStatus, TASK_STATUS_DOWNLOADING);
    }
    EXPECT_EQ(g_RunningTaskQuan, 3);
    // The lists keep task numbers as decimal text, hence strings here.
    EXPECT_EQ(g_RunningTasks.Items(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(g_TaskQueue.Items(), (std::vector<std::string>{"4", "5", "6"}));
    EXPECT_EQ(g_QueuedTaskQuan, 3);
    EXPECT_EQ(g_DownTaskInfo.At(4).TaskStatus, TASK_STATUS_QUEUED_NEW);
}

TEST_F(QueueStartTest, EveryQueuedTaskStartsWhileThereIsRoom) {
    MaxDownTaskQuan = 3;
    // Two entries under a limit of 3 must both go in one call, so taking the first must not make
    // the scan miss the second, which moves up a place.
    Queue("http://a/1");
    Queue("http://b/2");
    HandleStartQueuedTasks();
    EXPECT_EQ(requests_.size(), 2u);
    EXPECT_EQ(g_TaskQueue.Count(), 0);

    // 0 lets nothing start from the queue.
    MaxDownTaskQuan = 0;
    Queue("http://c/3");
    HandleStartQueuedTasks();
    EXPECT_EQ(requests_.size(), 2u);
}

TEST_F(QueueStartTest, AnEntryAtItsSiteLimitStaysQueuedWhileAnotherHostStarts) {
    MaxDownTaskQuan = 3;
    // Limited, at most 2 connections and 2 in use: the site is full.
    const int32_t site = AddSite("busy", 1, 2, 2);
    const int32_t blocked = Queue("http://busy/a.zip");
    const int32_t other = Queue("http://free/b.zip");
    // The blocked entry is ahead in the queue, so the scan has to pass over it to reach the free
    // host.
    HandleStartQueuedTasks();

    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].task, other);
    EXPECT_EQ(g_TaskQueue.Items(), std::vector<std::string>{std::to_string(blocked)});
    EXPECT_EQ(g_DownTaskInfo.At(blocked).TaskStatus, TASK_STATUS_QUEUED_NEW);
    EXPECT_EQ(g_SiteManagerInfo.At(site).Http.ConnectionCount, 2);
    EXPECT_FALSE(SiteLimitAllows(blocked));

    // Room at the site: the counter is raised for the first connection.
    g_SiteManagerInfo.At(site).Http.ConnectionCount = 1;
    // With 1 of 2 in use the blocked task now starts, which brings the counter back to 2.
    HandleStartQueuedTasks();
    EXPECT_EQ(requests_.size(), 2u);
    EXPECT_EQ(g_SiteManagerInfo.At(site).Http.ConnectionCount, 2);
}

TEST_F(QueueStartTest, SiteCountersByProtocolGroup) {
    // The HTTP group is unlimited and the FTP group allows one connection, which shows that the
    // groups of one site are judged apart.
    const int32_t site = AddSite("h", 0, 0, 0);
    g_SiteManagerInfo.At(site).Ftp.LimitFlag = 1;
    g_SiteManagerInfo.At(site).Ftp.MaxConnections = 1;
    const int32_t http = Queue("http://h/x");
    // The host is in upper case while the entry says "h", so the lookup must ignore case.
    const int32_t ftp = Queue("ftp://H/y");
    // A first argument of 1 adds a connection and 0 takes one away. The count is kept even where
    // no limit is set.
    CountSiteConnection(1, http);
    CountSiteConnection(1, ftp);
    EXPECT_EQ(g_SiteManagerInfo.At(site).Http.ConnectionCount, 1);
    EXPECT_EQ(g_SiteManagerInfo.At(site).Ftp.ConnectionCount, 1);
    EXPECT_TRUE(SiteLimitAllows(http)); // not limited
    EXPECT_FALSE(SiteLimitAllows(ftp)); // 1 of 1
    CountSiteConnection(0, ftp);
    EXPECT_TRUE(SiteLimitAllows(ftp));
    // No task, or a host without an entry: nothing counted, always allowed.
    CountSiteConnection(1, 0);
    const int32_t elsewhere = Queue("http://elsewhere/");
    CountSiteConnection(1, elsewhere);
    EXPECT_TRUE(SiteLimitAllows(elsewhere));
    EXPECT_EQ(g_SiteManagerInfo.At(site).Http.ConnectionCount, 1);
}

TEST_F(QueueStartTest, AnUnknownSchemeFailsAndGivesItsSiteCountBack) {
    // The site has no limit, so it cannot hold the task back, and the final count of 0 must come
    // from the failed start itself.
    const int32_t site = AddSite("odd", 0, 0, 0);
    const int32_t t = Queue("gopher://odd/x");
    // Needed for the shutdown message expected below, which is posted once the last task has
    // failed.
    g_ShutdownWhenDone = 1;
    HandleStartQueuedTasks();

    EXPECT_TRUE(requests_.empty());
    EXPECT_EQ(g_DownTaskInfo.At(t).TaskStatus, TASK_STATUS_ERROR);
    EXPECT_EQ(g_ErrorTaskQuan, 1);
    EXPECT_EQ(g_TaskQueue.Count(), 0);
    EXPECT_EQ(g_SiteManagerInfo.At(site).Http.ConnectionCount, 0);
    EXPECT_NE(LastLog(t).find("|protocol error: now support HTTP/FTP/MMS/MMST/MMSU/RTSP/PNM"),
              std::string::npos);
    EXPECT_EQ(LastLog(t)[0], '4');
    // Nothing queued or running any more: idle look and the shut-down request.
    EXPECT_FALSE(ui_.CallsStartingWith("ShowFloatWinIdle").empty());
    EXPECT_EQ(ui_.PostedCount(WM_AUTO_SHUTDOWN), 1);
}

TEST_F(QueueStartTest, StartModeAndLostLocalFiles) {
    // For the HTTP cases, a resume needs the partial file only if bytes were received, the server
    // can resume, and the stream is neither live nor MMS over HTTP; otherwise it starts fresh. For
    // the rtsp .rm cases the received time decides: 9000 bytes with time 0 starts fresh, while 0
    // bytes with time 5000 needs the file even when live.
    struct Case {
        const char* name;
        int32_t status;
        const char* url;
        uint32_t recvBytes;
        uint32_t recvDuration;
        uint8_t live;
        int32_t canResume;
        uint8_t mmsHttp;
        bool partialPresent;
        int32_t expectedMode; // 0 = fails with the lost-file message
    };
    const Case cases[] = {
        {"new task", TASK_STATUS_QUEUED_NEW, "http://a/x", 5, 0, 0, 1, 0, false, START_MODE_FRESH},
        {"resume with data", TASK_STATUS_QUEUED, "http://a/x", 300000, 0, 0, 1, 0, true,
         START_MODE_RESUME},
        {"resume, partial lost", TASK_STATUS_QUEUED, "http://a/x", 300000, 0, 0, 1, 0, false, 0},
        {"resume, nothing received", TASK_STATUS_QUEUED, "http://a/x", 0, 0, 0, 1, 0, false,
         START_MODE_FRESH},
        {"resume, cannot resume", TASK_STATUS_QUEUED, "http://a/x", 300000, 0, 0, 0, 0, false,
         START_MODE_FRESH},
        {"resume, MMS over HTTP", TASK_STATUS_QUEUED, "http://a/x", 300000, 0, 0, 1, 1, false,
         START_MODE_FRESH},
        {"resume, live stream", TASK_STATUS_QUEUED, "http://a/x", 300000, 0, 1, 1, 0, false,
         START_MODE_FRESH},
        {"realmedia, no time", TASK_STATUS_QUEUED, "rtsp://a/x.rm", 9000, 0, 0, 1, 0, false,
         START_MODE_FRESH},
        {"realmedia live, file lost", TASK_STATUS_QUEUED, "rtsp://a/x.rm", 0, 5000, 1, 1, 0, false,
         0},
        {"realmedia live, file there", TASK_STATUS_QUEUED, "rtsp://a/x.rm", 0, 5000, 1, 1, 0, true,
         START_MODE_RESUME},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty table, so its task is number 1 again and exactly one
        // request can be expected.
        ResetTaskTable();
        requests_.clear();
        const int32_t t = Queue(c.url, c.status);
        DownTaskInfo& rec = g_DownTaskInfo.At(t);
        rec.RecvTotalBytes = c.recvBytes;
        rec.RecvDuration = c.recvDuration;
        rec.LiveStream = c.live;
        rec.CanResume = c.canResume;
        rec.MmsHttpStream = c.mmsHttp;
        // The rtsp cases use the final file name, the others the name with ".@@@" added.
        const std::string file =
            rec.ProtocolType == URL_PROTO_RTSP ? rec.LocalFile : rec.LocalFile + ".@@@";
        if (c.partialPresent)
            dir_.Write(file.substr(dir_.path().size() + 1), "data");
        HandleStartQueuedTasks();
        if (c.expectedMode == 0) {
            EXPECT_TRUE(requests_.empty()) << c.name;
            EXPECT_EQ(rec.TaskStatus, TASK_STATUS_ERROR) << c.name;
            EXPECT_NE(LastLog(t).find("|local file is lost, please restart download"),
                      std::string::npos)
                << c.name;
        } else {
            ASSERT_EQ(requests_.size(), 1u) << c.name;
            EXPECT_EQ(requests_[0].mode, c.expectedMode) << c.name;
            EXPECT_EQ(rec.TaskStatus, TASK_STATUS_DOWNLOADING) << c.name;
            // A started task is marked resumable again, also in the case that set CanResume to 0.
            EXPECT_EQ(rec.CanResume, 1) << c.name;
        }
        // The next case reuses the name f1.bin, so a file left here would make a "partial lost"
        // case find its data.
        std::remove(file.c_str());
    }
}

TEST_F(QueueStartTest, SegmentedRecordingNeedsEverySegmentFile) {
    const int32_t t = Queue("rtsp://a/x.rm", TASK_STATUS_QUEUED);
    DownTaskInfo& rec = g_DownTaskInfo.At(t);
    // Without received time the task would start fresh and never look for its segments. 60000 is
    // the end of the second segment.
    rec.RecvDuration = 60000;
    rec.EditStream().RtspLocalFiles = {
        {0, 1, 0, 30000, 10}, {0, 2, 30000, 60000, 10}, {1, 3, 0, 0, 0}};
    // Three segments are listed but two are active, as the third is abandoned.
    rec.EditStream().LocalFilesCount = 3;
    rec.EditStream().ActiveLocalFilesCount = 2;
    dir_.Write(rec.FileName + ".@@@1", "x"); // segment 2 is missing, 3 is abandoned
    // Segment 1 is there and segment 2 is not, so one missing active file is enough to fail the
    // whole task.
    HandleStartQueuedTasks();
    EXPECT_EQ(rec.TaskStatus, TASK_STATUS_ERROR);
    EXPECT_TRUE(requests_.empty());
}

TEST_F(QueueStartTest, NothingIsTakenWhileAQueueActionIsBusyOrPastTheEnd) {
    Queue("http://a/1");
    Queue("http://a/2");
    Queue("http://a/3");
    // The index is valid in this first call, so the busy flag alone must stop it.
    g_QueueActionBusy = 1;
    StartQueuedTask(0, 0);
    EXPECT_EQ(g_TaskQueue.Count(), 3);
    g_QueueActionBusy = 0;
    // Drops the calls recorded so far, so the single counter refresh expected below belongs to the
    // next call.
    ui_.Clear();
    // Index 5 is past a queue of three: nothing is taken, yet the status counters are still
    // refreshed.
    StartQueuedTask(0, 5);
    EXPECT_EQ(g_TaskQueue.Count(), 3);
    EXPECT_EQ(g_QueueEntryTaken, 0);
    EXPECT_EQ(ui_.CallsStartingWith("UpdateStatusCounters").size(), 1u);
    EXPECT_TRUE(requests_.empty());
}

TEST_F(QueueStartTest, ARecordingIgnoresSiteLimitsAndMarksItsBroadcast) {
    const int32_t site = AddSite("busy", 1, 0, 0);
    g_SiteManagerInfo.At(site).Stream.LimitFlag = 1; // no streaming connection allowed
    TLiveBroadcaseInfo lb;
    // Matches the "!7" category that Queue gives a recording; through it the start finds this
    // entry and sets its State to 1.
    lb.ID = 7;
    const int32_t entry = g_LiveBroadcastInfo.Append(lb);
    const int32_t t = Queue("rtsp://busy/live.rm", TASK_STATUS_QUEUED_NEW, true);
    HandleStartQueuedRecording();
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].task, t);
    EXPECT_EQ(g_LBRunningQuan, 1);
    EXPECT_EQ(g_LBRunningTasks.Items(), std::vector<std::string>{std::to_string(t)});
    EXPECT_EQ(g_LBQueuedQuan, 0);
    EXPECT_EQ(g_LiveBroadcastInfo.At(entry).State, 1);
    // Recordings have their own running count and list, and neither the download count nor the
    // site's count moves.
    EXPECT_EQ(g_RunningTaskQuan, 0);
    EXPECT_EQ(g_SiteManagerInfo.At(site).Stream.ConnectionCount, 0);
}

// Notes, at every status-bar refresh, whether the system looked idle (nothing
// queued or running), as a connection thread ending at that moment sees it.
class IdleWatchingServices : public test::RecordingWindowServices {
public:
    void UpdateStatusCounters() override {
        // Holding the lock lets the four counters be read as one consistent set, not halfway
        // through a change.
        CoreLockGuard guard(g_TaskLock);
        if (g_QueuedTaskQuan + g_RunningTaskQuan + g_LBQueuedQuan + g_LBRunningQuan <= 0)
            idleSeen += 1;
    }
    void RepaintLiveBroadcastTree() override { liveTreeRepaints += 1; }
    int idleSeen = 0;
    int liveTreeRepaints = 0;
};

TEST_F(QueueStartTest, AStartingTaskNeverLeavesTheSystemLookingIdle) {
    // Takes over from ui_ as the installed window services, so the refreshes and repaints of this
    // test land here.
    IdleWatchingServices watch;
    Queue("http://a/1");
    HandleStartQueuedTasks();
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(g_RunningTaskQuan, 1);

    Queue("rtsp://b/live.rm", TASK_STATUS_QUEUED_NEW, true);
    // Otherwise the running download would keep the sum above zero and hide a gap in the recording
    // counters.
    g_RunningTaskQuan = 0; // only the recording is in play now
    HandleStartQueuedRecording();
    ASSERT_EQ(requests_.size(), 2u);
    EXPECT_EQ(g_LBRunningQuan, 1);
    EXPECT_EQ(watch.liveTreeRepaints, 1);
    // Covers both starts: no refresh may fall between lowering the queued count and raising the
    // running one.
    EXPECT_EQ(watch.idleSeen, 0);

    // A failing start gives its running count back before the idle check.
    g_RunningTaskQuan = 0;
    // With both running counts at 0, the failing task is the only thing left, so its end must show
    // the idle look once.
    g_LBRunningQuan = 0;
    Queue("gopher://c/x");
    HandleStartQueuedTasks();
    EXPECT_EQ(g_RunningTaskQuan, 0);
    EXPECT_EQ(g_DownTaskInfo.At(3).TaskStatus, TASK_STATUS_ERROR);
    EXPECT_EQ(watch.CallsStartingWith("ShowFloatWinIdle").size(), 1u);
}

TEST_F(QueueStartTest, AnEntryNamingNoTaskIsDroppedWithoutPassingOverTheNext) {
    MaxDownTaskQuan = 3;
    g_TaskQueue.Add(99); // no such task
    // The counter is raised by hand to match the stray entry, so dropping it must also lower the
    // count for the final 0.
    g_QueuedTaskQuan += 1;
    const int32_t t = Queue("http://a/1");
    // Once 99 is removed the real task sits at the same index, so the scan must look at that index
    // again before moving on.
    HandleStartQueuedTasks();
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].task, t);
    EXPECT_EQ(g_TaskQueue.Count(), 0);
    EXPECT_EQ(g_QueuedTaskQuan, 0);
}

TEST_F(QueueStartTest, ARecordingStartLeavesTheDownloadScanFlagAlone) {
    Queue("rtsp://b/live.rm", TASK_STATUS_QUEUED_NEW, true);
    HandleStartQueuedRecording();
    // SetUp left this at 0, so any other value would come from the recording start.
    EXPECT_EQ(g_QueueEntryTaken, 0);
}

} // namespace
} // namespace kv
