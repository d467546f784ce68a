/*
 * Describes the options dialog's settings as one table and moves values between them and the
 * dialog's pages. ShownValue turns a setting into a PageValue for display; StoreOption takes one
 * back, updates the setting and returns the text that represents it. Both go by the key's
 * OptionForm, which decides between number and text and how a value is converted. The table holds
 * addresses of the global settings, so a read gives the present value and a store takes effect at
 * once.
 */
#include "ui/dialogs/options_keys.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/settings.h"
#include "platform/protected_secret.h"
#include "platform/text.h"

namespace kv::dialogs {

namespace {

using F = OptionForm;

// Each row joins a section, two names, a form and the address of a setting. The two names usually
// agree but are separate: NoLimitRetryQuan goes with "LimitRetryQuan", and MonitorFile with
// "MonitorFiletype". The form must suit the type of the setting, number or text. The compiler does
// not check this, and a mismatch would read as 0 or an empty text and drop what is stored. The
// array's length is deduced, so a new row needs no count changed.
const std::array kKeys = {
    // General
    OptionKey{"General", "BlockSize", "BlockSize", F::KiloBytes, &BlockSize},
    OptionKey{"General", "MinDataBlock", "MinDataBlock", F::Decimal, &MinDataBlock},
    OptionKey{"General", "RecieveBufSize", "RecieveBufSize", F::Decimal, &RecieveBufSize},
    OptionKey{"General", "SpeedTimePeriod", "SpeedTimePeriod", F::Decimal, &SpeedTimePeriod},
    OptionKey{"General", "DispSizeUnit", "DispSizeUnit", F::Flag, &DispSizeUnit},
    OptionKey{"General", "NeedDispNotify", "NeedDispNotify", F::Flag, &NeedDispNotify},
    OptionKey{"General", "ClearOldDownLog", "ClearOldDownLog", F::Flag, &ClearOldDownLog},
    OptionKey{"General", "ConnectTimeout", "ConnectTimeout", F::Decimal, &ConnectTimeout},
    OptionKey{"General", "GetDataTimeOut", "GetDataTimeOut", F::Decimal, &GetDataTimeOut},
    OptionKey{"General", "RetryWaitTime", "RetryWaitTime", F::Decimal, &RetryWaitTime},
    OptionKey{"General", "NoLimitRetryQuan", "LimitRetryQuan", F::Flag, &NoLimitRetryQuan},
    OptionKey{"General", "MaxReConnQuan", "MaxReConnQuan", F::Decimal, &MaxReConnQuan},
    OptionKey{"General", "MaxDownTaskQuan", "MaxDownTaskQuan", F::Decimal, &MaxDownTaskQuan},
    OptionKey{"General", "BlockBacketQuan", "BlockBacketQuan", F::Decimal, &BlockBacketQuan},
    OptionKey{"General", "AutoCheckNewVer", "AutoCheckNewVer", F::Flag, &AutoCheckNewVer},
    OptionKey{"General", "StartKVWhenWindowsStart", "StartKVWhenWindowsStart", F::Flag,
              &StartKVWhenWindowsStart},
    OptionKey{"General", "MinimizeAtStart", "MinimizeAtStart", F::Flag, &MinimizeAtStart},
    OptionKey{"General", "ConfirmWhenDropURL", "ConfirmWhenDropURL", F::Flag, &ConfirmWhenDropURL},
    OptionKey{"General", "Canceldiskspacemonitor", "Canceldiskspacemonitor", F::Flag,
              &Canceldiskspacemonitor},
    OptionKey{"General", "CreatelocalfolderrefertoURL", "CheckCreatelocalfolderrefertoURL", F::Flag,
              &CreatelocalfolderrefertoURL},
    // Scheduler
    OptionKey{"Scheduler", "SchedulerStartTimer", "SchedulerStartTimer", F::Hhmmss,
              &SchedulerStartTimer},
    OptionKey{"Scheduler", "SchedulerStopTimer", "SchedulerStopTimer", F::Hhmmss,
              &SchedulerStopTimer},
    OptionKey{"Scheduler", "EnableScheStart", "CheckEnableScheStart", F::Flag, &EnableScheStart},
    OptionKey{"Scheduler", "ScheludeWeek1", "ScheludeWeek1", F::Flag, &ScheludeWeek[0]},
    OptionKey{"Scheduler", "ScheludeWeek2", "ScheludeWeek2", F::Flag, &ScheludeWeek[1]},
    OptionKey{"Scheduler", "ScheludeWeek3", "ScheludeWeek3", F::Flag, &ScheludeWeek[2]},
    OptionKey{"Scheduler", "ScheludeWeek4", "ScheludeWeek4", F::Flag, &ScheludeWeek[3]},
    OptionKey{"Scheduler", "ScheludeWeek5", "ScheludeWeek5", F::Flag, &ScheludeWeek[4]},
    OptionKey{"Scheduler", "ScheludeWeek6", "ScheludeWeek6", F::Flag, &ScheludeWeek[5]},
    OptionKey{"Scheduler", "ScheludeWeek7", "ScheludeWeek7", F::Flag, &ScheludeWeek[6]},
    OptionKey{"Scheduler", "EnableScheStop", "CheckEnableScheStop", F::Flag, &EnableScheStop},
    // Display
    OptionKey{"Display", "MaxFluxValue", "MaxFluxValue", F::Decimal, &MaxFluxValue},
    OptionKey{"Display", "DispFloatWinWhenStartUp", "DispFloatWinWhenStartUp", F::Flag,
              &DispFloatWinWhenStartUp},
    OptionKey{"Display", "FluxChartFront", "FluxChartFront", F::Colour, &FluxChartFront},
    OptionKey{"Display", "FluxChartFront2", "FluxChartFront2", F::Colour, &FluxChartFront2},
    OptionKey{"Display", "FluxChartBack", "FluxChartBack", F::Colour, &FluxChartBack},
    OptionKey{"Display", "FluxChartRate", "FluxChartRate", F::Colour, &FluxChartRate},
    OptionKey{"Display", "FluxChartRate2", "FluxChartRate2", F::Colour, &FluxChartRate2},
    OptionKey{"Display", "ClientCommColor", "ClientCommColor", F::Colour, &ClientCommColor},
    OptionKey{"Display", "ServerCommColor", "ServerCommColor", F::Colour, &ServerCommColor},
    OptionKey{"Display", "StatusColor", "StatusColor", F::Colour, &StatusColor},
    OptionKey{"Display", "ErrorColor", "ErrorColor", F::Colour, &ErrorColor},
    OptionKey{"Display", "TaskListColor", "TaskListColor", F::Flag, &TaskListColor},
    OptionKey{"Display", "ParentTask", "ParentTask", F::Colour, &ParentTask},
    OptionKey{"Display", "SubTask", "SubTask", F::Colour, &SubTask},
    OptionKey{"Display", "protocoltypeColor", "protocoltypeColor", F::Flag, &protocoltypeColor},
    OptionKey{"Display", "MmsProtocolColor", "MmsProtocolColor", F::Colour, &MmsProtocolColor},
    OptionKey{"Display", "RtspProtocolColor", "RtspProtocolColor", F::Colour, &RtspProtocolColor},
    OptionKey{"Display", "MainBarShowCaption", "MainBarShowCaption", F::Flag, &MainBarShowCaption},
    // Default
    OptionKey{"Default", "DefaultCategoryTree", "DefaultCategoryTree", F::Trimmed,
              &DefaultCategoryTree},
    OptionKey{"Default", "DefaultDownToPath", "DefaultDownToPath", F::Folder, &DefaultDownToPath},
    OptionKey{"Default", "DefaultZibsQuan", "DefaultZibsQuan", F::Decimal, &DefaultZibsQuan},
    OptionKey{"Default", "Defaultauthentication", "Defaultauthentication", F::Flag,
              &Defaultauthentication},
    OptionKey{"Default", "DefaultAuthName", "DefaultAuthName", F::AsTyped, &DefaultAuthName},
    OptionKey{"Default", "DefaultAuthPassword", "DefaultAuthPassword", F::Password,
              &DefaultAuthPassword},
    OptionKey{"Default", "RButDefaultDown", "RButDefaultDown", F::DownloadPlan, &RButDefaultDown},
    OptionKey{"Default", "DefaultPlanDownDate", "DefaultPlanDownDate", F::Yyyymmdd,
              &DefaultPlanDownDate},
    OptionKey{"Default", "DefaultPlanDownTime", "DefaultPlanDownTime", F::Hhmmss,
              &DefaultPlanDownTime},
    OptionKey{"Default", "AutoDownloadRAMURLs", "AutoDownloadRAMURLs", F::Flag,
              &AutoDownloadRAMURLs},
    OptionKey{"Default", "OnlyDownloadRtspLinks", "OnlyDownloadRtspLinks", F::Flag,
              &OnlyDownloadRtspLinks},
    OptionKey{"Default", "DefaultMmsHttpStream", "DefaultMmsHttpStream", F::Flag,
              &DefaultMmsHttpStream},
    OptionKey{"Default", "DefaultMmsRtspStream", "DefaultMmsRtspStream", F::Flag,
              &DefaultMmsRTSPStream},
    OptionKey{"Default", "DefaultDownUseProxyServer", "DefaultDownUseProxyServer", F::Flag,
              &DefaultDownUseProxyServer},
    OptionKey{"Default", "DefaultDownUseMultiProxyServer", "DefaultDownUseMultiProxyServer",
              F::Flag, &DefaultDownUseMultiProxyServer},
    // Analysis
    OptionKey{"Analysis", "CBoxAllType", "CBoxAllType", F::Flag, &CBoxAllType},
    OptionKey{"Analysis", "AnalysisFileType", "AnalysisFileType", F::Trimmed, &AnalysisFileType},
    OptionKey{"Analysis", "AnalysisDownloadAtOnce", "AnalysisDownloadAtOnce", F::Flag,
              &AnalysisDownloadAtOnce},
    OptionKey{"Analysis", "AnalysisFileTypeDownloadAtOnce", "AnalysisFileTypeDownloadAtOnce",
              F::Trimmed, &AnalysisFileTypeDownloadAtOnce},
    OptionKey{"Analysis", "AnalysisProtocolsDownloadAtOnce", "AnalysisProtocolsDownloadAtOnce",
              F::Trimmed, &AnalysisProtocolsDownloadAtOnce},
    // SearchEngine
    OptionKey{"SearchEngine", "VerityInSearch", "VerityInSearch", F::Flag, &VerityInSearch},
    OptionKey{"SearchEngine", "VerityThrdQuan", "VerityThrdQuan", F::Decimal, &VerityThrdQuan},
    OptionKey{"SearchEngine", "SearchFiletype", "SearchFiletype", F::Trimmed, &SearchFiletype},
    // Monitor
    OptionKey{"Monitor", "MonitorFile", "MonitorFiletype", F::Trimmed, &MonitorFile},
    OptionKey{"Monitor", "MonitorIE", "MonitorIE", F::Flag, &MonitorIE},
    OptionKey{"Monitor", "UseFuncKey", "UseFuncKey", F::Flag, &UseFuncKey},
    OptionKey{"Monitor", "MonitorClip", "MonitorClip", F::Flag, &MonitorClip},
    // StreamMedia
    OptionKey{"StreamMedia", "StreamBandWidth", "StreamBandWidth", F::Index, &StreamBandWidth},
    OptionKey{"StreamMedia", "ReplacePNMwithRTSP", "ReplacePNMwithRTSP", F::Flag,
              &ReplacePNMwithRTSP},
    OptionKey{"StreamMedia", "MMSServerPort", "MMSServerPort", F::Decimal, &MMSServerPort},
    OptionKey{"StreamMedia", "RTSPServerPort", "RTSPServerPort", F::Decimal, &RTSPServerPort},
    OptionKey{"StreamMedia", "StreamMediaFinishRate", "StreamMediaFinishRate", F::Decimal,
              &StreamMediaFinishRate},
    // Protocol
    OptionKey{"Protocol", "AgentList", "AgentList", F::Index, &AgentList},
    OptionKey{"Protocol", "UserDefineAgent", "UserDefineAgent", F::Trimmed, &UserDefineAgent},
    OptionKey{"Protocol", "Ftp_AsciiFileType", "Ftp_AsciiFileType", F::Trimmed, &Ftp_AsciiFileType},
    OptionKey{"Protocol", "FtpLoginEmail", "FtpLoginEmail", F::Trimmed, &FtpLoginEmail},
    OptionKey{"Protocol", "DownloadFTPEntireFolder", "DownloadFTPEntireFolder", F::Flag,
              &DownloadFTPEntireFolder},
    OptionKey{"Protocol", "CreateLocalFolderMode", "CreateLocalFolderMode", F::Flag,
              &CreateLocalFolderMode},
    OptionKey{"Protocol", "DeleteSubFolderAndFile", "DeleteSubFolderAndFile", F::Flag,
              &DeleteSubFolderAndFile},
    OptionKey{"Protocol", "PassiveMode", "PassiveMode", F::Flag, &PassiveMode},
    // ProgramLocations
    OptionKey{"ProgramLocations", "ScanProgram", "ScanProgram", F::Path, &ScanProgram},
    OptionKey{"ProgramLocations", "VirusCheckFilesExtName", "VirusCheckFilesExtName", F::Trimmed,
              &VirusCheckFilesExtName},
    OptionKey{"ProgramLocations", "ScanParameters", "ScanParameters", F::Trimmed, &ScanParameters},
    OptionKey{"ProgramLocations", "VirusCheckFiles", "VirusCheckFiles", F::Flag, &VirusCheckFiles},
    OptionKey{"ProgramLocations", "Viewerprogram", "Viewerprogram", F::Path, &Viewerprogram},
    OptionKey{"ProgramLocations", "ViewerFilesExtName", "ViewerFilesExtName", F::Trimmed,
              &ViewerFilesExtName},
    OptionKey{"ProgramLocations", "Mmsplayerprogram", "Mmsplayerprogram", F::Path,
              &Mmsplayerprogram},
    OptionKey{"ProgramLocations", "MmsplayerFilesExtName", "MmsplayerFilesExtName", F::Trimmed,
              &MmsplayerFilesExtName},
    OptionKey{"ProgramLocations", "Realplayerprogram", "Realplayerprogram", F::Path,
              &Realplayerprogram},
    OptionKey{"ProgramLocations", "RealplayerFilesExtName", "RealplayerFilesExtName", F::Trimmed,
              &RealplayerFilesExtName},
    OptionKey{"ProgramLocations", "Pictureviewerprogram", "Pictureviewerprogram", F::Path,
              &Pictureviewerprogram},
    OptionKey{"ProgramLocations", "PictureFilesExtName", "PictureFilesExtName", F::Path,
              &PictureFilesExtName},
    // Proxy
    OptionKey{"Proxy", "UseIEProxy", "UseIEProxy", F::Flag, &UseIEProxy},
    OptionKey{"Proxy", "HttpUseIEProxy", "HttpUseIEProxy", F::Flag, &HttpUseIEProxy},
    OptionKey{"Proxy", "FtpUseIEProxy", "FtpUseIEProxy", F::Flag, &FtpUseIEProxy},
    OptionKey{"Proxy", "MmsUseIEProxy", "MMSUseIEProxy", F::Flag, &MmsUseIEProxy},
    OptionKey{"Proxy", "RtspUseIEProxy", "RtspUseIEProxy", F::Flag, &RtspUseIEProxy},
    OptionKey{"Proxy", "HTTPProxyVerifyURL", "HTTPProxyVerifyURL", F::Trimmed, &HTTPProxyVerifyURL},
    OptionKey{"Proxy", "FTPProxyVerifyURL", "FTPProxyVerifyURL", F::Trimmed, &FTPProxyVerifyURL},
    OptionKey{"Proxy", "SOCKSProxyVerifyURL", "SOCKSProxyVerifyURL", F::Trimmed,
              &SOCKSProxyVerifyURL},
    OptionKey{"Proxy", "MMSProxyVerifyURL", "MMSProxyVerifyURL", F::Trimmed, &MMSProxyVerifyURL},
    OptionKey{"Proxy", "RTSPProxyVerifyURL", "RTSPProxyVerifyURL", F::Trimmed, &RTSPProxyVerifyURL},
    OptionKey{"Proxy", "SimuVerifyProxyConnections", "SimuVerifyProxyConnections", F::Decimal,
              &SimuVerifyProxyConnections},
    OptionKey{"Proxy", "UseProxyInEachConn", "UseProxyInEachConn", F::Flag, &UseProxyInEachConn},
    OptionKey{"Proxy", "UseDefaultProxyInAllDownloads", "UseDefaultProxyInAllDownloads", F::Flag,
              &UseDefaultProxyInAllDownloads},
    OptionKey{"Proxy", "NeedReVerifyAfterhours", "NeedReVerifyAfterhours", F::Decimal,
              &NeedReVerifyAfterhours},
    // LiveBroadcast
    OptionKey{"LiveBroadcast", "LiveBroadcastProminence", "LiveBroadcastProminence", F::Flag,
              &LiveBroadcastProminence},
    OptionKey{"LiveBroadcast", "LiveBroadcastTimeInterval", "LiveBroadcastTimeInterval", F::Decimal,
              &LiveBroadcastTimeInterval},
    OptionKey{"LiveBroadcast", "LBDefaultThreads", "LBDefaultThreads", F::Decimal,
              &LBDefaultThreads},
    OptionKey{"LiveBroadcast", "LBUseProxyServer", "LBUseProxyServer", F::Flag, &LBUseProxyServer},
    OptionKey{"LiveBroadcast", "LBUseMultiProxyServer", "LBUseMultiProxyServer", F::Flag,
              &LBUseMultiProxyServer},
    OptionKey{"LiveBroadcast", "Ripmp3streamtomultifiles", "Ripmp3streamtomultifiles", F::Flag,
              &Ripmp3streamtomultifiles},
    OptionKey{"LiveBroadcast", "MaxRipFileSize", "MaxRipFileSize", F::Decimal, &MaxRipFileSize},
    OptionKey{"LiveBroadcast", "LBProxyServer", "LBProxyServer", F::Trimmed, &LBProxyServer},
    OptionKey{"LiveBroadcast", "LBProxyPort", "LBProxyPort", F::Trimmed, &LBProxyPort},
    OptionKey{"LiveBroadcast", "LBCreatelocalfolderrefertoURL",
              "CheckLBCreatelocalfolderrefertoURL", F::Flag, &LBCreatelocalfolderrefertoURL},
};

// Reads either width of number setting as an int32_t, so the callers need not know which one a key
// has. A text setting gives 0.
int32_t NumberOf(const SettingRef& setting) {
    // get_if returns a pointer to the pointer held in the variant, hence the two dereferences: the
    // first reaches the atomic, the second loads it.
    if (auto* n = std::get_if<std::atomic<int32_t>*>(&setting))
        return **n;
    if (auto* b = std::get_if<std::atomic<uint8_t>*>(&setting))
        return **b;
    return 0;
}

// The counterpart of NumberOf. Each store is atomic by itself, but several settings stored in turn
// do not change together for a thread reading them. A key with a text setting is left unchanged,
// without any sign to the caller.
void SetNumber(const SettingRef& setting, int32_t value) {
    if (auto* n = std::get_if<std::atomic<int32_t>*>(&setting))
        **n = value;
    else if (auto* b = std::get_if<std::atomic<uint8_t>*>(&setting))
        **b = static_cast<uint8_t>(value);
}

// Serves the two kinds of text setting: a plain std::string is copied directly, while a
// SettingText is read through its own Get. A number setting gives an empty text.
std::string TextOf(const SettingRef& setting) {
    if (auto* s = std::get_if<std::string*>(&setting))
        return **s;
    if (auto* t = std::get_if<SettingText*>(&setting))
        return (*t)->Get();
    return {};
}

// Takes the text by value, so a caller can move a text in or pass one it still needs, which is
// then copied. As with SetNumber, a setting of the other kind is silently left alone.
void SetText(const SettingRef& setting, std::string value) {
    if (auto* s = std::get_if<std::string*>(&setting))
        **s = std::move(value);
    else if (auto* t = std::get_if<SettingText*>(&setting))
        **t = std::move(value);
}

// Whether the form keeps a number (else a text).
bool IsNumberForm(OptionForm form) {
    // A form not named here counts as text. When a numeric form is added to OptionForm it has to
    // be listed here as well as in StoreOption; otherwise ShownValue would ask TextOf for a number
    // setting and show an empty text.
    switch (form) {
    case F::Decimal:
    case F::KiloBytes:
    case F::Flag:
    case F::Index:
    case F::DownloadPlan:
        return true;
    default:
        return false;
    }
}

// Takes out the quotes anywhere in the text, not just a pair around it. A pasted "C:\My
// Files\a.exe" in quotes becomes the bare path, with its inner space kept.
std::string WithoutDoubleQuotes(std::string text) {
    // std::remove only shifts the kept characters forward and returns the new end; erase then cuts
    // off the leftover tail.
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

} // namespace

// The span refers to the table itself, which lives as long as the program, so callers may keep it.
// Its order is that of the table, with the keys of one section next to each other.
std::span<const OptionKey> OptionKeys() {
    return kKeys;
}

// Fills only the member that suits the form, number or text; the other keeps its default. Nothing
// is changed, so it can be called again at any time to fetch the present value.
PageValue ShownValue(const OptionKey& key) {
    PageValue v;
    if (IsNumberForm(key.form)) {
        v.number = NumberOf(key.setting);
        // The setting is held in bytes but shown in kilobytes: 65536 shows as 64. The division
        // drops a remainder below 1024, so 1536 shows as 1.
        if (key.form == F::KiloBytes)
            v.number /= 1024;
    } else {
        // The text forms are shown exactly as held, a password included: its setting holds the
        // plain text, not the result of ProtectSecret.
        v.text = TextOf(key.setting);
    }
    return v;
}

// Changes the setting and returns its text form; for a password the two differ. An empty optional
// means there is no text to keep, which is not the same as an empty string, a valid value for a
// text key. After a failed password the setting has already changed, so the caller can't take an
// empty result as a sign that nothing happened.
std::optional<std::string> StoreOption(const OptionKey& key, const PageValue& value) {
    switch (key.form) {
    case F::Decimal:
    case F::Index:
    case F::DownloadPlan:
        // The number is taken as given, with no limits applied here. Whatever range a key needs
        // has to be ensured before the call.
        SetNumber(key.setting, value.number);
        return std::to_string(value.number);
    case F::KiloBytes: {
        // Reverses the division in ShownValue: 64 is stored as 65536, and the returned text is in
        // bytes as well. The product must fit an int32_t, so the largest value that can be passed
        // is 2097151.
        const int32_t bytes = value.number * 1024;
        SetNumber(key.setting, bytes);
        return std::to_string(bytes);
    }
    case F::Flag:
        // Any number other than 0 becomes 1, in the setting and in the returned text alike, so a
        // flag stored here is never another value.
        SetNumber(key.setting, value.number != 0 ? 1 : 0);
        return value.number != 0 ? "1" : "0";
    case F::Trimmed:
    case F::Path:
    case F::Folder: {
        // These three forms share the trimming, and the two special ones then work on the trimmed
        // text. Quotes are removed after it, so blanks just inside a pair of quotes stay in the
        // path.
        std::string text = plat::Trim(value.text);
        if (key.form == F::Path)
            text = WithoutDoubleQuotes(std::move(text));
        else if (key.form == F::Folder)
            text = DownloadFolderSetting(std::move(text));
        // `text` is copied here, not moved, because it is returned next. The setting and the
        // result are thus the same, including what DownloadFolderSetting made of a folder.
        SetText(key.setting, text);
        return text;
    }
    case F::AsTyped:
    case F::Colour:
    case F::Hhmmss:
    case F::Yyyymmdd:
        // Kept character for character: blanks around a login name may belong to it, and colours,
        // times and dates arrive as texts already in their stored form. No check is made here that
        // such a text can be read.
        SetText(key.setting, value.text);
        return value.text;
    case F::Password: {
        // The running program works with the typed password, while the returned text is what
        // ProtectSecret made of it. The two must not be swapped, or the program would use the
        // protected text as the password.
        SetText(key.setting, value.text);
        bool ok = false;
        std::string stored = plat::ProtectSecret(value.text, &ok);
        // A failure counts only when there was something to protect. For an empty password the
        // result is passed on whatever `ok` says, so clearing the password is not reported as an
        // error.
        if (!ok && !value.text.empty())
            return std::nullopt;
        return stored;
    }
    }
    // Each case above returns, so this is reached only by a form without a case; its setting is
    // left untouched.
    return std::nullopt;
}

bool AssignsSectionFirst(const char* section) {
    // Compares the characters, not the pointers, since equal literals may have different
    // addresses. Upper and lower case count, and of the table's sections only "Scheduler" gives
    // true.
    return std::strcmp(section, "Scheduler") == 0;
}

} // namespace kv::dialogs
