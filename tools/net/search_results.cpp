#include "tools/net/search_results.h"

#include <unordered_map>
#include <utility>

#include "platform/text.h"

namespace kv {

std::atomic<int32_t> g_SearchResultQuan{0};
StableTable<TFilesSearchResult, 256, 1024> g_SearchResults(&g_SearchResultQuan);
std::atomic<int32_t> g_SearchingQuan{0};
std::recursive_mutex g_SearchResultLock;

std::deque<std::string> g_VerifyQueue;
std::mutex g_VerifyQueueLock;
std::atomic<int32_t> g_FilesVerityThreadQuan{0};

std::vector<SearchEngineNode> g_SearchEngineNodes;

namespace {

// The trimmed URL a result is found by -> its number (the first one).
std::unordered_map<std::string, int32_t> g_ResultIndex;

SearchPageHooks g_NoPage;
std::atomic<SearchPageHooks*> g_Page{nullptr};

std::string KeyOf(const TFilesSearchResult& result) {
    return plat::Trim(result.ResolvedUrl.empty() ? result.Url : result.ResolvedUrl);
}

} // namespace

TFilesSearchResult& TFilesSearchResult::operator=(const TFilesSearchResult& other) {
    FileName = other.FileName;
    Host = other.Host;
    User = other.User;
    Password = other.Password;
    Size = other.Size.load();
    Url = other.Url;
    ResolvedUrl = other.ResolvedUrl;
    Memo = other.Memo;
    State = other.State.load();
    EngineId = other.EngineId;
    VerifyThreadNo = other.VerifyThreadNo.load();
    return *this;
}

int32_t FindSearchResult(const std::string& text) {
    std::lock_guard lock(g_SearchResultLock);
    const auto it = g_ResultIndex.find(plat::Trim(text));
    return it == g_ResultIndex.end() ? 0 : it->second;
}

bool SearchResultsFull() {
    return g_SearchResults.Count() >= g_SearchResults.kMaxEntries;
}

int32_t AppendSearchResult(TFilesSearchResult result) {
    std::lock_guard lock(g_SearchResultLock);
    std::string key = KeyOf(result);
    if (g_ResultIndex.contains(key))
        return 0;
    const int32_t number = g_SearchResults.Append(std::move(result));
    if (number != 0)
        g_ResultIndex.emplace(std::move(key), number);
    return number;
}

void SetResolvedUrl(int32_t number, const std::string& url) {
    std::lock_guard lock(g_SearchResultLock);
    TFilesSearchResult* result = g_SearchResults.Find(number);
    if (result == nullptr)
        return;
    const auto old = g_ResultIndex.find(KeyOf(*result));
    if (old != g_ResultIndex.end() && old->second == number)
        g_ResultIndex.erase(old);
    result->ResolvedUrl = url;
    g_ResultIndex.emplace(KeyOf(*result), number);
}

void ClearSearchResults() {
    std::lock_guard lock(g_SearchResultLock);
    g_SearchResults.Clear();
    g_ResultIndex.clear();
}

SearchPageHooks& SearchPage() {
    SearchPageHooks* page = g_Page.load();
    return page != nullptr ? *page : g_NoPage;
}

SearchPageHooks* SetSearchPage(SearchPageHooks* hooks) {
    return g_Page.exchange(hooks);
}

} // namespace kv
