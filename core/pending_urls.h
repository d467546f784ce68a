// The pending-URL list: URLs handed in from outside or offered by a page or
// dialog (series, multiple-URL input, search and sniffer results, zip
// entries), waiting for the add-task dialog to take them.  A filler empties
// the list and appends entries whose fields start empty apart from those it
// sets.  User-interface thread only.  g_PendingUrlQuan of the system is
// g_PendingUrls.size().
#pragma once

#include <string>
#include <vector>

namespace kv {

struct NotifyWinInfo {
    std::string Url;
    std::string ZipEntryName;
    std::string Memo;
    std::string FileName;
};

extern std::vector<NotifyWinInfo> g_PendingUrls;

} // namespace kv
