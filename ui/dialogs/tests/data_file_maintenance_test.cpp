// The maintenance wizard: its steps, Finish's reset of the tables, its
// refusals, and the listing of an older data file.
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <algorithm>

#include "core/byte_io.h"
#include "core/task_creation.h"
#include "i18n/qt/form_language.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/qt/screenshot.h"
#include "ui/dialogs/data_file_maintenance.h"
#include "ui/dialogs/data_file_maintenance_listing.h"
#include "ui/dialogs/tests/dialog_test_env.h"

namespace kv::ui {
namespace {

using qtp::MsgResult;

// The wizard lives as long as one test. Its results reach the test through two recorders:
// finished, set by the accepted signal, and refills, raised by the RefillMainWindow callback.
class DataFileMaintenanceTest : public test::DialogTest {
protected:
    DataFileMaintenanceTest() {
        // The signal and the callback are hooked up before FormShow, so nothing the wizard reports
        // from then on is missed.
        QObject::connect(&wizard, &QDialog::accepted, [this] { finished = true; });
        wizard.RefillMainWindow = [this] { ++refills; };
        wizard.FormShow();
    }
    // The parent of the first page is the stacked widget that Shown casts it to, so CreateStep1
    // must stay a direct page of that stack.
    QWidget* Page() { return Find<QWidget>(&wizard, "CreateStep1")->parentWidget(); }
    QString Shown() { return static_cast<QStackedWidget*>(Page())->currentWidget()->objectName(); }
    // ButtNext serves twice: the first click goes from step 1 to the name page, the second
    // finishes. The wizard must therefore stand on step 1 when this is called.
    void FinishWith(const std::string& name) {
        Click(&wizard, "ButtNext");
        Type(&wizard, "NewDataFileName", name);
        Click(&wizard, "ButtNext");
    }

