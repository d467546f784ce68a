#include "core/settings.h"

#include "core/settings_defaults.h"
#include "core/task_table.h"

namespace kv {

using namespace settings_defaults;

int32_t LBLocalRecordedFileListPanelWidth;
int32_t LiveBroadcastVSTPanelHeight;
int32_t DownTaskTreeByFileTypePanelWidth;
int32_t DetailAreaHeight;

std::string TaskListColumnsID;
std::string TaskListColumnWidth;
std::string DisplayColumns;
std::string LBListColumnID;
std::string LBListColumnWidth;
std::string LBListDisplayColumns;
std::string FinishTaskListColumnsID;
std::string FinishTaskListColumnWidth;
std::string FinishDisplayColumns;
int32_t CreateLocalFolderByURL;
uint8_t FirstUse;
int32_t BlockSize;
int32_t MinDataBlock;
int32_t RecieveBufSize;
int32_t SpeedTimePeriod;
int32_t DispSizeUnit;
int32_t NeedDispNotify;
int32_t ClearOldDownLog;
int32_t ConnectTimeout;
int32_t GetDataTimeOut;
int32_t RetryWaitTime;
int32_t MaxDownTaskQuan;
int32_t NoLimitRetryQuan;
int32_t MaxReConnQuan;
int64_t MinCreateFileSizeUnit;
int32_t BlockBacketQuan;
int32_t AutoCheckNewVer;
std::string NewVersionListUrl;
int32_t StartKVWhenWindowsStart;
uint8_t MinimizeAtStart;
uint8_t ConfirmWhenDropURL;
int32_t Canceldiskspacemonitor;
int32_t CreatelocalfolderrefertoURL;
std::array<std::string, 6> ToolBarShowStatus;
uint8_t DragdropPurpose;

std::array<std::string, 5> g_RecentUrls;
std::vector<std::string> g_RecentFolders;

int32_t NotifyLeft;
int32_t NotifyTop;
int32_t ShowGrid;
std::string ShowCategoryInTree;
int32_t DispSearchEngineList;
int32_t DispBlockMode;
int32_t BlockCellWidth;
int32_t BlockCellHeight;
int32_t MaxFluxValue;
std::string FluxChartFront;
std::string FluxChartFront2;
std::string FluxChartBack;
std::string FluxChartRate;
std::string FluxChartRate2;
int32_t DispFloatWinWhenStartUp;
std::string ClientCommColor;
std::string ServerCommColor;
std::string StatusColor;
std::string ErrorColor;
int32_t ShowTipsAtStartUp;
int32_t DispTipsID;
int32_t DetailCategory;
int32_t DispCategoryInfo;
int32_t DispBroadcastList;
int32_t DispRecordedFilesMemo;
int32_t DispTaskListByCategory;
int32_t MainBarShowCaption;
int32_t SimpleDisplay;
int32_t ShowDownloadLogLines;
uint8_t TaskListColor;
std::string ParentTask;
std::string SubTask;
uint8_t protocoltypeColor;
std::string MmsProtocolColor;
std::string RtspProtocolColor;

int32_t UseIEProxy;
int32_t HttpUseIEProxy;
int32_t FtpUseIEProxy;
int32_t MmsUseIEProxy;
int32_t RtspUseIEProxy;
std::string HTTPProxyVerifyURL;
std::string SOCKSProxyVerifyURL;
std::string FTPProxyVerifyURL;
std::string MMSProxyVerifyURL;
std::string RTSPProxyVerifyURL;
int32_t SimuVerifyProxyConnections;
int32_t UseProxyInEachConn;
uint8_t UseDefaultProxyInAllDownloads;
int32_t NeedReVerifyAfterhours;
std::string CheckProxyHost;
int32_t CheckProxyPort;

int32_t AgentList;
std::string UserDefineAgent;
std::string Ftp_AsciiFileType;
int32_t SameFTPHostDown;
std::string FtpLoginEmail;
int32_t DownloadFTPEntireFolder;
int32_t CreateLocalFolderMode;
int32_t DeleteSubFolderAndFile;
int32_t PassiveMode;
int32_t MmsLocalPortStart;
int32_t MmsCommandVer;
int32_t SaveDataToMultiFiles;
int32_t EveryMmsFileSize;
int32_t SaveRtspDataToMultiFiles;
int32_t EveryRtspFileSize;

std::string MonitorFile;
int32_t MonitorIE;
int32_t UseFuncKey;
int32_t MonitorClip;
uint8_t AddToolbarBtn;

int32_t VerityInSearch;
int32_t VerityThrdQuan;
int32_t VisitHostFreq;
std::string SearchFiletype;

int32_t KeepFTPConnect;
int32_t KeepConnCommand;
int32_t FtpAliveIntervals;

std::string DefaultCategoryTree;
std::string DefaultDownToPath;
int32_t DefaultZibsQuan;
int32_t Defaultauthentication;
std::string DefaultAuthName;
std::string DefaultAuthPassword;
int32_t RButDefaultDown;
std::string DefaultPlanDownDate;
std::string DefaultPlanDownTime;
uint8_t DefaultMmsHttpStream;
uint8_t DefaultMmsRTSPStream;
uint8_t AutoDownloadRAMURLs;
int32_t OnlyDownloadRtspLinks;
int32_t DefaultDownUseProxyServer;
int32_t DefaultDownUseMultiProxyServer;

int32_t CBoxAllType;
std::string AnalysisFileType;
std::string SeletedAdapter;
uint8_t AnalysisDownloadAtOnce;
std::string AnalysisFileTypeDownloadAtOnce;
int32_t AnalysisRTSPDownloadAtOnce;
int32_t AnalysisMMSDownloadAtOnce;
int32_t AnalysisHTTPDownloadAtOnce;
int32_t AnalysisFTPDownloadAtOnce;

std::array<int32_t, 11> ConnType;
std::array<int32_t, 10> ConnTypeMaxValue;
std::array<int32_t, 11> ConnTypeCoTasks;
std::array<int32_t, 11> ConnTypeThreads;

std::string ScanProgram;
std::string ScanParameters;
uint8_t VirusCheckFiles;
std::string VirusCheckFilesExtName;
std::string Viewerprogram;
std::string Mmsplayerprogram;
std::string Realplayerprogram;
std::string Pictureviewerprogram;
std::string ViewerFilesExtName;
std::string MmsplayerFilesExtName;
std::string RealplayerFilesExtName;
std::string PictureFilesExtName;

int32_t EnableScheStart;
std::string SchedulerStartTimer;
std::array<int32_t, 7> ScheludeWeek;
int32_t EnableScheStop;
std::string SchedulerStopTimer;

uint8_t EnableSounds;
int32_t SoundsTimeInterval;
std::string SoundOfEndDownloadTask;

int32_t StreamBandWidth;
uint8_t ReplacePNMwithRTSP;
int32_t MMSServerPort;
int32_t RTSPServerPort;
int32_t StreamMediaFinishRate;

std::string DispLBColumns;
int32_t WindowTop;
int32_t WindowLeft;
int32_t WindowWidth;
int32_t WindowHeight;
int32_t LiveBroadcastProminence;
int32_t LiveBroadcastTimeInterval;
int32_t LBDefaultThreads;
int32_t LBUseProxyServer;
int32_t LBUseMultiProxyServer;
int32_t Ripmp3streamtomultifiles;
int32_t MaxRipFileSize;
std::string LBProxyServer;
std::string LBProxyPort;
int32_t LBCreatelocalfolderrefertoURL;

void ResetSettings() {
    LBLocalRecordedFileListPanelWidth = 400;
    LiveBroadcastVSTPanelHeight = 300;
    DownTaskTreeByFileTypePanelWidth = 160;
    DetailAreaHeight = 210;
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
    g_RecentUrls.fill("");
    g_RecentFolders.clear();

    NotifyLeft = 400;
    NotifyTop = 200;
    ShowGrid = 0;
    ShowCategoryInTree = "11111";
    DispSearchEngineList = 1;
    DispBlockMode = 1;
    BlockCellWidth = 10;
    BlockCellHeight = 8;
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

    UseIEProxy = HttpUseIEProxy = FtpUseIEProxy = MmsUseIEProxy = RtspUseIEProxy = 1;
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
    AnalysisFileTypeDownloadAtOnce = ".ASF .WMV .WMA .RM .RA";
    AnalysisRTSPDownloadAtOnce = AnalysisMMSDownloadAtOnce = 1;
    AnalysisHTTPDownloadAtOnce = AnalysisFTPDownloadAtOnce = 1;
    ConnType.fill(0);
    ConnType[10] = 1;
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
    SchedulerStartTimer.clear();
    ScheludeWeek.fill(0);
    EnableScheStop = 0;
    SchedulerStopTimer.clear();
    EnableSounds = 0;
    SoundsTimeInterval = 5;
    SoundOfEndDownloadTask.clear();

    StreamBandWidth = 0;
    ReplacePNMwithRTSP = 1;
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
    g_AllocateInSteps = 0;
}

// The variables start from their defaults before LoadSettings runs.
namespace {
const bool g_SettingsDefaulted = (ResetSettings(), true);
}

} // namespace kv
