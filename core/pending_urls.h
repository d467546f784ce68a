// The pending-URL list: URLs handed in from outside (the command line, other
// programs) or offered by a page or dialog (series, multiple-URL input,
// search and sniffer results, zip entries), waiting for the add-task dialog.
// The main window shows them in one batch when it handles
// WM_ADD_PENDING_URLS.  A filler empties the list and appends entries whose
// fields start empty apart from those it sets.  User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct NotifyWinInfo {
    std::string Url;
    std::string ZipEntryName;
    std::string Memo;
    std::string FileName;
};

// g_PendingUrlQuan always equals g_PendingUrls.size(); change the list only
// through the functions below.
extern std::vector<NotifyWinInfo> g_PendingUrls;
extern int32_t g_PendingUrlQuan;

// Makes `url` the only pending entry (other fields empty).
void SetOnlyPendingUrl(const std::string& url);
// Replaces the list.
void SetPendingUrls(std::vector<NotifyWinInfo> entries);
// Appends one entry.
void AddPendingUrl(NotifyWinInfo entry);
// Empties the list (start-up, tests, the dialog that took the batch).
void ClearPendingUrls();

} // namespace kv
