/*
 * Keeps the links a search finds in a numbered table and, beside it, an index from trimmed URL to
 * result number that turns duplicates away. A link enters through AppendSearchResult, which claims
 * its key in the index, appends to the table and then writes the number back; SetResolvedUrl later
 * moves the entry to the new key. Each index shard has its own lock, and re-keying and clearing
 * also hold g_SearchResultLock, taken before a shard's. The page hooks sit behind an atomic
 * pointer with a do-nothing fallback.
 */
#include "tools/net/search_results.h"

#include <array>
#include <functional>
#include <unordered_map>
#include <utility>

#include "platform/text.h"

namespace kv {

std::atomic<int32_t> g_SearchResultQuan{0};
StableTable<TFilesSearchResult, 256, 1024> g_SearchResults(&g_SearchResultQuan);
std::atomic<int32_t> g_SearchingQuan{0};
std::recursive_mutex g_SearchResultLock;

std::deque<std::string> g_VerifyQueue;
std::vector<std::string> g_VerifyingList;
std::atomic<uint32_t> g_SearchNumber{0};
std::mutex g_VerifyQueueLock;
std::atomic<int32_t> g_FilesVerityThreadQuan{0};

std::vector<SearchEngineNode> g_SearchEngineNodes;

namespace {

// The trimmed URL a result is found by -> its number (the first one), in
// shards by the URL's hash, each with its own lock, so that threads taking
// links at the same time rarely wait for each other.
struct IndexShard {
    std::mutex Lock;
    std::unordered_map<std::string, int32_t> Numbers;
};
constexpr size_t kIndexShards = 32;
std::array<IndexShard, kIndexShards> g_ResultIndex;

IndexShard& ShardOf(const std::string& key) {
    return g_ResultIndex[std::hash<std::string>{}(key) % kIndexShards];
}

SearchPageHooks g_NoPage;
std::atomic<SearchPageHooks*> g_Page{nullptr};

// A resolved URL, once set, replaces the plain one as the key, so a change of ResolvedUrl must go
// with a move in the index.
std::string KeyOf(const TFilesSearchResult& result) {
    return plat::Trim(result.ResolvedUrl.empty() ? result.Url : result.ResolvedUrl);
}

} // namespace

TFilesSearchResult& TFilesSearchResult::operator=(const TFilesSearchResult& other) {
    FileName = other.FileName;
    Host = other.Host;
    User = other.User;
    Password = other.Password;
    // An atomic can't be copied, so its value is loaded and stored; the copy as a whole is not one
    // atomic step.
    Size = other.Size.load();
    Url = other.Url;
    ResolvedUrl = other.ResolvedUrl;
    Memo = other.Memo;
    State = other.State.load();
    EngineId = other.EngineId;
    VerifyThreadNo = other.VerifyThreadNo.load();
    return *this;
}

TFilesSearchResult& TFilesSearchResult::operator=(TFilesSearchResult&& other) noexcept {
    FileName = std::move(other.FileName);
    Host = std::move(other.Host);
    User = std::move(other.User);
    Password = std::move(other.Password);
    Size = other.Size.load();
    Url = std::move(other.Url);
    ResolvedUrl = std::move(other.ResolvedUrl);
    Memo = std::move(other.Memo);
    State = other.State.load();
    EngineId = other.EngineId;
    VerifyThreadNo = other.VerifyThreadNo.load();
    return *this;
}

int32_t FindSearchResult(const std::string& text) {
    const std::string key = plat::Trim(text);
    IndexShard& shard = ShardOf(key);
    std::lock_guard lock(shard.Lock);
    const auto it = shard.Numbers.find(key);
    // A URL that is claimed but not yet numbered also gives 0, so 0 is no promise that an append
    // will succeed.
    return it == shard.Numbers.end() ? 0 : it->second;
}

bool SearchResultsFull() {
    return g_SearchResults.Count() >= g_SearchResults.kMaxEntries;
}

int32_t AppendSearchResult(TFilesSearchResult result) {
    const std::string key = KeyOf(result);
    IndexShard& shard = ShardOf(key);
    {
        // The URL is claimed first (number 0 until the result is in), so
        // that the shard is not held while the table grows.
        std::lock_guard lock(shard.Lock);
        // emplace leaves an existing entry alone, so the second of two threads with the same URL
        // gets 0 even while the first is still appending.
        if (!shard.Numbers.emplace(key, 0).second)
            return 0;
    }
    const int32_t number = g_SearchResults.Append(std::move(result));
    std::lock_guard lock(shard.Lock);
    // Without a number the claim is withdrawn; left in place, it would keep turning this URL away.
    if (number == 0)
        shard.Numbers.erase(key);
    else
        shard.Numbers[key] = number;
    return number;
}

void SetResolvedUrl(int32_t number, const std::string& url) {
    TFilesSearchResult* result = g_SearchResults.Find(number);
    if (result == nullptr)
        return;
    std::lock_guard lock(g_SearchResultLock);
    const std::string oldKey = KeyOf(*result);
    {
        IndexShard& shard = ShardOf(oldKey);
        std::lock_guard shardLock(shard.Lock);
        const auto old = shard.Numbers.find(oldKey);
        // Two results may share a key, and the entry then belongs to one of them: if it says 3,
        // moving result 7 must not remove it.
        if (old != shard.Numbers.end() && old->second == number)
            shard.Numbers.erase(old);
        result->ResolvedUrl = url;
    }
    // The old shard's lock is released by now, as both keys may fall into one shard and its mutex
    // can't be entered twice. An empty `url` leads back to the plain URL's key.
    std::string key = KeyOf(*result);
    IndexShard& shard = ShardOf(key);
    std::lock_guard shardLock(shard.Lock);
    shard.Numbers.emplace(std::move(key), number);
}

void ClearSearchResults() {
    std::lock_guard lock(g_SearchResultLock);
    for (IndexShard& shard : g_ResultIndex) {
        std::lock_guard shardLock(shard.Lock);
        shard.Numbers.clear();
    }
    g_SearchResults.Clear();
    std::lock_guard queueLock(g_VerifyQueueLock);
    g_VerifyQueue.clear();
    g_VerifyingList.clear();
    ++g_SearchNumber;
}

SearchPageHooks& SearchPage() {
    // Loaded once, so that a SetSearchPage between the test and the use can't slip in a null
    // pointer.
    SearchPageHooks* page = g_Page.load();
    return page != nullptr ? *page : g_NoPage;
}

SearchPageHooks* SetSearchPage(SearchPageHooks* hooks) {
    return g_Page.exchange(hooks);
}

} // namespace kv
