/*
 * Tests the dialog that deletes tasks from the recycle bin, in mode 0 for selected tasks and in
 * mode 1 for the whole bin. A test fills the global task table and a real folder through the
 * fixture, runs the dialog, and then compares task states, counters and the folder's listing with
 * what it expects. The expected listing is the one taken before the run minus the files that
 * should go, so a file wrongly kept, removed or added shows up. The number of rows worked through
 * must be set before the shared run helper is called, because it checks the progress text against
 * it.
 */
#include "ui/dialogs/delete_win.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <algorithm>
#include <filesystem>
#include <set>

#include "core/live_broadcast_records.h"
#include "core/settings.h"
#include "core/startup_values.h"
#include "core/task_table.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/qt/layout_audit.h"
#include "platform/qt/screenshot.h"
#include "ui/dialogs/tests/dialog_test_env.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

// Paths are cut to the part after root and so begin with "/", as in "/s.zip.@@@". A set is used
// because a directory is walked in no fixed order.
std::set<std::string> Listing(const std::string& root) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        paths.insert(entry.path().string().substr(root.size()));
    return paths;
}

class DeleteWinTest : public DialogTest {
protected:
    // down_ has its value before this body runs, and install belongs to the base class, so the
    // path is ready here.
    DeleteWinTest() { fs::create_directories(down_); }

    // A recycle-bin task whose file (finished) or partial file exists.
    int32_t Task(int32_t status, int32_t finishRate, const std::string& name,
                 const std::string& oldKey = "Downloaded") {
        DownTaskInfo t;
        t.Url = "http://host/" + name;
        t.TaskStatus = status;
        t.FinishRate = finishRate;
        // The category puts the task in the bin, while OldCategory keeps where it came from.
        t.Category = "DELETED";
        t.OldCategory = oldKey;
        t.DownToPath = down_ + "/";
        const int32_t n = g_DownTaskInfo.Append(t);
        // The local file is set by index, so the task has to be in the table first.
        g_DownTaskInfo.SetLocalFile(n, down_ + "/" + name);
        // Only a rate of 100 gives the plain name: "f.zip" at 100, but "p.zip.@@@" at 40.
        install.Write("down/" + name + (finishRate == 100 ? "" : ".@@@"), "data");
        // An old key starting with "!" marks a recording, which has its own bin counter: "!9007"
        // raises g_LBRecycledQuan, "Downloaded" raises g_RecycledTaskQuan.
        ++(oldKey[0] == '!' ? g_LBRecycledQuan : g_RecycledTaskQuan);
        return n;
    }
    int32_t Status(int32_t task) const { return g_DownTaskInfo.At(task).TaskStatus; }
    std::string Label(QWidget* form, const char* name) {
        return Find<QLabel>(form, name)->text().toStdString();
    }
    // Opens the dialog, checks the file box as asked and presses OK.
    void RunDialog(int32_t mode, std::vector<int32_t> selected, bool deleteFiles,
                   std::string* countText = nullptr) {
        dialogs::TDeleteWin dialog(mode, std::move(selected));
        dialog.show();
        // Clipboard watching is off while the dialog is open and must be on again once it has
        // closed.
        EXPECT_EQ(g_WatchClipboard, 0);
        if (countText != nullptr)
            *countText = Label(&dialog, "DeleteFileCount");
        Find<QCheckBox>(&dialog, "chkDeleteFile")->setChecked(deleteFiles);
        Click(&dialog, "ButtOK");
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(g_WatchClipboard, 1);
        // The progress text ends at the number of rows worked through, and rows passed over count
        // too: the selected-mode test expects 5 although only 3 tasks are deleted.
        EXPECT_EQ(Label(&dialog, "DeleteProcess"), Text(TextId::g_String6_3) + " " +
                                                       std::to_string(rows_) + "/" +
                                                       std::to_string(dialog.Count));
        // Copied out because the dialog and its memo are gone when this method returns.
        memo_ = Find<QPlainTextEdit>(&dialog, "Memo1")->toPlainText().toStdString();
    }

    std::string down_ = install.File("down");
    int32_t rows_ = 0;
    std::string memo_;
};

