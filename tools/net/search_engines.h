// The web file search's engines: the fixed table of the eleven services,
// their query forms, the page markers their result pages use, and the
// look-ups the search threads and the Search Engine page share.
//
// The services' host names are settings, never code: section SearchEngine
// of "kv.ini" names each engine's host as "<id>Host" = host[:port].  An
// engine without one has nowhere to send its queries: its first request
// fails at once and the engine ends without results.
//
// The table is built once by LoadSearchEngines on the user-interface thread,
// before any search thread runs; afterwards only a row's counters change,
// from the search threads and the page alike, so those are atomic.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

inline constexpr int32_t ENGINE_STATE_IDLE = 0;
inline constexpr int32_t ENGINE_STATE_SEARCHING = 1;
inline constexpr int32_t ENGINE_STATE_DONE = 2;

struct TSearchEngineInfo {
    std::string Name;
    int32_t EngineId = 0;
    uint8_t Enabled = 0;
    std::atomic<int32_t> FoundCount{0};
    std::atomic<int32_t> SearchState{ENGINE_STATE_IDLE};
    std::atomic<int32_t> ThreadNo{0};
    std::string ColorName;
};

inline constexpr int32_t kSearchEngineRows = 11;
// Rows 1..g_SearchEngineQuan are in use (0-based in the array).
extern std::array<TSearchEngineInfo, kSearchEngineRows> g_SearchEngines;
extern std::atomic<int32_t> g_SearchEngineQuan;

// The colour an engine gets when its colour cannot be read.
inline constexpr const char* kWindowColorName = "clWindow";

// Builds the table from the settings (see the file comment): a missing key
// "<id>" is written "1" first, and only "0" disables the engine; the colour
// is the key "<id>Color".  Without a "kv.ini" nothing is written and the
// colour is kWindowColorName.
void LoadSearchEngines();

// 1-based row of the engine, 0 when it has none.
int32_t FindEngineRow(int32_t engineId);
// The row's thread number, 0 for an engine without a row.
int32_t EngineThreadNumber(int32_t engineId);
// The row of an engine, nullptr when it has none.
TSearchEngineInfo* EngineRowOf(int32_t engineId);

// Posts WM_ABORT_SEARCH for a thread number above 0.
void PostAbortSearch(int32_t threadNo);
// Posts the abort for the engine's thread; for 0, for every row's thread.
void StopSearchThreads(int32_t engineId);

// How an engine's pages are counted and how its links are found.
enum class SearchPaging {
    Page,   // P counts pages
    Offset, // O counts results
    Once,   // the same query twice
};
enum class LinkEnd {
    Quote,      // the next double quote
    ClassLf,    // the text " CLASS=LF", any case
    QuoteAngle, // a double quote followed by ">"
};

struct SearchEngineForm {
    int32_t EngineId;
    uint16_t DefaultPort;
    // The query: Before, the escaped keyword, Middle, the counter, After.
    // Once-engines have no counter.
    std::string_view Before;
    std::string_view Middle;
    std::string_view After;
    SearchPaging Paging;
    int32_t First; // the counter of the first query
    int32_t Step;  // added per page
    // Start markers (compared without case) and where the link begins,
    // counted from the marker's start.
    std::array<std::string_view, 2> Markers;
    int32_t LinkOffset;
    LinkEnd End;
};

// The form of an engine of the table, nullptr for another id.
const SearchEngineForm* SearchFormOf(int32_t engineId);

// The engine's host[:port] from the settings; empty when none is set.
std::string SearchEngineHost(int32_t engineId);
// The URL of a query: "http://host[:port]path?query"; the default port of
// the engine is named when the setting gives none and it is not 80.  Empty
// when the engine has no host.
std::string BuildSearchQueryUrl(const SearchEngineForm& form, const std::string& host,
                                const std::string& keyword, int32_t counter);

} // namespace kv
