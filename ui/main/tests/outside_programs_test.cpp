// The "Open with" items against a fake program that records its argument
// vector, the containing folder, the help file and the web pages.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/tasks/outside_programs.h"

namespace kv::ui {
namespace {

// Runs the outside-program functions on tasks whose files lie in a temporary folder. A small shell
// script stands in for every configured program and leaves a record beside the file it was given,
// so a test learns from the disk what was started and with which arguments. Message boxes, shell
// calls and requests for the options window are recorded instead of shown, and a box's answer is
// set before the call that raises it. Starts are asynchronous: tests poll for an expected record
// and allow a short pause before checking that none was written.
class OptionsRecordingOpeners : public test::RecordingOpeners {
public:
    void ShowOptions(int32_t entry) override { Calls.push_back("ShowOptions " + std::to_string(entry)); }
};

class OutsideProgramsTest : public test::MainWindowTest {
protected:
    OutsideProgramsTest() {
        // Each start writes its arguments, one a line, to <first argument>.args.
        program = work.File("fake program");
        // The quoted "$@" keeps an argument with blanks on one line. The record is written under a
        // temporary name and then renamed, so a reader that polls for its existence never finds it
        // half written.
        plat::WriteFileBytes(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$1.args.tmp\"\n"
                                      "mv \"$1.args.tmp\" \"$1.args\"\n");
        chmod(program.c_str(), 0755);
    }

    // `onDisk` is separate from `name` because an unfinished task's file has another name on disk;
    // empty means that no file is made. Returns the new task's number.
    int32_t AddTask(const std::string& name, int32_t finishRate, const std::string& onDisk) {
        DownTaskInfo task;
        task.LocalFile = work.File(name);
        task.FinishRate = finishRate;
        const int32_t number = g_DownTaskInfo.Append(task);
        if (!onDisk.empty())
            plat::WriteFileBytes(work.File(onDisk), "data");
        return number;
    }

