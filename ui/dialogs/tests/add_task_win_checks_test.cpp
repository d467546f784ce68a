// Bad input wherever a URL or a folder enters, "Save as default", the
// language lists and the screenshots of the task dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/window_messages.h"
#include "i18n/qt/form_language.h"
#include "i18n/text_table.h"
#include "platform/ini_file.h"
#include "platform/protected_secret.h"
#include "platform/qt/screenshot.h"
#include "testsupport/temp_dir.h"
#include "ui/dialogs/add_multi_urls_win.h"
#include "ui/dialogs/add_patch_tasks_win.h"
#include "ui/dialogs/add_task_win_defaults.h"
#include "ui/dialogs/add_task_win_rules.h"
#include "ui/dialogs/filter_win.h"
#include "ui/dialogs/multi_url_update_win.h"
#include "ui/dialogs/tests/add_task_win_fixture.h"

namespace kv::dialogs::test {
namespace {

// Exercises the task dialogs where input or saving goes wrong, then what "Save as default" writes,
// the control names and texts, and the screenshots. The tests type into real controls inside
// WhileShown, press a button, and compare the message boxes, the global task state and the files
// on disk. A test that provokes a message calls ExpectBox before the press and reads the texts
// from dialogs_ afterwards. Globals and recorded calls persist within a test, so loops reset the
// ones they check before each pass.
class AddTaskChecksTest : public TaskDialogTest {};

TEST_F(AddTaskChecksTest, BadInputGivesItsMessageAndChangesNothing) {
    dialogs_.SetClipboardText("");
    kv::test::TempDir scratch{"kvaddtaskbad"};
    scratch.Write("plain", "a file, not a folder");
    // A regular file stands where a parent folder would be needed, so this folder cannot be
    // created.
    const std::string belowFile = scratch.File("plain") + "/sub/";
    // Taken before the first case; every case compares the data file with it, so a refused input
    // that still saved something would show up.
    const std::string fileBytes = kv::test::ReadFileText(g_DataFileName);

    // Each case types into a dialog as a user would and presses its button.
    auto single = [](const std::string& url, const std::string& folder) {
        // The returned function runs later, from the case table, so it must own copies of both
        // strings; references to the parameters would dangle by then.
        return [url, folder] {
            WhileShown(OpenNewTaskDialog, [&] {
                Ctl<QLineEdit>("DownURL")->setText(QString::fromStdString(url));
                Ctl<QComboBox>("DownToPathList")->setEditText(QString::fromStdString(folder));
                QTest::mouseClick(Ctl<QPushButton>("ButtOK"), Qt::LeftButton);
                EXPECT_TRUE(AddDownTaskWin().isVisible()) << url;
                // The dialog stays open with the URL exactly as typed, including blanks and
                // control characters, so the user can correct it.
                EXPECT_EQ(Ctl<QLineEdit>("DownURL")->text().toStdString(), url);
            });
        };
    };
    auto series = [](int from, int to, const char* button) {
        // The button name is copied as a pointer, which holds because the callers pass string
        // literals.
        return [from, to, button] {
            WhileShown(AddPatchTasksWin(), OpenUrlSeriesDialog, [&] {
                Ctl<QLineEdit>(AddPatchTasksWin(), "FirstUrl")->setText("http://h/p");
                Ctl<QSpinBox>(AddPatchTasksWin(), "StartNumber")->setValue(from);
                Ctl<QSpinBox>(AddPatchTasksWin(), "EndNumber")->setValue(to);
                QTest::mouseClick(Ctl<QPushButton>(AddPatchTasksWin(), button), Qt::LeftButton);
                EXPECT_TRUE(AddPatchTasksWin().isVisible());
            });
        };
    };
    const std::string folder = dest_.path() + "/";
    // An empty message list means the input is turned down without a box. The number of messages
    // also sets how many boxes are announced for the case, so the two cannot drift apart.
    const struct {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> messages;
    } cases[] = {
        {"tab", single("http://h/a\tb.zip", folder), {kControlCharsMessage}},
        {"CR", single("http://h/a\rb.zip", folder), {kControlCharsMessage}},
        {"empty URL", single("   ", folder), {Text(TextId::g_String2_1)}},
        {"gopher", single("gopher://h/x", folder), {Text(TextId::g_String2_2)}},
        {"rtsp .WMV",
         single("rtsp://h/clip.WMV", folder),
         {Text(TextId::KV40String8) + "\r\n" + Text(TextId::KV40String48)}},
        {"empty folder", single("http://h/a.zip", "  "), {Text(TextId::g_String2_4)}},
        {"folder below a file",
         single("http://h/a.zip", belowFile),
         {NormaliseFolder(belowFile) + " " + Text(TextId::g_String2_6)}},
        {"inverted series", series(5, 3, "ButtGeneUrl"), {Text(TextId::g_String22_1)}},
        {"download with no series", series(1, 3, "ButtAddTasks"), {}},
        {"memo without a URL line",
         [] {
             // The first line has a blank before its scheme and the second has no scheme, so no
             // URL is left and nothing may be posted.
             WhileShown(AddMultiURLsWin(), OpenInputUrlsDialog, [] {
                 Ctl<QPlainTextEdit>(AddMultiURLsWin(), "MultiURLs")
                     ->setPlainText(" http://h/blank-first\nwww.h/x\n");
                 QTest::mouseClick(Ctl<QPushButton>(AddMultiURLsWin(), "ButtOK"), Qt::LeftButton);
             });
         },
         {}},
    };
    for (const auto& c : cases) {
        // Box texts and posted messages would otherwise add up over the cases, and a later case
        // would be compared with the boxes of earlier ones.
        dialogs_.ClearCalls();
        win_.Clear();
        for (size_t i = 0; i < c.messages.size(); ++i)
            ExpectBox();
        c.act();
        // Compares the whole list, so a missing, extra or reordered box fails, not just a wrong
        // text.
        EXPECT_EQ(dialogs_.BoxTexts(), c.messages) << c.name;
        EXPECT_EQ(g_TaskQuan, 0) << c.name;
        EXPECT_EQ(win_.PostedCount(WM_ADD_PENDING_URLS), 0) << c.name;
        EXPECT_EQ(kv::test::ReadFileText(g_DataFileName), fileBytes) << c.name;
    }
    // The rtsp refusal ticks the RTSP delivery box for the next try.
    WhileShown(OpenNewTaskDialog, [this] {
        Ctl<QLineEdit>("DownURL")->setText("rtsp://h/clip.wmv");
        ExpectBox();
        QTest::mouseClick(Ctl<QPushButton>("ButtOK"), Qt::LeftButton);
        EXPECT_TRUE(Ctl<QCheckBox>("MmsRTSPStream")->isChecked());
    });
}

TEST_F(AddTaskChecksTest, AFailedSaveOfTheDataFileIsShown) {
    dialogs_.SetClipboardText("");
    install_.Write("blocker", "a file, not a folder");
    // The data file is placed below a regular file, so writing it must fail while the download
    // folder stays usable.
    g_DataFileName = install_.File("blocker") + "/tasks.kvt";
    const std::string folder = dest_.path() + "/";
    // The first pass adds one task from the single page, the second adds two from the list page.
    for (const bool list : {false, true}) {
        dialogs_.ClearCalls();
        // Cleared so that the 1 checked below comes from this pass and not from the one before.
        g_TaskDataChanged = 0;
        // One box per pass, also for the list: a failed save is reported once for the batch, not
        // once per URL.
        ExpectBox();
        if (list) {
            SetPendingUrls(
                {NotifyWinInfo{"http://h/a", "", "", ""}, NotifyWinInfo{"http://h/b", "", "", ""}});
        }
        WhileShown(list ? OpenPendingUrlsDialog : OpenNewTaskDialog, [&] {
            if (!list)
                Ctl<QLineEdit>("DownURL")->setText("http://h/single.zip");
            Ctl<QComboBox>(list ? "MultiDownToPathList" : "DownToPathList")
                ->setEditText(QString::fromStdString(folder));
            QTest::mouseClick(Ctl<QPushButton>("ButtOK"), Qt::LeftButton);
        });
        EXPECT_EQ(dialogs_.BoxTexts(), std::vector<std::string>{Text(TextId::g_String1_85)})
            << list;
        // The flag stays set after the failed save, so the change still counts as unsaved.
        EXPECT_EQ(g_TaskDataChanged, 1) << list;
    }
    // One task from the first pass and two from the second: a failed save does not take the added
    // tasks out of memory.
    EXPECT_EQ(g_TaskQuan, 3);
}

// Points KV_CONFIG_DIR at a temporary folder of its own, so protecting a password does not touch
// the user's configuration. The variable belongs to the whole process, which is why TearDown
// removes it again.
class SaveAsDefaultTest : public TaskDialogTest {
protected:
    void SetUp() override {
        TaskDialogTest::SetUp();
        setenv("KV_CONFIG_DIR", keys_.path().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KV_CONFIG_DIR");
        TaskDialogTest::TearDown();
    }
    // The [Default] lines of kv.ini in file order.
    std::vector<std::string> DefaultLines() const {
        std::vector<std::string> lines;
        plat::TIniFile ini(install_.File("kv.ini"));
        for (const std::string& key : ini.ReadSection("Default"))
            lines.push_back(key + "=" + ini.ReadString("Default", key, ""));
        return lines;
    }
    // Looks the control up as QAbstractButton, so the same helper serves check boxes and push
    // buttons.
    static void Click(const char* name) { Press(Ctl<QAbstractButton>(name)); }
    kv::test::TempDir keys_{"kvaddtaskkeys"};
};

TEST_F(SaveAsDefaultTest, SinglePageWritesEveryKeyAndTheProtectedPassword) {
    dialogs_.SetClipboardText("");
    WhileShown(OpenNewTaskDialog, [] {
        Ctl<QComboBox>("DownToPathList")->setEditText("  /srv/get  ");
        Ctl<QSpinBox>("ZibsQuan")->setValue(6);
        Click("authentication");
        Ctl<QLineEdit>("AuthName")->setText("ann");
        Ctl<QLineEdit>("AuthPassword")->setText("s3cret");
        Click("CheckDownloadScheduler");
        Ctl<QDateEdit>("PlanDownDate")->setDate(QDate(2027, 1, 2));
        Ctl<QTimeEdit>("PlanDownTime")->setTime(QTime(3, 4, 5));
        Click("MmsHttpStream");
        Click("CheckUseProxyServer");
        Click("SaveToDefault");
        EXPECT_TRUE(AddDownTaskWin().isVisible());
    });
    std::vector<std::string> lines = DefaultLines();
    // Must hold before lines[6] is touched; with fewer lines the index would run past the end.
    ASSERT_EQ(lines.size(), 14u);
    // The protected text is not compared literally. Its prefix is checked here, then the line is
    // replaced by a fixed word so that all 14 lines can be compared at once.
    const std::string password = lines[6];
    EXPECT_EQ(password.rfind("DefaultAuthPassword=" + std::string(plat::kProtectedPrefix), 0), 0u)
        << password;
    lines[6] = "DefaultAuthPassword=(protected)";
    // Date and time are stored as bare digits with leading zeros: 2 January 2027 gives 20270102
    // and 03:04:05 gives 030405.
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "DefaultCategoryTree=DOWNLOADED", "DefaultDownToPath=/srv/get\\", "DefaultZibsQuan=6",
            "AutoDownloadRAMURLs=" + std::to_string(AutoDownloadRAMURLs), "Defaultauthentication=1",
            "DefaultAuthName=ann", "DefaultAuthPassword=(protected)", "RButDefaultDown=2",
            "DefaultPlanDownDate=20270102", "DefaultPlanDownTime=030405", "DefaultMmsHttpStream=1",
            "DefaultMmsRTSPStream=0", "DefaultDownUseProxyServer=1",
            "DefaultDownUseMultiProxyServer=0"}));
    // The globals are reset before loading, so the values checked below must come from kv.ini and
    // not from what the dialog left in memory.
    ResetSettings();
    LoadSettings();
    // The password comes back as plain text, which proves the protected form can be read again
    // with the same KV_CONFIG_DIR.
    EXPECT_EQ(DefaultAuthPassword, "s3cret");
    EXPECT_EQ(DefaultDownToPath, "/srv/get\\");
    EXPECT_EQ(RButDefaultDown, 2);
    EXPECT_EQ(DefaultPlanDownDate, "20270102");
}

