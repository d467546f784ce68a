// URLs handed in from outside (the command line, other programs) that wait
// for the add-task dialog.  The main window shows them in one batch when it
// handles WM_ADD_PENDING_URLS.  User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct NotifyWinInfo {
    std::string Url;
    std::string Memo;
};

// g_PendingUrlQuan always equals g_PendingUrls.size().
extern std::vector<NotifyWinInfo> g_PendingUrls;
extern int32_t g_PendingUrlQuan;

// Makes `url` the only pending entry (memo empty).
void SetOnlyPendingUrl(const std::string& url);
// Empties the list (start-up, tests, the dialog that took the batch).
void ClearPendingUrls();

} // namespace kv
