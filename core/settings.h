// The settings of "kv.ini", read once at start-up by LoadSettings into the
// process-wide variables below, each named like its key.  Every key has a
// compiled-in default; unparsable numbers take it, out-of-range numbers are
// clamped key by key and a few keys are forced to fixed values.
//
// Connection threads read the settings while the options dialog assigns
// them: numbers are atomic, and the texts those threads read are
// SettingText, copied and replaced under a lock.  The other texts are read
// and written on the user-interface thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/setting_text.h"

namespace kv {

// [Panels]
extern std::atomic<int32_t> LBLocalRecordedFileListPanelWidth;
extern std::atomic<int32_t> LiveBroadcastVSTPanelHeight;
extern std::atomic<int32_t> DownTaskTreeByFileTypePanelWidth;
extern std::atomic<int32_t> DetailAreaHeight;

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
extern std::atomic<int32_t> CreateLocalFolderByURL;
extern std::atomic<uint8_t> FirstUse;
extern std::atomic<int32_t> BlockSize;
extern std::atomic<int32_t> MinDataBlock;
extern std::atomic<int32_t> RecieveBufSize;
extern std::atomic<int32_t> SpeedTimePeriod;
extern std::atomic<int32_t> DispSizeUnit;
extern std::atomic<int32_t> NeedDispNotify;
extern std::atomic<int32_t> ClearOldDownLog;
extern std::atomic<int32_t> ConnectTimeout;
extern std::atomic<int32_t> GetDataTimeOut;
extern std::atomic<int32_t> RetryWaitTime;
extern std::atomic<int32_t> MaxDownTaskQuan;
// MaxDownTaskQuan as the queue counts it: above 8 is 8, negative is 1.
inline int32_t EffectiveMaxDownTaskQuan() {
    const int32_t limit = MaxDownTaskQuan;
    return limit > 8 ? 8 : limit < 0 ? 1 : limit;
}
extern std::atomic<int32_t> NoLimitRetryQuan;
extern std::atomic<int32_t> MaxReConnQuan;
extern std::atomic<int64_t> MinCreateFileSizeUnit;
extern std::atomic<int32_t> BlockBacketQuan;
extern std::atomic<int32_t> AutoCheckNewVer;
// The address of the newest-version list that the version check fetches
// ([General] NewVersionListUrl); empty = no check.
extern std::string NewVersionListUrl;
extern std::atomic<int32_t> StartKVWhenWindowsStart;
extern std::atomic<uint8_t> MinimizeAtStart;
extern std::atomic<uint8_t> ConfirmWhenDropURL;
extern std::atomic<int32_t> Canceldiskspacemonitor;
extern std::atomic<int32_t> CreatelocalfolderrefertoURL;
// ToolBar1ShowStatus .. ToolBar6ShowStatus: element 0 is ToolBar1ShowStatus.
extern std::array<std::string, 6> ToolBarShowStatus;
extern std::atomic<uint8_t> DragdropPurpose;

// [RecentDownUrl] URL1 .. URL5 (element 0 is URL1) and [RecentFolder]
// Folder1 .. Folder10 (the non-empty ones, in key order).
extern std::array<std::string, 5> g_RecentUrls;
extern std::vector<std::string> g_RecentFolders;

// [Display]
extern std::atomic<int32_t> NotifyLeft;
extern std::atomic<int32_t> NotifyTop;
extern std::atomic<int32_t> ShowGrid;
extern std::string ShowCategoryInTree;
extern std::atomic<int32_t> DispSearchEngineList;
extern std::atomic<int32_t> DispBlockMode;
// Block-map cell size set from DispBlockMode.
extern std::atomic<int32_t> BlockCellWidth;
extern std::atomic<int32_t> BlockCellHeight;
extern std::atomic<int32_t> MaxFluxValue;
extern std::string FluxChartFront;
extern std::string FluxChartFront2;
extern std::string FluxChartBack;
extern std::string FluxChartRate;
extern std::string FluxChartRate2;
extern std::atomic<int32_t> DispFloatWinWhenStartUp;
extern std::string ClientCommColor;
extern std::string ServerCommColor;
extern std::string StatusColor;
extern std::string ErrorColor;
extern std::atomic<int32_t> ShowTipsAtStartUp;
extern std::atomic<int32_t> DispTipsID;
extern std::atomic<int32_t> DetailCategory;
extern std::atomic<int32_t> DispCategoryInfo;
extern std::atomic<int32_t> DispBroadcastList;
extern std::atomic<int32_t> DispRecordedFilesMemo;
extern std::atomic<int32_t> DispTaskListByCategory;
extern std::atomic<int32_t> MainBarShowCaption;
extern std::atomic<int32_t> SimpleDisplay;
extern std::atomic<int32_t> ShowDownloadLogLines;
extern std::atomic<uint8_t> TaskListColor;
extern std::string ParentTask;
extern std::string SubTask;
extern std::atomic<uint8_t> protocoltypeColor;
extern std::string MmsProtocolColor;
extern std::string RtspProtocolColor;

// [Proxy]
extern std::atomic<int32_t> UseIEProxy;
extern std::atomic<int32_t> HttpUseIEProxy;
extern std::atomic<int32_t> FtpUseIEProxy;
extern std::atomic<int32_t> MmsUseIEProxy;
extern std::atomic<int32_t> RtspUseIEProxy;
extern SettingText HTTPProxyVerifyURL;  // read by the proxy verifier threads
extern SettingText SOCKSProxyVerifyURL; // read by the proxy verifier threads
extern std::string FTPProxyVerifyURL;
extern std::string MMSProxyVerifyURL;
extern std::string RTSPProxyVerifyURL;
extern std::atomic<int32_t> SimuVerifyProxyConnections;
extern std::atomic<int32_t> UseProxyInEachConn;
extern std::atomic<uint8_t> UseDefaultProxyInAllDownloads;
extern std::atomic<int32_t> NeedReVerifyAfterhours;
extern std::string CheckProxyHost;
extern std::atomic<int32_t> CheckProxyPort;

// [Protocol]
extern std::atomic<int32_t> AgentList;
extern SettingText UserDefineAgent;
extern SettingText Ftp_AsciiFileType;
extern std::atomic<int32_t> SameFTPHostDown;
extern SettingText FtpLoginEmail;
extern std::atomic<int32_t> DownloadFTPEntireFolder;
extern std::atomic<int32_t> CreateLocalFolderMode;
extern std::atomic<int32_t> DeleteSubFolderAndFile;
extern std::atomic<int32_t> PassiveMode;
extern std::atomic<int32_t> MmsLocalPortStart;
extern std::atomic<int32_t> MmsCommandVer;
extern std::atomic<int32_t> SaveDataToMultiFiles;
extern std::atomic<int32_t> EveryMmsFileSize;
extern std::atomic<int32_t> SaveRtspDataToMultiFiles;
extern std::atomic<int32_t> EveryRtspFileSize;

// [Monitor]
extern std::string MonitorFile;
extern std::atomic<int32_t> MonitorIE;
extern std::atomic<int32_t> UseFuncKey;
extern std::atomic<int32_t> MonitorClip;
extern std::atomic<uint8_t> AddToolbarBtn;

// [SearchEngine]
extern std::atomic<int32_t> VerityInSearch;
extern std::atomic<int32_t> VerityThrdQuan;
extern std::atomic<int32_t> VisitHostFreq;
extern std::string SearchFiletype;

// [FTPSite]
extern std::atomic<int32_t> KeepFTPConnect;
extern std::atomic<int32_t> KeepConnCommand;
extern std::atomic<int32_t> FtpAliveIntervals;

// [Default]
extern SettingText DefaultCategoryTree;
extern SettingText DefaultDownToPath;
extern std::atomic<int32_t> DefaultZibsQuan;
extern std::atomic<int32_t> Defaultauthentication;
extern SettingText DefaultAuthName;
extern SettingText DefaultAuthPassword; // in the clear, in memory only
extern std::atomic<int32_t> RButDefaultDown;
extern std::string DefaultPlanDownDate;
extern std::string DefaultPlanDownTime;
extern std::atomic<uint8_t> DefaultMmsHttpStream;
extern std::atomic<uint8_t> DefaultMmsRTSPStream;
extern std::atomic<uint8_t> AutoDownloadRAMURLs;
extern std::atomic<int32_t> OnlyDownloadRtspLinks;
extern std::atomic<int32_t> DefaultDownUseProxyServer;
extern std::atomic<int32_t> DefaultDownUseMultiProxyServer;

// [Analysis]
extern std::atomic<int32_t> CBoxAllType;
extern std::string AnalysisFileType;
extern std::string SeletedAdapter;
extern std::atomic<uint8_t> AnalysisDownloadAtOnce;
extern std::string AnalysisFileTypeDownloadAtOnce;
// Written by the options dialog; the loader does not read it.
extern std::string AnalysisProtocolsDownloadAtOnce;
extern std::atomic<int32_t> AnalysisRTSPDownloadAtOnce;
extern std::atomic<int32_t> AnalysisMMSDownloadAtOnce;
extern std::atomic<int32_t> AnalysisHTTPDownloadAtOnce;
extern std::atomic<int32_t> AnalysisFTPDownloadAtOnce;

// [Connect]: element n is ConnType<n>, ConnType<n>MaxValue, ...; written
// by the loader only.
extern std::array<int32_t, 11> ConnType;
extern std::array<int32_t, 10> ConnTypeMaxValue;
extern std::array<int32_t, 11> ConnTypeCoTasks;
extern std::array<int32_t, 11> ConnTypeThreads;

// [ProgramLocations]
extern SettingText ScanProgram;
extern SettingText ScanParameters;
extern std::atomic<uint8_t> VirusCheckFiles;
extern SettingText VirusCheckFilesExtName;
extern std::string Viewerprogram;
extern std::string Mmsplayerprogram;
extern std::string Realplayerprogram;
extern std::string Pictureviewerprogram;
extern std::string ViewerFilesExtName;
extern std::string MmsplayerFilesExtName;
extern std::string RealplayerFilesExtName;
extern std::string PictureFilesExtName;

// [Scheduler]; ScheludeWeek element 0 is ScheludeWeek1 (Monday).
extern std::atomic<int32_t> EnableScheStart;
extern std::string SchedulerStartTimer;
extern std::array<std::atomic<int32_t>, 7> ScheludeWeek;
extern std::atomic<int32_t> EnableScheStop;
extern std::string SchedulerStopTimer;

// [Sounds]
extern std::atomic<uint8_t> EnableSounds;
extern std::atomic<int32_t> SoundsTimeInterval;
extern std::string SoundOfEndDownloadTask; // key "Sound of end download task"

// [StreamMedia]
extern std::atomic<int32_t> StreamBandWidth;
extern std::atomic<uint8_t> ReplacePNMwithRTSP;
extern std::atomic<int32_t> MMSServerPort;
extern std::atomic<int32_t> RTSPServerPort;
extern std::atomic<int32_t> StreamMediaFinishRate;

// [LiveBroadcast]
extern std::string DispLBColumns;
extern std::atomic<int32_t> WindowTop;
extern std::atomic<int32_t> WindowLeft;
extern std::atomic<int32_t> WindowWidth;
extern std::atomic<int32_t> WindowHeight;
extern std::atomic<int32_t> LiveBroadcastProminence;
extern std::atomic<int32_t> LiveBroadcastTimeInterval;
extern std::atomic<int32_t> LBDefaultThreads;
extern std::atomic<int32_t> LBUseProxyServer;
extern std::atomic<int32_t> LBUseMultiProxyServer;
extern std::atomic<int32_t> Ripmp3streamtomultifiles;
extern std::atomic<int32_t> MaxRipFileSize;
extern std::string LBProxyServer;
extern std::string LBProxyPort;
extern std::atomic<int32_t> LBCreatelocalfolderrefertoURL;

// The anonymous FTP password sent when the settings hold none.
inline constexpr const char* kDefaultFtpLoginEmail = "kestrovane@example.com";

// Reads g_InstallDir + "\kv.ini" into the variables above, g_DataFileName,
// g_LanguageName, g_RecentUrls and g_RecentFolders; sets g_AllocateInSteps
// to 0.  On a first run it creates the file with [Display] NotifyLeft and
// NotifyTop.  Never fails.
void LoadSettings();

// The DefaultDownToPath setting for a folder text: the default folder for an
// empty text, else the text with a final "\" (new tasks append file names).
std::string DownloadFolderSetting(std::string folder);

// Sets every variable of this file back to its compiled-in default (tests).
void ResetSettings();

} // namespace kv
