// The data-file-missing dialog: creating and opening a data file, its
// refusals, Cancel, and the setting it writes.
#include <QRadioButton>
#include <algorithm>

#include "i18n/qt/form_language.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/qt/screenshot.h"
#include "ui/dialogs/data_file_miss_win.h"
#include "ui/dialogs/tests/dialog_test_env.h"

namespace kv::ui {
namespace {

using qtp::MsgResult;

// Puts the dialog in the state it is meant for: no data file name is set and the current file is
// gone, both before FormShow runs.
class DataFileMissWinTest : public test::DialogTest {
protected:
    DataFileMissWinTest() {
        g_DataFileName.clear();
        plat::DeleteFile(install.File("current.kvt"));
        QObject::connect(&dialog, &QDialog::accepted, [this] { accepted = true; });
        dialog.FormShow();
    }
    // Opens the ini file anew on each call, so it sees what has reached the disk. A missing entry
    // reads as an empty string.
    std::string SettingWritten() const {
        return plat::TIniFile(install.File("kv.ini")).ReadString("General", "DataFilename", "");
    }
    // The edit for an existing file is disabled while the create mode is chosen, so tests that
    // type into DataFileName call this first.
    void ChooseOpen() { Click(&dialog, "OpenDataFileMode2"); }

    TDataFileMissWin dialog;
    bool accepted = false;
};

TEST_F(DataFileMissWinTest, CreateCompletesTheNameAndWritesTheSetting) {
    struct Case {
        std::string Typed;
        std::string Created;
    };
    const std::string dir = install.path();
    // A bare name gets the install folder and ".kvt". An extension counts in either case, so
    // ".KVT" stays, while "x.dat" is extended and not replaced. Spaces around a new name are kept.
    const Case cases[] = {
        {"bare", dir + "\\bare.kvt"},
        {dir + "/Upper.KVT", dir + "/Upper.KVT"},
        {dir + "/x.dat", dir + "/x.dat.kvt"},
        {" spaced ", dir + "\\ spaced .kvt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        // The signal handler only ever sets the flag, so it is cleared for each case; otherwise
        // the first success would hide a later failure.
        accepted = false;
        dialog.FormShow();
        Type(&dialog, "NewDataFileName", c.Typed);
        Click(&dialog, "ButtOK");
        EXPECT_TRUE(accepted);
        EXPECT_TRUE(IsTaskDataFile(c.Created));
        // The completed name is also written back into the edit.
        EXPECT_EQ(Find<QLineEdit>(&dialog, "NewDataFileName")->text().toStdString(), c.Created);
        EXPECT_EQ(g_DataFileName, c.Created);
        EXPECT_EQ(SettingWritten(), c.Created);
        EXPECT_EQ(g_DataFileDialogCancelled, 0);
        EXPECT_TRUE(dialog.Created());
    }
}

// The data file is found in another case too (a copy from Windows), so the
// question comes before such a file is written over.
TEST_F(DataFileMissWinTest, CreateOverAnExistingFileAsksAndNoStops) {
    EXPECT_EQ(Find<QLineEdit>(&dialog, "NewDataFileName")->text().toStdString(),
              install.path() + "\\default.kvt");
    EXPECT_FALSE(Find<QLineEdit>(&dialog, "DataFileName")->isEnabled());
    // The edit offers "default.kvt" in both passes. In the second the file on disk differs from it
    // in case, and the question must still come.
    for (const char* existing : {"default.kvt", "Default.KVT"}) {
        SCOPED_TRACE(existing);
        accepted = false;
        dialog.FormShow();
        install.Write(existing, "keep me");
        dialogs.AnswerBox(MsgResult::No);
        Click(&dialog, "ButtOK");
        EXPECT_FALSE(accepted);
        EXPECT_EQ(dialogs.BoxTexts().back(), Text(TextId::g_String1_97));
        EXPECT_EQ(test::ReadFileText(install.File(existing)), "keep me");
        EXPECT_FALSE(plat::FileExists(install.File("kv.ini")));

        // After No the dialog is still open with the same name, so a second click is enough to ask
        // again.
        dialogs.AnswerBox(MsgResult::Yes);
        Click(&dialog, "ButtOK");
        EXPECT_TRUE(accepted);
        // Checks the file under its own spelling: "Default.KVT" itself must have been written
        // over, not left beside a new "default.kvt".
        EXPECT_TRUE(IsTaskDataFile(install.File(existing)));
        // Both files are removed so that the next pass meets one existing spelling only and can
        // again expect no kv.ini after No.
        plat::DeleteFile(install.File(existing));
        plat::DeleteFile(install.File("kv.ini"));
    }
}

TEST_F(DataFileMissWinTest, OpenRefusesWhatIsNoUsableDataFile) {
    install.Write("other.txt", "plain text");
    // The signature is right but the bytes after it are not a valid file, so it passes the type
    // check and fails in the load.
    install.Write("broken.kvt", std::string(".KVF") + std::string(20, '\x7f'));
    struct Case {
        std::string Typed;
        std::string Message;
    };
    // Each case gets further than the one before: no name, no file, wrong type, failed load. The
    // broken file must stay last, because the checks after the loop look at what it leaves behind.
    const Case cases[] = {
        {"   ", Text(TextId::KV21String12)},
        {"missing.kvt", Text(TextId::KV117String16)},
        {"other.txt", Text(TextId::KV117String43) + ", " + Text(TextId::KV117String17)},
        {"broken.kvt", "Open file error, please select other file"},
    };
    ChooseOpen();
    EXPECT_FALSE(Find<QLineEdit>(&dialog, "NewDataFileName")->isEnabled());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        // A value other than zero, so that the zero expected after the loop shows a reset.
        g_TaskTotalQuan = 7;
        dialogs.AnswerBox(MsgResult::Ok);
        Type(&dialog, "DataFileName", c.Typed);
        Click(&dialog, "ButtOK");
        EXPECT_FALSE(accepted);
        EXPECT_EQ(dialogs.BoxTexts().back(), c.Message);
        EXPECT_FALSE(plat::FileExists(install.File("kv.ini")));
    }
    // The failed load had passed the type check: the counters start again.
    EXPECT_EQ(g_TaskTotalQuan, 0);
    // The name of the file that failed to load stays in g_DataFileName, although no setting was
    // written for it.
    EXPECT_EQ(g_DataFileName, install.path() + "\\broken.kvt");
}

TEST_F(DataFileMissWinTest, OpenTrimsTheNameLoadsTheFileAndWritesTheSetting) {
    ASSERT_TRUE(CreateEmptyDataFile(install.File("mine.kvt")));
    ResetCategoryTable();
    ChooseOpen();
    // The spaces around a name to open are dropped, unlike those of a name to create.
    Type(&dialog, "DataFileName", "  " + install.File("mine.kvt") + "  ");
    Click(&dialog, "ButtOK");
    EXPECT_TRUE(accepted);
    // Created tells the caller which way the dialog was accepted: false here, true after a new
    // file was made.
    EXPECT_FALSE(dialog.Created());
    EXPECT_EQ(g_DataFileName, install.File("mine.kvt"));
    EXPECT_EQ(SettingWritten(), install.File("mine.kvt"));
    EXPECT_GT(g_FileCategory.Count(), 0);
}

TEST_F(DataFileMissWinTest, CancelSetsTheFlagAndWritesNothing) {
    // Cleared first, so the 1 below can only come from Cancel.
    g_DataFileDialogCancelled = 0;
    Click(&dialog, "ButtCancel");
    EXPECT_EQ(g_DataFileDialogCancelled, 1);
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(plat::FileExists(install.File("kv.ini")));
    EXPECT_FALSE(plat::FileExists(install.File("default.kvt")));
}

TEST_F(DataFileMissWinTest, BrowseFillsTheEditFromTheFileBox) {
    // The file box returns a name without an extension, and the edit must show it with ".kvt"
    // added.
    dialogs.AnswerOpenFile(install.File("picked"));
    Click(&dialog, "NewDataFileNameBrowse");
    EXPECT_EQ(Find<QLineEdit>(&dialog, "NewDataFileName")->text().toStdString(),
              install.File("picked.kvt"));
    EXPECT_EQ(dialogs.CallsOf(qtp::DialogKind::OpenFile).front().filter,
              "Kestrovane Data File (*.kvt)|*.kvt");
}

TEST_F(DataFileMissWinTest, EveryControlHasItsText) {
    const i18nqt::FormAudit audit = i18nqt::AuditForm("DataFileMissWin");
    EXPECT_TRUE(audit.applied);
    EXPECT_FALSE(audit.failed) << audit.failure;
    std::vector<std::string> fixed = audit.not_assigned;
    std::sort(fixed.begin(), fixed.end());
    EXPECT_EQ(fixed, (std::vector<std::string>{"DataFileNameBrowse", "NewDataFileNameBrowse"}));
    EXPECT_EQ(Find<QRadioButton>(&dialog, "OpenDataFileMode1")->text().toStdString(),
              Text(TextId::KV117String8));
}

TEST_F(DataFileMissWinTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP();
    dialog.show();
    qtp::SaveScreenshot(&dialog, "data_file_miss_win");
}

} // namespace
} // namespace kv::ui