TEST_F(DeleteWinTest, SelectedModePassesOverRunningAndMergingAndDequeuesQueuedTasks) {
    const int32_t stopped = Task(TASK_STATUS_STOPPED, 10, "s.zip");
    const int32_t running = Task(TASK_STATUS_DOWNLOADING, 10, "r.zip");
    const int32_t merging = Task(TASK_STATUS_MERGING, 100, "m.zip");
    const int32_t queued = Task(TASK_STATUS_QUEUED, 10, "q.zip");
    const int32_t error = Task(TASK_STATUS_ERROR, 10, "e.zip");
    g_TaskQueue.Add(queued);
    g_QueuedTaskQuan = 1;
    rows_ = 5;
    const std::set<std::string> before = Listing(down_);
    std::string count;

    RunDialog(0, {stopped, running, merging, queued, error}, true, &count);

    // Of the five selected, the running and the merging task are left out, so the label announces
    // 3.
    EXPECT_EQ(count, Text(TextId::g_String6_1) + " 3 " + Text(TextId::g_String6_2));
    EXPECT_EQ(Status(stopped), TASK_STATUS_DELETED);
    EXPECT_EQ(Status(queued), TASK_STATUS_DELETED);
    EXPECT_EQ(Status(error), TASK_STATUS_DELETED);
    EXPECT_EQ(Status(running), TASK_STATUS_DOWNLOADING);
    EXPECT_EQ(Status(merging), TASK_STATUS_MERGING);
    EXPECT_EQ(g_TaskQueue.IndexOf(queued), -1);
    EXPECT_EQ(g_QueuedTaskQuan, 0);
    // Each Task call raised this counter, so it stood at 5. Three deletions leave 2.
    EXPECT_EQ(g_RecycledTaskQuan, 2);
    EXPECT_EQ(g_TaskTotalQuan, 2);
    EXPECT_EQ(g_TaskDataChanged, 1);
    std::set<std::string> expected = before;
    for (const char* gone : {"/s.zip.@@@", "/q.zip.@@@", "/e.zip.@@@"})
        expected.erase(gone);
    EXPECT_EQ(Listing(down_), expected);
    EXPECT_TRUE(memo_.empty()) << memo_;
}

TEST_F(DeleteWinTest, EmptyingTheBinKeepsErrorTasksAndLowersRecordCountsNotBelowZero) {
    // Two counters, one above zero and one already at zero, show both the lowering and its lower
    // limit.
    TLiveBroadcaseInfo counted;
    counted.Kind = LB_KIND_CHANNEL;
    counted.ID = 9007;
    counted.RecordQuan = 2;
    counted.RecordQuan2 = 2;
    const int32_t counter7 = g_LiveBroadcastInfo.Append(counted);
    TLiveBroadcaseInfo empty = counted;
    empty.ID = 9008;
    empty.RecordQuan = 0;
    const int32_t counter8 = g_LiveBroadcastInfo.Append(empty);
    const int32_t finished = Task(TASK_STATUS_FINISHED, 100, "f.zip");
    const int32_t partial = Task(TASK_STATUS_STOPPED, 40, "p.zip");
    const int32_t error = Task(TASK_STATUS_ERROR, 40, "e.zip");
    // The number after "!" is the ID of the record whose count goes down, so this task belongs to
    // 9007 and the next to 9008.
    const int32_t rec7 = Task(TASK_STATUS_STOPPED, 40, "r7.wma", "!9007");
    const int32_t rec8 = Task(TASK_STATUS_STOPPED, 40, "r8.wma", "!9008");
    rows_ = 5;
    const std::set<std::string> before = Listing(down_);

    // No selection is passed: in this mode the dialog finds the tasks of the bin by itself.
    RunDialog(1, {}, true);

    for (int32_t n : {finished, partial, rec7, rec8})
        EXPECT_EQ(Status(n), TASK_STATUS_DELETED) << n;
    EXPECT_EQ(Status(error), TASK_STATUS_ERROR);
    // Finished, partial and error tasks made 3. The error task stays, so 1 is left, while both
    // recordings go and their counter reaches 0.
    EXPECT_EQ(g_RecycledTaskQuan, 1);
    EXPECT_EQ(g_LBRecycledQuan, 0);
    // Only RecordQuan goes down, from 2 to 1. RecordQuan2 keeps its 2, and the counter that began
    // at 0 stays there and does not become -1.
    EXPECT_EQ(g_LiveBroadcastInfo.At(counter7).RecordQuan, 1);
    EXPECT_EQ(g_LiveBroadcastInfo.At(counter7).RecordQuan2, 2);
    EXPECT_EQ(g_LiveBroadcastInfo.At(counter8).RecordQuan, 0);
    std::set<std::string> expected = before;
    for (const char* gone : {"/f.zip", "/p.zip.@@@", "/r7.wma.@@@", "/r8.wma.@@@"})
        expected.erase(gone);
    EXPECT_EQ(Listing(down_), expected);
}