TEST_F(SaveAsDefaultTest, ListPageSkipsItsTwoKeysAndStoresTheDefaultFolder) {
    SetPendingUrls(
        {NotifyWinInfo{"http://h/a", "", "", ""}, NotifyWinInfo{"http://h/b", "", "", ""}});
    WhileShown(OpenPendingUrlsDialog, [] {
        Ctl<QComboBox>("MultiDownToPathList")->setEditText("");
        Ctl<QTreeWidget>("MultiCategoryVST")->setCurrentItem(nullptr);
        Click("SaveToDefault");
    });
    const std::vector<std::string> lines = DefaultLines();
    // The single page writes 14 lines; without the two keys checked below 12 remain.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "DefaultCategoryTree=DOWNLOADED");
    EXPECT_EQ(lines[1], "DefaultDownToPath=c:\\kestrovane\\");
    for (const auto& line : lines) {
        // With start position 0, rfind can match only at the beginning of the line, so npos means
        // that the line does not start with this key.
        EXPECT_EQ(line.rfind("AutoDownloadRAMURLs", 0), std::string::npos);
        EXPECT_EQ(line.rfind("DefaultMmsRTSPStream", 0), std::string::npos);
    }
}

TEST_F(SaveAsDefaultTest, APasswordThatCannotBeProtectedIsNotWritten) {
    keys_.Write("blocker", "");
    // Replaces the folder set in SetUp by the path of a regular file, so nothing can be stored
    // below it and protecting the password fails.
    setenv("KV_CONFIG_DIR", keys_.File("blocker").c_str(), 1);
    dialogs_.SetClipboardText("");
    ExpectBox();
    WhileShown(OpenNewTaskDialog, [] {
        Click("authentication");
        Ctl<QLineEdit>("AuthPassword")->setText("s3cret");
        Click("SaveToDefault");
    });
    EXPECT_EQ(dialogs_.BoxTexts().size(), 1u);
    plat::TIniFile ini(install_.File("kv.ini"));
    // Only the password is held back; the user name of the same login is still written.
    EXPECT_FALSE(ini.ValueExists("Default", "DefaultAuthPassword"));
    EXPECT_TRUE(ini.ValueExists("Default", "DefaultAuthName"));
}

