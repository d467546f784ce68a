// "Save as default" of the add-task dialog: the dialog's values become the
// defaults of new tasks, in the settings variables and in the [Default]
// section of "kv.ini" in the installation folder.
#pragma once

#include <cstdint>
#include <string>

namespace kv::dialogs {

struct TaskDefaults {
    std::string Folder;      // as typed
    std::string CategoryKey; // empty: no category chosen
    int32_t Connections = 1;
    uint8_t AutoDownloadUrls = 0;
    bool Authentication = false;
    std::string AuthName;
    std::string AuthPassword;
    bool Scheduler = false;
    bool DownloadNow = false;
    std::string PlanDate; // yyyymmdd
    std::string PlanTime; // hhmmss
    uint8_t MmsHttpStream = 0;
    uint8_t MmsRTSPStream = 0;
    uint8_t UseProxyServer = 0;
    uint8_t UseMultiProxyServer = 0;
};

// The folder stored for an empty one.
inline constexpr const char* kDefaultTaskFolder = "c:\\kestrovane\\";

// Writes the keys; the list page (singlePage false) skips AutoDownloadRAMURLs
// and DefaultMmsRTSPStream.  The password is stored protected; when it
// cannot be protected it is not written at all and the result is false.
bool SaveTaskDefaults(const TaskDefaults& values, bool singlePage);

} // namespace kv::dialogs
