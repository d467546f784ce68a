// The dialogs with the engine behind them: nginx on a free loopback port
// serves the files, the main window's queue is served by Qt's loop, and the
// tasks the dialogs make download to the end.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/data_file.h"
#include "core/task_creation.h"
#include "core/window_messages.h"
#include "engine/connection_threads.h"
#include "engine/engine_sessions.h"
#include "engine/headless_runner.h"
#include "engine/zip_entry.h"
#include "platform/qt/ui_queue_pump.h"
#include "platform/ui_queue.h"
#include "testsupport/child_process.h"
#include "testsupport/debian_peers.h"
#include "testsupport/net_util.h"
#include "tools/files/zip_preview_thread.h"
#include "ui/dialogs/add_patch_tasks_win.h"
#include "ui/dialogs/tests/add_task_win_fixture.h"

namespace kv::dialogs::test {
namespace {

// The bound, 20 seconds, on each wait in ServeEventLoopUntil. Waits inside tests are asserted, so
// a stalled download fails there instead of hanging the run.
constexpr int kRunLimitMs = 20000;

// What a shell command prints.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // fread returns 0 at the end of the output, which ends the loop. Appending by count rather
        // than as a C string keeps zero bytes, which the binary members printed by unzip contain.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The served files lie in www_ and the downloads land in dest_ under the same names, so a test
// proves a transfer by comparing the two folders. The runner is loaded with the data file that the
// base class has just saved empty.
class AddTaskEndToEndTest : public TaskDialogTest {
protected:
    void SetUp() override {
        // Skipping returns from here with runner_ still null. gtest calls TearDown all the same,
        // which is why TearDown checks the pointer before it waits.
        if (!kv::test::NginxPeer::Available())
            GTEST_SKIP() << "nginx is not installed";
        TaskDialogTest::SetUp();
        ResetThreadTable();
        // Written before Load, which is given this folder. Five is also the number of tasks the
        // largest test here sets going, and the 4 stays in force for the typed URL, while the list
        // tests set the count to 1 themselves.
        install_.Write("kv.ini", "[General]\nMaxDownTaskQuan=5\nRetryWaitTime=1\n"
                                 "CreatelocalfolderrefertoURL=0\n[Default]\nDefaultDownToPath=" +
                                     dest_.path() + "/\nDefaultZibsQuan=4\n");
        nginx_ =
            std::make_unique<kv::test::NginxPeer>(kv::test::NginxPeer::Options{www_.path(), 0, {}});
        runner_ = std::make_unique<HeadlessRunner>(&sessions_);
        // A copy and not the global itself, so that the path passed to Load stays the one the base
        // class saved to.
        const std::string dataFile = g_DataFileName; // the settings name another
        ASSERT_TRUE(runner_->Load(install_.path(), dataFile));
        qtp::InstallUiQueuePump();
        // Plays the main window's part for this message. The series test does not open the list
        // dialog itself and needs the handler for it.
        plat::UiQueue::Instance().SetHandler(WM_ADD_PENDING_URLS, [](uint64_t, int64_t) {
            OpenPendingUrlsDialog();
            return int64_t{0};
        });
    }
    void TearDown() override {
        // Running downloads come to rest while the server and the engine still stand. The result
        // is not checked, so clean-up goes on even when the limit is reached.
        if (runner_) {
            // The pump stays: the next test binds the queue to it again.
            qtp::ServeEventLoopUntil(HeadlessRunner::Idle, kRunLimitMs);
            // Released after the wait and before nginx_, so the engine's user is gone by the time
            // its server stops.
            runner_.reset();
        }
        nginx_.reset();
        ResetThreadTable();
        TaskDialogTest::TearDown();
    }

