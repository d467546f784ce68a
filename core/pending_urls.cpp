/*
 * Replaces or empties the pending list, setting its separate count in the same step so both agree.
 */
#include "core/pending_urls.h"

namespace kv {

std::vector<NotifyWinInfo> g_PendingUrls;
int32_t g_PendingUrlQuan = 0;

void SetOnlyPendingUrl(const std::string& url) {
    g_PendingUrls.assign(1, NotifyWinInfo{url, {}});
    g_PendingUrlQuan = 1;
}

void ClearPendingUrls() {
    g_PendingUrls.clear();
    g_PendingUrlQuan = 0;
}

} // namespace kv