    // The arguments the fake program got for `file`, or {} when it did not
    // run for it within a second.
    std::vector<std::string> ArgumentsFor(const std::string& file) {
        const std::string record = file + ".args";
        // At most 100 waits of 10 ms, ending as soon as the record appears.
        for (int i = 0; i < 100 && !plat::FileExists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> lines;
        plat::ReadTextLines(record, lines);
        return lines;
    }

    test::TempDir work{"kvoutside"};
    // The file name holds a blank, so a start that split the path there would leave no record.
    std::string program;
    OptionsRecordingOpeners options;
};

TEST_F(OutsideProgramsTest, TheScannerGetsThePathAndThenTheSplitParametersOfListedExtensionsOnly) {
    ScanProgram = program;
    ScanParameters = "/scan \"all drives\" -q";
    // Upper case here against lower case in the task names: the match must ignore case.
    VirusCheckFilesExtName = ".ZIP .EXE";
    // Blanks and both kinds of quotes would break the name apart if it passed through a shell
    // command line unescaped.
    const int32_t zip = AddTask("it's \"quoted\" name.zip", 100, "it's \"quoted\" name.zip");
    // At 40 percent the data lies in part.exe.@@@. The scanner must get that path, though the
    // listed extension is the one of the task's own name.
    const int32_t partial = AddTask("part.exe", 40, "part.exe.@@@");
    const int32_t text = AddTask("notes.txt", 100, "notes.txt");
    OpenWithProgram(OutsideProgram::VirusScanner, {zip, partial, text});
    const std::string zipPath = work.File("it's \"quoted\" name.zip");
    EXPECT_EQ(ArgumentsFor(zipPath),
              (std::vector<std::string>{zipPath, "/scan", "all drives", "-q"}));
    EXPECT_EQ(ArgumentsFor(work.File("part.exe.@@@")).front(), work.File("part.exe.@@@"));
    // Both expected programs have run by now; the pause gives a wrongly started third one time to
    // leave its record.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(plat::FileExists(work.File("notes.txt.args")));
    EXPECT_TRUE(dialogs.BoxTexts().empty());
}

TEST_F(OutsideProgramsTest, TheRealPlayerOpensALiveRecordingsOwnFileAndPassesMissingFilesOver) {
    Realplayerprogram = program;
    const int32_t live = AddTask("live.rm", 30, "live.rm");
    // At 30 percent an ordinary task would be looked for under its .@@@ name; only live.rm exists,
    // so a record proves the live case.
    g_DownTaskInfo.At(live).LiveStream = 1;
    // Placed between two good tasks, so the record of second.rm shows that the loop goes on after
    // a missing file.
    const int32_t missing = AddTask("gone.rm", 100, "");
    const int32_t second = AddTask("second.rm", 100, "second.rm");
    OpenWithProgram(OutsideProgram::RealPlayer, {live, missing, second});
    EXPECT_EQ(ArgumentsFor(work.File("live.rm")), (std::vector<std::string>{work.File("live.rm")}));
    EXPECT_EQ(ArgumentsFor(work.File("second.rm")), (std::vector<std::string>{work.File("second.rm")}));
    EXPECT_TRUE(dialogs.BoxTexts().empty());
}

TEST_F(OutsideProgramsTest, TheSelectedRowsAreTakenInListOrder) {
    TSurnakelmain window;
    const int32_t first = AddTask("a.zip", 100, "");
    const int32_t second = AddTask("b.zip", 100, "");
    const int32_t third = AddTask("c.zip", 100, "");
    for (const int32_t task : {first, second, third})
        test::AddTaskListRow(task);
    TaskList* list = TaskListOf(TaskListKind::Downloads);
    // Selected in reverse, third before first, so an answer in selection order would fail.
    for (const int32_t task : {third, first})
        list->SelectRow(list->Model().FindTask(task), true);
    EXPECT_EQ(SelectedTasks(), (std::vector<int32_t>{first, third}));
}

TEST_F(OutsideProgramsTest, AMissingProgramAsksAndOpensTheOptionsAtItsOwnPathBox) {
    struct Case {
        OutsideProgram program;
        std::string* setting;
        int32_t entry;
    };
    Mmsplayerprogram = program; // another item's program does not count
    const int32_t task = AddTask("film.rm", 100, "film.rm");
    for (const Case& c : {Case{OutsideProgram::RealPlayer, &Realplayerprogram, 23},
                          Case{OutsideProgram::Viewer, &Viewerprogram, 21},
                          Case{OutsideProgram::PictureViewer, &Pictureviewerprogram, 24}}) {
        *c.setting = "";
        options.Calls.clear();
        dialogs.AnswerBox(qtp::MsgResult::Yes);
        OpenWithProgram(c.program, {task});
        EXPECT_EQ(dialogs.BoxTexts().back(), "You have not selected the program, do you wish to select it?");
        EXPECT_EQ(options.Calls, (std::vector<std::string>{"ShowOptions " + std::to_string(c.entry)}));
    }
    // Realplayerprogram is still empty from the loop's first pass, so the question comes up again.
    dialogs.AnswerBox(qtp::MsgResult::No);
    options.Calls.clear();
    OpenWithProgram(OutsideProgram::RealPlayer, {task});
    EXPECT_TRUE(options.Calls.empty());
    // film.rm exists and Mmsplayerprogram is set, so a fallback to that program in any pass would
    // have left a record.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(plat::FileExists(work.File("film.rm.args")));
}

TEST_F(OutsideProgramsTest, TheContainingFolderTheHelpFileAndTheWebPagesGoToTheShell) {
    // Three cases follow: no task selected gives the home folder, a task gives its file's folder
    // even though x.zip itself is absent, and a folder that does not exist gives the home folder
    // again.
    g_SelectedTask = 0;
    OpenContainingFolder();
    const int32_t task = AddTask("x.zip", 100, "");
    g_SelectedTask = task;
    OpenContainingFolder();
    g_DownTaskInfo.At(task).LocalFile = work.File("no such folder/x.zip");
    OpenContainingFolder();
    const auto folders = dialogs.CallsOf(qtp::DialogKind::OpenShellFolder);
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0].text, plat::HomeFolder());
    EXPECT_EQ(folders[1].text, work.path());
    EXPECT_EQ(folders[2].text, plat::HomeFolder());

    dialogs.AnswerBox(qtp::MsgResult::Ok);
    OpenHelpFile();
    EXPECT_EQ(dialogs.BoxTexts(), (std::vector<std::string>{g_InstallDir + "\\Kestrovane.chm is not exist"}));
    plat::WriteFileBytes(install.File("Kestrovane.chm"), "help");
    OpenHelpFile();
    EXPECT_EQ(dialogs.CallsOf(qtp::DialogKind::OpenShellFile).at(0).text, g_InstallDir + "\\Kestrovane.chm");

    // Only the support page is configured, so the download page has to come from its default
    // address.
    plat::WriteFileBytes(install.File("kv.ini"), "[WebPages]\nSupportPage=http://127.0.0.1/help\n");
    OpenDownloadPage();
    OpenSupportPage();
    const auto pages = dialogs.CallsOf(qtp::DialogKind::OpenWebAddress);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0].text.ends_with("/download.htm"));
    EXPECT_EQ(pages[1].text, "http://127.0.0.1/help");
    // The selection is global; cleared so that it does not keep naming this test's task.
    g_SelectedTask = 0;
}

} // namespace
} // namespace kv::ui
