/*
 * Drives a window that shows and edits the program's global task and thread tables. Tests fill a
 * table, type into fields and press buttons found by object name, then compare the window's memos
 * line by line or read the table back. The first page works on one task, reached by number or by
 * URL; the second lists a task's parts and the thread slots. Task tests use the made-up parent and
 * child of Fixture, while the last class fills the thread table by a real download.
 */
#include "ui/dialogs/kv_test_win.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <memory>

#include "core/proxy_records.h"
#include "core/task_table.h"
#include "engine/connection_threads.h"
#include "engine/engine_sessions.h"
#include "engine/headless_runner.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "testsupport/debian_peers.h"
#include "testsupport/net_util.h"
#include "ui/dialogs/tests/dialog_test_env.h"

namespace kv::test {
namespace {

// The window is shown once the base constructor has loaded the new data file, and closed before
// the base destructor serves the last events and resets the window state.
class KVTestWinTest : public DialogTest {
protected:
    KVTestWinTest() { win.show(); }
    ~KVTestWinTest() override { win.close(); }

    // The fixture task: a parent, and a child with two streams, two blocks,
    // three connections and two segment files.
    int32_t Fixture() {
        DownTaskInfo parent;
        parent.Url = "http://host/parent";
        parent.Category = "Downloaded";
        // The parent goes in first because the child stores its index. In an empty table that
        // index is 1, which the tests count on.
        const int32_t p = g_DownTaskInfo.Append(parent);
        DownTaskInfo t;
        t.Url = "http://host/a.rm";
        t.Category = "Downloaded";
        // Beyond 2147483647, so a signed 32-bit step on the way to the field would show;
        // DownloadTo, at 20000000000, is beyond unsigned 32 bits too.
        t.Size = 4000000000u;
        t.RecvTotalBytes = 3000000000u;
        t.FinishRate = 75;
        t.TaskStatus = TASK_STATUS_STOPPED;
        t.ParentTaskID = p;
        t.EditStream().MmsPacketSize = 1500;
        t.EditStream().MmsHeaderLength = 5000;
        t.DownloadFrom = 10;
        t.DownloadTo = 20000000000;
        t.EditStream().CalculateSizeStreamID = 2;
        t.EditStream().StreamCount = 2;
        t.EditStream().RtspStreams.resize(2);
        t.EditStream().RtspStreams[0].StartTime = 0;
        t.EditStream().RtspStreams[0].EndTime = 60000;
        t.EditStream().RtspStreams[0].Duration = 60000;
        t.EditStream().RtspStreams[0].ReceivePacketCount = 120;
        t.EditStream().RtspStreams[0].ReceiveDuration = 30000;
        t.EditStream().RtspStreams[1].StartTime = 5;
        t.EditStream().RtspStreams[1].EndTime = 6;
        t.EditStream().RtspStreams[1].Duration = 1;
        t.EditStream().RtspStreams[1].ReceivePacketCount = 2;
        t.EditStream().RtspStreams[1].ReceiveDuration = 3;
        t.RangeCount = 2;
        t.ZibDownRanges.resize(2);
        t.ZibDownRanges[0].Start = 0;
        t.ZibDownRanges[0].End = 999;
        t.ZibDownRanges[1].Start = 1000;
        t.ZibDownRanges[1].End = 4294967295u;
        t.ZibsQuan = 3;
        t.ZibDownLogs.resize(3);
        // Only the middle log differs from the defaults. Stored at index 1, it must be listed as
        // Thread ID 2, since the listing counts from 1.
        t.ZibDownLogs[1].ZibDownOK = 2;
        t.ZibDownLogs[1].t_RunThrdID = 17;
        t.EditStream().LocalFilesCount = 2;
        t.EditStream().RtspLocalFiles = {{1, 1, 0, 1000, 10}, {0, 2, 1000, 2500, 15}};
        return g_DownTaskInfo.Append(t);
    }
    std::vector<std::string> Memo(const char* name) {
        const QString text = Find<QPlainTextEdit>(&win, name)->toPlainText();
        std::vector<std::string> lines;
        // split() of an empty text gives one empty line; callers expect an empty vector for an
        // empty memo.
        if (text.isEmpty())
            return lines;
        for (const QString& line : text.split(QLatin1Char('\n')))
            lines.push_back(line.toStdString());
        return lines;
    }
    std::string Field(const char* name) {
        return Find<QLineEdit>(&win, name)->text().toStdString();
    }
    // Button7 empties Memo2 first. Output such as that of Statu is added to what is there, so
    // without this an earlier listing would come ahead.
    void Page2(const std::string& url, const char* button) {
        Type(&win, "Edit1", url);
        Click(&win, "Button7");
        Click(&win, button);
    }

