// OK of the options dialog: every key from its control into its setting and
// "kv.ini", read back by the settings loader; no file, Cancel, and the
// changes OK makes at once.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

#include <map>
#include <set>

#include "core/window_messages.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/protected_secret.h"
#include "platform/qt/colour_text.h"
#include "ui/dialogs/kv_properties_win.h"
#include "ui/dialogs/options_colour_panel.h"
#include "ui/dialogs/options_keys.h"
#include "ui/dialogs/tests/options_test_env.h"

namespace kv::dialogs {
namespace {

using test::Find;

// The setting of a key as text (numbers in decimal).
std::string SettingText_(const SettingRef& setting) {
    // Tries the variant's alternatives in turn; atomics are read with load(). The byte settings
    // become digits as well, because std::to_string promotes a uint8_t to int: 1 gives "1", not
    // the character with code 1.
    if (auto* n = std::get_if<std::atomic<int32_t>*>(&setting))
        return std::to_string((*n)->load());
    if (auto* b = std::get_if<std::atomic<uint8_t>*>(&setting))
        return std::to_string((*b)->load());
    if (auto* s = std::get_if<std::string*>(&setting))
        return **s;
    // The last alternative is taken without a test, so a new kind of SettingRef needs its own
    // branch above, or std::get throws std::bad_variant_access.
    return std::get<SettingText*>(setting)->Get();
}

// Numbers within the loader's range and unlike the defaults.
const std::map<std::string, int> kNumbers = {
    {"MinDataBlock", 256},
    {"RecieveBufSize", 640},
    {"SpeedTimePeriod", 3},
    {"ConnectTimeout", 45},
    {"GetDataTimeOut", 50},
    {"RetryWaitTime", 7},
    {"MaxReConnQuan", 12},
    {"MaxDownTaskQuan", 5},
    {"BlockBacketQuan", 4},
    {"MaxFluxValue", 33},
    {"DefaultZibsQuan", 6},
    {"VerityThrdQuan", 4},
    {"MMSServerPort", 1756},
    {"RTSPServerPort", 555},
    {"StreamMediaFinishRate", 90},
    {"SimuVerifyProxyConnections", 4},
    {"NeedReVerifyAfterhours", 12},
    {"LiveBroadcastTimeInterval", 30},
    {"LBDefaultThreads", 5},
    {"MaxRipFileSize", 2048},
    {"AgentList", 3},
    {"StreamBandWidth", 7},
};

// Values the loader forces whatever the file holds.
const std::map<std::string, std::string> kForcedByLoader = {
    {"SpeedTimePeriod", "1"},
    {"ClearOldDownLog", "1"},
    {"MainBarShowCaption", "0"},
    {"VerityThrdQuan", "2"},
};

// Texts written as typed, and as paths (trimmed, double quotes removed);
// every other text is written trimmed.
const std::set<std::string> kAsTyped = {"DefaultAuthName", "DefaultAuthPassword"};
// PictureFilesExtName belongs here although the other extension lists do not: its double quotes
// are expected to be removed too.
const std::set<std::string> kPaths = {"ScanProgram",          "Viewerprogram",
                                      "Mmsplayerprogram",     "Realplayerprogram",
                                      "Pictureviewerprogram", "PictureFilesExtName"};

// The low byte is red, then green, then blue, so this value is half green and half blue.
constexpr uint32_t kTeal = 0x00808000;   // clTeal
constexpr uint32_t kCustom = 0x00123456; // no name: "$00123456"

// The Part's sections and keys, in the order OK writes them.
const std::vector<std::pair<std::string, std::vector<std::string>>> kFileLayout = {
    {"General", {"BlockSize",
                 "MinDataBlock",
                 "RecieveBufSize",
                 "SpeedTimePeriod",
                 "DispSizeUnit",
                 "NeedDispNotify",
                 "ClearOldDownLog",
                 "ConnectTimeout",
                 "GetDataTimeOut",
                 "RetryWaitTime",
                 "NoLimitRetryQuan",
                 "MaxReConnQuan",
                 "MaxDownTaskQuan",
                 "BlockBacketQuan",
                 "AutoCheckNewVer",
                 "StartKVWhenWindowsStart",
                 "MinimizeAtStart",
                 "ConfirmWhenDropURL",
                 "Canceldiskspacemonitor",
                 "CreatelocalfolderrefertoURL"}},
    {"Scheduler",
     {"SchedulerStartTimer", "SchedulerStopTimer", "EnableScheStart", "ScheludeWeek1",
      "ScheludeWeek2", "ScheludeWeek3", "ScheludeWeek4", "ScheludeWeek5", "ScheludeWeek6",
      "ScheludeWeek7", "EnableScheStop"}},
    {"Display",
     {"MaxFluxValue", "DispFloatWinWhenStartUp", "FluxChartFront", "FluxChartFront2",
      "FluxChartBack", "FluxChartRate", "FluxChartRate2", "ClientCommColor", "ServerCommColor",
      "StatusColor", "ErrorColor", "TaskListColor", "ParentTask", "SubTask", "protocoltypeColor",
      "MmsProtocolColor", "RtspProtocolColor", "MainBarShowCaption"}},
    {"Default",
     {"DefaultCategoryTree", "DefaultDownToPath", "DefaultZibsQuan", "Defaultauthentication",
      "DefaultAuthName", "DefaultAuthPassword", "RButDefaultDown", "DefaultPlanDownDate",
      "DefaultPlanDownTime", "AutoDownloadRAMURLs", "OnlyDownloadRtspLinks", "DefaultMmsHttpStream",
      "DefaultMmsRtspStream", "DefaultDownUseProxyServer", "DefaultDownUseMultiProxyServer"}},
    {"Analysis",
     {"CBoxAllType", "AnalysisFileType", "AnalysisDownloadAtOnce", "AnalysisFileTypeDownloadAtOnce",
      "AnalysisProtocolsDownloadAtOnce"}},
    {"SearchEngine", {"VerityInSearch", "VerityThrdQuan", "SearchFiletype"}},
    {"Monitor", {"MonitorFile", "MonitorIE", "UseFuncKey", "MonitorClip"}},
    {"StreamMedia",
     {"StreamBandWidth", "ReplacePNMwithRTSP", "MMSServerPort", "RTSPServerPort",
      "StreamMediaFinishRate"}},
    {"Protocol",
     {"AgentList", "UserDefineAgent", "Ftp_AsciiFileType", "FtpLoginEmail",
      "DownloadFTPEntireFolder", "CreateLocalFolderMode", "DeleteSubFolderAndFile", "PassiveMode"}},
    {"ProgramLocations",
     {"ScanProgram", "VirusCheckFilesExtName", "ScanParameters", "VirusCheckFiles", "Viewerprogram",
      "ViewerFilesExtName", "Mmsplayerprogram", "MmsplayerFilesExtName", "Realplayerprogram",
      "RealplayerFilesExtName", "Pictureviewerprogram", "PictureFilesExtName"}},
    {"Proxy",
     {"UseIEProxy", "HttpUseIEProxy", "FtpUseIEProxy", "MmsUseIEProxy", "RtspUseIEProxy",
      "HTTPProxyVerifyURL", "FTPProxyVerifyURL", "SOCKSProxyVerifyURL", "MMSProxyVerifyURL",
      "RTSPProxyVerifyURL", "SimuVerifyProxyConnections", "UseProxyInEachConn",
      "UseDefaultProxyInAllDownloads", "NeedReVerifyAfterhours"}},
    {"LiveBroadcast",
     {"LiveBroadcastProminence", "LiveBroadcastTimeInterval", "LBDefaultThreads",
      "LBUseProxyServer", "LBUseMultiProxyServer", "Ripmp3streamtomultifiles", "MaxRipFileSize",
      "LBProxyServer", "LBProxyPort", "LBCreatelocalfolderrefertoURL"}},
};

// Holds one dialog for the whole test. The window is constructed before the test body writes a
// file or changes a setting, so the bodies do that first and then call show(), which fills the
// controls from the settings. ChangeEveryControl() then edits the controls and returns the
// expected texts, and PressOK() stores them.
class OptionsOkTest : public test::OptionsTestBase {
protected:
    // Sets the key's control to a value unlike the setting's and returns the
    // value its setting must hold after OK (chosen by the kind of control,
    // and for texts by the written forms of the keys).
    std::string ChangeControl(const OptionKey& key) {
        const std::string name = key.key;
        QObject* control = win_.findChild<QObject*>(key.control);
        // This key is shown by a group of radio buttons, so it is handled before the lookup result
        // is checked. The stored number counts from zero: the third button gives 2.
        if (name == "RButDefaultDown") {
            Find<QRadioButton>(&win_, "RButDefaultDown3")->setChecked(true);
            return "2";
        }
        if (control == nullptr) {
            ADD_FAILURE() << "no control " << key.control;
            return {};
        }
        // The order of these casts matters only for the texts: whatever matches no special kind
        // falls through to the text handling at the end.
        if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            // The control counts in units of 1024 bytes while the setting is in bytes: 4 becomes
            // 4096.
            if (name == "BlockSize") {
                spin->setValue(4);
                return "4096";
            }
            spin->setValue(TestNumber(name));
            // Read back from the control, because QSpinBox limits setValue() to its range; the
            // expectation follows what the box really holds.
            return std::to_string(spin->value());
        }
        if (auto* check = qobject_cast<QCheckBox*>(control)) {
            // Toggling, instead of setting a fixed state, makes the new value differ from the one
            // shown, whichever default the key has.
            check->setChecked(!check->isChecked());
            return check->isChecked() ? "1" : "0";
        }
        // Only a fixed list is stored by its index. An editable box stores its text, so it must
        // pass this branch and be filled with setEditText() below.
        if (auto* list = qobject_cast<QComboBox*>(control);
            list != nullptr && !list->isEditable()) {
            list->setCurrentIndex(TestNumber(name));
            return std::to_string(list->currentIndex());
        }
        if (auto* panel = qobject_cast<ColourPanel*>(control)) {
            // One key gets a colour without a name, so both written forms are covered: "clTeal"
            // and a dollar sign with eight hexadecimal digits.
            const uint32_t colour = name == "SubTask" ? kCustom : kTeal;
            panel->SetColour(colour);
            return colour == kTeal ? "clTeal" : "$00123456";
        }
        if (auto* time = qobject_cast<QTimeEdit*>(control)) {
            time->setTime(QTime(7, 8, 9));
            // Hours, minutes and seconds with two digits each, without separators. A single-digit
            // value in every part would reveal missing zeros.
            return "070809";
        }
        if (auto* date = qobject_cast<QDateEdit*>(control)) {
            date->setDate(QDate(2023, 4, 5));
            return "20230405";
        }
        // The outer spaces and the double quotes make the three written forms differ. For
        // ScanProgram, a path, the expected text is v ScanProgram x; a trimmed text would keep its
        // quotes, and one stored as typed would keep the spaces too.
        const std::string typed = "  \"v " + name + " x\"  ";
        if (auto* combo = qobject_cast<QComboBox*>(control))
            combo->setEditText(QString::fromStdString(typed));
        else
            Find<QLineEdit>(&win_, key.control)->setText(QString::fromStdString(typed));
        const std::string trimmed = "\"v " + name + " x\"";
        if (kAsTyped.count(name) != 0)
            return typed;
        if (kPaths.count(name) != 0)
            return "v " + name + " x";
        // The download folder is trimmed but keeps its quotes, and a backslash is added because
        // the typed text does not end in one.
        if (name == "DefaultDownToPath")
            return trimmed + "\\";
        return trimmed;
    }

