#include "core/pending_urls.h"

namespace kv {

std::vector<NotifyWinInfo> g_PendingUrls;
int32_t g_PendingUrlQuan = 0;

void SetOnlyPendingUrl(const std::string& url) {
    SetPendingUrls({NotifyWinInfo{url, {}, {}, {}}});
}

void SetPendingUrls(std::vector<NotifyWinInfo> entries) {
    g_PendingUrls = std::move(entries);
    g_PendingUrlQuan = static_cast<int32_t>(g_PendingUrls.size());
}

void AddPendingUrl(NotifyWinInfo entry) {
    g_PendingUrls.push_back(std::move(entry));
    g_PendingUrlQuan = static_cast<int32_t>(g_PendingUrls.size());
}

void ClearPendingUrls() {
    g_PendingUrls.clear();
    g_PendingUrlQuan = 0;
}

} // namespace kv
