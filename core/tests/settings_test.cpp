/*
 * Checks what LoadSettings leaves in the global settings for a given kv.ini, and what it writes
 * back to that file. A test puts an ini text into a temporary directory that KV_CONFIG_DIR points
 * to, loads it and compares the globals. The two long tests are tables: a row holds a section, a
 * key and a raw value, and a closure that fetches the global once the load is done. The settings
 * belong to the whole process, so they are reset around each test and before each table row;
 * otherwise a value from one row could pass for the result of the next.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "core/task_table.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"
#include "platform/protected_secret.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    // The resets come first, so nothing that an earlier test left in the globals survives into
    // this one. The configuration directory and g_InstallDir are the same directory here, so an
    // expected path does not tell which of the two it was built from.
    void SetUp() override {
        ResetTaskTable();
        ResetSettings();
        setenv("KV_CONFIG_DIR", dir_.path().c_str(), 1);
        g_InstallDir = dir_.path();
    }
    // The variable is removed because the directory it names belongs to this fixture, while the
    // environment outlives it and is seen by later tests in the process.
    void TearDown() override {
        unsetenv("KV_CONFIG_DIR");
        ResetSettings();
        ResetTaskTable();
    }
    void WriteIni(const std::string& text) { dir_.Write("kv.ini", text); }

    // GoogleTest builds a new fixture object for each test, so each one starts in a directory of
    // its own. The first-run test relies on this: it needs a directory without a kv.ini.
    test::TempDir dir_{"kvsettings"};
};

// The clock is fixed at 2024-03-09 07:05:04 before the load, because some defaults are taken from
// the current time. The plan date must come out as "20240309" and the times as "070504", with
// their leading zeros.
TEST_F(SettingsTest, FirstRunWritesOnlyTheFloatingWindowPlace) {
    plat::ManualClock clock(plat::EncodeDateTime({2024, 3, 9, 7, 5, 4, 0}));
    plat::ScopedClock useClock(clock);
    LoadSettings();

    plat::TIniFile ini(dir_.File("kv.ini"));
    // The complete lists of sections and keys are compared, so a load that wrote one more default
    // into the file would fail here even if its value were right.
    EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"Display"});
    EXPECT_EQ(ini.ReadSection("Display"), (std::vector<std::string>{"NotifyLeft", "NotifyTop"}));
    EXPECT_EQ(ini.ReadString("Display", "NotifyLeft", ""), "400");
    EXPECT_EQ(ini.ReadString("Display", "NotifyTop", ""), "200");

    EXPECT_EQ(NotifyLeft, 400);
    EXPECT_EQ(NotifyTop, 200);
    EXPECT_EQ(MaxDownTaskQuan, 3);
    EXPECT_EQ(g_DataFileName, dir_.path() + "\\default.kvt");
    EXPECT_EQ(g_LanguageName, "KVeng");
    EXPECT_EQ(DefaultDownToPath, "c:\\kestrovane\\");
    EXPECT_EQ(FtpLoginEmail, kDefaultFtpLoginEmail);
    EXPECT_EQ(DefaultPlanDownDate, "20240309");
    EXPECT_EQ(DefaultPlanDownTime, "070504");
    EXPECT_EQ(SchedulerStartTimer, "070504");
    EXPECT_EQ(ClientCommColor, "clwhite");
    EXPECT_EQ(Canceldiskspacemonitor, 0);
    EXPECT_EQ(CreatelocalfolderrefertoURL, 1);
    EXPECT_EQ(ConnType[10], 1);
    EXPECT_EQ(ConnTypeMaxValue[7], 1200);
    EXPECT_EQ(BlockCellWidth, 8);
    EXPECT_EQ(BlockCellHeight, 10);
}

// The file is compared as a whole after the load, so keys that exist are left alone even when a
// value is unusable, as NotifyTop=x is. The section is written in lower case here, which shows
// that the lookup ignores the case of section names.
TEST_F(SettingsTest, ExistingFloatingWindowPlaceIsNotRewritten) {
    WriteIni("[display]\nNotifyLeft=17\nNotifyTop=x\n");
    LoadSettings();
    EXPECT_EQ(NotifyLeft, 17);
    EXPECT_EQ(NotifyTop, 200); // not a number: the default
    EXPECT_EQ(test::ReadFileText(dir_.File("kv.ini")), "[display]\nNotifyLeft=17\nNotifyTop=x\n");
}

// One table row. The global is read through a closure because its value is known only after the
// load, long after the table was built; the result is compared as text, so one table can hold
// settings of different types.
struct ValueCase {
    const char* section;
    const char* key;
    const char* value;
    std::function<std::string()> read;
    std::string expected;
};

// Captures the variable by reference, so the closure sees the value at the time of the call. The
// variable must outlive the closure, as the global settings do. The cast to int64_t lets one
// template serve settings of different widths.
template <typename T> std::function<std::string()> Num(const T& variable) {
    return [&variable] { return std::to_string(static_cast<int64_t>(variable)); };
}
std::function<std::string()> Str(const std::string& variable) {
    return [&variable] { return variable; };
}
// The overload for texts held in a SettingText; Get() fetches the text anew on each call.
std::function<std::string()> Str(const SettingText& variable) {
    return [&variable] { return variable.Get(); };
}

// The limits differ from key to key, so a new rule must not be guessed from a neighbour.
// MaxDownTaskQuan keeps 0, but raises -3 to 1 and cuts 12 to 8. Other keys do not go to the
// nearest limit: DownTaskTreeByFileTypePanelWidth=801 becomes 160. "$1F" is read as hexadecimal,
// giving 31. 99999999999 does not fit into 32 bits and ends as 10, and FirstUse=257 ends as 1, the
// value of its low byte.
TEST_F(SettingsTest, NumbersAreClampedKeyByKeyAndBadNumbersTakeTheDefault) {
    const ValueCase cases[] = {
        {"General", "MaxDownTaskQuan", "0", Num(MaxDownTaskQuan), "0"},
        {"General", "MaxDownTaskQuan", "-3", Num(MaxDownTaskQuan), "1"},
        {"General", "MaxDownTaskQuan", "12", Num(MaxDownTaskQuan), "8"},
        {"General", "MaxDownTaskQuan", "three", Num(MaxDownTaskQuan), "3"},
        {"General", "MinDataBlock", "50", Num(MinDataBlock), "200"},
        {"General", "RecieveBufSize", "lots", Num(RecieveBufSize), "500"},
        {"General", "MaxReConnQuan", "0", Num(MaxReConnQuan), "0"},
        {"General", "MaxReConnQuan", "-1", Num(MaxReConnQuan), "1"},
        {"General", "MaxReConnQuan", "100", Num(MaxReConnQuan), "99"},
        {"General", "ConnectTimeout", "$1F", Num(ConnectTimeout), "31"},
        {"General", "ConnectTimeout", "9", Num(ConnectTimeout), "10"},
        {"General", "BlockSize", "0", Num(BlockSize), "1"},
        {"General", "MinCreateFileSizeUnit", "49", Num(MinCreateFileSizeUnit), "50"},
        {"General", "DragdropPurpose", "2", Num(DragdropPurpose), "0"},
        {"General", "ConfirmWhenDropURL", "5", Num(ConfirmWhenDropURL), "5"},
        {"General", "FirstUse", "257", Num(FirstUse), "1"},
        {"General", "RetryWaitTime", "99999999999", Num(RetryWaitTime), "10"},
        {"Display", "NotifyLeft", "abc", Num(NotifyLeft), "400"},
        {"Display", "NotifyTop", "-5", Num(NotifyTop), "1"},
        {"Panels", "LiveBroadcastVSTPanelHeight", "5", Num(LiveBroadcastVSTPanelHeight), "600"},
        {"Panels", "DownTaskTreeByFileTypePanelWidth", "801", Num(DownTaskTreeByFileTypePanelWidth),
         "160"},
        {"Proxy", "SimuVerifyProxyConnections", "0", Num(SimuVerifyProxyConnections), "2"},
        {"Proxy", "SimuVerifyProxyConnections", "6", Num(SimuVerifyProxyConnections), "5"},
        {"Protocol", "AgentList", "0", Num(AgentList), "0"},
        {"Protocol", "AgentList", "7", Num(AgentList), "5"},
        {"Default", "DefaultZibsQuan", "0", Num(DefaultZibsQuan), "1"},
        {"Default", "DefaultZibsQuan", "9", Num(DefaultZibsQuan), "8"},
        {"StreamMedia", "StreamMediaFinishRate", "79", Num(StreamMediaFinishRate), "98"},
        {"StreamMedia", "MMSServerPort", "-2", Num(MMSServerPort), "1"},
        {"StreamMedia", "StreamBandWidth", "9", Num(StreamBandWidth), "8"},
        {"LiveBroadcast", "LBDefaultThreads", "11", Num(LBDefaultThreads), "1"},
        {"LiveBroadcast", "WindowWidth", "10", Num(WindowWidth), "50"},
        {"LiveBroadcast", "LiveBroadcastTimeInterval", "0", Num(LiveBroadcastTimeInterval), "0"},
        {"LiveBroadcast", "MaxRipFileSize", "499", Num(MaxRipFileSize), "500"},
        // Switches of their several kinds.
        {"General", "Canceldiskspacemonitor", "", Num(Canceldiskspacemonitor), "1"},
        {"General", "Canceldiskspacemonitor", "0", Num(Canceldiskspacemonitor), "0"},
        {"General", "CreatelocalfolderrefertoURL", "yes", Num(CreatelocalfolderrefertoURL), "0"},
        {"Display", "DispBroadcastList", "0", Num(DispBroadcastList), "0"},
        {"Scheduler", "EnableScheStart", "5", Num(EnableScheStart), "1"},
        {"Scheduler", "ScheludeWeek7", "x", Num(ScheludeWeek[6]), "0"},
        {"LiveBroadcast", "LiveBroadcastProminence", "2", Num(LiveBroadcastProminence), "1"},
        // Values forced whatever the file holds.
        {"display", "ShowDownloadLogLines", "50", Num(ShowDownloadLogLines), "200"},
        {"display", "MainBarShowCaption", "1", Num(MainBarShowCaption), "0"},
        {"Protocol", "SaveDataToMultiFiles", "1", Num(SaveDataToMultiFiles), "0"},
        {"SearchEngine", "VerityThrdQuan", "5", Num(VerityThrdQuan), "2"},
        {"General", "SpeedTimePeriod", "3", Num(SpeedTimePeriod), "1"},
    };
    // The reset gives each row the startup values again, so rows do not depend on their order. The
    // key and value are added to the failure message because all rows share this one check.
    for (const ValueCase& c : cases) {
        ResetSettings();
        WriteIni(std::string("[") + c.section + "]\n" + c.key + "=" + c.value + "\n");
        LoadSettings();
        EXPECT_EQ(c.read(), c.expected) << c.key << "=" << c.value;
    }
}

// Short layouts are completed in more than one way. DisplayColumns keeps the given "101" and is
// filled up to 13 digits, and the 27 digits of TaskListColumnsID gain the one that is lacking;
// DispLBColumns=1111 is replaced altogether. A bare data file name is joined to the directory with
// a backslash, while a path with a drive or a leading slash stays as it is. Empty is a value of
// its own for the data file and the version URL, but not for the download folder or the colours.
TEST_F(SettingsTest, TextsLayoutsAndPaths) {
    const std::string dir = dir_.path();
    const ValueCase cases[] = {
        {"General", "DisplayColumns", "101", Str(DisplayColumns), "1011111111111"},
        {"General", "TaskListColumnsID", "000102030405060708091011121", Str(TaskListColumnsID),
         "0001020304050607080910111213"},
        {"General", "FinishTaskListColumnWidth", "x", Str(FinishTaskListColumnWidth),
         "060150060060080060055060060060050100150180"},
        {"General", "ToolBar3ShowStatus", "00", Str(ToolBarShowStatus[2]), "0011111111"},
        {"Display", "ParentTask", "", Str(ParentTask), "clRed"},
        {"Display", "ErrorColor", "", Str(ErrorColor), "clBlack"},
        {"LiveBroadcast", "DispLBColumns", "1111", Str(DispLBColumns), "111010011"},
        {"General", "DataFilename", "my.kvt", Str(g_DataFileName), dir + "\\my.kvt"},
        {"General", "DataFilename", "/data/tasks.kvt", Str(g_DataFileName), "/data/tasks.kvt"},
        {"General", "DataFilename", "d:\\x\\t.kvt", Str(g_DataFileName), "d:\\x\\t.kvt"},
        {"General", "DataFilename", "", Str(g_DataFileName), ""},
        {"Default", "DefaultDownToPath", "d:\\down", Str(DefaultDownToPath), "d:\\down\\"},
        {"Default", "DefaultDownToPath", "", Str(DefaultDownToPath), "c:\\kestrovane\\"},
        {"Default", "DefaultPlanDownDate", "20200102", Str(DefaultPlanDownDate), "20200102"},
        {"Language", "Language", "kvchs", Str(g_LanguageName), "kvchs"},
        {"General", "NewVersionListUrl", " http://127.0.0.1:8080/update/eng/update.ini ",
         Str(NewVersionListUrl), "http://127.0.0.1:8080/update/eng/update.ini"},
        {"General", "NewVersionListUrl", "", Str(NewVersionListUrl), ""},
    };
    for (const ValueCase& c : cases) {
        ResetSettings();
        WriteIni(std::string("[") + c.section + "]\n" + c.key + "=" + c.value + "\n");
        LoadSettings();
        EXPECT_EQ(c.read(), c.expected) << c.key << "=" << c.value;
    }
}

// The two lists treat gaps differently: the empty Folder2 is dropped and Folder3 moves up, while a
// URL keeps the place of its number, so URL2 is at index 1 and index 0 stays empty. Block mode 0
// also widens the cell from 8, as on a first run, to 10.
TEST_F(SettingsTest, RecentListsAndBlockCells) {
    WriteIni("[RecentFolder]\nFolder1=a\\\nFolder2=\nFolder3=b\\\n"
             "[RecentDownUrl]\nURL2=http://x/\n[Display]\nDispBlockMode=0\n");
    LoadSettings();
    EXPECT_EQ(g_RecentFolders, (std::vector<std::string>{"a\\", "b\\"}));
    EXPECT_EQ(g_RecentUrls[0], "");
    EXPECT_EQ(g_RecentUrls[1], "http://x/");
    EXPECT_EQ(BlockCellWidth, 10);
    EXPECT_EQ(BlockCellHeight, 10);
}

TEST_F(SettingsTest, DefaultPasswordIsReadProtectedOrPlain) {
    bool ok = false;
    const std::string stored = plat::ProtectSecret("s3cret", &ok);
    ASSERT_TRUE(ok);
    // If the stored form equalled the password, the first half would only repeat the plain-text
    // case below.
    ASSERT_NE(stored, "s3cret");
    WriteIni("[Default]\nDefaultAuthPassword=" + stored + "\n");
    LoadSettings();
    EXPECT_EQ(DefaultAuthPassword, "s3cret");

    // A value that is not in the protected form is taken literally. No reset is needed in between,
    // because a password left from the first load would not match.
    WriteIni("[Default]\nDefaultAuthPassword=plainold\n");
    LoadSettings();
    EXPECT_EQ(DefaultAuthPassword, "plainold");
}

} // namespace
} // namespace kv