    dialogs::TKVTestWin win;
};

TEST_F(KVTestWinTest, ShowingNamesTheDefaultProxies) {
    // The constructor has already shown the window, so it is hidden and shown again to pick up the
    // new names. Exactly four lines also prove that the memo is refilled, not added to.
    win.hide();
    g_DefaultHttpProxy = "web";
    g_DefaultRtspProxy = "media";
    win.show();
    EXPECT_EQ(Memo("memo1"), (std::vector<std::string>{"HttpDefault: web", "FtpDefault: ",
                                                       "MmsDefault: ", "RtspDefault: media"}));
    EXPECT_TRUE(win.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(win.isModal());
    EXPECT_EQ(Find<QTabWidget>(&win, "PageControl1")->count(), 2);
}

TEST_F(KVTestWinTest, LeavingTaskIdFillsTheFieldsOfThatTaskOnly) {
    const int32_t task = Fixture();
    auto* id = Find<QSpinBox>(&win, "TaskID");
    id->setValue(task);
    win.TaskIDExit();
    // Url and ZipPreview stay empty although the task has a URL. TaskStatus 0 is
    // TASK_STATUS_STOPPED as a number.
    const std::pair<const char*, const char*> expected[] = {
        {"Size", "4000000000"},
        {"RecvTotalBytes", "3000000000"},
        {"FinishRate", "75"},
        {"TaskStatus", "0"},
        {"ParentTaskID", "1"},
        {"ParentTaskName", "http://host/parent"},
        {"SubTaskID", "0"},
        {"MmsPacketSize", "1500"},
        {"MmsHeaderLength", "5000"},
        {"DownloadFrom", "10"},
        {"DownloadTo", "20000000000"},
        {"CalculateSizeStreamID", "2"},
        {"Url", ""},
        {"ZipPreview", ""},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(Field(name), value) << name;
    // One past the last entry: the fields keep the values of the task shown before. The parent,
    // entry 1, has no parent of its own, so its ParentTaskName field is emptied.
    id->setValue(task + 1);
    win.TaskIDExit();
    EXPECT_EQ(Field("Size"), "4000000000");
    id->setValue(1);
    win.TaskIDExit();
    EXPECT_EQ(Field("ParentTaskName"), "");
}

struct ModifyCase {
    const char* name;
    const char* url;
    const char* size;
    int32_t status;
    const char* line; // nullptr: written, with the success box
};

TEST_F(KVTestWinTest, ModifyWritesFiveFieldsOnlyOfAStoppedTaskWithNumbers) {
    // A refused row breaks one condition and meets the others, so its message can come from that
    // condition alone. 5x fails for its letter and -1 for its sign; statuses 8 and 9 count as
    // running just like downloading and merging.
    const ModifyCase cases[] = {
        {"NoSuchTask", "http://host/none", "5", TASK_STATUS_STOPPED,
         "Modify failed: there is no such task"},
        {"SizeNotANumber", "http://host/a.rm", "5x", TASK_STATUS_STOPPED,
         "Modify failed: the data must be numeric"},
        {"SizeNegative", "http://host/a.rm", "-1", TASK_STATUS_STOPPED,
         "Modify failed: the data must be numeric"},
        {"Downloading", "http://host/a.rm", "5", TASK_STATUS_DOWNLOADING,
         "Modify failed: the task is running"},
        {"Status8", "http://host/a.rm", "5", 8, "Modify failed: the task is running"},
        {"Status9", "http://host/a.rm", "5", 9, "Modify failed: the task is running"},
        {"Merging", "http://host/a.rm", "5", TASK_STATUS_MERGING,
         "Modify failed: the task is running"},
        {"Stopped", "http://host/a.rm", "5", TASK_STATUS_STOPPED, nullptr},
    };
    for (const ModifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fixture appends, so without the reset the table would gather tasks with the same URL,
        // and the modification could land on an earlier one than task.
        ResetTaskTable();
        const int32_t task = Fixture();
        g_DownTaskInfo.At(task).TaskStatus = c.status;
        const DownTaskInfo before = g_DownTaskInfo.At(task);
        Type(&win, "Url", c.url);
        Type(&win, "SubTaskID", "0");
        Type(&win, "Size", c.size);
        Type(&win, "FinishRate", "50");
        Type(&win, "TaskStatus", "2");
        Type(&win, "RecvTotalBytes", "7");
        if (c.line == nullptr)
            dialogs.AnswerBox(qtp::MsgResult::Ok);
        // Calls grows over the whole loop, so a row compares against the count just before its
        // click. A refusal goes to the memo and must raise no box.
        const size_t boxes = dialogs.Calls().size();
        Find<QPlainTextEdit>(&win, "memo1")->clear();
        Click(&win, "Button1");
        const DownTaskInfo& t = g_DownTaskInfo.At(task);
        if (c.line != nullptr) {
            EXPECT_EQ(Memo("memo1"), std::vector<std::string>{c.line});
            EXPECT_EQ(t.Size, before.Size);
            EXPECT_EQ(t.FinishRate, before.FinishRate);
            EXPECT_EQ(t.TaskStatus, before.TaskStatus);
            EXPECT_EQ(t.RecvTotalBytes, before.RecvTotalBytes);
            EXPECT_EQ(dialogs.Calls().size(), boxes);
        } else {
            EXPECT_EQ(t.Size, 5u);
            EXPECT_EQ(t.FinishRate, 50);
            EXPECT_EQ(t.TaskStatus, TASK_STATUS_FINISHED);
            EXPECT_EQ(t.RecvTotalBytes, 7u);
            ASSERT_EQ(dialogs.Calls().size(), boxes + 1);
            EXPECT_EQ(dialogs.Calls().back().text, "Modified successfully");
        }
    }
}

// Stored from 0, listed from 1: RtspStreams[0] is Stream: 1. The blanks around the first URL must
// not hinder the lookup. Button3 lists the segment files after the streams with their deleted
// flag, and Button9 lists the same files with their ranges.
TEST_F(KVTestWinTest, SecondPageListsStreamsBlocksConnectionsAndSegmentFiles) {
    Fixture();
    Page2("  http://host/a.rm ", "Button3");
    EXPECT_EQ(Memo("Memo2"),
              (std::vector<std::string>{
                  "Stream Count = 2", "  Stream: 1", "    StartTime: 0", "    EndTime: 60000",
                  "    Duration: 60000", "    ReceivePacketCount: 120",
                  "    ReceiveDuration: 30000", "  Stream: 2", "    StartTime: 5", "    EndTime: 6",
                  "    Duration: 1", "    ReceivePacketCount: 2", "    ReceiveDuration: 3",
                  "Deleted, Rtsp Local File ID: 1", "No Deleted, Rtsp Local File ID: 2"}));
    Page2("http://host/a.rm", "Button5");
    EXPECT_EQ(Memo("Memo2"),
              (std::vector<std::string>{"Range Count = 2", "Range ID = 1, Start 0, End 999",
                                        "Range ID = 2, Start 1000, End 4294967295"}));
    Page2("http://host/a.rm", "Button6");
    EXPECT_EQ(Memo("Memo2"), (std::vector<std::string>{
                                 "Thread Count = 3", "Thread ID = 1, ZibDownOK 0, t_RunThrdID 0",
                                 "Thread ID = 2, ZibDownOK 2, t_RunThrdID 17",
                                 "Thread ID = 3, ZibDownOK 0, t_RunThrdID 0"}));
    Page2("http://host/a.rm", "Button9");
    EXPECT_EQ(Memo("Memo2"),
              (std::vector<std::string>{"Local Files Count = 2",
                                        "Deleted!!! File ID = 1, Start 0, End 1000, PacketCount 10",
                                        "File ID = 2, Start 1000, End 2500, PacketCount 15"}));
    Page2("http://host/none", "Button3");
    EXPECT_EQ(Memo("Memo2"), std::vector<std::string>{"There is no such task"});
    // Unlike Button3, these say nothing about an unknown URL.
    for (const char* button : {"Button5", "Button6", "Button9"}) {
        Page2("http://host/none", button);
        EXPECT_TRUE(Memo("Memo2").empty()) << button;
    }
}

// Button4 writes the count; after that only Statu writes, one line for 0, 5 and INT32_MAX and none
// for -1. Button8 must find nothing to end and add no line.
TEST_F(KVTestWinTest, AnEmptyThreadTableHasNoThreadToShowOrEnd) {
    ResetThreadTable();
    Click(&win, "Button7");
    Click(&win, "Button4");
    auto* id = Find<QSpinBox>(&win, "ThreadID");
    for (int n : {0, 5, -1, INT32_MAX}) {
        id->setValue(n);
        Click(&win, "Statu");
        Click(&win, "Button8");
    }
    EXPECT_EQ(Memo("Memo2"),
              (std::vector<std::string>{"g_DownThreadQuan = 0", "ThreadID 0 have not assogned",
                                        "ThreadID 5 have not assogned",
                                        "ThreadID 2147483647 have not assogned"}));
}

TEST_F(KVTestWinTest, BothPagesAreLaidOut) {
    auto* pages = Find<QTabWidget>(&win, "PageControl1");
    for (int page = 0; page < 2; ++page) {
        pages->setCurrentIndex(page);
        EXPECT_EQ(qtp::LayoutFaults(&win), std::vector<std::string>{}) << page;
    }
}

TEST_F(KVTestWinTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP();
    const int32_t task = Fixture();
    Find<QSpinBox>(&win, "TaskID")->setValue(task);
    win.TaskIDExit();
    auto* pages = Find<QTabWidget>(&win, "PageControl1");
    EXPECT_FALSE(qtp::SaveScreenshot(&win, "kv_test_win_task").empty());
    pages->setCurrentIndex(1);
    Page2("http://host/a.rm", "Button5");
    EXPECT_FALSE(qtp::SaveScreenshot(&win, "kv_test_win_threads").empty());
}

// A real download of four connections from nginx fills the thread table.
class KVTestWinDownloadTest : public KVTestWinTest {
protected:
    // A skip here keeps the test body from running. kv.ini has to be in the folder before Load is
    // given it, and the thread table is emptied so that the slots of this download start at 1.
    void SetUp() override {
        if (!NginxPeer::Available())
            GTEST_SKIP() << "nginx is not installed";
        ResetThreadTable();
        install.Write("kv.ini", "[General]\nMaxDownTaskQuan=5\nRetryWaitTime=1\n"
                                "CreatelocalfolderrefertoURL=0\n");
        nginx_ = std::make_unique<NginxPeer>(NginxPeer::Options{www_.path(), 0, {}});
        runner_ = std::make_unique<HeadlessRunner>(&sessions_);
        const std::string dataFile = g_DataFileName;
        ASSERT_TRUE(runner_->Load(install.path(), dataFile));
    }
    // Also runs after a skip in SetUp, when both pointers are still null and reset() does nothing.
    // The runner goes first, as it uses the sessions and downloads from the server.
    void TearDown() override {
        runner_.reset();
        nginx_.reset();
        ResetThreadTable();
    }

    // Members are destroyed in reverse order, so the folder nginx serves and the sessions the
    // runner points to outlive them.
    TempDir www_{"kvtestwinwww"};
    TempDir dest_{"kvtestwindest"};
    EngineSessions sessions_;
    std::unique_ptr<NginxPeer> nginx_;
    std::unique_ptr<HeadlessRunner> runner_;
};

TEST_F(KVTestWinDownloadTest, AFourConnectionDownloadListsFourThreads) {
    WriteRandomFile(www_.File("big.bin"), 8u * 1024 * 1024, 41);
    const int32_t task = runner_->AddUrl(nginx_->Url("/big.bin"), 4, dest_.path() + "/");
    ASSERT_GT(task, 0);
    ASSERT_TRUE(runner_->RunUntilIdle(30000));
    ASSERT_EQ(g_DownTaskInfo.At(task).TaskStatus, TASK_STATUS_FINISHED);
    Click(&win, "Button7");
    Click(&win, "Button4");
    // Four connections take slots 1 to 4, and they stay listed after the download has finished.
    EXPECT_EQ(Memo("Memo2"), (std::vector<std::string>{"g_DownThreadQuan = 4", "selfno = 1",
                                                       "selfno = 2", "selfno = 3", "selfno = 4"}));
    Click(&win, "Button7");
    Click(&win, "Statu");
    const std::vector<std::string> lines = Memo("Memo2");
    ASSERT_EQ(lines.size(), 3u);
    // The spin box was not touched and stands at 0, yet the handle and thread ID are those of slot
    // 1: the box counts from 0, the slots from 1.
    EXPECT_EQ(lines[0], "ThreadID 0 have assogned, Count = 4");
    EXPECT_EQ(lines[1], "          Handle : " + std::to_string(ThreadOfSlot(1)->NativeHandle()));
    EXPECT_NE(ThreadOfSlot(1)->NativeHandle(), 0u);
    EXPECT_EQ(lines[2],
              "          ThreadID : " + std::to_string(ThreadOfSlot(1)->KernelThreadId()));
    EXPECT_GT(ThreadOfSlot(1)->KernelThreadId(), 0);
    Click(&win, "Button7");
    Click(&win, "Button8");
    EXPECT_EQ(Memo("Memo2"), std::vector<std::string>{"TerminateThread : 0"});
    EXPECT_TRUE(ThreadOfSlot(1)->Terminated());
}

} // namespace
} // namespace kv::test