    // Runs `steps` once `dialog` is shown by whatever opens it later.
    static void WhenShown(QDialog& dialog, std::function<void()> steps) {
        // The dialog is the timer's parent and the receiver of the connection, so neither outlives
        // it. `steps` is copied into the lambda because this function returns long before the
        // dialog appears.
        auto* poll = new QTimer(&dialog);
        QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, poll, steps] {
            if (!dialog.isVisible())
                return;
            // Stopped before the steps run: they may serve events themselves, and another tick
            // would then run them a second time.
            poll->stop();
            // The timer is still emitting its signal, and the running lambda belongs to that
            // connection, so deletion has to wait for the event loop.
            poll->deleteLater();
            steps();
        });
        poll->start(10);
    }
    // One connection per list task: a block connection that starts after
    // the first has fetched a small file waits out its retries (the
    // engine's affair, not the dialog's) and would only slow the test.
    static void OneConnectionEach() { Ctl<QSpinBox>("MultiZibsQuan")->setValue(1); }
    // A click toggles the box, so a box that already shows ticked must be left alone.
    static void CheckDownloadNow() {
        QCheckBox* now = Ctl<QCheckBox>("CheckAtOnceDownload");
        if (!now->isChecked())
            Press(now);
    }
    // Looks at tasks 1 to `count`. The size test comes first because tasks may still be on their
    // way: with two of three added it returns false before At(3) is asked for. A finished status
    // is not enough, since the runner must be idle too.
    static bool AllFinished(int32_t count) {
        if (g_TaskQuan < count)
            return false;
        for (int32_t n = 1; n <= count; ++n)
            if (g_DownTaskInfo.At(n).TaskStatus != TASK_STATUS_FINISHED)
                return false;
        return HeadlessRunner::Idle();
    }
    // Puts a file of `size` bytes into the served folder and returns its address. Callers pass a
    // different seed for each file, so a mix-up between files would show in the digests.
    std::string Served(const std::string& name, uint64_t size, uint32_t seed) {
        kv::test::WriteRandomFile(www_.File(name), size, seed);
        return nginx_->Url("/" + name);
    }
    void ExpectCopy(const std::string& name) {
        EXPECT_EQ(kv::test::FileSha256(dest_.File(name)), kv::test::FileSha256(www_.File(name)))
            << name;
    }

    kv::test::TempDir www_{"kvaddtaskwww"};
    // Declared before runner_, which holds its address: members are destroyed in reverse order, so
    // the sessions outlive the runner.
    EngineSessions sessions_;
    std::unique_ptr<kv::test::NginxPeer> nginx_;
    std::unique_ptr<HeadlessRunner> runner_;
};

// Takes the single page from key strokes to the finished file, with the connection count left at
// the default from kv.ini.
TEST_F(AddTaskEndToEndTest, TypedUrlDownloadsByteIdentical) {
    const std::string url = Served("big.bin", 20u * 1024 * 1024, 27);
    WhileShown(OpenNewTaskDialog, [&] {
        QTest::keyClicks(Ctl<QLineEdit>("DownURL"), QString::fromStdString(url));
        CheckDownloadNow();
        QTest::mouseClick(Ctl<QPushButton>("ButtOK"), Qt::LeftButton);
    });
    ASSERT_EQ(g_TaskQuan, 1);
    ASSERT_TRUE(qtp::ServeEventLoopUntil([] { return AllFinished(1); }, kRunLimitMs));
    ExpectCopy("big.bin");
    // The task was saved once it was added.
    FreshTasks();
    // FreshTasks has emptied the table, so the count and the URL below can come from nowhere but
    // the file.
    ASSERT_TRUE(LoadDataFile(g_DataFileName));
    ASSERT_EQ(g_TaskQuan, 1);
    EXPECT_EQ(g_DownTaskInfo.At(1).Url, url);
}