TEST_F(DeleteWinTest, FilesLeftOnDiskAreListedAndNamedInOneMessage) {
    const int32_t outside = Task(TASK_STATUS_FINISHED, 100, "o.zip");
    install.Write("o.zip", "keep");
    // Points the task at a file outside its download folder. The task is deleted but this file has
    // to stay.
    g_DownTaskInfo.SetLocalFile(outside, install.File("o.zip"));
    const int32_t shared = Task(TASK_STATUS_FINISHED, 100, "shared.zip");
    DownTaskInfo keeper = g_DownTaskInfo.At(shared);
    // The copy is no longer in the bin yet names the same file, so deleting the bin's task must
    // not take the file away.
    keeper.Category = "Downloaded";
    g_DownTaskInfo.Append(keeper);
    const int32_t plain = Task(TASK_STATUS_FINISHED, 100, "plain.zip");
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    rows_ = 3;

    RunDialog(1, {}, true);

    EXPECT_EQ(Status(outside), TASK_STATUS_DELETED);
    EXPECT_EQ(Status(shared), TASK_STATUS_DELETED);
    EXPECT_EQ(Status(plain), TASK_STATUS_DELETED);
    EXPECT_TRUE(fs::exists(install.File("o.zip")));
    EXPECT_TRUE(fs::exists(down_ + "/shared.zip"));
    EXPECT_FALSE(fs::exists(down_ + "/plain.zip"));
    // Two files were kept, but they share a single message box.
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    const std::string& text = dialogs.Calls()[0].text;
    // A search from the end limited to position 0 matches only at the start, so this checks the
    // prefix. The paths may follow in any order.
    EXPECT_EQ(text.rfind("2 files were not deleted:", 0), 0u) << text;
    EXPECT_NE(text.find(install.File("o.zip")), std::string::npos);
    EXPECT_NE(text.find(down_ + "/shared.zip"), std::string::npos);
    EXPECT_NE(memo_.find(install.File("o.zip")), std::string::npos);
    EXPECT_NE(memo_.find(down_ + "/shared.zip"), std::string::npos);
}

// Opens the dialog itself instead of using RunDialog, which would set the file box. Here that box
// is left as the dialog opens it.
TEST_F(DeleteWinTest, WithoutTheFileBoxNoFileIsTouchedAndTheSubFolderBoxMirrorsTheSetting) {
    const int32_t finished = Task(TASK_STATUS_FINISHED, 100, "f.zip");
    DeleteSubFolderAndFile = 1;
    const std::set<std::string> before = Listing(down_);
    {
        dialogs::TDeleteWin dialog(0, {finished});
        dialog.show();
        auto* box = Find<QCheckBox>(&dialog, "DeleteSubFolderAndFile");
        EXPECT_TRUE(box->isChecked());
        box->click();
        // The setting follows the click at once, before OK is pressed.
        EXPECT_EQ(DeleteSubFolderAndFile, 0);
        Click(&dialog, "ButtOK");
    }
    EXPECT_EQ(Status(finished), TASK_STATUS_DELETED);
    EXPECT_EQ(Listing(down_), before);
}

TEST_F(DeleteWinTest, TheDialogIsLocalisedAndLaidOut) {
    Task(TASK_STATUS_FINISHED, 100, "f.zip");
    dialogs::TDeleteWin dialog(1, {});
    dialog.show();
    const i18nqt::FormAudit audit = i18nqt::AuditForm("DeleteWin");
    EXPECT_TRUE(audit.applied);
    EXPECT_FALSE(audit.failed) << audit.failure;
    std::vector<std::string> fixed = audit.not_assigned;
    std::sort(fixed.begin(), fixed.end());
    // Both labels are written by the dialog itself, never from the language file.
    EXPECT_EQ(fixed, (std::vector<std::string>{"DeleteFileCount", "DeleteProcess"}));
    EXPECT_EQ(dialog.windowTitle().toStdString(), Text(TextId::FTitle));
    EXPECT_EQ(Find<QCheckBox>(&dialog, "chkDeleteFile")->text().toStdString(),
              Text(TextId::FCC001));
    EXPECT_EQ(Find<QCheckBox>(&dialog, "DeleteSubFolderAndFile")->text().toStdString(),
              Text(TextId::KV21String1));
    EXPECT_EQ(qtp::LayoutFaults(&dialog), std::vector<std::string>{});
    // Cancel closes the dialog and turns clipboard watching on again, as OK does, but leaves the
    // task as it was. The task table counts from 1, so At(1) is the only task added.
    Click(&dialog, "ButtCancel");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(g_WatchClipboard, 1);
    EXPECT_EQ(g_DownTaskInfo.At(1).TaskStatus, TASK_STATUS_FINISHED);
}

TEST_F(DeleteWinTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP();
    for (const char* name : {"a.zip", "b.zip", "c.zip"})
        Task(TASK_STATUS_FINISHED, 100, name);
    dialogs::TDeleteWin dialog(1, {});
    dialog.show();
    // Checked for the picture only. OK is not pressed, so no task is deleted.
    Find<QCheckBox>(&dialog, "chkDeleteFile")->setChecked(true);
    EXPECT_EQ(qtp::LayoutFaults(&dialog), std::vector<std::string>{});
    EXPECT_FALSE(qtp::SaveScreenshot(&dialog, "delete_win").empty());
}

} // namespace
} // namespace kv::test
