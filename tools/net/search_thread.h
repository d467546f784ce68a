// TFilesSearchThread: one web search, engine after engine.  It queries its
// engine page by page, takes the links of each page that pass the tests,
// and when a page brings nothing new (or fails) takes over the next ticked
// engine of the page's list that nobody has searched yet.
//
// A page request that stays silent for ConnectTimeout seconds is aborted and
// counts as failed.  An abort (Abort, from any thread) ends the request that
// runs, or, between two requests, the thread before its next one; an
// aborted engine is never followed by a take-over.  The thread frees itself
// when it ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/socket_loop.h"
#include "platform/thread.h"
#include "tools/net/search_page_scan.h"

namespace kv {

class THttpCli;

inline constexpr int32_t SEARCH_REQUEST_RUNNING = 0;
inline constexpr int32_t SEARCH_REQUEST_DONE = 1;
inline constexpr int32_t SEARCH_REQUEST_ABORTED = 2;

class TFilesSearchThread : public plat::TThread {
public:
    TFilesSearchThread(std::string keyword, int32_t engineId, int32_t threadNo);

    int32_t RequestState() const { return requestState_.load(); }
    // The engine searched now (it changes at a take-over).
    int32_t EngineId() const { return engineId_.load(); }
    int32_t ThreadNo() const { return threadNo_; }
    // Sets the request state to aborted and ends the request that runs; the
    // request itself is ended on this thread's own loop.
    void Abort();

protected:
    void Execute() override;

private:
    void BeginEngineSearch(int32_t engineId);
    void RunSearchQueries();
    void RunPageRequest(const SearchEngineForm& form);
    void ParseResultChunk(THttpCli& client, const char* data, int32_t len);
    void SearchRequestDone();
    bool AcceptSearchLink(const std::string& link, std::string& fileName);
    // Makes a result of a link; false when the scan must stop.
    bool TakeSearchLink(const std::string& link);
    int32_t NextSearchEngine() const;
    void RepaintEngineNode();
    // The end of the engine: its row done, g_SearchingQuan lowered.
    void FinishEngine();
    void Watch();
    void TouchActivity();

    std::string Keyword;
    std::string KeywordDoubleEscaped;
    std::string Charset;
    std::atomic<int32_t> engineId_;
    int32_t EngineRow = 0;
    std::atomic<int32_t> requestState_{SEARCH_REQUEST_RUNNING};
    int32_t PageLinkCount = 0;
    int32_t PageNo = 0;
    int32_t PageOffset = 0;
    std::string QueryUrl;
    const int32_t threadNo_;

    std::optional<SearchPageScanner> scanner_;
    bool tableFull_ = false;

    // The abort and the watchdog meet the running request here.
    std::mutex mu_;
    std::condition_variable wake_;
    bool abortRequested_ = false;
    bool requestActive_ = false;
    bool stopping_ = false;
    std::atomic<bool> timedOut_{false};
    std::atomic<int64_t> lastActivity_{0};
    plat::TWindowHandle client_;
};

// The search side of the main window's WM_START_SEARCH: starts a thread for
// the engine as thread number `threadNo`, which the engine's row records;
// nullptr (nothing started) for an engine without a row.
std::shared_ptr<TFilesSearchThread> LaunchSearchThread(const std::string& keyword, int32_t engineId,
                                                       int32_t threadNo);
// The same with the next free thread number (headless callers); returns
// the number taken, which grows by one per call even when nothing starts.
int32_t StartSearchThread(const std::string& keyword, int32_t engineId);
// WM_ABORT_SEARCH: aborts the thread of that number while it runs.
void AbortSearchThread(int32_t threadNo);
// 1-based thread number of the running thread that searches the engine, 0
// when none.
int32_t FindSearchThread(int32_t engineId);
// Search threads made and not yet ended (tests wait for 0).
int32_t RunningSearchThreads();

} // namespace kv