TEST_F(AddTaskEndToEndTest, SeriesReachesTheListPageAndDownloads) {
    std::vector<std::string> names;
    for (int i = 1; i <= 3; ++i) {
        names.push_back("s" + std::to_string(i) + ".bin");
        // The three files differ in seed and in size: 701000, 702000 and 703000 bytes.
        Served(names.back(), 700000u + static_cast<uint64_t>(i) * 1000,
               100u + static_cast<uint32_t>(i));
    }
    bool listShown = false;
    // Armed before the series dialog opens, because the list dialog comes up later from the event
    // loop, where no test code is left to act on it. The lambda refers to listShown, which lives
    // until the wait below is over.
    WhenShown(AddDownTaskWin(), [&] {
        listShown = true;
        EXPECT_EQ(Ctl<QTreeWidget>("MultiUrlList")->topLevelItemCount(), 3);
        OneConnectionEach();
        CheckDownloadNow();
        QTest::mouseClick(Ctl<QPushButton>("ButtOK"), Qt::LeftButton);
    });
    WhileShown(AddPatchTasksWin(), OpenUrlSeriesDialog, [&] {
        Ctl<QLineEdit>(AddPatchTasksWin(), "FirstUrl")
            ->setText(QString::fromStdString(nginx_->Url("/s")));
        // The start text "/s", the numbers 1 to 3 and this ending must yield /s1.bin, /s2.bin and
        // /s3.bin, the names written above.
        Ctl<QLineEdit>(AddPatchTasksWin(), "EndUrl")->setText(".bin");
        Ctl<QSpinBox>(AddPatchTasksWin(), "StartNumber")->setValue(1);
        Ctl<QSpinBox>(AddPatchTasksWin(), "EndNumber")->setValue(3);
        QTest::mouseClick(Ctl<QPushButton>(AddPatchTasksWin(), "ButtGeneUrl"), Qt::LeftButton);
        QTest::mouseClick(Ctl<QPushButton>(AddPatchTasksWin(), "ButtAddTasks"), Qt::LeftButton);
    });
    ASSERT_TRUE(qtp::ServeEventLoopUntil([] { return AllFinished(3); }, kRunLimitMs));
    // Without this check, tasks made straight from the series dialog would pass as well.
    EXPECT_TRUE(listShown);

    for (const auto& name : names)
        ExpectCopy(name);
    FreshTasks();
    ASSERT_TRUE(LoadDataFile(g_DataFileName));
    ASSERT_EQ(g_TaskQuan, 3);
    // Task numbers start at 1 and `names` at 0. Comparing them pairwise also checks that the order
    // of the series survives saving and loading.
    for (int32_t n = 1; n <= 3; ++n)
        EXPECT_EQ(g_DownTaskInfo.At(n).Url, nginx_->Url("/" + names[static_cast<size_t>(n - 1)]));
}