class TaskDialogLanguageTest : public TaskDialogTest {};

TEST_F(TaskDialogLanguageTest, EveryListedControlExists) {
    struct Form {
        const char* name;
        QWidget* window;
    };
    for (const Form f :
         {Form{"AddDownTaskWin", &AddDownTaskWin()}, Form{"AddMultiURLsWin", &AddMultiURLsWin()},
          Form{"AddPatchTasksWin", &AddPatchTasksWin()}}) {
        // The audit finds the form by its name, so the name given in the list has to match the
        // window beside it.
        const i18nqt::FormAudit audit = i18nqt::AuditForm(f.name);
        EXPECT_TRUE(audit.applied) << f.name;
        EXPECT_FALSE(audit.failed) << f.name << ": " << audit.failure;
    }
    EXPECT_EQ(AddDownTaskWin().windowTitle().toStdString(), Text(TextId::BTitle));
    EXPECT_EQ(Ctl<QPushButton>(AddPatchTasksWin(), "ButtCancel")->text().toStdString(),
              Text(TextId::KV117String37));
}

// Other code and these tests find controls by object name, so renaming one breaks the lookup at
// run time and not at compile time. A control that is renamed on purpose has to be changed here
// too.
TEST_F(TaskDialogLanguageTest, EveryControlCarriesItsSystemName) {
    struct Form {
        QWidget* window;
        std::vector<const char*> names;
    };
    const Form forms[] = {
        {&AddDownTaskWin(),
         {"DownURL",
          "UrlPanel",
          "ButtSiteProperties",
          "AddParamPage",
          "AllUrlsSheet",
          "AddCommonParamWin",
          "MultiUrlDownloadSheet",
          "AdvanceSheet",
          "StreamMediaSheet",
          "TestSheet",
          "ProxySheet",
          "DownToPathList",
          "MultiDownToPathList",
          "ButtSelectFolder",
          "MultiButtSelectFolderList",
          "DefaultDir",
          "MultiGetDirOfCategory",
          "SaveAsName",
          "Referer",
          "ZibsQuan",
          "MultiZibsQuan",
          "CategoryVST",
          "MultiCategoryVST",
          "DownMemo",
          "authentication",
          "AuthName",
          "AuthPassword",
          "CheckDownloadScheduler",
          "PlanDownDate",
          "PlanDownTime",
          "DownToday",
          "DownNowTime",
          "DispCurrentDatetime",
          "ZipPassword",
          "AutoDownloadUrls",
          "OnlyDownloadRtspLinks",
          "MmsHttpStream",
          "RtspHttpStream",
          "MmsRTSPStream",
          "CheckSaveDatatoMultifiles",
          "EveryMmsFileSize",
          "CBoxDownloadFraction",
          "DownloadFrom",
          "DownloadTo",
          "ButtCheck",
          "CheckInfo",
          "CheckUseProxyServer",
          "CheckUseMultiProxyServer",
          "RButNoProxy",
          "SelectProxyVST",
          "CheckAtOnceDownload",
          "SaveToDefault",
          "ButtOK",
          "ButtCancel",
          "MultiUrlList",
          "FilterChar",
          "AdvanceMatching",
          "ButtFilter",
          "ButtSelectAll",
          "ButtUnselectAll",
          "ButtUpdate",
          "ScheduleTimer",
          "ButtCreateCate",
          "ButtMultiCreateCate"}},
        {&FilterWin(),
         {"HostNameList", "FileExtentionList", "HostNameSelectAll", "FileExtentionSelectAll",
          "ButtOK", "ButtCancel"}},
        {&MultiUrlUpdateWin(), {"Url", "LocalFile", "Memo", "Button1", "Button2"}},
        {&AddMultiURLsWin(), {"MultiURLs", "ButtOK", "ButtClose"}},
        {&AddPatchTasksWin(),
         {"FirstUrl", "EndUrl", "RButtNumber", "RButtChar", "StartNumber", "EndNumber",
          "NumberLong", "StartChar", "EndChar", "BatchUrlList", "LabelRate", "ButtGeneUrl",
          "ButtStopGene", "ButtDeleteUrl", "ButtAddTasks", "ButtCancel"}},
    };
    for (const Form& f : forms)
        for (const char* name : f.names)
            EXPECT_NE(f.window->findChild<QObject*>(QString::fromLatin1(name)), nullptr)
                << f.window->objectName().toStdString() << ": " << name;
}

