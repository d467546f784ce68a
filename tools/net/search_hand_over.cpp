#include "tools/net/search_hand_over.h"

#include <mutex>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "tools/net/search_results.h"

namespace kv {

namespace {

bool Downloadable(const std::string& url) {
    for (std::string_view scheme :
         {"HTTP://", "FTP://", "MMS://", "MMST://", "MMSU://", "RTSP://", "PNM://"}) {
        if (url.size() >= scheme.size() && plat::SameText(url.substr(0, scheme.size()), scheme))
            return true;
    }
    return false;
}

} // namespace

std::vector<NotifyWinInfo> PendingEntriesOfResults(const std::vector<int32_t>& numbers) {
    std::vector<NotifyWinInfo> entries;
    std::lock_guard lock(g_SearchResultLock);
    for (int32_t number : numbers) {
        const TFilesSearchResult* result = g_SearchResults.Find(number);
        if (result == nullptr || !Downloadable(result->Url))
            continue;
        NotifyWinInfo entry;
        entry.Url = result->Url;
        entry.Memo = result->FileName;
        entry.FileName = result->FileName;
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace kv