    // A key with a spin box or fixed list but no entry in kNumbers fails here by name, and 0 lets
    // the remaining keys still be tried. BlockSize never gets this far, as its value is fixed in
    // ChangeControl().
    static int TestNumber(const std::string& key) {
        const auto number = kNumbers.find(key);
        if (number == kNumbers.end()) {
            ADD_FAILURE() << "no test number for " << key;
            return 0;
        }
        return number->second;
    }

    // The map is keyed by the key's name without its section, so the names must be unique over all
    // sections. Each expectation is recorded as its control is set; a later change that disturbs
    // an earlier control therefore shows up as a mismatch after OK.
    std::map<std::string, std::string> ChangeEveryControl() {
        std::map<std::string, std::string> expected;
        for (const OptionKey& key : OptionKeys())
            expected[key.key] = ChangeControl(key);
        return expected;
    }

    // Sends mouse events to the button instead of calling a slot, so the button's own connection
    // to the OK handling is tested too.
    void PressOK() { QTest::mouseClick(Find<QPushButton>(&win_, "ButtOK"), Qt::LeftButton); }

    TKVPropertiesWin win_;
};

// Follows each value through three stations: the setting in memory, the text in the file, and the
// setting again after a fresh load. A fault in writing and one in loading are thus reported apart.
TEST_F(OptionsOkTest, EveryKeyGoesToItsSettingAndFileAndTheLoaderReadsItBack) {
    // An empty file is enough, but it must exist, since OK does not create one.
    WriteIni("");
    win_.show();
    const std::map<std::string, std::string> expected = ChangeEveryControl();
    PressOK();
    EXPECT_FALSE(win_.isVisible());

    plat::TIniFile ini(IniPath());
    for (const OptionKey& key : OptionKeys()) {
        // The fallback matches no expected value, so an absent key cannot pass as an empty one.
        const std::string written = ini.ReadString(key.section, key.key, "<missing>");
        const std::string& want = expected.at(key.key);
        EXPECT_EQ(SettingText_(key.setting), want) << key.key << " in memory";
        // A password cannot be compared as text in the file, because it is stored protected; it is
        // checked for that form first and then by what it unprotects to.
        if (key.form == OptionForm::Password) {
            EXPECT_TRUE(plat::IsProtectedSecret(written)) << written;
            EXPECT_EQ(plat::UnprotectSecret(written), want);
        } else {
            EXPECT_EQ(written, want) << key.section << "/" << key.key;
        }
    }

    // Each key stands in its section, in the order written.
    EXPECT_EQ(ini.ReadSections().size(), kFileLayout.size());
    // Bounded by both sizes, so a differing number of sections is reported above without reading
    // past the end of either list.
    for (size_t i = 0; i < kFileLayout.size() && i < ini.ReadSections().size(); ++i) {
        EXPECT_EQ(ini.ReadSections()[i], kFileLayout[i].first);
        EXPECT_EQ(ini.ReadSection(kFileLayout[i].first), kFileLayout[i].second)
            << kFileLayout[i].first;
    }

    // Without the reset, the values still in memory would hide a key that the loader fails to
    // read.
    ResetSettings();
    LoadSettings();
    for (const OptionKey& key : OptionKeys()) {
        if (std::string(key.key) == "AnalysisProtocolsDownloadAtOnce")
            continue; // written for other programs; the loader does not read it
        // For these keys the file and the loaded setting differ on purpose: VerityThrdQuan is
        // written as 4 and comes back as 2.
        const auto forced = kForcedByLoader.find(key.key);
        EXPECT_EQ(SettingText_(key.setting),
                  forced != kForcedByLoader.end() ? forced->second : expected.at(key.key))
            << key.key << " after loading";
    }
}

// No WriteIni() here. The text typed with spaces shows that values are trimmed for the settings
// themselves, not just on their way to the file.
TEST_F(OptionsOkTest, WithoutKvIniTheSettingsChangeAndNothingIsWritten) {
    win_.show();
    Find<QSpinBox>(&win_, "MaxDownTaskQuan")->setValue(6);
    Find<QLineEdit>(&win_, "UserDefineAgent")->setText(" agent ");
    PressOK();
    EXPECT_FALSE(plat::FileExists(IniPath()));
    EXPECT_EQ(MaxDownTaskQuan, 6);
    EXPECT_EQ(UserDefineAgent, "agent");
}

TEST_F(OptionsOkTest, CancelLeavesEverySettingAndTheFileAsTheyWere) {
    // The comment, the foreign section and the uneven spaces would probably not survive a rewrite,
    // so the comparison of the whole text below notices even a write that leaves the values alone.
    WriteIni("[General]\nBlockSize=2048\n; a comment\n[Other]\nKey = kept \n");
    LoadSettings();
    const std::string fileBefore = kv::test::ReadFileText(IniPath());
    // Snapshot taken after loading, so it includes the 2048 from the file and not only defaults.
    std::map<std::string, std::string> before;
    for (const OptionKey& key : OptionKeys())
        before[key.key] = SettingText_(key.setting);

    win_.show();
    ChangeEveryControl();
    QTest::mouseClick(Find<QPushButton>(&win_, "ButtCancel"), Qt::LeftButton);
    EXPECT_FALSE(win_.isVisible());
    EXPECT_EQ(kv::test::ReadFileText(IniPath()), fileBefore);
    for (const OptionKey& key : OptionKeys())
        EXPECT_EQ(SettingText_(key.setting), before[key.key]) << key.key;

    // The next showing shows the settings again, not what was typed.
    win_.show();
    // 2048 bytes are shown as 2; the cancelled edit had left 4 in the box.
    EXPECT_EQ(Find<QSpinBox>(&win_, "BlockSize")->value(), 2);
}

// The message is expected when the limit has changed and the new one is above the running count.
// Going from 5 to 2 with one task running still leaves a free place and posts; 3 to 3 with none
// running has free places but no change, so it does not.
TEST_F(OptionsOkTest, DownloadLimitChangeStartsQueuedTasksOnlyWhenItAllowsMore) {
    const struct {
        int before, after, running;
        bool posted;
    } cases[] = {
        {3, 5, 3, true},  // raised above the running count
        {5, 2, 1, true},  // lowered, still above it
        {5, 1, 1, false}, // down to the running count
        {5, 3, 4, false}, // below it
        {3, 3, 0, false}, // unchanged
    };
    for (const auto& c : cases) {
        // All cases share one window and one recorder, so messages of the case before must be
        // dropped for the count to be 0 or 1.
        windows_.Clear();
        // Must be set before show(), as the dialog takes its starting value from the setting then.
        MaxDownTaskQuan = c.before;
        g_RunningTaskQuan = c.running;
        g_AllocateInSteps = 0;
        win_.show();
        Find<QSpinBox>(&win_, "MaxDownTaskQuan")->setValue(c.after);
        PressOK();
        // The dialog keeps the limit as it was before OK, which is what the new one is compared
        // with.
        EXPECT_EQ(win_.PrevMaxDownTaskQuan, c.before);
        EXPECT_EQ(windows_.PostedCount(WM_START_QUEUED_TASKS), c.posted ? 1 : 0)
            << c.before << " -> " << c.after << " with " << c.running << " running";
        // Set by each OK, even where the limit is unchanged; the zero stored above proves that
        // this press did it.
        EXPECT_EQ(g_AllocateInSteps, 1);
    }
}

TEST_F(OptionsOkTest, ValuesConfirmedWithoutLeavingTheirFieldAreClampedBeforeStoring) {
    WriteIni("");
    win_.show();
    // The three values lie outside what is accepted: 12 ends as 8, 0 as one unit of 1024 bytes,
    // and -4 as 1. Setting them by code moves no focus, so nothing here depends on a field being
    // left.
    Find<QSpinBox>(&win_, "MaxDownTaskQuan")->setValue(12);
    Find<QSpinBox>(&win_, "BlockSize")->setValue(0);
    Find<QSpinBox>(&win_, "VerityThrdQuan")->setValue(-4); // hidden
    PressOK();
    EXPECT_EQ(MaxDownTaskQuan, 8);
    EXPECT_EQ(BlockSize, 1024);
    EXPECT_EQ(VerityThrdQuan, 1);
    // The file must receive the corrected value, not the number that was entered.
    EXPECT_EQ(plat::TIniFile(IniPath()).ReadString("General", "BlockSize", ""), "1024");
}

TEST_F(OptionsOkTest, AnUnknownDefaultCategoryIsAddedOnceWithItsNode) {
    // Counted first because the built-in categories come before the new one and their number is
    // not fixed here.
    const int32_t builtIns = g_FileCategory.Count();
    const struct {
        // The cases build on each other: the second adds Music after trimming, and the third finds
        // it again despite the different case. Run alone, the third would add a category.
        const char* typed;
        int added;
    } cases[] = {{"downloaded", 0}, {" Music ", 1}, {"MUSIC", 0}};
    for (const auto& c : cases) {
        calls_.clear();
        // Restored for each case, because the OK of the case before has already replaced it with
        // the new folder.
        DefaultDownToPath = "d:\\old\\";
        const int32_t before = g_FileCategory.Count();
        win_.show();
        Find<QComboBox>(&win_, "DefaultCategoryTree")->setEditText(c.typed);
        Find<QLineEdit>(&win_, "DefaultDownToPath")->setText("d:\\new");
        PressOK();
        EXPECT_EQ(g_FileCategory.Count() - before, c.added) << c.typed;
        // Each added category must also bring exactly one tree node, and a known one none.
        EXPECT_EQ(CallsStartingWith("node ").size(), static_cast<size_t>(c.added)) << c.typed;
    }
    ASSERT_EQ(g_FileCategory.Count(), builtIns + 1);
    // At() counts from 1, so the entry after the built-ins is at builtIns + 1.
    const KVFileCategory& added = g_FileCategory.At(builtIns + 1);
    EXPECT_EQ(added.Key, "Music");
    EXPECT_EQ(added.Name, "Music");
    EXPECT_EQ(added.Kind, CATEGORY_KIND_FOLDER);
    EXPECT_EQ(added.Folder, "d:\\old\\"); // the folder as it stood before that OK
    // The typed folder had no trailing backslash; OK adds it.
    EXPECT_EQ(DefaultDownToPath, "d:\\new\\");
}

TEST_F(OptionsOkTest, OkReachesTheOtherWindowsInOrderAndTheFontNoKey) {
    WriteIni("");
    win_.show();
    // Two different colours show that background and rate are handed over in that order; the
    // expected call reads "float 255 65280".
    Find<ColourPanel>(&win_, "FluxChartBack")->SetColour(0x000000FF);
    Find<ColourPanel>(&win_, "FluxChartRate")->SetColour(0x0000FF00);
    Find<QCheckBox>(&win_, "AnalysisDownloadAtOnce")->setChecked(true);
    auto* fontName = Find<QFontComboBox>(&win_, "fontname");
    // The last entry is chosen so that the family is unlikely to be the one already shown.
    fontName->setCurrentIndex(fontName->count() - 1);
    const std::string family = fontName->currentFont().family().toStdString();
    Find<QSpinBox>(&win_, "fontsize")->setValue(13);
    PressOK();

    // The whole list is compared, so an extra call or a changed order fails as well as a missing
    // one.
    EXPECT_EQ(calls_, (std::vector<std::string>{"analysis pressed",
                                                "float " + std::to_string(0x000000FF) + " " +
                                                    std::to_string(0x0000FF00),
                                                "options changed", "import proxy"}));
    EXPECT_EQ(g_LanguageFont, family);
    EXPECT_EQ(g_LanguageFontSize, 13);
    const std::string file = kv::test::ReadFileText(IniPath());
    // The search is case-sensitive and covers names as well as values. Keys such as FluxChartFront
    // do not contain this word, so a hit means that a font key was written.
    EXPECT_EQ(file.find("font"), std::string::npos) << file;
    // No whole value of 13 (the scheduler's times may begin with 13).
    for (const char* value : {"=13\r", "=13\n"})
        EXPECT_EQ(file.find(value), std::string::npos) << file;
}

// The font box shows some family even when the language names none. The first OK leaves the box
// alone and must not store that family; the second follows a real choice and must.
TEST_F(OptionsOkTest, ALanguageWithoutAFontNameKeepsNoneUnlessOneIsChosen) {
    win_.show();
    PressOK();
    EXPECT_EQ(g_LanguageFont, "");
    win_.show();
    auto* fontName = Find<QFontComboBox>(&win_, "fontname");
    // Picks an index other than the current one, since selecting the same entry again would be no
    // change. This needs at least two families installed.
    fontName->setCurrentIndex(fontName->currentIndex() == 0 ? 1 : 0);
    PressOK();
    EXPECT_EQ(g_LanguageFont, fontName->currentFont().family().toStdString());
}

TEST_F(OptionsOkTest, APasswordThatCannotBeProtectedIsNotWrittenAndTheUserIsTold) {
    // The key starts out present and empty, so that an untouched entry can be told from a removed
    // one.
    WriteIni("[Default]\nDefaultAuthPassword=\n");
    setenv("KV_CONFIG_DIR", "/dev/null/no-key-here", 1); // no key file can be made
    // The answer is prepared before OK is pressed, because the message appears while the click is
    // still being handled.
    dialogs_.AnswerBox(qtp::MsgResult::Ok);
    win_.show();
    Find<QLineEdit>(&win_, "DefaultAuthPassword")->setText("s3cret");
    PressOK();
    // The failure concerns the file only: the password is still usable in memory for this run.
    EXPECT_EQ(DefaultAuthPassword, "s3cret");
    // A result of "?" would mean that the key is gone; the empty text shows that it still stands
    // in the file without a value.
    EXPECT_EQ(plat::TIniFile(IniPath()).ReadString("Default", "DefaultAuthPassword", "?"), "");
    // Searches the whole file, so the plain password is found under whatever key it might have
    // been written.
    EXPECT_EQ(kv::test::ReadFileText(IniPath()).find("s3cret"), std::string::npos);
    // Exactly one message: the user is told, but not repeatedly.
    ASSERT_EQ(dialogs_.Calls().size(), 1u);
}

} // namespace
} // namespace kv::dialogs
