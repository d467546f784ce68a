// Found links handed over as the page's Download does it, through the
// add-task dialog's list page and its OK, downloaded to the end by the
// engine from nginx and vsftpd.
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "core/window_messages.h"
#include "engine/connection_threads.h"
#include "engine/engine_sessions.h"
#include "engine/headless_runner.h"
#include "platform/qt/ui_queue_pump.h"
#include "platform/ui_queue.h"
#include "testsupport/debian_peers.h"
#include "testsupport/net_util.h"
#include "tools/net/search_hand_over.h"
#include "tools/net/search_results.h"
#include "ui/dialogs/tests/add_task_win_fixture.h"

namespace kv::dialogs::test {
namespace {

// Upper limit in milliseconds for the downloads to finish, and again for the engine to become idle
// in TearDown.
constexpr int kRunLimitMs = 30000;

// Names starting with a dot are left out, which drops "." and ".." but hidden files too. A folder
// that can't be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        ::closedir(dir);
    }
    return names;
}

// Runs both servers over one folder and loads the engine on a fresh installation folder, so that a
// found link passes through the real dialog and the real download threads.
class FoundLinksDownloadTest : public TaskDialogTest {
protected:
    void SetUp() override {
        if (!kv::test::NginxPeer::Available() || !kv::test::VsftpdPeer::Available())
            GTEST_SKIP() << "nginx or vsftpd is not installed";
        TaskDialogTest::SetUp();
        ResetThreadTable();
        ::mkdir(dest_folder_.c_str(), 0755);
        // Has to be written before Load below, as the engine takes its settings from this folder.
        // The download path ends in a slash.
        install_.Write("kv.ini", "[General]\nMaxDownTaskQuan=5\nRetryWaitTime=1\n"
                                 "CreatelocalfolderrefertoURL=0\n[Default]\nDefaultDownToPath=" +
                                     dest_folder_ + "/\nDefaultZibsQuan=1\n");
        ::chmod(www_.path().c_str(), 0755);
        nginx_ =
            std::make_unique<kv::test::NginxPeer>(kv::test::NginxPeer::Options{www_.path(), 0, {}});
        vsftpd_ = std::make_unique<kv::test::VsftpdPeer>(www_.path());
        runner_ = std::make_unique<HeadlessRunner>(&sessions_);
        const std::string dataFile = g_DataFileName;
        ASSERT_TRUE(runner_->Load(install_.path(), dataFile));
        qtp::InstallUiQueuePump();
        // Lets the message the test sends open the list page through the UI queue.
        plat::UiQueue::Instance().SetHandler(WM_ADD_PENDING_URLS, [](uint64_t, int64_t) {
            OpenPendingUrlsDialog();
            return int64_t{0};
        });
        ClearSearchResults();
    }
    // Also runs after a skipped SetUp, where runner_ is still null.
    void TearDown() override {
        if (runner_) {
            // The engine gets time to become idle and is destroyed before the servers, so running
            // transfers don't lose their peer halfway.
            qtp::ServeEventLoopUntil(HeadlessRunner::Idle, kRunLimitMs);
            runner_.reset();
        }
        vsftpd_.reset();
        nginx_.reset();
        ResetThreadTable();
        ClearSearchResults();
        TaskDialogTest::TearDown();
    }
    // Puts a verified result into the table and returns its number, which the test passes on as a
    // selection would.
    static int32_t Found(const std::string& url, const std::string& fileName) {
        TFilesSearchResult result;
        result.Url = url;
        result.FileName = fileName;
        result.State = RESULT_STATE_OK;
        return AppendSearchResult(std::move(result));
    }
    // Tasks are numbered from 1, so a count of 3 looks at tasks 1 to 3. The engine must be idle as
    // well, so a finished status alone does not end the wait.
    static bool AllFinished(int32_t count) {
        if (g_TaskQuan < count)
            return false;
        for (int32_t n = 1; n <= count; ++n)
            if (g_DownTaskInfo.At(n).TaskStatus != TASK_STATUS_FINISHED)
                return false;
        return HeadlessRunner::Idle();
    }

