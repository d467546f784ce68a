// The data-file commands on real files in a temporary installation folder.
#include <QAction>
#include <sys/stat.h>

#include "core/data_file.h"
#include "core/task_table.h"
#include "platform/files.h"
#include "ui/main/main_window.h"
#include "ui/main/tests/main_window_test_env.h"
#include "ui/tasks/data_file_commands.h"

namespace kv::ui {
namespace {

class DataFileCommandsTest : public test::MainWindowTest {
protected:
    // The commands work on files, so the data file has to be on disk first. The ini file starts
    // with a name no test opens, which makes a rewritten entry visible.
    DataFileCommandsTest() {
        EXPECT_TRUE(SaveDataFile(g_DataFileName, false));
        plat::WriteFileBytes(install.File("kv.ini"), "[General]\nDataFilename=default.kvt\n");
    }
    // The two counters are globals that make the commands refuse to run, so a value left behind
    // would upset later tests.
    ~DataFileCommandsTest() override {
        g_RunningTaskQuan = 0;
        g_LBRunningQuan = 0;
    }

    // Read from disk at each call, so a test sees what a command has just written.
    std::string Ini() { return test::ReadFileText(install.File("kv.ini")); }

    // Gives the task a URL and leaves the rest at its defaults; the table returns its number,
    // counted from 1.
    int32_t AddTask(const std::string& url) {
        DownTaskInfo task;
        task.Url = url;
        return g_DownTaskInfo.Append(task);
    }
};

TEST_F(DataFileCommandsTest, OpeningSaveToAndNewAreRefusedWhileARecordingRuns) {
    // A recording alone is enough to refuse: g_RunningTaskQuan is not touched, and the 1 in the
    // message comes from this counter.
    g_LBRunningQuan = 1;
    for (auto command : {OpenDataFileCommand, SaveToDataFileCommand, NewDataFileCommand}) {
        dialogs.AnswerBox(qtp::MsgResult::Ok);
        command();
    }
    EXPECT_EQ(dialogs.BoxTexts(),
              std::vector<std::string>(3, "1 task(s) is downloading, operation canceled"));
    // The refusal comes before the user is asked for a file name.
    EXPECT_TRUE(dialogs.CallsOf(qtp::DialogKind::OpenFile).empty());
    EXPECT_EQ(openers.Calls, std::vector<std::string>{});
}

TEST_F(DataFileCommandsTest, TheHiddenWizardItemIsRefusedWhileADownloadRuns) {
    TSurnakelmain window;
    g_RunningTaskQuan = 2;
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    window.Control<QAction>("N47")->trigger();
    EXPECT_EQ(dialogs.BoxTexts(),
              (std::vector<std::string>{"2 task(s) is downloading, operation canceled"}));
}

TEST_F(DataFileCommandsTest, AFileThatIsNotADataFileIsRefusedAndTheCurrentOneReloaded) {
    AddTask("http://127.0.0.1/kept.zip");
    // Saved before the failing open, because the reload takes the tasks from this file; a task
    // known to memory alone would be lost.
    ASSERT_TRUE(SaveDataFile(g_DataFileName, false));
    const std::string current = g_DataFileName;
    const std::string bogus = install.File("notes.kvt");
    plat::WriteFileBytes(bogus, "plain text, not tasks");
    dialogs.AnswerOpenFile(bogus);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    OpenDataFileCommand();
    EXPECT_EQ(dialogs.BoxTexts(),
              (std::vector<std::string>{"Error occured when read data file <" + bogus + ">"}));
    EXPECT_EQ(dialogs.CallsOf(qtp::DialogKind::OpenFile).at(0).filter,
              "Kestrovane Data File (*.kvt)|*.kvt");
    EXPECT_EQ(g_DataFileName, current);
    // ASSERT, since At(1) on the next line needs a task to be there.
    ASSERT_EQ(g_DownTaskInfo.Count(), 1);
    EXPECT_EQ(g_DownTaskInfo.At(1).Url, "http://127.0.0.1/kept.zip");
}

TEST_F(DataFileCommandsTest, OpeningAnotherFileSavesAChangedTableFirst) {
    const std::string other = install.File("other.kvt");
    // Has to come before AddTask: the file must hold no task, so that the count of 0 after opening
    // can come from nowhere but this file.
    ASSERT_TRUE(SaveDataFile(other, false)); // an empty table
    AddTask("http://127.0.0.1/changed.zip");
    // Marks the table as differing from its file. No box answer is scripted, so the save before
    // the switch has to go without a question.
    g_TaskDataChanged = 1;
    const std::string first = g_DataFileName;
    dialogs.AnswerOpenFile(other);
    OpenDataFileCommand();
    EXPECT_EQ(g_DataFileName, other);
    EXPECT_EQ(g_DownTaskInfo.Count(), 0);
    EXPECT_NE(Ini().find("DataFilename=" + other), std::string::npos);
    // Loads the first file back: the command replaced the table in memory, so finding the task
    // here proves it was written before the switch.
    ASSERT_TRUE(LoadDataFile(first));
    ASSERT_EQ(g_DownTaskInfo.Count(), 1);
    EXPECT_EQ(g_DownTaskInfo.At(1).Url, "http://127.0.0.1/changed.zip");
}

TEST_F(DataFileCommandsTest, TheWindowShowsTheUnfinishedTasksOfTheOpenedFile) {
    TSurnakelmain window;
    window.show();
    QApplication::processEvents();
    AddTask("http://127.0.0.1/one.zip");
    AddTask("http://127.0.0.1/two.zip");
    const std::string other = install.File("other.kvt");
    ASSERT_TRUE(SaveDataFile(other, false));
    // Empties the table, so the two rows found later must come from the opened file.
    ResetTaskTable();
    dialogs.AnswerOpenFile(other);
    OpenDataFileCommand();
    QApplication::processEvents();
    EXPECT_EQ(g_CurrentCategoryKey, "UNFINISH");
    EXPECT_EQ(TaskListOf(TaskListKind::Downloads)->Model().TopRows().size(), 2u);
}

TEST_F(DataFileCommandsTest, SaveReportsSuccessOnlyWhenTheFileWasWritten) {
    g_TaskDataChanged = 1;
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    EXPECT_TRUE(SaveDataFileCommand());
    // A successful save clears the mark; the failed one further down leaves it at 1, so the
    // changes still count as unsaved.
    EXPECT_EQ(g_TaskDataChanged, 0);
    plat::WriteFileBytes(install.File("plain"), "a file, not a folder");
    // A path that goes through a plain file cannot be created, whatever rights the user has.
    g_DataFileName = install.File("plain") + "/tasks.kvt";
    g_TaskDataChanged = 1;
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    EXPECT_FALSE(SaveDataFileCommand());
    EXPECT_EQ(dialogs.BoxTexts(),
              (std::vector<std::string>{"Save to file: success",
                                        "Save error, please check the disk space"}));
    EXPECT_EQ(g_TaskDataChanged, 1);
}

TEST_F(DataFileCommandsTest, SaveToCopiesTheFileOnDiskAndLeavesTargetsAsTheyWereOnNoOrFailure) {
    const std::string current = g_DataFileName;
    // Keeps the bytes on disk, to tell later whether the copy was made from the file or from the
    // table in memory.
    std::string onDisk;
    ASSERT_TRUE(plat::ReadFileBytes(current, onDisk));
    const std::string existing = install.File("existing.kvt");
    plat::WriteFileBytes(existing, "old content");
    const std::string ini = Ini();

    dialogs.AnswerSaveFile(existing);
    dialogs.AnswerBox(qtp::MsgResult::No);
    SaveToDataFileCommand();
    EXPECT_EQ(test::ReadFileText(existing), "old content");
    // Answering No leaves the target, the ini entry and the current file name alone.
    EXPECT_EQ(Ini(), ini);
    EXPECT_EQ(g_DataFileName, current);

    plat::WriteFileBytes(install.File("plain"), "a file, not a folder");
    const std::string unwritable = install.File("plain") + "/copy.kvt";
    dialogs.AnswerSaveFile(unwritable);
    dialogs.AnswerBox(qtp::MsgResult::Ok);
    SaveToDataFileCommand();
    // The last box is checked because the overwrite question of the first attempt is in the list
    // too.
    EXPECT_EQ(dialogs.BoxTexts().back(), "Failed to save data file to: " + unwritable);
    EXPECT_EQ(g_DataFileName, current);
    EXPECT_EQ(test::ReadFileText(current), onDisk);

    // This task is not saved. The copy has to equal the bytes read at the start, which shows that
    // the command copies the file and does not write out the table.
    AddTask("http://127.0.0.1/only-in-memory.zip");
    dialogs.AnswerSaveFile(existing);
    dialogs.AnswerBox(qtp::MsgResult::Yes);
    SaveToDataFileCommand();
    EXPECT_EQ(test::ReadFileText(existing), onDisk);
    // After a successful copy the program goes on with the new file, and the ini file names it for
    // the next start.
    EXPECT_EQ(g_DataFileName, existing);
    EXPECT_NE(Ini().find("DataFilename=" + existing), std::string::npos);
}

TEST_F(DataFileCommandsTest, ACopyMadeBySaveToIsAsPrivateAsTheDataFile) {
    struct stat st {};
    ASSERT_EQ(::stat(g_DataFileName.c_str(), &st), 0);
    // The mask drops the file type bits, leaving 0600: read and write for the owner alone. It is
    // asserted on the source first, or the same check on the copy would mean little.
    ASSERT_EQ(st.st_mode & 0777, 0600u);
    const std::string copy = install.File("copy.kvt");
    dialogs.AnswerSaveFile(copy);
    // The target does not exist yet, so no overwrite question comes up and no box answer is
    // needed.
    SaveToDataFileCommand();
    ASSERT_EQ(g_DataFileName, copy);
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
} // namespace kv::ui
