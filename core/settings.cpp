/*
 * Defines the settings as variables of the namespace and gives them their defaults in
 * ResetSettings, which assigns every variable defined here. It runs once while static objects are
 * being built, started by the last definition, and can be called again to return to the defaults.
 * Numbers are atomics except in the four ConnType arrays, and some texts are SettingText, so one
 * such value can be read while another thread assigns it; the plain strings and arrays have no
 * such protection. No lock spans the whole set, so a reader during a reset can meet old and new
 * values side by side.
 */
#include "core/settings.h"

#include "core/settings_defaults.h"
#include "core/task_table.h"

namespace kv {

using namespace settings_defaults;

// The atomics are given no value here. Static storage makes them zero until ResetSettings stores
// the default, so this one goes from 0 to 400 during start-up.
std::atomic<int32_t> LBLocalRecordedFileListPanelWidth;
std::atomic<int32_t> LiveBroadcastVSTPanelHeight;
std::atomic<int32_t> DownTaskTreeByFileTypePanelWidth;
std::atomic<int32_t> DetailAreaHeight;

// The column texts come in three sets of three, for the names with TaskList, LBList and
// FinishTaskList; a reset makes the sets equal.
std::string TaskListColumnsID;
std::string TaskListColumnWidth;
std::string DisplayColumns;
std::string LBListColumnID;
std::string LBListColumnWidth;
std::string LBListDisplayColumns;
std::string FinishTaskListColumnsID;
std::string FinishTaskListColumnWidth;
std::string FinishDisplayColumns;
std::atomic<int32_t> CreateLocalFolderByURL;
std::atomic<uint8_t> FirstUse;
std::atomic<int32_t> BlockSize;
std::atomic<int32_t> MinDataBlock;
std::atomic<int32_t> RecieveBufSize;
std::atomic<int32_t> SpeedTimePeriod;
std::atomic<int32_t> DispSizeUnit;
std::atomic<int32_t> NeedDispNotify;
std::atomic<int32_t> ClearOldDownLog;
std::atomic<int32_t> ConnectTimeout;
std::atomic<int32_t> GetDataTimeOut;
std::atomic<int32_t> RetryWaitTime;
std::atomic<int32_t> MaxDownTaskQuan;
std::atomic<int32_t> NoLimitRetryQuan;
std::atomic<int32_t> MaxReConnQuan;
// The only 64-bit number in this file, so a copy of it in an int32_t can lose its upper part.
std::atomic<int64_t> MinCreateFileSizeUnit;
std::atomic<int32_t> BlockBacketQuan;
std::atomic<int32_t> AutoCheckNewVer;
std::string NewVersionListUrl;
std::atomic<int32_t> StartKVWhenWindowsStart;
std::atomic<uint8_t> MinimizeAtStart;
std::atomic<uint8_t> ConfirmWhenDropURL;
std::atomic<int32_t> Canceldiskspacemonitor;
std::atomic<int32_t> CreatelocalfolderrefertoURL;
std::array<std::string, 6> ToolBarShowStatus;
std::atomic<uint8_t> DragdropPurpose;

// Fixed at five slots, where a cleared slot is an empty text. The folder list after it varies in
// length instead, so its size tells how many it holds.
std::array<std::string, 5> g_RecentUrls;
std::vector<std::string> g_RecentFolders;

std::atomic<int32_t> NotifyLeft;
std::atomic<int32_t> NotifyTop;
std::atomic<int32_t> ShowGrid;
std::string ShowCategoryInTree;
std::atomic<int32_t> DispSearchEngineList;
std::atomic<int32_t> DispBlockMode;
std::atomic<int32_t> BlockCellWidth;
std::atomic<int32_t> BlockCellHeight;
std::atomic<int32_t> MaxFluxValue;
std::string FluxChartFront;
std::string FluxChartFront2;
std::string FluxChartBack;
std::string FluxChartRate;
std::string FluxChartRate2;
std::atomic<int32_t> DispFloatWinWhenStartUp;
std::string ClientCommColor;
std::string ServerCommColor;
std::string StatusColor;
std::string ErrorColor;
std::atomic<int32_t> ShowTipsAtStartUp;
std::atomic<int32_t> DispTipsID;
std::atomic<int32_t> DetailCategory;
std::atomic<int32_t> DispCategoryInfo;
std::atomic<int32_t> DispBroadcastList;
std::atomic<int32_t> DispRecordedFilesMemo;
std::atomic<int32_t> DispTaskListByCategory;
std::atomic<int32_t> MainBarShowCaption;
std::atomic<int32_t> SimpleDisplay;
std::atomic<int32_t> ShowDownloadLogLines;
std::atomic<uint8_t> TaskListColor;
std::string ParentTask;
std::string SubTask;
std::atomic<uint8_t> protocoltypeColor;
std::string MmsProtocolColor;
std::string RtspProtocolColor;

std::atomic<int32_t> UseIEProxy;
std::atomic<int32_t> HttpUseIEProxy;
std::atomic<int32_t> FtpUseIEProxy;
std::atomic<int32_t> MmsUseIEProxy;
std::atomic<int32_t> RtspUseIEProxy;
// This text and the next are copied under their own locks when read. The three after them are
// plain strings, which must not be assigned while another thread reads them.
SettingText HTTPProxyVerifyURL;
SettingText SOCKSProxyVerifyURL;
std::string FTPProxyVerifyURL;
std::string MMSProxyVerifyURL;
std::string RTSPProxyVerifyURL;
std::atomic<int32_t> SimuVerifyProxyConnections;
std::atomic<int32_t> UseProxyInEachConn;
std::atomic<uint8_t> UseDefaultProxyInAllDownloads;
std::atomic<int32_t> NeedReVerifyAfterhours;
std::string CheckProxyHost;
std::atomic<int32_t> CheckProxyPort;

std::atomic<int32_t> AgentList;
SettingText UserDefineAgent;
SettingText Ftp_AsciiFileType;
std::atomic<int32_t> SameFTPHostDown;
SettingText FtpLoginEmail;
std::atomic<int32_t> DownloadFTPEntireFolder;
std::atomic<int32_t> CreateLocalFolderMode;
std::atomic<int32_t> DeleteSubFolderAndFile;
std::atomic<int32_t> PassiveMode;
std::atomic<int32_t> MmsLocalPortStart;
std::atomic<int32_t> MmsCommandVer;
std::atomic<int32_t> SaveDataToMultiFiles;
std::atomic<int32_t> EveryMmsFileSize;
std::atomic<int32_t> SaveRtspDataToMultiFiles;
std::atomic<int32_t> EveryRtspFileSize;

std::string MonitorFile;
std::atomic<int32_t> MonitorIE;
std::atomic<int32_t> UseFuncKey;
std::atomic<int32_t> MonitorClip;
std::atomic<uint8_t> AddToolbarBtn;

std::atomic<int32_t> VerityInSearch;
std::atomic<int32_t> VerityThrdQuan;
std::atomic<int32_t> VisitHostFreq;
std::string SearchFiletype;

std::atomic<int32_t> KeepFTPConnect;
std::atomic<int32_t> KeepConnCommand;
std::atomic<int32_t> FtpAliveIntervals;

SettingText DefaultCategoryTree;
SettingText DefaultDownToPath;
std::atomic<int32_t> DefaultZibsQuan;
std::atomic<int32_t> Defaultauthentication;
// Name and password have a lock each, so a reader that takes both while they are being changed can
// get the old one of the first and the new one of the second.
SettingText DefaultAuthName;
SettingText DefaultAuthPassword;
std::atomic<int32_t> RButDefaultDown;
std::string DefaultPlanDownDate;
std::string DefaultPlanDownTime;
std::atomic<uint8_t> DefaultMmsHttpStream;
std::atomic<uint8_t> DefaultMmsRTSPStream;
std::atomic<uint8_t> AutoDownloadRAMURLs;
std::atomic<int32_t> OnlyDownloadRtspLinks;
std::atomic<int32_t> DefaultDownUseProxyServer;
std::atomic<int32_t> DefaultDownUseMultiProxyServer;

std::atomic<int32_t> CBoxAllType;
std::string AnalysisFileType;
std::string SeletedAdapter;
std::atomic<uint8_t> AnalysisDownloadAtOnce;
std::string AnalysisFileTypeDownloadAtOnce;
std::string AnalysisProtocolsDownloadAtOnce;
std::atomic<int32_t> AnalysisRTSPDownloadAtOnce;
std::atomic<int32_t> AnalysisMMSDownloadAtOnce;
std::atomic<int32_t> AnalysisHTTPDownloadAtOnce;
std::atomic<int32_t> AnalysisFTPDownloadAtOnce;

// Three of these arrays have 11 places and ConnTypeMaxValue has 10. Index 10 is valid in the
// others but past the end of that one, so a loop over all four needs a separate bound for it.
std::array<int32_t, 11> ConnType;
std::array<int32_t, 10> ConnTypeMaxValue;
std::array<int32_t, 11> ConnTypeCoTasks;
std::array<int32_t, 11> ConnTypeThreads;

SettingText ScanProgram;
SettingText ScanParameters;
std::atomic<uint8_t> VirusCheckFiles;
SettingText VirusCheckFilesExtName;
std::string Viewerprogram;
std::string Mmsplayerprogram;
std::string Realplayerprogram;
std::string Pictureviewerprogram;
std::string ViewerFilesExtName;
std::string MmsplayerFilesExtName;
std::string RealplayerFilesExtName;
std::string PictureFilesExtName;

std::atomic<int32_t> EnableScheStart;
// Compared as text with six digits, so "083000" means 08:30:00, and a text with colons never
// matches. SchedulerStopTimer has the same form.
std::string SchedulerStartTimer;
// Index 0 is Monday and index 6 Sunday, as the scheduler uses them; a non-zero value lets the
// weekly start run on that day. The daily stop does not look here.
std::array<std::atomic<int32_t>, 7> ScheludeWeek;
std::atomic<int32_t> EnableScheStop;
std::string SchedulerStopTimer;

std::atomic<uint8_t> EnableSounds;
std::atomic<int32_t> SoundsTimeInterval;
std::string SoundOfEndDownloadTask;

std::atomic<int32_t> StreamBandWidth;
std::atomic<uint8_t> ReplacePNMwithRTSP;
std::atomic<int32_t> MMSServerPort;
std::atomic<int32_t> RTSPServerPort;
std::atomic<int32_t> StreamMediaFinishRate;

std::string DispLBColumns;
std::atomic<int32_t> WindowTop;
std::atomic<int32_t> WindowLeft;
std::atomic<int32_t> WindowWidth;
std::atomic<int32_t> WindowHeight;
std::atomic<int32_t> LiveBroadcastProminence;
std::atomic<int32_t> LiveBroadcastTimeInterval;
std::atomic<int32_t> LBDefaultThreads;
std::atomic<int32_t> LBUseProxyServer;
std::atomic<int32_t> LBUseMultiProxyServer;
std::atomic<int32_t> Ripmp3streamtomultifiles;
std::atomic<int32_t> MaxRipFileSize;
std::string LBProxyServer;
// Held as text, unlike CheckProxyPort, so it can be empty and has to be converted before it serves
// as a number.
std::string LBProxyPort;
std::atomic<int32_t> LBCreatelocalfolderrefertoURL;

// Reads none of the old values, so a second call gives the same result as the first. A setting
// added above needs its line here too: without one, an atomic starts at zero and a text empty, and
// a later reset leaves the current value in place.
void ResetSettings() {
    LBLocalRecordedFileListPanelWidth = 400;
    LiveBroadcastVSTPanelHeight = 300;
    DownTaskTreeByFileTypePanelWidth = 160;
    DetailAreaHeight = 210;
    // Assigned from right to left, each string copying its neighbour; afterwards the three are
    // independent, and changing one leaves the others alone.
    TaskListColumnsID = LBListColumnID = FinishTaskListColumnsID = kColumnsID;
    TaskListColumnWidth = LBListColumnWidth = FinishTaskListColumnWidth = kColumnWidth;
    DisplayColumns = LBListDisplayColumns = FinishDisplayColumns = kDisplayColumns;
    CreateLocalFolderByURL = 1;
    FirstUse = 0;
    BlockSize = 1;
    MinDataBlock = 200;
    RecieveBufSize = 500;
    SpeedTimePeriod = 1;
    DispSizeUnit = 1;
    NeedDispNotify = 1;
    ClearOldDownLog = 1;
    ConnectTimeout = 60;
    GetDataTimeOut = 60;
    RetryWaitTime = 10;
    MaxDownTaskQuan = 3;
    NoLimitRetryQuan = 1;
    MaxReConnQuan = 10;
    MinCreateFileSizeUnit = 50;
    BlockBacketQuan = 1;
    AutoCheckNewVer = 1;
    NewVersionListUrl.clear();
    StartKVWhenWindowsStart = 0;
    MinimizeAtStart = 0;
    ConfirmWhenDropURL = 1;
    Canceldiskspacemonitor = 0;
    CreatelocalfolderrefertoURL = 1;
    ToolBarShowStatus.fill(kToolBarShowStatus);
    DragdropPurpose = 0;
    // The five slots stay and become empty, while the folder list loses its entries. After a reset
    // index 0 is still valid in the first and no longer in the second.
    g_RecentUrls.fill("");
    g_RecentFolders.clear();

    NotifyLeft = 400;
    NotifyTop = 200;
    ShowGrid = 0;
    // Five characters rather than a number, so leading zeros count: "01111" and "1111" are
    // different values.
    ShowCategoryInTree = "11111";
    DispSearchEngineList = 1;
    DispBlockMode = 1;
    BlockCellWidth = 8;
    BlockCellHeight = 10;
    MaxFluxValue = 20;
    FluxChartFront = FluxChartFront2 = "clBlue";
    FluxChartBack = "clGray";
    FluxChartRate = FluxChartRate2 = "clBlack";
    DispFloatWinWhenStartUp = 1;
    ClientCommColor = ServerCommColor = StatusColor = ErrorColor = "clwhite";
    ShowTipsAtStartUp = 1;
    DispTipsID = 0;
    DetailCategory = 0;
    DispCategoryInfo = 0;
    DispBroadcastList = 1;
    DispRecordedFilesMemo = 1;
    DispTaskListByCategory = 0;
    MainBarShowCaption = 0;
    SimpleDisplay = 0;
    ShowDownloadLogLines = 200;
    TaskListColor = 1;
    ParentTask = "clRed";
    SubTask = "clWindowText";
    protocoltypeColor = 0;
    MmsProtocolColor = "clBlue";
    RtspProtocolColor = "clGreen";

    // Assigning to an atomic returns the value and not the variable, so each of the five gets the
    // 1 in a store of its own. The rightmost changes first and UseIEProxy last.
    UseIEProxy = HttpUseIEProxy = FtpUseIEProxy = MmsUseIEProxy = RtspUseIEProxy = 1;
    // SettingText has no copy assignment, so these texts cannot be chained like the strings above.
    // Each call takes and frees one lock.
    HTTPProxyVerifyURL.clear();
    SOCKSProxyVerifyURL.clear();
    FTPProxyVerifyURL.clear();
    MMSProxyVerifyURL.clear();
    RTSPProxyVerifyURL.clear();
    SimuVerifyProxyConnections = 2;
    UseProxyInEachConn = 0;
    UseDefaultProxyInAllDownloads = 0;
    NeedReVerifyAfterhours = 1;
    CheckProxyHost.clear();
    CheckProxyPort = 21;

    AgentList = 1;
    UserDefineAgent.clear();
    // The extension lists differ in form: here each bare name is followed by a semicolon, the last
    // one included, MonitorFile and SearchFiletype put spaces between bare names, and the
    // Analysis, virus and viewer lists add a leading dot. A list copied from one setting to
    // another has to be rewritten.
    Ftp_AsciiFileType = "txt;htm;html;";
    SameFTPHostDown = 1;
    FtpLoginEmail = kDefaultFtpLoginEmail;
    DownloadFTPEntireFolder = 1;
    CreateLocalFolderMode = 1;
    DeleteSubFolderAndFile = 0;
    PassiveMode = 1;
    MmsLocalPortStart = 5000;
    MmsCommandVer = 1;
    SaveDataToMultiFiles = 0;
    EveryMmsFileSize = 100;
    SaveRtspDataToMultiFiles = 0;
    EveryRtspFileSize = 100;

    MonitorFile = "MP3 WMA WMV ASF ZIP EXE BIN TGZ GZ Z TAR ARJ LZH RAR ACE";
    MonitorIE = UseFuncKey = MonitorClip = 1;
    AddToolbarBtn = 1;
    VerityInSearch = 1;
    VerityThrdQuan = 2;
    VisitHostFreq = 5;
    SearchFiletype = "ZIP RAR EXE COM TXT";
    KeepFTPConnect = 1;
    KeepConnCommand = 0;
    FtpAliveIntervals = 20;

    DefaultCategoryTree = "Downloaded";
    DefaultDownToPath = kDefaultDownToPath;
    DefaultZibsQuan = 3;
    Defaultauthentication = 0;
    DefaultAuthName.clear();
    DefaultAuthPassword.clear();
    RButDefaultDown = 0;
    DefaultPlanDownDate.clear();
    DefaultPlanDownTime.clear();
    DefaultMmsHttpStream = DefaultMmsRTSPStream = 0;
    AutoDownloadRAMURLs = 1;
    OnlyDownloadRtspLinks = 1;
    DefaultDownUseProxyServer = DefaultDownUseMultiProxyServer = 0;

    CBoxAllType = 0;
    AnalysisFileType = ".ASF .WMV .WMA .SWF .RM .GIF .JPG";
    SeletedAdapter.clear();
    AnalysisDownloadAtOnce = 0;
    // Not a subset of AnalysisFileType: .RA stands only here, while .SWF, .GIF and .JPG stand only
    // there.
    AnalysisFileTypeDownloadAtOnce = ".ASF .WMV .WMA .RM .RA";
    AnalysisProtocolsDownloadAtOnce.clear();
    AnalysisRTSPDownloadAtOnce = AnalysisMMSDownloadAtOnce = 1;
    AnalysisHTTPDownloadAtOnce = AnalysisFTPDownloadAtOnce = 1;
    // The fill has to come first, or it would wipe out the 1. The one non-zero place is the last,
    // index 10, for which ConnTypeMaxValue has no value.
    ConnType.fill(0);
    ConnType[10] = 1;
    // Values for index 0 to 9. They rise up to 1500 and then fall back to 100, so a search must
    // not take the array as sorted. A shorter list would still compile and leave zeros at the end.
    ConnTypeMaxValue = {100, 120, 150, 200, 250, 500, 800, 1200, 1500, 100};
    ConnTypeCoTasks.fill(1);
    ConnTypeThreads.fill(1);

    ScanProgram.clear();
    ScanParameters.clear();
    VirusCheckFiles = 0;
    VirusCheckFilesExtName = ".EXE .COM .ZIP .RAR";
    Viewerprogram.clear();
    Mmsplayerprogram.clear();
    Realplayerprogram.clear();
    Pictureviewerprogram.clear();
    ViewerFilesExtName = ".ini .txt";
    MmsplayerFilesExtName = ".wma .wmv .asf";
    RealplayerFilesExtName = ".rm";
    PictureFilesExtName = ".bmp .jpg .gif";
    EnableScheStart = 0;
    // An empty time never equals the digits of the clock, so turning on EnableScheStart alone
    // starts nothing until a time is set too.
    SchedulerStartTimer.clear();
    // An array's fill copies into its elements, which atomics do not allow, so each day is stored
    // by itself.
    for (auto& day : ScheludeWeek)
        day = 0;
    EnableScheStop = 0;
    SchedulerStopTimer.clear();
    EnableSounds = 0;
    SoundsTimeInterval = 5;
    SoundOfEndDownloadTask.clear();

    StreamBandWidth = 0;
    ReplacePNMwithRTSP = 1;
    // 1755 and 554 are the well-known ports of MMS and RTSP.
    MMSServerPort = 1755;
    RTSPServerPort = 554;
    StreamMediaFinishRate = 98;
    DispLBColumns = kDispLBColumns;
    WindowTop = 170;
    WindowLeft = 210;
    WindowWidth = 560;
    WindowHeight = 410;
    LiveBroadcastProminence = 0;
    LiveBroadcastTimeInterval = 60;
    LBDefaultThreads = 1;
    LBUseProxyServer = LBUseMultiProxyServer = 0;
    Ripmp3streamtomultifiles = 0;
    MaxRipFileSize = 1024;
    LBProxyServer.clear();
    LBProxyPort.clear();
    LBCreatelocalfolderrefertoURL = 1;
    // Defined outside this file but reset with the rest, so returning to the defaults covers it as
    // well.
    g_AllocateInSteps = 0;
}

// The variables start from their defaults before LoadSettings runs.
namespace {
// Must stay the last definition. Static objects of one source file are built in the order written,
// so each string and array above exists by now; placed higher, this would assign to strings not
// yet built. The comma runs ResetSettings, which returns nothing, and then yields the value for
// the constant. Between source files no such order holds, so static objects elsewhere cannot count
// on these defaults while they are being built.
const bool g_SettingsDefaulted = (ResetSettings(), true);
}

} // namespace kv