    kv::test::TempDir www_{"kvfoundwww"};
    kv::test::TempDir parent_{"kvfounddest"};
    // Must stay below parent_, because members are initialised in the order of their declaration.
    const std::string dest_folder_ = parent_.path() + "/chosen";
    EngineSessions sessions_;
    std::unique_ptr<kv::test::NginxPeer> nginx_;
    std::unique_ptr<kv::test::VsftpdPeer> vsftpd_;
    std::unique_ptr<HeadlessRunner> runner_;
};

TEST_F(FoundLinksDownloadTest, HandedOverLinksDownloadByteIdenticalIntoTheChosenFolder) {
    // The three lengths differ, so a file saved under another's name can't pass the hash
    // comparison.
    kv::test::WriteRandomFile(www_.File("web.bin"), 900000, 11);
    kv::test::WriteRandomFile(www_.File("ftp.bin"), 700000, 12);
    kv::test::WriteRandomFile(www_.File("x.zip"), 300000, 13);
    // Read permission for others lets a server that runs under another account open the files.
    for (const char* name : {"web.bin", "ftp.bin", "x.zip"})
        ::chmod(www_.File(name).c_str(), 0644);
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(vsftpd_->port());
    const std::vector<int32_t> numbers{
        Found(nginx_->Url("/web.bin"), "web.bin"),
        Found(ftp + "/ftp.bin", "ftp.bin"),
        Found(nginx_->Url("/x.zip"), "a\\..\\x.zip"),
        Found("/relative/other.zip", "other.zip"),
    };
    // Four results go in and three entries come out: the relative link has no host to load from
    // and is dropped. Entry 2 keeps the odd file name as its memo.
    const std::vector<NotifyWinInfo> entries = PendingEntriesOfResults(numbers);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].Memo, "a\\..\\x.zip");
    SetPendingUrls(entries);
    bool listShown = false;
    WhileShown(
        AddDownTaskWin(), [] { plat::SendMessage(WM_ADD_PENDING_URLS); },
        [&] {
            // Shows that this block ran at all; otherwise the checks inside it could be skipped
            // unnoticed.
            listShown = true;
            EXPECT_EQ(Ctl<QTreeWidget>("MultiUrlList")->topLevelItemCount(), 3);
            Ctl<QSpinBox>("MultiZibsQuan")->setValue(1);
            // Pressing toggles the box, so it is pressed just when it is not yet ticked.
            QCheckBox* now = Ctl<QCheckBox>("CheckAtOnceDownload");
            if (!now->isChecked())
                Press(now);
            QTest::mouseClick(Ctl<QPushButton>("ButtOK"), Qt::LeftButton);
        });
    EXPECT_TRUE(listShown);
    ASSERT_EQ(g_TaskQuan, 3);
    ASSERT_TRUE(qtp::ServeEventLoopUntil([] { return AllFinished(3); }, kRunLimitMs));
    for (const char* name : {"web.bin", "ftp.bin"})
        EXPECT_EQ(kv::test::FileSha256(dest_folder_ + "/" + name),
                  kv::test::FileSha256(www_.File(name)))
            << name;
    // The odd name stays inside the chosen folder.
    const std::string copy = g_DownTaskInfo.At(3).LocalFile;
    // The parent folder holds nothing but "chosen", so the "..\" in the name did not lead a file
    // out of it.
    EXPECT_EQ(FilesIn(parent_.path()), std::vector<std::string>{"chosen"});
    EXPECT_EQ(FilesIn(dest_folder_).size(), 3u);
    // The third file is looked for by its hash, because the test does not fix the name the odd one
    // is saved under. The name the task recorded is printed on failure.
    bool found = false;
    for (const std::string& name : FilesIn(dest_folder_))
        found |= kv::test::FileSha256(dest_folder_ + "/" + name) ==
                 kv::test::FileSha256(www_.File("x.zip"));
    EXPECT_TRUE(found) << copy;
}

} // namespace
} // namespace kv::dialogs::test
