/*
 * Turns the values of a task dialog into the defaults for new tasks. Each value goes into a global
 * setting, which the running program sees at once, and into kv.ini. Values that belong to an
 * unticked option are blanked on the way, so no old login or start time stays behind it. The
 * password passes through ProtectSecret before it is written, and the result reports whether that
 * worked.
 */
#include "ui/dialogs/add_task_win_defaults.h"

#include "core/settings.h"
#include "core/task_table.h"
#include "platform/ini_file.h"
#include "platform/protected_secret.h"
#include "platform/text.h"

namespace kv::dialogs {

namespace {

std::string Flag(bool on) {
    return on ? "1" : "0";
}

} // namespace

bool SaveTaskDefaults(const TaskDefaults& v, bool singlePage) {
    const std::string folder = plat::Trim(v.Folder);
    // The stored folder ends in a backslash: "D:\Get" becomes "D:\Get\". The test for empty comes
    // first because back() on an empty string is undefined.
    DefaultDownToPath = folder.empty()          ? std::string(kDefaultTaskFolder)
                        : folder.back() == '\\' ? folder
                                                : folder + "\\";
    plat::TIniFile ini(g_InstallDir + "\\kv.ini");
    DefaultCategoryTree = v.CategoryKey.empty() ? "DOWNLOADED" : v.CategoryKey;
    DefaultZibsQuan = v.Connections;
    Defaultauthentication = v.Authentication ? 1 : 0;
    DefaultAuthName = v.Authentication ? v.AuthName : "";
    DefaultAuthPassword = v.Authentication ? v.AuthPassword : "";
    // The scheduler wins over an immediate start: 2 is scheduled, 1 is at once, 0 is neither.
    RButDefaultDown = v.Scheduler ? 2 : v.DownloadNow ? 1 : 0;
    DefaultPlanDownDate = v.Scheduler ? v.PlanDate : "";
    DefaultPlanDownTime = v.Scheduler ? v.PlanTime : "";
    DefaultMmsHttpStream = v.MmsHttpStream;
    DefaultDownUseProxyServer = v.UseProxyServer;
    DefaultDownUseMultiProxyServer = v.UseMultiProxyServer;

    ini.WriteString("default", "DefaultCategoryTree", DefaultCategoryTree.Get());
    ini.WriteString("default", "DefaultDownToPath", DefaultDownToPath.Get());
    ini.WriteString("default", "DefaultZibsQuan", std::to_string(DefaultZibsQuan));
    // The list page passes false, which leaves this setting and DefaultMmsRTSPStream unchanged in
    // memory and in the file.
    if (singlePage) {
        AutoDownloadRAMURLs = v.AutoDownloadUrls;
        ini.WriteString("default", "AutoDownloadRAMURLs", Flag(AutoDownloadRAMURLs != 0));
    }
    ini.WriteString("default", "Defaultauthentication", Flag(v.Authentication));
    ini.WriteString("default", "DefaultAuthName", DefaultAuthName.Get());
    bool protectedOk = true;
    const std::string stored = plat::ProtectSecret(DefaultAuthPassword.Get(), &protectedOk);
    // On failure only this key is skipped, so the file keeps its earlier entry; the remaining keys
    // are still written.
    if (protectedOk)
        ini.WriteString("default", "DefaultAuthPassword", stored);
    ini.WriteString("default", "RButDefaultDown", std::to_string(RButDefaultDown));
    ini.WriteString("default", "DefaultPlanDownDate", DefaultPlanDownDate);
    ini.WriteString("default", "DefaultPlanDownTime", DefaultPlanDownTime);
    ini.WriteString("default", "DefaultMmsHttpStream", Flag(DefaultMmsHttpStream != 0));
    if (singlePage) {
        DefaultMmsRTSPStream = v.MmsRTSPStream;
        ini.WriteString("default", "DefaultMmsRTSPStream", Flag(DefaultMmsRTSPStream != 0));
    }
    ini.WriteString("Default", "DefaultDownUseProxyServer", Flag(DefaultDownUseProxyServer != 0));
    ini.WriteString("Default", "DefaultDownUseMultiProxyServer",
                    Flag(DefaultDownUseMultiProxyServer != 0));
    return protectedOk;
}

} // namespace kv::dialogs
