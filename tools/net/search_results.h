// What a web search finds and shares: the result table, the counters and
// locks around it, the verification queue, the engine list as the page
// shows it, and the hooks through which the search threads reach the
// Search Engine page.
//
// Results are addressed by 1-based numbers and never move while the page
// paints them (a StableTable); a result's state, size and verifying thread
// change from other threads, so they are atomic.  Appending, the duplicate
// index and g_SearchingQuan change under g_SearchResultLock, which the
// thread that holds it may enter again.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/stable_table.h"

namespace kv {

inline constexpr int32_t RESULT_STATE_NEW = 0;
inline constexpr int32_t RESULT_STATE_VERIFYING = 1;
inline constexpr int32_t RESULT_STATE_OK = 2;
inline constexpr int32_t RESULT_STATE_FAILED = 3;
inline constexpr int32_t RESULT_STATE_DELETED = 4;
inline constexpr int32_t RESULT_STATE_WAITING = 5;

struct TFilesSearchResult {
    std::string FileName;
    std::string Host;
    std::string User;
    std::string Password;
    std::atomic<int32_t> Size{0};
    std::string Url;
    std::string ResolvedUrl;
    std::string Memo;
    std::atomic<int32_t> State{RESULT_STATE_NEW};
    int32_t EngineId = 0;
    std::atomic<int32_t> VerifyThreadNo{0};

    TFilesSearchResult() = default;
    TFilesSearchResult(const TFilesSearchResult& other) { *this = other; }
    TFilesSearchResult(TFilesSearchResult&& other) noexcept { *this = std::move(other); }
    TFilesSearchResult& operator=(const TFilesSearchResult& other);
    TFilesSearchResult& operator=(TFilesSearchResult&& other) noexcept;
};

extern std::atomic<int32_t> g_SearchResultQuan;
extern StableTable<TFilesSearchResult, 256, 1024> g_SearchResults;
// Engines being searched now; 0 = no search runs.
extern std::atomic<int32_t> g_SearchingQuan;
extern std::recursive_mutex g_SearchResultLock;

// The first result whose resolved URL (when set) or else URL, trimmed,
// equals `text` trimmed; 0 when none.  Takes g_SearchResultLock.
int32_t FindSearchResult(const std::string& text);
// Appends a result unless one with the same URL is listed or the table is
// full; returns its number, 0 when nothing was added.  Takes the lock.
int32_t AppendSearchResult(TFilesSearchResult result);
// Sets a result's resolved URL (the verification), keeping the index right.
void SetResolvedUrl(int32_t number, const std::string& url);
// Empties the table for a new search (no search thread may run), with the
// verification queue and list, and raises g_SearchNumber.
void ClearSearchResults();
// Raised by every ClearSearchResults: a check still running for a result of
// an earlier search leaves the new results alone.
extern std::atomic<uint32_t> g_SearchNumber;
// Whether the table has room for another result.
bool SearchResultsFull();

// The verification queue: result numbers in decimal, first to verify first.
extern std::deque<std::string> g_VerifyQueue;
// The results being checked now, in decimal, under g_VerifyQueueLock.  Who
// holds both locks takes g_SearchResultLock first.
extern std::vector<std::string> g_VerifyingList;
extern std::mutex g_VerifyQueueLock;
// Verification threads running now (changed under g_VerifyQueueLock).
extern std::atomic<int32_t> g_FilesVerityThreadQuan;

// The nodes of the page's engine list in display order: which engine each
// shows and whether it is ticked.  The page changes it, and the threads read
// it, under g_SearchResultLock.
struct SearchEngineNode {
    int32_t EngineId = 0;
    bool Ticked = false;
};
extern std::vector<SearchEngineNode> g_SearchEngineNodes;

// The page's side of a search, run on the user-interface thread through the
// threads' synchronise call and never under g_SearchResultLock.  The page
// installs its implementation; until then nothing is shown.
class SearchPageHooks {
public:
    virtual ~SearchPageHooks() = default;
    // The status bar's text ("Last Search Result: <count>").
    virtual void ShowSearchResultCount(const std::string& text) { (void)text; }
    // Repaints the engine list's node of the engine.
    virtual void RepaintEngineNode(int32_t engineId) { (void)engineId; }
    // Appends a node for the result number to the result list.
    virtual void AppendResultNode(int32_t number) { (void)number; }
    // The search is over: the page is made ready for the next one.
    virtual void MakePageReady() {}
    // Repaints the result list's node of the result number (a check began
    // or ended).
    virtual void RepaintResultNode(int32_t number) { (void)number; }
};
SearchPageHooks& SearchPage();
// Installs `hooks` (nullptr = none); returns the previous one.
SearchPageHooks* SetSearchPage(SearchPageHooks* hooks);

} // namespace kv
