/*
 * Copies chosen search results into pending entries while holding the result lock, so no pointer
 * into the shared list gets out.
 */
#include "tools/net/search_hand_over.h"

#include <mutex>
#include <string>

#include "core/url_helpers.h"
#include "tools/net/search_results.h"

namespace kv {

std::vector<NotifyWinInfo> PendingEntriesOfResults(const std::vector<int32_t>& numbers) {
    std::vector<NotifyWinInfo> entries;
    std::lock_guard lock(g_SearchResultLock);
    for (int32_t number : numbers) {
        const TFilesSearchResult* result = g_SearchResults.Find(number);
        // Numbers no longer in the list are skipped too, so fewer entries than numbers may come
        // back.
        if (result == nullptr || UrlProtocolOf(result->Url) == 0)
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