TEST_F(AddTaskEndToEndTest, ZipMembersExtractByteIdentical) {
    // Debian's zip writes extra fields into the local headers.
    kv::test::TempDir source{"kvaddtaskzip"};
    kv::test::WriteRandomFile(source.File("first.bin"), 300000, 5);
    // A long run of one letter shrinks well when packed, while the random members on either side
    // hardly do.
    source.Write("notes.txt", std::string(50000, 'n') + "end\n");
    kv::test::WriteRandomFile(source.File("last.bin"), 200000, 6);
    // Changing into the folder first keeps its path out of the member names.
    ASSERT_EQ(kv::test::RunProgram({"/bin/sh", "-c",
                                    "cd '" + source.path() + "' && zip -q '" +
                                        www_.File("pack.zip") + "' first.bin notes.txt last.bin"}),
              0);
    std::vector<ZipDirectoryEntry> entries;
    std::string error;
    int64_t directory = 0;
    ASSERT_TRUE(ReadZipDirectory(www_.File("pack.zip"), entries, error, &directory)) << error;
    // This task stands for the archive and is not downloaded: it stays stopped and carries the
    // entries from which the dialog works out the members' tasks.
    DownTaskInfo archive;
    archive.Url = nginx_->Url("/pack.zip");
    archive.Category = "DOWNLOADED";
    archive.TaskStatus = TASK_STATUS_STOPPED;
    for (const auto& e : entries)
        archive.ZipEntries.push_back(MakeZipPreviewEntry(e, directory));
    const int32_t archiveTask = g_DownTaskInfo.Append(archive);
    ClearPendingUrls();
    // The three pending lines share one URL, so the entry name is what tells them apart.
    for (const auto& e : entries)
        AddPendingUrl(NotifyWinInfo{archive.Url, e.FileName, e.FileName, e.FileName});
    WhileShown([&] { OpenZipEntriesDialog(archiveTask, entries.back().FileName); },
               [] {
                   OneConnectionEach();
                   CheckDownloadNow();
                   QTest::mouseClick(Ctl<QPushButton>("ButtOK"), Qt::LeftButton);
               });
    ASSERT_EQ(g_TaskQuan, 4);
    // AllFinished would not do here, because it counts from task 1, and that is the archive, which
    // stays stopped.
    const bool finished = qtp::ServeEventLoopUntil(
        [] {
            for (int32_t n = 2; n <= 4; ++n)
                if (g_DownTaskInfo.At(n).TaskStatus != TASK_STATUS_FINISHED)
                    return false;
            return HeadlessRunner::Idle();
        },
        kRunLimitMs);
    // The loop condition includes !finished, so logs are reported for a failed run alone, and
    // before the assertion below leaves the test.
    for (int32_t n = 2; n <= 4 && !finished; ++n)
        for (const auto& line : HeadlessRunner::TaskLog(n))
            ADD_FAILURE() << n << ": " << line;
    ASSERT_TRUE(finished);
    for (const char* name : {"first.bin", "notes.txt", "last.bin"})
        EXPECT_EQ(kv::test::FileSha256(dest_.File(name)), kv::test::FileSha256(source.File(name)))
            << name;
}