    TDataFileMaintenance wizard;
    bool finished = false;
    int refills = 0;
};

TEST_F(DataFileMaintenanceTest, StepsMoveWithNextAndPrevKeepingTheName) {
    EXPECT_EQ(Shown(), "CreateStep1");
    EXPECT_FALSE(Find<QPushButton>(&wizard, "ButtPrev")->isEnabled());
    EXPECT_FALSE(Find<QWidget>(&wizard, "CreateDataFileMode2")->isEnabled());
    EXPECT_FALSE(Find<QWidget>(&wizard, "CreateDataFileMode3")->isEnabled());
    Click(&wizard, "ButtNext");
    EXPECT_EQ(Shown(), "CreateStep2a");
    EXPECT_EQ(wizard.Step(), 2);
    EXPECT_EQ(Find<QPushButton>(&wizard, "ButtNext")->text().toStdString(),
              Text(TextId::KV117String21));
    EXPECT_EQ(Find<QLineEdit>(&wizard, "CurrentDataFileName")->text().toStdString(),
              g_DataFileName);
    Type(&wizard, "NewDataFileName", "kept");
    Click(&wizard, "ButtPrev");
    EXPECT_EQ(Shown(), "CreateStep1");
    EXPECT_EQ(Find<QLineEdit>(&wizard, "NewDataFileName")->text(), "kept");
}

// Every table and counter checked for emptiness is given content first, so the zeros after Finish
// show a reset and not a fresh start.
TEST_F(DataFileMaintenanceTest, FinishLeavesTheTablesOfANewDataFile) {
    ASSERT_TRUE(AddDownTask("http://127.0.0.1:1/a.zip", "", "", 0, 0, 0, 0, 0, 0, 0, 0, 0));
    g_ProxyInfo.Append(KVProxyInfo{});
    g_FtpSiteInfo.Append(KVSiteInfo{});
    g_SiteManagerInfo.Append(TSiteManagerInfo{});
    {
        // The queue and the scheduled list are filled under the task lock, and the inner scope
        // gives the lock back before Finish runs.
        CoreLockGuard lock(g_TaskLock);
        g_TaskQueue.Add(1);
        g_ScheduledLBList.Add(3);
    }
    // The number of queued tasks is kept apart from the queue itself, so both are set here and
    // both are checked after Finish.
    g_QueuedTaskQuan = 1;
    // Marks the tables as changed. The reload at the end depends on Finish saving them to the old
    // file.
    g_TaskDataChanged = 1;
    // Finish puts the new name into g_DataFileName, so the old one has to be copied now for the
    // reload.
    const std::string oldFile = g_DataFileName;

    FinishWith("fresh.KVT");
    ASSERT_TRUE(finished);
    const std::string name = install.path() + "\\fresh.KVT";
    EXPECT_EQ(g_DataFileName, name);
    EXPECT_TRUE(IsTaskDataFile(name));
    EXPECT_EQ(plat::TIniFile(install.File("kv.ini")).ReadString("General", "DataFilename", ""),
              name);
    EXPECT_EQ(g_TaskQuan, 0);
    EXPECT_EQ(g_ProxyInfo.Count(), 0);
    EXPECT_EQ(g_FtpSiteInfo.Count(), 0);
    // Unlike the proxy and FTP tables, this one is expected to hold one record after the reset.
    EXPECT_EQ(g_SiteManagerInfo.Count(), 1);
    // At counts from 1, so At(14) is the last of 14 records. The ASSERT stops the test before a
    // shorter table could be indexed past its end.
    ASSERT_EQ(g_FileCategory.Count(), 14);
    EXPECT_EQ(g_FileCategory.At(1).Key, "UNFINISH");
    EXPECT_EQ(g_FileCategory.At(8).ID, CATEGORY_ID_DOWNLOADED);
    EXPECT_EQ(g_FileCategory.At(14).Kind, CATEGORY_KIND_LIVE);
    ASSERT_EQ(g_LiveBroadcastInfo.Count(), 10);
    EXPECT_EQ(g_LiveBroadcastInfo.At(1).Name, Text(TextId::KV21String10));
    EXPECT_EQ(g_LiveBroadcastInfo.At(2).Name, Text(TextId::KV50String10));
    EXPECT_EQ(g_LiveBroadcastInfo.At(10).ID, 10);
    EXPECT_EQ(g_TaskQueue.Count() + g_ScheduledLBList.Count(), 0);
    EXPECT_EQ(g_QueuedTaskQuan, 0);
    EXPECT_EQ(refills, 1);

    // The task added just before was saved to the file that was left.
    ResetTaskTable();
    // The table was emptied just before, so the one task counted below can only have come out of
    // the file.
    ASSERT_TRUE(LoadDataFile(oldFile));
    EXPECT_EQ(g_TaskQuan, 1);
}

TEST_F(DataFileMaintenanceTest, FinishRefusesWhatItCannotDo) {
    struct Case {
        const char* Name;
        std::string Typed;
        int32_t Running;
        int32_t Recording;
        std::string Message; // empty: a question answered No
    };
    // The case types "exists" without an extension, so the question can only appear if the name is
    // completed before the file is looked for.
    install.Write("exists.kvt", "x");
    // The count in the message is that of the running kind: 2 downloads give "2 " and the text, 1
    // recording gives "1 " and the same text.
    const Case cases[] = {
        {"download running", "a", 2, 0, "2 " + Text(TextId::KV117String33)},
        {"recording running", "a", 0, 1, "1 " + Text(TextId::KV117String33)},
        {"empty name", "  ", 0, 0, Text(TextId::KV117String6)},
        {"overwrite refused", "exists", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        g_RunningTaskQuan = c.Running;
        g_LBRunningQuan = c.Recording;
        // A refusal leaves the wizard on step 2, so it is put back to step 1, where FinishWith has
        // to start.
        wizard.FormShow();
        // The answer is lined up before the click, since the box opens inside it.
        dialogs.AnswerBox(c.Message.empty() ? MsgResult::No : MsgResult::Ok);
        FinishWith(c.Typed);
        EXPECT_FALSE(finished);
        EXPECT_EQ(wizard.Step(), 2);
        EXPECT_EQ(dialogs.BoxTexts().back(),
                  c.Message.empty() ? Text(TextId::g_String1_97) : c.Message);
        EXPECT_EQ(g_FileCategory.Count(), kBuiltInCategoryCount);
    }
    EXPECT_EQ(refills, 0);
    EXPECT_FALSE(plat::FileExists(install.File("kv.ini")));
    EXPECT_FALSE(plat::FileExists(install.File("a.kvt")));
}

TEST_F(DataFileMaintenanceTest, AFailedSaveOfTheCurrentFileChangesNothing) {
    // The folder does not exist, so the save that Finish attempts for the changed tables has to
    // fail.
    g_DataFileName = install.path() + "/no-such-folder/current.kvt";
    g_TaskDataChanged = 1;
    dialogs.AnswerBox(MsgResult::Ok);
    FinishWith("fresh");
    EXPECT_FALSE(finished);
    EXPECT_EQ(dialogs.BoxTexts().back(), Text(TextId::g_String1_85));
    EXPECT_FALSE(plat::FileExists(install.File("fresh.kvt")));
    EXPECT_EQ(g_DataFileName, install.path() + "/no-such-folder/current.kvt");
}

// An older data file as the listing reads it: header offsets of sections 0,
// 1 and 3, each section a 36-byte header and its records.
std::string OlderDataFile() {
    // Numbers are stored high byte first: 1080 is 0x0438 and becomes the bytes 04 38.
    const auto u16 = [](std::string& out, uint32_t v) {
        out += static_cast<char>(v >> 8);
        out += static_cast<char>(v);
    };
    const auto u32 = [](std::string& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>(v >> shift);
    };
    // Strings carry a two-byte length and no terminator, so "a.zip" takes 7 bytes and an empty
    // string 2.
    const auto str = [&u16](std::string& out, const std::string& s) {
        u16(out, static_cast<uint32_t>(s.size()));
        out += s;
    };
    std::string task;
    u32(task, 0);
    str(task, "http://h/a.zip");
    str(task, "");
    str(task, "a.zip");
    for (int i = 0; i < 3; ++i)
        str(task, "");
    task += '\0';
    str(task, "");
    str(task, "");
    // These 51 zero bytes keep the record at its full length of 108. Records follow each other
    // without a gap, so a wrong length would shift the second task.
    task += std::string(12 + 2 + 12 + 1 + 19 + 4 + 1, '\0');
    task += '\x02';
    task += std::string(16, '\0');
    std::string proxy;
    u32(proxy, 0);
    str(proxy, "office");
    str(proxy, "10.0.0.1");
    u16(proxy, 1080);
    proxy += '\x02';
    str(proxy, "user");
    str(proxy, "secret");
    proxy += std::string(6, '\0');
    std::string site;
    u32(site, 0);
    str(site, "ftp site");
    str(site, "ftp.local");
    u16(site, 21);
    site += '\0';
    for (int i = 0; i < 3; ++i)
        str(site, "");

    // Signature and zeros make a 56-byte file header, so the first section starts at offset 56.
    std::string file = ".KVF";
    file += std::string(52, '\0');
    // Appends one section and stores its start, high byte first, in the file header at field. The
    // offset must be read before the append, while the file size still equals the section's start.
    const auto section = [&](const std::string& records, uint32_t count, size_t field) {
        const uint32_t offset = static_cast<uint32_t>(file.size());
        for (int i = 0; i < 4; ++i)
            file[field + i] = static_cast<char>(offset >> (24 - 8 * i));
        // Four bytes of signature, three 4-byte numbers and 20 zeros give the 36 bytes that the
        // header states as its own size.
        std::string header = ".SEC";
        u32(header, 36);
        u32(header, static_cast<uint32_t>(36 + records.size()));
        u32(header, count);
        header += std::string(20, '\0');
        file += header + records;
    };
    // The offset fields lie 8 bytes apart from 12 on: section 0 at 12, 1 at 20, 3 at 36. Section 2
    // keeps a zero offset.
    section(task + task, 2, 12);
    section(proxy, 1, 20);
    section(site, 1, 36);
    return file;
}

TEST_F(DataFileMaintenanceTest, AnOlderFileListsItsItemsAndATruncatedOneFails) {
    const std::string file = OlderDataFile();
    install.Write("older.kvt", file);
    ASSERT_TRUE(ListDataFileContents(install.File("older.kvt")));
    // Two tasks, one proxy and one site make 4 entries. This array counts from 0, so the proxy is
    // entry 2 and the site entry 3.
    ASSERT_EQ(g_DataMaintQuan, 4);
    EXPECT_EQ(g_DataMaintInfo[0].Item, "http://h/a.zip");
    EXPECT_EQ(g_DataMaintInfo[0].Content, "a.zip");
    EXPECT_EQ(g_DataMaintInfo[2].Content, "10.0.0.1:1080@SOCKS5");
    EXPECT_EQ(g_DataMaintInfo[3].Kind, 3);
    EXPECT_EQ(g_DataMaintInfo[3].Content, "ftp.local:21");

    // The file has 459 bytes and its last section starts at 389. The cuts fall in the file header
    // (40), in the site record (454) and in that section's own header (419).
    for (size_t cut : {size_t{40}, file.size() - 5, file.size() - 40}) {
        SCOPED_TRACE(cut);
        install.Write("cut.kvt", file.substr(0, cut));
        EXPECT_FALSE(ListDataFileContents(install.File("cut.kvt")));
    }
    std::string lying = file;
    // Byte 8 of a section header is the high byte of its total size, so 252 turns into more than
    // two billion.
    lying[56 + 8] = '\x7f'; // the task section claims far more bytes than there are
    install.Write("lying.kvt", lying);
    EXPECT_FALSE(ListDataFileContents(install.File("lying.kvt")));
    EXPECT_FALSE(ListDataFileContents(install.File("none.kvt")));
}

TEST_F(DataFileMaintenanceTest, EveryControlHasItsText) {
    const i18nqt::FormAudit audit = i18nqt::AuditForm("DataFileMaintenance");
    EXPECT_TRUE(audit.applied);
    EXPECT_FALSE(audit.failed) << audit.failure;
    // The controls whose texts no language changes.
    std::vector<std::string> fixed = audit.not_assigned;
    // The expected names are in alphabetical order, so the audit's list is sorted to make the
    // comparison independent of the order it reports.
    std::sort(fixed.begin(), fixed.end());
    EXPECT_EQ(fixed, (std::vector<std::string>{"CurrentDataFileNameLabel", "DataFileInfoVST",
                                               "LabelSelectItems", "NewDataFileNameBrowse",
                                               "OldDataFileNameBrowse", "StepLable3"}));
}

TEST_F(DataFileMaintenanceTest, Screenshot) {
    if (!qtp::OnRealDisplay())
        GTEST_SKIP();
    wizard.show();
    wizard.FormShow();
    qtp::SaveScreenshot(&wizard, "data_file_maintenance_step1");
    Click(&wizard, "ButtNext");
    Type(&wizard, "NewDataFileName", "new");
    qtp::SaveScreenshot(&wizard, "data_file_maintenance_step2");
}

} // namespace
} // namespace kv::ui
