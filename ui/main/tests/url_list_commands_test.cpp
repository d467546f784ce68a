// URL-list export and import, copying URLs, the recent folders and URLs
// and the segment merge's order file.
#include <QAction>
#include <QMenu>
#include <QTreeView>

#include "core/pending_urls.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "platform/files.h"
#include "ui/main/main_window.h"
#include "ui/main/main_window_pages.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/tasks/url_list_commands.h"

namespace kv::ui {
namespace {

class UrlListCommandsTest : public test::MainWindowTest {
protected:
    int32_t AddTask(const std::string& url, int32_t status = TASK_STATUS_STOPPED,
                    const std::string& category = "NORMAL") {
        DownTaskInfo task;
        task.Url = url;
        task.TaskStatus = status;
        task.Category = category;
        return g_DownTaskInfo.Append(task);
    }
    test::TempDir work{"kvurls"};
};

TEST_F(UrlListCommandsTest, ExportWritesEveryTaskButTheDeletedForGood) {
    const std::string list = work.File("urls.txt");
    dialogs.AnswerSaveFile(list);
    ExportUrlList();
    EXPECT_EQ(test::ReadFileText(list), "");

    AddTask(" http://127.0.0.1/a.zip ");
    AddTask("http://127.0.0.1/gone.zip", TASK_STATUS_DELETED);
    AddTask("http://127.0.0.1/recycled.zip", TASK_STATUS_STOPPED, kDeletedCategory);
    dialogs.AnswerSaveFile(list);
    dialogs.AnswerBox(qtp::MsgResult::Yes);
    ExportUrlList();
    EXPECT_EQ(dialogs.BoxTexts(), (std::vector<std::string>{"<" + list + "> already exists, overwrite it?"}));
    EXPECT_EQ(test::ReadFileText(list), "http://127.0.0.1/a.zip\r\nhttp://127.0.0.1/recycled.zip\r\n");

    plat::WriteFileBytes(work.File("plain"), "not a folder");
    dialogs.AnswerSaveFile(work.File("plain") + "/urls.txt");
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    ExportUrlList();
    EXPECT_EQ(dialogs.BoxTexts().back(), "Export error occur");
}

TEST_F(UrlListCommandsTest, ImportTakesEveryLineAsReadAndOpensTheDialogOnlyForSome) {
    const std::string empty = work.File("empty.txt");
    plat::WriteFileBytes(empty, "");
    dialogs.AnswerOpenFile(empty);
    ImportUrlList();
    EXPECT_EQ(openers.Count("ShowPendingUrls"), 0);

    const std::string list = work.File("list.txt");
    plat::WriteFileBytes(list, "http://127.0.0.1/a\r\n\r\nhttp://127.0.0.1/b\n");
    dialogs.AnswerOpenFile(list);
    ImportUrlList();
    EXPECT_EQ(openers.Count("ShowPendingUrls"), 1);
    ASSERT_EQ(g_PendingUrlQuan, 3);
    EXPECT_EQ(g_PendingUrls[0].Url, "http://127.0.0.1/a");
    EXPECT_EQ(g_PendingUrls[1].Url, "");
    EXPECT_EQ(g_PendingUrls[2].Url, "http://127.0.0.1/b");
}

// A clipboard that notes whether the clipboard watch was off when it was
// written.
class WatchProbeClipboard : public qtp::Clipboard {
public:
    std::string GetText() override { return text; }
    void SetText(const std::string& t) override {
        text = t;
        watchOff = g_WatchClipboard == 0 && MonitorClip == 0;
    }
    std::string text;
    bool watchOff = false;
};

TEST_F(UrlListCommandsTest, CopiedUrlsNeverCarryAPassword) {
    const int32_t own = AddTask("http://127.0.0.1:8080/dir/a.zip?x=1");
    g_DownTaskInfo.At(own).Authentication = 1;
    g_DownTaskInfo.At(own).AuthName = "alice";
    const int32_t inUrl = AddTask("ftp://bob:secret@127.0.0.1/b.zip");
    const int32_t plain = AddTask("http://127.0.0.1/c.zip");
    WatchProbeClipboard probe;
    qtp::DialogServices services{dialogs.Services().boxes, dialogs.Services().files, probe,
                                 dialogs.Services().shell};
    qtp::DialogServices* previous = qtp::SetDialogServices(&services);
    MonitorClip = 1;
    g_WatchClipboard = 1;
    CopyUrls({plain, own, inUrl});
    qtp::SetDialogServices(previous);
    EXPECT_EQ(probe.text, "http://127.0.0.1/c.zip\r\n"
                          "http://alice@127.0.0.1:8080/dir/a.zip?x=1\r\n"
                          "ftp://bob@127.0.0.1/b.zip\r\n");
    EXPECT_TRUE(probe.watchOff);
    EXPECT_EQ(MonitorClip, 1);
    EXPECT_EQ(g_WatchClipboard, 1);
}

TEST_F(UrlListCommandsTest, PushingAFolderMovesItToTheFrontWithoutACopy) {
    g_RecentFolders = {"/a", "/b", "/c"};
    PushRecentFolder("/b");
    EXPECT_EQ(g_RecentFolders, (std::vector<std::string>{"/b", "/a", "/c"}));
    PushRecentFolder("/new");
    EXPECT_EQ(g_RecentFolders, (std::vector<std::string>{"/new", "/b", "/a", "/c"}));
}

TEST_F(UrlListCommandsTest, TheMergeGetsTheOrderFileBesideTheFirstRtspTask) {
    const int32_t http = AddTask("http://127.0.0.1/a.rm");
    const int32_t rtsp = AddTask("RTSP://127.0.0.1/live.rm");
    g_DownTaskInfo.At(rtsp).LocalFile = work.File("live.rm");
    const int32_t later = AddTask("rtsp://127.0.0.1/other.rm");
    plat::WriteFileBytes(work.File("live.rm.lfi"), "0|0|999\r\n2|1500|2999\r\n1|3000|4999\r\n");
    std::vector<std::pair<int32_t, std::vector<std::string>>> merges;
    const SegmentMerge merge = [&](int32_t task, const std::vector<std::string>& lines) {
        merges.emplace_back(task, lines);
    };
    MergeSegmentsOfFirstRtspTask({http, rtsp, later}, merge);
    ASSERT_EQ(merges.size(), 1u);
    EXPECT_EQ(merges[0].first, rtsp);
    EXPECT_EQ(merges[0].second,
              (std::vector<std::string>{"0|0|999", "2|1500|2999", "1|3000|4999"}));

    plat::DeleteFile(work.File("live.rm.lfi"));
    MergeSegmentsOfFirstRtspTask({rtsp}, merge);
    ASSERT_EQ(merges.size(), 2u);
    EXPECT_TRUE(merges[1].second.empty());
}

TEST_F(UrlListCommandsTest, ARecentUrlSelectsItsTasksCategoryAndRow) {
    TSurnakelmain window;
    window.show();
    QApplication::processEvents();
    const int32_t finished = AddTask("http://127.0.0.1/done.zip", TASK_STATUS_FINISHED, "DOWNLOADED");
    g_DownTaskInfo.At(finished).FinishRate = 100;
    const int32_t unfinished = AddTask("http://127.0.0.1/half.zip", TASK_STATUS_STOPPED, "DOWNLOADED");
    g_DownTaskInfo.At(unfinished).FinishRate = 40;
    TaskList* list = TaskListOf(TaskListKind::Downloads);

    JumpToRecentUrl(window, " http://127.0.0.1/done.zip ");
    QApplication::processEvents();
    EXPECT_EQ(g_CurrentCategoryKey, "DOWNLOADED");
    ASSERT_EQ(list->SelectedRows().size(), 1u);
    EXPECT_EQ(list->SelectedRows()[0]->Task, finished);

    // Through the recent-URL menu.
    g_RecentUrls = {"http://127.0.0.1/half.zip", "", "", "", ""};
    BuildRecentUrlMenu(window);
    window.Control<QMenu>("MenuRecentDownUrl")->actions().front()->trigger();
    QApplication::processEvents();
    EXPECT_EQ(g_CurrentCategoryKey, "UNFINISH");
    ASSERT_EQ(list->SelectedRows().size(), 1u);
    EXPECT_EQ(list->SelectedRows()[0]->Task, unfinished);

    JumpToRecentUrl(window, "http://127.0.0.1/unknown.zip");
    EXPECT_EQ(g_CurrentCategoryKey, "UNFINISH");
}

} // namespace
} // namespace kv::ui