class TaskDialogScreenshotTest : public TaskDialogTest {};

TEST_F(TaskDialogScreenshotTest, Screenshot) {
    // GTEST_SKIP leaves the test at once, so no dialog is opened without a real display.
    if (!qtp::OnRealDisplay())
        GTEST_SKIP() << "needs an X display";
    dialogs_.SetClipboardText("");
    // The first function opens the dialog and the second runs while it is shown; the picture has
    // to be taken there, before the window closes.
    WhileShown(
        [] { OpenAddTaskWithUrl("http://downloads.example/files/setup-2.4.exe", "release"); },
        [] { EXPECT_FALSE(qtp::SaveScreenshot(&AddDownTaskWin(), "add_task_single").empty()); });
    // Empties the list so that the page shows just the four URLs added below.
    ClearPendingUrls();
    // Two hosts, http and ftp, an extension in both cases and one name without any give the filter
    // window varied entries to show.
    for (const char* url : {"http://a.example/one.zip", "http://a.example/two.ZIP",
                            "http://b.example/three", "ftp://b.example/pub/four.iso"})
        AddPendingUrl(NotifyWinInfo{url, "", "from the page", ""});
    WhileShown(OpenPendingUrlsDialog, [] {
        EXPECT_FALSE(qtp::SaveScreenshot(&AddDownTaskWin(), "add_task_list").empty());
        // The filter window opens from the list page, so its showing is nested in the outer one;
        // the click on ButtFilter takes the place of an opening function.
        WhileShown(
            FilterWin(), [] { QTest::mouseClick(Ctl<QPushButton>("ButtFilter"), Qt::LeftButton); },
            [] { EXPECT_FALSE(qtp::SaveScreenshot(&FilterWin(), "add_task_filter").empty()); });
    });
    WhileShown(AddPatchTasksWin(), OpenUrlSeriesDialog, [] {
        Ctl<QLineEdit>(AddPatchTasksWin(), "FirstUrl")->setText("http://img.example/photo");
        Ctl<QLineEdit>(AddPatchTasksWin(), "EndUrl")->setText(".jpg");
        // In number mode, 8 to 14 with three digits gives seven rows, from photo008.jpg to
        // photo014.jpg.
        Ctl<QSpinBox>(AddPatchTasksWin(), "StartNumber")->setValue(8);
        Ctl<QSpinBox>(AddPatchTasksWin(), "EndNumber")->setValue(14);
        Ctl<QSpinBox>(AddPatchTasksWin(), "NumberLong")->setValue(3);
        QTest::mouseClick(Ctl<QPushButton>(AddPatchTasksWin(), "ButtGeneUrl"), Qt::LeftButton);
        EXPECT_FALSE(qtp::SaveScreenshot(&AddPatchTasksWin(), "url_series").empty());
    });
}

} // namespace
} // namespace kv::dialogs::test
