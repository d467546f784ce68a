// The settings of "kv.ini", read once at start-up by LoadSettings into the
// process-wide variables below, each named like its key.  Every key has a
// compiled-in default; unparsable numbers take it, out-of-range numbers are
// clamped key by key and a few keys are forced to fixed values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// [Panels]
extern int32_t LBLocalRecordedFileListPanelWidth;
extern int32_t LiveBroadcastVSTPanelHeight;
extern int32_t DownTaskTreeByFileTypePanelWidth;
extern int32_t DetailAreaHeight;

// [General] (DataFilename goes to g_DataFileName)
extern std::string TaskListColumnsID;
extern std::string TaskListColumnWidth;
extern std::string DisplayColumns;
extern std::string LBListColumnID;
extern std::string LBListColumnWidth;
extern std::string LBListDisplayColumns;
extern std::string FinishTaskListColumnsID;
extern std::string FinishTaskListColumnWidth;
extern std::string FinishDisplayColumns;
extern int32_t CreateLocalFolderByURL;
extern uint8_t FirstUse;
extern int32_t BlockSize;
extern int32_t MinDataBlock;
extern int32_t RecieveBufSize;
extern int32_t SpeedTimePeriod;
extern int32_t DispSizeUnit;
extern int32_t NeedDispNotify;
extern int32_t ClearOldDownLog;
extern int32_t ConnectTimeout;
extern int32_t GetDataTimeOut;
extern int32_t RetryWaitTime;
extern int32_t MaxDownTaskQuan;
// MaxDownTaskQuan as the queue counts it: above 8 is 8, negative is 1.
inline int32_t EffectiveMaxDownTaskQuan() {
    return MaxDownTaskQuan > 8 ? 8 : MaxDownTaskQuan < 0 ? 1 : MaxDownTaskQuan;
}
extern int32_t NoLimitRetryQuan;
extern int32_t MaxReConnQuan;
extern int64_t MinCreateFileSizeUnit;
extern int32_t BlockBacketQuan;
extern int32_t AutoCheckNewVer;
// The address of the newest-version list that the version check fetches
// ([General] NewVersionListUrl); empty = no check.
extern std::string NewVersionListUrl;
extern int32_t StartKVWhenWindowsStart;
extern uint8_t MinimizeAtStart;
extern uint8_t ConfirmWhenDropURL;
extern int32_t Canceldiskspacemonitor;
extern int32_t CreatelocalfolderrefertoURL;
// ToolBar1ShowStatus .. ToolBar6ShowStatus: element 0 is ToolBar1ShowStatus.
extern std::array<std::string, 6> ToolBarShowStatus;
extern uint8_t DragdropPurpose;

// [RecentDownUrl] URL1 .. URL5 (element 0 is URL1) and [RecentFolder]
// Folder1 .. Folder10 (the non-empty ones, in key order).
extern std::array<std::string, 5> g_RecentUrls;
extern std::vector<std::string> g_RecentFolders;

// [Display]
extern int32_t NotifyLeft;
extern int32_t NotifyTop;
extern int32_t ShowGrid;
extern std::string ShowCategoryInTree;
extern int32_t DispSearchEngineList;
extern int32_t DispBlockMode;
// Block-map cell size set from DispBlockMode.
extern int32_t BlockCellWidth;
extern int32_t BlockCellHeight;
extern int32_t MaxFluxValue;
extern std::string FluxChartFront;
extern std::string FluxChartFront2;
extern std::string FluxChartBack;
extern std::string FluxChartRate;
extern std::string FluxChartRate2;
extern int32_t DispFloatWinWhenStartUp;
extern std::string ClientCommColor;
extern std::string ServerCommColor;
extern std::string StatusColor;
extern std::string ErrorColor;
extern int32_t ShowTipsAtStartUp;
extern int32_t DispTipsID;
extern int32_t DetailCategory;
extern int32_t DispCategoryInfo;
extern int32_t DispBroadcastList;
extern int32_t DispRecordedFilesMemo;
extern int32_t DispTaskListByCategory;
extern int32_t MainBarShowCaption;
extern int32_t SimpleDisplay;
extern int32_t ShowDownloadLogLines;
extern uint8_t TaskListColor;
extern std::string ParentTask;
extern std::string SubTask;
extern uint8_t protocoltypeColor;
extern std::string MmsProtocolColor;
extern std::string RtspProtocolColor;

// [Proxy]
extern int32_t UseIEProxy;
extern int32_t HttpUseIEProxy;
extern int32_t FtpUseIEProxy;
extern int32_t MmsUseIEProxy;
extern int32_t RtspUseIEProxy;
extern std::string HTTPProxyVerifyURL;
extern std::string SOCKSProxyVerifyURL;
extern std::string FTPProxyVerifyURL;
extern std::string MMSProxyVerifyURL;
extern std::string RTSPProxyVerifyURL;
extern int32_t SimuVerifyProxyConnections;
extern int32_t UseProxyInEachConn;
extern uint8_t UseDefaultProxyInAllDownloads;
extern int32_t NeedReVerifyAfterhours;
extern std::string CheckProxyHost;
extern int32_t CheckProxyPort;

