/*
 * Turns the text of "kv.ini" into the process-wide settings variables. LoadSettings opens the file
 * and hands one SettingsReader to a chain of section functions; each asks the reader for a text,
 * number or flag, corrects the value and assigns it to the globals. The reader settles missing and
 * unparsable values, while range limits, forced constants and fallbacks such as the current time
 * sit in the section functions. Corrections stay in memory: the floating window's two coordinates
 * are the only keys written back, and only when they are missing. g_InstallDir must be set before
 * the load, because both the settings path and the default data file are built from it.
 */
#include <algorithm>
#include <string>

#include "core/settings.h"
#include "core/settings_defaults.h"
#include "core/task_table.h"
#include "platform/date_time.h"
#include "platform/ini_file.h"
#include "platform/protected_secret.h"
#include "platform/text.h"

namespace kv {

using namespace settings_defaults;

namespace {

// The read kinds of the settings file over one ini object.
class SettingsReader {
public:
    // The reader keeps a reference and does not own the ini object, so that object must outlive
    // it; LoadSettings declares the two in that order.
    explicit SettingsReader(plat::TIniFile& ini) : ini_(ini) {}

    std::string Text(const char* section, const char* key, const std::string& def) {
        return ini_.ReadString(section, key, def);
    }
    std::string Trimmed(const char* section, const char* key, const std::string& def) {
        return plat::Trim(Text(section, key, def));
    }
    // A text that is not a 32-bit integer gives the default.
    int32_t Int(const char* section, const char* key, int32_t def) {
        // The default makes a round trip as text: a missing key yields "60", which parses back to
        // 60. A value such as "abc" fails to parse and gives def directly. Ranges are left to the
        // caller.
        int32_t value = 0;
        return plat::TryStrToInt(Text(section, key, std::to_string(def)), value) ? value : def;
    }
    // Like Int, kept as its low 8 bits.
    uint8_t Byte(const char* section, const char* key, int32_t def) {
        // Masking wraps instead of clamping: 256 becomes 0, 257 becomes 1 and -1 becomes 255. A
        // caller that needs a range must check the result, as ReadGeneral does for
        // DragdropPurpose.
        return static_cast<uint8_t>(Int(section, key, def) & 0xFF);
    }
    // flag "0": 0 only for exactly "0".
    int32_t FlagZero(const char* section, const char* key, int32_t def) {
        // Anything unexpected counts as on: "abc", "2" and an empty text all give 1. FlagOne leans
        // the other way, so swapping the two changes what a malformed value means even where the
        // default is the same.
        return Text(section, key, std::to_string(def)) == "0" ? 0 : 1;
    }
    // flag "1": 1 only for exactly "1" (trimmed first when asked).
    int32_t FlagOne(const char* section, const char* key, int32_t def, bool trimmed = false) {
        // Anything unexpected counts as off: "2", "yes" and an empty text give 0 even when def is
        // 1, since def stands in for a missing key and not for a bad value.
        std::string text = Text(section, key, std::to_string(def));
        if (trimmed)
            text = plat::Trim(text);
        return text == "1" ? 1 : 0;
    }
    // flag int: the trimmed number is 1 when not 0; a non-number is 0.
    int32_t FlagInt(const char* section, const char* key, int32_t def) {
        int32_t value = 0;
        // Unlike Int, a text that does not parse gives 0 and not def. So "2" and "-1" are 1, while
        // "on" is 0.
        if (!plat::TryStrToInt(plat::Trim(Text(section, key, std::to_string(def))), value))
            return 0;
        return value != 0 ? 1 : 0;
    }
    // A colour name; an empty value gives emptyValue.
    std::string Colour(const char* section, const char* key, const char* def,
                       const char* emptyValue) {
        // def covers a missing key and emptyValue a key that is present without a value; the two
        // can differ, as for the log colours in ReadDisplay. The name itself is not checked here.
        std::string text = Text(section, key, def);
        return text.empty() ? std::string(emptyValue) : text;
    }
    bool Exists(const char* section, const char* key) { return ini_.ValueExists(section, key); }
    void Write(const char* section, const char* key, const std::string& value) {
        ini_.WriteString(section, key, value);
    }

private:
    plat::TIniFile& ini_;
};

// Replaces instead of clamping: a value outside the range jumps to replacement, not to the nearer
// bound. Both bounds are accepted, so with 10, 600, 210 the value 600 stays and 601 becomes 210.
int32_t OutsideTo(int32_t value, int32_t low, int32_t high, int32_t replacement) {
    return value < low || value > high ? replacement : value;
}

// A layout text of the wrong length takes the default.
std::string ExactLength(std::string text, size_t length, const char* def) {
    return text.empty() || text.size() != length ? std::string(def) : text;
}

// Flags missing at the end are filled in as "1": "10" padded to 4 becomes "1011". A longer text is
// returned whole, so callers get at least the asked length, not exactly it.
std::string PadWithOnes(std::string text, size_t length) {
    if (text.size() < length)
        text.append(length - text.size(), '1');
    return text;
}

// Eight digits, year first, for example "20240131" for 31 January 2024.
std::string TodayText() {
    return plat::FormatDateTime("yyyymmdd", plat::Now());
}

// Six digits; "nn" is the minutes in this Delphi-style pattern, where "mm" means the month. Half
// past nine in the morning gives "093000".
std::string NowText() {
    return plat::FormatDateTime("hhnnss", plat::Now());
}

// The colon is in the set so that a drive-relative name such as "d:tasks.kvt" also counts as
// having a folder and is not joined to the install folder.
bool HasFolderPart(const std::string& path) {
    return path.find_first_of("\\/:") != std::string::npos;
}

// The empty test must come first, because back() on an empty string is undefined.
bool EndsWithSeparator(const std::string& path) {
    return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

// Out-of-range sizes go back to the default, except LiveBroadcastVSTPanelHeight, whose default is
// 300 but whose replacement is 600: both 5 and 900 give 600. The first width has no range at all.
void ReadPanels(SettingsReader& r) {
    LBLocalRecordedFileListPanelWidth = r.Int("Panels", "LBLocalRecordedFileListPanelWidth", 400);
    LiveBroadcastVSTPanelHeight =
        OutsideTo(r.Int("Panels", "LiveBroadcastVSTPanelHeight", 300), 10, 600, 600);
    DownTaskTreeByFileTypePanelWidth =
        OutsideTo(r.Int("Panels", "DownTaskTreeByFileTypePanelWidth", 160), 10, 800, 160);
    DetailAreaHeight = OutsideTo(r.Int("Panels", "DetailAreaHeight", 210), 10, 600, 210);
}

void ReadColumnLayouts(SettingsReader& r) {
    const std::string defaultData = g_InstallDir + "\\default.kvt";
    const std::string dataFile = r.Trimmed("General", "DataFilename", defaultData);
    // A bare name is placed in the install folder: "my.kvt" becomes g_InstallDir + "\my.kvt". A
    // name with a folder part is used as written, and an empty value stays empty.
    g_DataFileName =
        !dataFile.empty() && !HasFolderPart(dataFile) ? g_InstallDir + "\\" + dataFile : dataFile;

    // One row for each task list: the three keys in [General] and the variables they fill. The
    // pointers refer to globals, so a new list needs just another row, provided it shares the same
    // text lengths and defaults.
    struct Layout {
        const char* idKey;
        const char* widthKey;
        const char* displayKey;
        std::string* id;
        std::string* width;
        std::string* display;
    };
    const Layout layouts[] = {
        {"TaskListColumnsID", "TaskListColumnWidth", "DisplayColumns", &TaskListColumnsID,
         &TaskListColumnWidth, &DisplayColumns},
        {"LBListColumnID", "LBListColumnWidth", "LBListDisplayColumns", &LBListColumnID,
         &LBListColumnWidth, &LBListDisplayColumns},
        {"FinishTaskListColumnsID", "FinishTaskListColumnWidth", "FinishDisplayColumns",
         &FinishTaskListColumnsID, &FinishTaskListColumnWidth, &FinishDisplayColumns},
    };
    // The lengths belong to the shared defaults: 28 characters are 14 two-digit column ids and 42
    // are 14 three-digit widths, so a change to the column set must change the numbers here and
    // the constants together. Ids and widths of another length are dropped whole, since a cut text
    // could not be split into its groups; short display flags are padded and keep what they say.
    for (const Layout& l : layouts) {
        *l.id = ExactLength(r.Trimmed("General", l.idKey, kColumnsID), 28, kColumnsID);
        *l.width = ExactLength(r.Trimmed("General", l.widthKey, kColumnWidth), 42, kColumnWidth);
        *l.display = PadWithOnes(r.Trimmed("General", l.displayKey, kDisplayColumns), 13);
    }
}

void ReadLanguageAndRecent(SettingsReader& r) {
    g_LanguageName = r.Trimmed("Language", "Language", "KVeng");
    // URLs keep their slots, so an empty URL2 leaves element 1 empty. The folders below are packed
    // instead: with only Folder1 and Folder4 set, the list has two entries.
    for (size_t i = 0; i < g_RecentUrls.size(); ++i) {
        const std::string key = "URL" + std::to_string(i + 1);
        g_RecentUrls[i] = r.Trimmed("RecentDownUrl", key.c_str(), "");
    }
    // The list is appended to, so without this a second load would repeat every folder.
    g_RecentFolders.clear();
    for (int i = 1; i <= 10; ++i) {
        const std::string key = "Folder" + std::to_string(i);
        std::string folder = r.Trimmed("RecentFolder", key.c_str(), "");
        if (!folder.empty())
            g_RecentFolders.push_back(std::move(folder));
    }
}

// The write of a missing key here is what creates "kv.ini" on a first run.
void ReadFloatingWindowPlace(SettingsReader& r) {
    if (!r.Exists("Display", "NotifyLeft"))
        r.Write("Display", "NotifyLeft", "400");
    // Reading after the write gives 400 on a first run as well as for a key whose text is no
    // number. A negative position becomes 1, while 0 is kept.
    NotifyLeft = r.Int("Display", "NotifyLeft", 400);
    if (NotifyLeft < 0)
        NotifyLeft = 1;
    if (!r.Exists("Display", "NotifyTop"))
        r.Write("Display", "NotifyTop", "200");
    NotifyTop = r.Int("Display", "NotifyTop", 200);
    if (NotifyTop < 0)
        NotifyTop = 1;
}

// Most limits are applied by storing the value and then correcting it. CreateLocalFolderByURL,
// SpeedTimePeriod, ClearOldDownLog and g_AllocateInSteps are forced: their keys are not read, so
// editing the file has no effect on them.
void ReadGeneral(SettingsReader& r) {
    CreateLocalFolderByURL = 1;
    FirstUse = r.Byte("General", "FirstUse", 0);
    BlockSize = r.Int("General", "BlockSize", 1);
    if (BlockSize <= 0)
        BlockSize = 1;
    MinDataBlock = r.Int("General", "MinDataBlock", 200);
    if (MinDataBlock < 200)
        MinDataBlock = 200;
    RecieveBufSize = r.Int("General", "RecieveBufSize", 500);
    if (RecieveBufSize < 500)
        RecieveBufSize = 500;
    SpeedTimePeriod = 1;
    DispSizeUnit = r.Int("General", "DispSizeUnit", 1);
    NeedDispNotify = r.Int("General", "NeedDispNotify", 1);
    ClearOldDownLog = 1;
    ConnectTimeout = r.Int("General", "ConnectTimeout", 60);
    if (ConnectTimeout < 10)
        ConnectTimeout = 10;
    GetDataTimeOut = r.Int("General", "GetDataTimeOut", 60);
    if (GetDataTimeOut < 20)
        GetDataTimeOut = 20;
    RetryWaitTime = r.Int("General", "RetryWaitTime", 10);
    if (RetryWaitTime < 1)
        RetryWaitTime = 1;
    // The two ends differ: -1 becomes 1 and 12 becomes 8, but 0 passes unchanged. These are the
    // same limits as in EffectiveMaxDownTaskQuan and must be changed together with it.
    MaxDownTaskQuan = r.Int("General", "MaxDownTaskQuan", 3);
    if (MaxDownTaskQuan < 0)
        MaxDownTaskQuan = 1;
    if (MaxDownTaskQuan > 8)
        MaxDownTaskQuan = 8;
    NoLimitRetryQuan = r.Int("General", "NoLimitRetryQuan", 1);
    MaxReConnQuan = r.Int("General", "MaxReConnQuan", 10);
    if (MaxReConnQuan < 0)
        MaxReConnQuan = 1;
    if (MaxReConnQuan > 99)
        MaxReConnQuan = 99;
    g_AllocateInSteps = 0;
    // The variable has 64 bits but is read through the 32-bit Int, so 3000000000 does not parse
    // and gives the default 50, not a large number.
    MinCreateFileSizeUnit = r.Int("General", "MinCreateFileSizeUnit", 50);
    if (MinCreateFileSizeUnit < 50)
        MinCreateFileSizeUnit = 50;
    BlockBacketQuan = r.Int("General", "BlockBacketQuan", 1);
    AutoCheckNewVer = r.Int("General", "AutoCheckNewVer", 1);
    NewVersionListUrl = r.Trimmed("General", "NewVersionListUrl", "");
    StartKVWhenWindowsStart = r.Int("General", "StartKVWhenWindowsStart", 0);
    MinimizeAtStart = r.Byte("General", "MinimizeAtStart", 0);
    ConfirmWhenDropURL = r.Byte("General", "ConfirmWhenDropURL", 1);
    Canceldiskspacemonitor = r.FlagZero("General", "Canceldiskspacemonitor", 0);
    CreatelocalfolderrefertoURL = r.FlagOne("General", "CreatelocalfolderrefertoURL", 1);
    for (size_t i = 0; i < ToolBarShowStatus.size(); ++i) {
        const std::string key = "ToolBar" + std::to_string(i + 1) + "ShowStatus";
        ToolBarShowStatus[i] =
            PadWithOnes(r.Trimmed("General", key.c_str(), kToolBarShowStatus), 10);
    }
    // Byte has already wrapped the number, so the test for above 1 also catches negatives: -1
    // arrives as 255 and becomes 0.
    DragdropPurpose = r.Byte("General", "DragdropPurpose", 0);
    if (DragdropPurpose > 1)
        DragdropPurpose = 0;
}

void ReadProxy(SettingsReader& r) {
    UseIEProxy = r.Int("Proxy", "UseIEProxy", 1);
    HttpUseIEProxy = r.Int("Proxy", "HttpUseIEProxy", 1);
    FtpUseIEProxy = r.Int("Proxy", "FtpUseIEProxy", 1);
    MmsUseIEProxy = r.Int("Proxy", "MmsUseIEProxy", 1);
    RtspUseIEProxy = r.Int("Proxy", "RtspUseIEProxy", 1);
    HTTPProxyVerifyURL = r.Trimmed("Proxy", "HTTPProxyVerifyURL", "");
    SOCKSProxyVerifyURL = r.Trimmed("Proxy", "SOCKSProxyVerifyURL", "");
    FTPProxyVerifyURL = r.Trimmed("Proxy", "FTPProxyVerifyURL", "");
    MMSProxyVerifyURL = r.Trimmed("Proxy", "MMSProxyVerifyURL", "");
    RTSPProxyVerifyURL = r.Trimmed("Proxy", "RTSPProxyVerifyURL", "");
    // Zero and negatives return to the default 2, while too many are cut to the limit: 0 gives 2
    // and 9 gives 5.
    SimuVerifyProxyConnections = r.Int("Proxy", "SimuVerifyProxyConnections", 2);
    if (SimuVerifyProxyConnections <= 0)
        SimuVerifyProxyConnections = 2;
    if (SimuVerifyProxyConnections > 5)
        SimuVerifyProxyConnections = 5;
    UseProxyInEachConn = r.Int("Proxy", "UseProxyInEachConn", 0);
    UseDefaultProxyInAllDownloads = r.Byte("Proxy", "UseDefaultProxyInAllDownloads", 0);
    NeedReVerifyAfterhours = r.Int("Proxy", "NeedReVerifyAfterhours", 1);
    if (NeedReVerifyAfterhours < 0)
        NeedReVerifyAfterhours = 0;
    if (NeedReVerifyAfterhours > 100)
        NeedReVerifyAfterhours = 100;
    CheckProxyHost = r.Text("Proxy", "CheckProxyHost", "");
    CheckProxyPort = r.Int("Proxy", "CheckProxyPort", 21);
}

void ReadProtocol(SettingsReader& r) {
    // 0 is a valid choice here: only negatives fall back to 1, and anything above 5 becomes 5.
    AgentList = r.Int("Protocol", "AgentList", 1);
    if (AgentList < 0)
        AgentList = 1;
    if (AgentList > 5)
        AgentList = 5;
    // The texts of this section are taken as the ini object returns them, without the trimming
    // that ReadProxy applies to its addresses.
    UserDefineAgent = r.Text("Protocol", "UserDefineAgent", "");
    Ftp_AsciiFileType = r.Text("Protocol", "Ftp_AsciiFileType", "txt;htm;html;");
    SameFTPHostDown = 1;
    FtpLoginEmail = r.Text("Protocol", "FtpLoginEmail", kDefaultFtpLoginEmail);
    DownloadFTPEntireFolder = r.Int("Protocol", "DownloadFTPEntireFolder", 1);
    CreateLocalFolderMode = r.Int("Protocol", "CreateLocalFolderMode", 1);
    DeleteSubFolderAndFile = r.Int("Protocol", "DeleteSubFolderAndFile", 0);
    PassiveMode = r.Int("Protocol", "PassiveMode", 1);
    MmsLocalPortStart = r.Int("Protocol", "MmsLocalPortStart", 5000);
    MmsCommandVer = r.Int("Protocol", "MmsCommandVer", 1);
    SaveDataToMultiFiles = 0;
    EveryMmsFileSize = r.Int("Protocol", "EveryMmsFileSize", 100);
    SaveRtspDataToMultiFiles = r.Int("Protocol", "SaveRtspDataToMultiFiles", 0);
    EveryRtspFileSize = r.Int("Protocol", "EveryRtspFileSize", 100);
}

void ReadMonitorSearchFtp(SettingsReader& r) {
    MonitorFile = r.Text("Monitor", "MonitorFile",
                         "MP3 WMA WMV ASF ZIP EXE BIN TGZ GZ Z TAR ARJ LZH RAR ACE");
    MonitorIE = r.Int("Monitor", "MonitorIE", 1);
    UseFuncKey = r.Int("Monitor", "UseFuncKey", 1);
    MonitorClip = r.Int("Monitor", "MonitorClip", 1);
    AddToolbarBtn = r.Byte("Monitor", "AddToolbarBtn", 1);

    VerityInSearch = r.Int("SearchEngine", "VerityInSearch", 1);
    VerityThrdQuan = 2;
    VisitHostFreq = r.Int("SearchEngine", "VisitHostFreq", 5);
    SearchFiletype = r.Text("SearchEngine", "SearchFiletype", "ZIP RAR EXE COM TXT");

    KeepFTPConnect = r.Int("FTPSite", "KeepFTPConnect", 1);
    KeepConnCommand = r.Int("FTPSite", "KeepConnCommand", 0);
    FtpAliveIntervals = r.Int("FTPSite", "FtpAliveIntervals", 20);
}

void ReadDisplay(SettingsReader& r) {
    ShowGrid = r.FlagZero("Display", "ShowGrid", 0);
    ShowCategoryInTree = "11111";
    DispSearchEngineList = r.FlagOne("Display", "DispSearchEngineList", 1);
    // Must be read before the cell width is chosen. Only 0 selects the wide 10-pixel cells; the
    // default 1 and every other number give 8.
    DispBlockMode = r.Int("Display", "DispBlockMode", 1);
    // Rows are always 10 pixels high: the narrow cells hold 7 x 9 pictures.
    BlockCellWidth = DispBlockMode == 0 ? 10 : 8;
    BlockCellHeight = 10;
    MaxFluxValue = r.Int("Display", "MaxFluxValue", 20);
    if (MaxFluxValue < 1)
        MaxFluxValue = 1;
    FluxChartFront = r.Colour("Display", "FluxChartFront", "clBlue", "clBlue");
    FluxChartFront2 = r.Colour("Display", "FluxChartFront2", "clBlue", "clBlue");
    FluxChartBack = r.Colour("Display", "FluxChartBack", "clGray", "clGray");
    FluxChartRate = r.Colour("Display", "FluxChartRate", "clBlack", "clBlack");
    FluxChartRate2 = r.Colour("Display", "FluxChartRate2", "clBlack", "clBlack");
    DispFloatWinWhenStartUp = r.Int("Display", "DispFloatWinWhenStartUp", 1);
    // For these four colours a missing key and an empty one differ: no key gives "clwhite", a key
    // without a value gives "clBlack".
    ClientCommColor = r.Colour("Display", "ClientCommColor", "clwhite", "clBlack");
    ServerCommColor = r.Colour("Display", "ServerCommColor", "clwhite", "clBlack");
    StatusColor = r.Colour("Display", "StatusColor", "clwhite", "clBlack");
    ErrorColor = r.Colour("Display", "ErrorColor", "clwhite", "clBlack");
    ShowTipsAtStartUp = r.FlagOne("Display", "ShowTipsAtStartUp", 1);
    DispTipsID = r.Int("Display", "DispTipsID", 0);
    DetailCategory = r.FlagOne("Display", "DetailCategory", 0, true);
    DispCategoryInfo = r.FlagOne("Display", "DispCategoryInfo", 0, true);
    DispBroadcastList = r.FlagOne("Display", "DispBroadcastList", 1, true);
    DispRecordedFilesMemo = r.FlagOne("Display", "DispRecordedFilesMemo", 1, true);
    DispTaskListByCategory = r.Int("Display", "DispTaskListByCategory", 0);
    MainBarShowCaption = 0;
    SimpleDisplay = r.Int("display", "SimpleDisplay", 0);
    ShowDownloadLogLines = 200;
    TaskListColor = r.Byte("display", "TaskListColor", 1);
    ParentTask = r.Colour("Display", "ParentTask", "clRed", "clRed");
    SubTask = r.Colour("Display", "SubTask", "clWindowText", "clWindowText");
    protocoltypeColor = r.Byte("display", "protocoltypeColor", 0);
    MmsProtocolColor = r.Colour("Display", "MmsProtocolColor", "clBlue", "clBlue");
    RtspProtocolColor = r.Colour("Display", "RtspProtocolColor", "clGreen", "clGreen");
}

void ReadDefault(SettingsReader& r) {
    DefaultCategoryTree = r.Text("Default", "DefaultCategoryTree", "Downloaded");
    DefaultDownToPath =
        DownloadFolderSetting(r.Text("Default", "DefaultDownToPath", kDefaultDownToPath));
    // A missing or unparsable key gives 3, but a number of 0 or less gives 1 and not the default;
    // 20 becomes 8.
    DefaultZibsQuan = r.Int("Default", "DefaultZibsQuan", 3);
    if (DefaultZibsQuan <= 0)
        DefaultZibsQuan = 1;
    if (DefaultZibsQuan > 8)
        DefaultZibsQuan = 8;
    Defaultauthentication = r.Int("Default", "Defaultauthentication", 0);
    DefaultAuthName = r.Text("Default", "DefaultAuthName", "");
    // A protected value is opened; a plain value from older files is taken as
    // written; a damaged protected value reads as empty.
    DefaultAuthPassword = plat::UnprotectSecret(r.Text("Default", "DefaultAuthPassword", ""));
    RButDefaultDown = r.Int("Default", "RButDefaultDown", 0);
    // Date and time are filled in separately, so a stored date can be paired with the current
    // time. The filled-in text is not written to the file, so the next load takes a new one.
    DefaultPlanDownDate = r.Text("Default", "DefaultPlanDownDate", "");
    if (DefaultPlanDownDate.empty())
        DefaultPlanDownDate = TodayText();
    DefaultPlanDownTime = r.Text("Default", "DefaultPlanDownTime", "");
    if (DefaultPlanDownTime.empty())
        DefaultPlanDownTime = NowText();
    DefaultMmsHttpStream = r.Byte("Default", "DefaultMmsHttpStream", 0);
    DefaultMmsRTSPStream = r.Byte("Default", "DefaultMmsRTSPStream", 0);
    AutoDownloadRAMURLs = r.Byte("Default", "AutoDownloadRAMURLs", 1);
    OnlyDownloadRtspLinks = r.FlagZero("Default", "OnlyDownloadRtspLinks", 1);
    DefaultDownUseProxyServer = r.FlagZero("Default", "DefaultDownUseProxyServer", 0);
    DefaultDownUseMultiProxyServer = r.FlagZero("Default", "DefaultDownUseMultiProxyServer", 0);
}

// The connection arrays hold plain integers, not atomics, so this must have finished before
// another thread reads them.
void ReadAnalysisAndConnect(SettingsReader& r) {
    CBoxAllType = r.Int("Analysis", "CBoxAllType", 0);
    AnalysisFileType = r.Text("Analysis", "AnalysisFileType", ".ASF .WMV .WMA .SWF .RM .GIF .JPG");
    SeletedAdapter = r.Text("Analysis", "SeletedAdapter", "");
    AnalysisDownloadAtOnce = r.Byte("Analysis", "AnalysisDownloadAtOnce", 0);
    AnalysisFileTypeDownloadAtOnce =
        r.Text("Analysis", "AnalysisFileTypeDownloadAtOnce", ".ASF .WMV .WMA .RM .RA");
    AnalysisRTSPDownloadAtOnce = r.FlagOne("Analysis", "AnalysisRTSPDownloadAtOnce", 1);
    AnalysisMMSDownloadAtOnce = r.FlagOne("Analysis", "AnalysisMMSDownloadAtOnce", 1);
    AnalysisHTTPDownloadAtOnce = r.FlagOne("Analysis", "AnalysisHTTPDownloadAtOnce", 1);
    AnalysisFTPDownloadAtOnce = r.FlagOne("Analysis", "AnalysisFTPDownloadAtOnce", 1);

    constexpr int32_t kMaxValues[10] = {100, 120, 150, 200, 250, 500, 800, 1200, 1500, 100};
    // Type 10 is the odd one: it has no maximum, because ConnTypeMaxValue and kMaxValues have 10
    // elements and index 10 would run past both. It is also the one whose ConnType defaults to 1,
    // so with no [Connect] keys the flags are ten zeros and a final 1.
    for (int32_t n = 0; n <= 10; ++n) {
        const std::string base = "ConnType" + std::to_string(n);
        ConnType[static_cast<size_t>(n)] = r.Int("Connect", base.c_str(), n == 10 ? 1 : 0);
        if (n < 10) {
            ConnTypeMaxValue[static_cast<size_t>(n)] =
                r.Int("Connect", (base + "MaxValue").c_str(), kMaxValues[n]);
        }
        ConnTypeCoTasks[static_cast<size_t>(n)] = r.Int("Connect", (base + "CoTasks").c_str(), 1);
        ConnTypeThreads[static_cast<size_t>(n)] = r.Int("Connect", (base + "Threads").c_str(), 1);
    }
}

void ReadProgramsAndScheduler(SettingsReader& r) {
    ScanProgram = r.Trimmed("ProgramLocations", "ScanProgram", "");
    ScanParameters = r.Trimmed("ProgramLocations", "ScanParameters", "");
    VirusCheckFiles = r.Byte("ProgramLocations", "VirusCheckFiles", 0);
    VirusCheckFilesExtName =
        r.Trimmed("ProgramLocations", "VirusCheckFilesExtName", ".EXE .COM .ZIP .RAR");
    Viewerprogram = r.Trimmed("ProgramLocations", "Viewerprogram", "");
    Mmsplayerprogram = r.Trimmed("ProgramLocations", "Mmsplayerprogram", "");
    Realplayerprogram = r.Trimmed("ProgramLocations", "Realplayerprogram", "");
    Pictureviewerprogram = r.Trimmed("ProgramLocations", "Pictureviewerprogram", "");
    ViewerFilesExtName = r.Trimmed("ProgramLocations", "ViewerFilesExtName", ".ini .txt");
    MmsplayerFilesExtName =
        r.Trimmed("ProgramLocations", "MmsplayerFilesExtName", ".wma .wmv .asf");
    RealplayerFilesExtName = r.Trimmed("ProgramLocations", "RealplayerFilesExtName", ".rm");
    PictureFilesExtName = r.Trimmed("ProgramLocations", "PictureFilesExtName", ".bmp .jpg .gif");

    EnableScheStart = r.FlagInt("Scheduler", "EnableScheStart", 0);
    SchedulerStartTimer = r.Text("Scheduler", "SchedulerStartTimer", "");
    // An empty time becomes the moment of loading, so the text is not empty after a load. The stop
    // time below gets the same treatment from its own clock reading.
    if (SchedulerStartTimer.empty())
        SchedulerStartTimer = NowText();
    // Keys count from 1 and elements from 0, so ScheludeWeek1 fills element 0. FlagInt makes any
    // non-zero number 1 and a text that is no number 0.
    for (size_t i = 0; i < ScheludeWeek.size(); ++i) {
        const std::string key = "ScheludeWeek" + std::to_string(i + 1);
        ScheludeWeek[i] = r.FlagInt("Scheduler", key.c_str(), 0);
    }
    EnableScheStop = r.FlagInt("Scheduler", "EnableScheStop", 0);
    SchedulerStopTimer = r.Text("Scheduler", "SchedulerStopTimer", "");
    if (SchedulerStopTimer.empty())
        SchedulerStopTimer = NowText();

    EnableSounds = r.Byte("Sounds", "EnableSounds", 0);
    SoundsTimeInterval = r.Int("Sounds", "SoundsTimeInterval", 5);
    SoundOfEndDownloadTask = r.Text("Sounds", "Sound of end download task", "");
}

void ReadStreamAndLive(SettingsReader& r) {
    StreamBandWidth = r.Int("StreamMedia", "StreamBandWidth", 0);
    if (StreamBandWidth < 0)
        StreamBandWidth = 0;
    if (StreamBandWidth > 8)
        StreamBandWidth = 8;
    ReplacePNMwithRTSP = r.Byte("StreamMedia", "ReplacePNMwithRTSP", 1);
    MMSServerPort = r.Int("StreamMedia", "MMSServerPort", 1755);
    if (MMSServerPort < 0)
        MMSServerPort = 1;
    RTSPServerPort = r.Int("StreamMedia", "RTSPServerPort", 554);
    if (RTSPServerPort < 0)
        RTSPServerPort = 1;
    // A rate outside 80 to 100 returns to 98, so 75 gives 98 and not 80.
    StreamMediaFinishRate =
        OutsideTo(r.Int("StreamMedia", "StreamMediaFinishRate", 98), 80, 100, 98);

    // Not trimmed, so a blank left in the text counts towards the nine characters; any other
    // length, empty included, takes the default whole.
    const std::string columns = r.Text("LiveBroadcast", "DispLBColumns", kDispLBColumns);
    DispLBColumns = columns.size() == 9 ? columns : kDispLBColumns;
    // Negative positions become 0 here, not 1 as for the floating window, and a width or height
    // below 50 is raised to 50.
    WindowTop = std::max(r.Int("LiveBroadcast", "WindowTop", 170), 0);
    WindowLeft = std::max(r.Int("LiveBroadcast", "WindowLeft", 210), 0);
    WindowWidth = std::max(r.Int("LiveBroadcast", "WindowWidth", 560), 50);
    WindowHeight = std::max(r.Int("LiveBroadcast", "WindowHeight", 410), 50);
    // Trimmed by hand because FlagZero compares the text as it stands: "0" with blanks around it
    // is still 0, and everything else is 1.
    const std::string prominence =
        plat::Trim(r.Text("LiveBroadcast", "LiveBroadcastProminence", "0"));
    LiveBroadcastProminence = prominence == "0" ? 0 : 1;
    LiveBroadcastTimeInterval = r.Int("LiveBroadcast", "LiveBroadcastTimeInterval", 60);
    if (LiveBroadcastTimeInterval < 0)
        LiveBroadcastTimeInterval = 1;
    LBDefaultThreads = r.Int("LiveBroadcast", "LBDefaultThreads", 1);
    // Both ends fall back to 1: 11 threads give 1, not 10.
    if (LBDefaultThreads <= 0 || LBDefaultThreads > 10)
        LBDefaultThreads = 1;
    LBUseProxyServer = r.FlagZero("LiveBroadcast", "LBUseProxyServer", 0);
    LBUseMultiProxyServer = r.FlagZero("LiveBroadcast", "LBUseMultiProxyServer", 0);
    Ripmp3streamtomultifiles = r.FlagZero("LiveBroadcast", "Ripmp3streamtomultifiles", 0);
    MaxRipFileSize = std::max(r.Int("LiveBroadcast", "MaxRipFileSize", 1024), 500);
    LBProxyServer = r.Trimmed("LiveBroadcast", "LBProxyServer", "");
    LBProxyPort = r.Trimmed("LiveBroadcast", "LBProxyPort", "");
    LBCreatelocalfolderrefertoURL = r.FlagOne("LiveBroadcast", "LBCreatelocalfolderrefertoURL", 1);
}

} // namespace

// "d:\files" becomes "d:\files\", while "d:/files/" is kept because either slash counts as an
// ending. The default for an empty text already ends with a separator, so the promise holds on
// each path.
std::string DownloadFolderSetting(std::string folder) {
    if (folder.empty())
        return kDefaultDownToPath;
    if (!EndsWithSeparator(folder))
        folder += "\\";
    return folder;
}

void LoadSettings() {
    // The separator is added here, so g_InstallDir is expected without a final one.
    plat::TIniFile ini(g_InstallDir + "\\kv.ini");
    SettingsReader r(ini);
    // The sections in the order the file has always been read in; only the
    // first-run write of the floating window's place depends on it.
    ReadPanels(r);
    ReadColumnLayouts(r);
    ReadLanguageAndRecent(r);
    ReadFloatingWindowPlace(r);
    ReadGeneral(r);
    ReadProxy(r);
    ReadProtocol(r);
    ReadMonitorSearchFtp(r);
    ReadDisplay(r);
    ReadDefault(r);
    ReadAnalysisAndConnect(r);
    ReadProgramsAndScheduler(r);
    ReadStreamAndLive(r);
}

} // namespace kv