TEST_F(AddTaskEndToEndTest, PreviewedEntriesBecomeTasksWhoseFilesStayInTheFolder) {
    // Stored and deflated members, a name climbing out, a control
    // character and (patched in) a name beginning with "/".
    kv::test::TempDir source{"kvaddtaskpreview"};
    // Zipping from two levels down lets "../../a.rm" name a real file, the one at the top of
    // `source`.
    const std::string deep = source.File("x/y");
    // The literal is split because a hex escape takes as many hex digits as follow: "\x01d" would
    // be the single character 0x1d.
    const std::string control = std::string("in/c\x01") + "d.txt";
    ASSERT_EQ(kv::test::RunProgram({"/bin/mkdir", "-p", deep + "/in"}), 0);
    kv::test::WriteRandomFile(deep + "/s.bin", 20000, 7);
    kv::test::WriteRandomFile(source.File("a.rm"), 3000, 8);
    source.Write("x/y/d.txt", std::string(40000, 'd') + "end\n");
    source.Write("x/y/Xetc.txt", "patched\n");
    source.Write("x/y/" + control, "control\n");
    const std::string zip = www_.File("mixed.zip");
    // The first call stores s.bin with -0; the second adds the others to the same archive with
    // normal compression.
    ASSERT_EQ(
        kv::test::RunProgram({"/bin/sh", "-c",
                              "cd '" + deep + "' && zip -q -0 '" + zip + "' s.bin && zip -q '" +
                                  zip + "' d.txt ../../a.rm '" + control + "' Xetc.txt"}),
        0);
    std::string bytes = kv::test::ReadFileText(zip);
    // The name occurs in the member's local header and again in the central directory, so the loop
    // goes on past the first hit. One byte replaces one byte, which leaves the offsets and lengths
    // in the archive valid.
    for (size_t at = bytes.find("Xetc.txt"); at != std::string::npos;
         at = bytes.find("Xetc.txt", at + 1))
        bytes[at] = '/';
    const std::string patched = www_.File("patched.zip");
    {
        std::ofstream out(patched, std::ios::binary);
        out << bytes;
    }

    DownTaskInfo archive;
    archive.Url = nginx_->Url("/patched.zip");
    archive.Category = "DOWNLOADED";
    archive.TaskStatus = TASK_STATUS_STOPPED;
    const int32_t archiveTask = g_DownTaskInfo.Append(archive);
    // ZipEntries is left empty this time: the preview thread reads the directory over HTTP and
    // fills it in.
    auto preview = std::make_shared<TKVDownThread>(archive.Url, archiveTask);
    preview->Resume();
    ASSERT_TRUE(qtp::ServeEventLoopUntil([&] { return preview->Finished(); }, kRunLimitMs));
    ASSERT_EQ(g_DownTaskInfo.At(archiveTask).ZipPreviewState, ZIP_PREVIEW_DONE);
    const std::vector<TDispZipPriview> entries = g_DownTaskInfo.At(archiveTask).ZipEntries;
    std::vector<std::string> names;
    for (const TDispZipPriview& e : entries)
        names.push_back(e.Name);
    // The preview keeps names exactly as the archive spells them; making a harmless local name is
    // left to the step that creates the tasks.
    ASSERT_EQ(names,
              (std::vector<std::string>{"s.bin", "d.txt", "../../a.rm", control, "/etc.txt"}));

    ClearPendingUrls();
    for (const std::string& name : names) {
        std::string fileName = name;
        // The last field takes the path with backslashes, while the entry name beside it keeps the
        // archive's own spelling.
        std::replace(fileName.begin(), fileName.end(), '/', '\\');
        AddPendingUrl(NotifyWinInfo{archive.Url, name, name, fileName});
    }
    WhileShown([&] { OpenZipEntriesDialog(archiveTask, names.back()); },
               [] {
                   OneConnectionEach();
                   CheckDownloadNow();
                   QTest::mouseClick(Ctl<QPushButton>("ButtOK"), Qt::LeftButton);
               });
    ASSERT_EQ(g_TaskQuan, 6);
    const bool finished = qtp::ServeEventLoopUntil(
        [] {
            for (int32_t n = 2; n <= 6; ++n)
                if (g_DownTaskInfo.At(n).TaskStatus != TASK_STATUS_FINISHED)
                    return false;
            return HeadlessRunner::Idle();
        },
        kRunLimitMs);
    for (int32_t n = 2; n <= 6 && !finished; ++n)
        for (const auto& line : HeadlessRunner::TaskLog(n))
            ADD_FAILURE() << n << ": " << line;
    ASSERT_TRUE(finished);

    // Each file is the member as unzip gives it, inside the chosen folder.
    const std::pair<const char*, std::string> files[] = {{"s.bin", "s.bin"},
                                                         {"d.txt", "d.txt"},
                                                         {"a.rm", "../../a.rm"},
                                                         {"cd.txt", control},
                                                         {"etc.txt", "Xetc.txt"}};
    // Folders, leading dots and the control character drop out of the local name: "in/c\x01d.txt"
    // becomes "cd.txt". The expected bytes come from the unpatched archive, where the last member
    // is still called Xetc.txt.
    for (const auto& [local, member] : files) {
        const std::string expected = Output("unzip -p '" + zip + "' '" + member + "'");
        EXPECT_EQ(kv::test::ReadFileText(dest_.File(local)), expected) << local;
    }
    // Five members, five files: a copy left in a subfolder would raise the count.
    EXPECT_EQ(Output("find '" + dest_.path() + "' -type f | wc -l"), "5\n");
    // These are the places where the raw names would land if they were joined to the folder;
    // access returns 0 for a file that exists.
    for (const char* outside : {"/../a.rm", "/../../a.rm", "/../etc.txt"})
        EXPECT_NE(::access((dest_.path() + outside).c_str(), F_OK), 0) << outside;
    EXPECT_NE(::access("/etc.txt", F_OK), 0);
    // The archive's entries now show as downloaded.
    for (const TDispZipPriview& e : g_DownTaskInfo.At(archiveTask).ZipEntries)
        EXPECT_EQ(e.State, ZIP_ENTRY_DOWNLOADED) << e.Name;
}

} // namespace
} // namespace kv::dialogs::test