// [Protocol]
extern int32_t AgentList;
extern std::string UserDefineAgent;
extern std::string Ftp_AsciiFileType;
extern int32_t SameFTPHostDown;
extern std::string FtpLoginEmail;
extern int32_t DownloadFTPEntireFolder;
extern int32_t CreateLocalFolderMode;
extern int32_t DeleteSubFolderAndFile;
extern int32_t PassiveMode;
extern int32_t MmsLocalPortStart;
extern int32_t MmsCommandVer;
extern int32_t SaveDataToMultiFiles;
extern int32_t EveryMmsFileSize;
extern int32_t SaveRtspDataToMultiFiles;
extern int32_t EveryRtspFileSize;

// [Monitor]
extern std::string MonitorFile;
extern int32_t MonitorIE;
extern int32_t UseFuncKey;
extern int32_t MonitorClip;
extern uint8_t AddToolbarBtn;

// [SearchEngine]
extern int32_t VerityInSearch;
extern int32_t VerityThrdQuan;
extern int32_t VisitHostFreq;
extern std::string SearchFiletype;

// [FTPSite]
extern int32_t KeepFTPConnect;
extern int32_t KeepConnCommand;
extern int32_t FtpAliveIntervals;

// [Default]
extern std::string DefaultCategoryTree;
extern std::string DefaultDownToPath;
extern int32_t DefaultZibsQuan;
extern int32_t Defaultauthentication;
extern std::string DefaultAuthName;
extern std::string DefaultAuthPassword; // in the clear, in memory only
extern int32_t RButDefaultDown;
extern std::string DefaultPlanDownDate;
extern std::string DefaultPlanDownTime;
extern uint8_t DefaultMmsHttpStream;
extern uint8_t DefaultMmsRTSPStream;
extern uint8_t AutoDownloadRAMURLs;
extern int32_t OnlyDownloadRtspLinks;
extern int32_t DefaultDownUseProxyServer;
extern int32_t DefaultDownUseMultiProxyServer;

// [Analysis]
extern int32_t CBoxAllType;
extern std::string AnalysisFileType;
extern std::string SeletedAdapter;
extern uint8_t AnalysisDownloadAtOnce;
extern std::string AnalysisFileTypeDownloadAtOnce;
extern int32_t AnalysisRTSPDownloadAtOnce;
extern int32_t AnalysisMMSDownloadAtOnce;
extern int32_t AnalysisHTTPDownloadAtOnce;
extern int32_t AnalysisFTPDownloadAtOnce;

// [Connect]: element n is ConnType<n>, ConnType<n>MaxValue, ...
extern std::array<int32_t, 11> ConnType;
extern std::array<int32_t, 10> ConnTypeMaxValue;
extern std::array<int32_t, 11> ConnTypeCoTasks;
extern std::array<int32_t, 11> ConnTypeThreads;

// [ProgramLocations]
extern std::string ScanProgram;
extern std::string ScanParameters;
extern uint8_t VirusCheckFiles;
extern std::string VirusCheckFilesExtName;
extern std::string Viewerprogram;
extern std::string Mmsplayerprogram;
extern std::string Realplayerprogram;
extern std::string Pictureviewerprogram;
extern std::string ViewerFilesExtName;
extern std::string MmsplayerFilesExtName;
extern std::string RealplayerFilesExtName;
extern std::string PictureFilesExtName;

// [Scheduler]; ScheludeWeek element 0 is ScheludeWeek1 (Monday).
extern int32_t EnableScheStart;
extern std::string SchedulerStartTimer;
extern std::array<int32_t, 7> ScheludeWeek;
extern int32_t EnableScheStop;
extern std::string SchedulerStopTimer;

// [Sounds]
extern uint8_t EnableSounds;
extern int32_t SoundsTimeInterval;
extern std::string SoundOfEndDownloadTask; // key "Sound of end download task"

// [StreamMedia]
extern int32_t StreamBandWidth;
extern uint8_t ReplacePNMwithRTSP;
extern int32_t MMSServerPort;
extern int32_t RTSPServerPort;
extern int32_t StreamMediaFinishRate;

// [LiveBroadcast]
extern std::string DispLBColumns;
extern int32_t WindowTop;
extern int32_t WindowLeft;
extern int32_t WindowWidth;
extern int32_t WindowHeight;
extern int32_t LiveBroadcastProminence;
extern int32_t LiveBroadcastTimeInterval;
extern int32_t LBDefaultThreads;
extern int32_t LBUseProxyServer;
extern int32_t LBUseMultiProxyServer;
extern int32_t Ripmp3streamtomultifiles;
extern int32_t MaxRipFileSize;
extern std::string LBProxyServer;
extern std::string LBProxyPort;
extern int32_t LBCreatelocalfolderrefertoURL;

// The anonymous FTP password sent when the settings hold none.
inline constexpr const char* kDefaultFtpLoginEmail = "kestrovane@example.com";

// Reads g_InstallDir + "\kv.ini" into the variables above, g_DataFileName,
// g_LanguageName, g_RecentUrls and g_RecentFolders; sets g_AllocateInSteps
// to 0.  On a first run it creates the file with [Display] NotifyLeft and
// NotifyTop.  Never fails.
void LoadSettings();

// Sets every variable of this file back to its compiled-in default (tests).
void ResetSettings();

} // namespace kv
