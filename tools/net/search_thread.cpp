/*
 * Runs a keyword search on its own thread, engine after engine, and turns the links of each answer
 * page into numbered results. RunSearchQueries builds a page's URL, RunPageRequest carries out the
 * request, and the scanner hands links to TakeSearchLink, which says whether scanning goes on. The
 * number of results a page added then decides between the next page and the next idle engine. A
 * watchdog thread and Abort both end a request by posting to its window handle under mu_. A list
 * of weak pointers lets the free functions find a thread by number without keeping it alive.
 */
#include "tools/net/search_thread.h"

#include <chrono>
#include <utility>
#include <vector>

#include "core/codecs.h"
#include "core/proxy_records.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "core/url_helpers.h"
#include "core/window_messages.h"
#include "engine/http_client.h"
#include "platform/code_page.h"
#include "platform/text.h"
#include "platform/ui_queue.h"
#include "tools/net/search_results.h"
#include "tools/net/silence_watch.h"

namespace kv {

namespace {

std::mutex g_ThreadListLock;
// By thread number (1-based); a slot is emptied when its thread ends.
std::vector<std::weak_ptr<TFilesSearchThread>> g_FilesSearchThreads;
std::atomic<int32_t> g_RunningSearchThreads{0};

void OnPage(const std::function<void(SearchPageHooks&)>& call) {
    // `call` is captured by reference, so this relies on Synchronize not returning before it has
    // run.
    plat::TThread::Synchronize([&] { call(SearchPage()); });
}

} // namespace

TFilesSearchThread::TFilesSearchThread(std::string keyword, int32_t engineId, int32_t threadNo)
    : Keyword(std::move(keyword)), engineId_(engineId), threadNo_(threadNo) {
    FreeOnTerminate = true;
    // Counted from here, so that a caller never sees a started search as over.
    ++g_RunningSearchThreads;
}

void TFilesSearchThread::Abort() {
    std::lock_guard lock(mu_);
    abortRequested_ = true;
    int32_t running = SEARCH_REQUEST_RUNNING;
    // Only a running request becomes aborted here. If the state is already done, abortRequested_
    // stops the thread at the top of its next pass instead.
    requestState_.compare_exchange_strong(running, SEARCH_REQUEST_ABORTED);
    // mu_ is still held, so RunPageRequest can't clear the handle and destroy the client between
    // the test and the post.
    if (client_)
        client_.PostMessage(WM_HTTP_ABORT);
}

void TFilesSearchThread::Execute() {
    std::thread watchdog([this] { Watch(); });
    // Raises g_SearchingQuan; RunSearchQueries pairs this call, and each later one at a take-over,
    // with one FinishEngine.
    BeginEngineSearch(EngineId());
    RepaintEngineNode();
    RunSearchQueries();
    RepaintEngineNode();
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Watch uses this object's members, so it must have ended before the thread can free itself.
    watchdog.join();
    {
        std::lock_guard lock(g_ThreadListLock);
        if (threadNo_ >= 1 && static_cast<size_t>(threadNo_) <= g_FilesSearchThreads.size())
            g_FilesSearchThreads[static_cast<size_t>(threadNo_ - 1)].reset();
    }
    if (g_SearchingQuan.load() <= 0)
        OnPage([](SearchPageHooks& page) { page.MakePageReady(); });
    // Comes last, so that whoever waits for 0 also finds the list slot emptied and the page call
    // made.
    --g_RunningSearchThreads;
}

void TFilesSearchThread::BeginEngineSearch(int32_t engineId) {
    std::lock_guard lock(g_SearchResultLock);
    ++g_SearchingQuan;
    PageNo = 1;
    PageOffset = 0;
    // Only the counter the engine pages by takes the form's first value; the other keeps its
    // default of page 1 or offset 0.
    if (const SearchEngineForm* form = SearchFormOf(engineId)) {
        if (form->Paging == SearchPaging::Page)
            PageNo = form->First;
        else if (form->Paging == SearchPaging::Offset)
            PageOffset = form->First;
    }
    // Rows count from 1, hence the subtraction below. With 0 the engine still counts as being
    // searched, but RunSearchQueries sends no request for it.
    EngineRow = FindEngineRow(engineId);
    if (EngineRow == 0)
        return;
    TSearchEngineInfo& row = g_SearchEngines[static_cast<size_t>(EngineRow - 1)];
    row.SearchState = ENGINE_STATE_SEARCHING;
    row.FoundCount = 0;
    // The caller repaints the engine's node once it has left the lock.
}

void TFilesSearchThread::RunSearchQueries() {
    Charset = "gb2312";
    // Keyword is both the source and the place for the encoded text, so the typed text is copied
    // first. Encoding happens once, before the loop, or an engine taken over would get a keyword
    // encoded twice. Text that GBK can't hold is encoded from its typed bytes.
    const std::string typed = Keyword;
    const std::string bytes = plat::TryFromUtf8(typed, plat::CodePage::GBK).value_or(typed);
    PercentEncodeText(bytes, Charset, KeywordDoubleEscaped, Keyword);
    for (;;) {
        {
            // Abort sets its flag under the same lock, so it is either seen here or comes later
            // and finds the running state to change. Without the lock this reset could wipe out an
            // abort.
            std::lock_guard lock(mu_);
            if (abortRequested_)
                requestState_ = SEARCH_REQUEST_ABORTED;
            else
                requestState_ = SEARCH_REQUEST_RUNNING;
        }
        PageLinkCount = 0;
        timedOut_ = false;
        const SearchEngineForm* form = SearchFormOf(EngineId());
        // Without a form or a row no request is made; PageLinkCount stays 0 and the thread moves
        // on to another engine.
        if (requestState_ != SEARCH_REQUEST_ABORTED && form != nullptr && EngineRow != 0) {
            const int32_t counter = form->Paging == SearchPaging::Offset ? PageOffset : PageNo;
            QueryUrl =
                BuildSearchQueryUrl(*form, SearchEngineHost(form->EngineId), Keyword, counter);
            if (!QueryUrl.empty())
                RunPageRequest(*form);
        }
        if (requestState_ == SEARCH_REQUEST_ABORTED) {
            RepaintEngineNode();
            FinishEngine();
            return;
        }
        // A count above 0 means a request was made, so `form` is not null here. With a first
        // offset of 0 and a step of 10, the pages asked for start at 0, 10, 20 and so on.
        if (PageLinkCount > 0 && !timedOut_ && !tableFull_) {
            ++PageNo;
            if (form->Paging == SearchPaging::Offset)
                PageOffset += form->Step;
            continue;
        }
        int32_t next = 0;
        {
            // Held from the finish to the new start, so that no other thread can pick the same
            // idle engine in between. The three methods called here lock again, which the
            // recursive mutex allows.
            std::lock_guard lock(g_SearchResultLock);
            FinishEngine();
            next = NextSearchEngine();
            if (next != 0) {
                engineId_ = next;
                BeginEngineSearch(next);
            }
        }
        if (next == 0)
            return;
        // Done after the lock is left: the page takes g_SearchResultLock on its own thread, and a
        // synchronised call made while holding it could leave both waiting.
        RepaintEngineNode();
    }
}

void TFilesSearchThread::FinishEngine() {
    std::lock_guard lock(g_SearchResultLock);
    --g_SearchingQuan;
    if (EngineRow != 0)
        g_SearchEngines[static_cast<size_t>(EngineRow - 1)].SearchState = ENGINE_STATE_DONE;
}

void TFilesSearchThread::RunPageRequest(const SearchEngineForm& form) {
    THttpCli client;
    client.MultiThreaded = true;
    client.NoCache = true;
    client.URL = QueryUrl;
    if (UseIEProxy == 1 && !g_IEProxyHost.empty()) {
        client.Proxy = g_IEProxyHost;
        client.ProxyPort = g_IEProxyPort;
    }
    client.OnDocData = [this](THttpCli& sender, const char* data, int32_t len) {
        ParseResultChunk(sender, data, len);
    };
    client.OnRequestDone = [this](THttpCli&, THttpRequest, uint16_t) { SearchRequestDone(); };
    client.OnSessionConnected = [this](THttpCli&) { TouchActivity(); };
    client.OnHeaderData = [this](THttpCli&) { TouchActivity(); };
    scanner_.emplace(form);
    {
        // An abort that came after the state was reset is caught here. Otherwise the handle is
        // made known in the same locked step, so a later abort has a window to post to.
        std::lock_guard lock(mu_);
        if (abortRequested_)
            return;
        client_ = client.WindowHandle();
        requestActive_ = true;
        // Silence is measured from here; the time noted for the previous page could make the
        // watchdog end this request at once.
        lastActivity_ = SteadyNow();
    }
    wake_.notify_all();
    try {
        client.GetAndWait();
    } catch (const std::exception&) {
        // A failed request is a page without new links.
    }
    {
        // The client lives until the function returns, so once the handle is cleared under the
        // lock nobody posts to a window that is gone.
        std::lock_guard lock(mu_);
        client_ = {};
        requestActive_ = false;
    }
    scanner_->Finish();
    scanner_.reset();
}

void TFilesSearchThread::ParseResultChunk(THttpCli& client, const char* data, int32_t len) {
    if (len <= 0 || requestState_ != SEARCH_REQUEST_RUNNING || EngineRow == 0 || !scanner_)
        return;
    // Bytes are counted, and taken as a sign of life, whatever the status code, so an error page
    // raises the total too.
    g_TotalRecvBytes += len;
    TouchActivity();
    // Only a final answer below 400 is read: an error page or the body of a
    // redirect lists no results.
    if (client.StatusCode >= 400 || client.StatusCode < 200 ||
        (client.StatusCode >= 300 && client.LocationPending))
        return;
    scanner_->Feed(std::string_view(data, static_cast<size_t>(len)),
                   [this](const std::string& link) { return TakeSearchLink(link); });
}

void TFilesSearchThread::SearchRequestDone() {
    int32_t running = SEARCH_REQUEST_RUNNING;
    // Changes only a running state, so an abort is not overwritten when its request ends.
    requestState_.compare_exchange_strong(running, SEARCH_REQUEST_DONE);
}

bool TFilesSearchThread::AcceptSearchLink(const std::string& link, std::string& fileName) {
    // The lookup is just an early test. When two threads find the same link at once,
    // AppendSearchResult decides which of them gets it.
    return SearchLinkPasses(link, SearchFiletype, KeywordDoubleEscaped, fileName) &&
           FindSearchResult(link) == 0;
}

bool TFilesSearchThread::TakeSearchLink(const std::string& link) {
    std::string fileName;
    // A refused link does not end the scan; only a request that is no longer running does.
    if (!AcceptSearchLink(link, fileName))
        return requestState_ == SEARCH_REQUEST_RUNNING;
    // For this engine a file name that fails to decode, or decodes to nothing, drops the link. The
    // decoded text serves only as the test: the result keeps the name as it was found.
    if (EngineId() == 24) {
        std::string decoded;
        try {
            decoded = PercentDecodeText(fileName, "gb2312");
        } catch (const PercentDecodeError&) {
        }
        if (decoded.empty())
            return requestState_ == SEARCH_REQUEST_RUNNING;
    }
    if (SearchResultsFull()) {
        tableFull_ = true;
        return false;
    }
    TFilesSearchResult result;
    std::string protocol, port, path;
    SplitUrl(link, protocol, result.User, result.Password, result.Host, port, path);
    result.FileName = std::move(fileName);
    result.Url = plat::Trim(link);
    result.EngineId = EngineId();
    const int32_t number = AppendSearchResult(std::move(result));
    // Either another thread listed the URL first, and the scan goes on, or the table has filled
    // up, and it stops.
    if (number == 0) {
        tableFull_ = SearchResultsFull();
        return !tableFull_ && requestState_ == SEARCH_REQUEST_RUNNING;
    }
    // The page hears of the result in one synchronised call (the count, the
    // result's node, the engine's node), but for a verification to start
    // between the count and the node.
    const std::string count = "Last Search Result: " + std::to_string(g_SearchResultQuan.load());
    bool countShown = false;
    if (VerityInSearch == 1) {
        OnPage([&count](SearchPageHooks& page) { page.ShowSearchResultCount(count); });
        countShown = true;
        {
            std::lock_guard lock(g_VerifyQueueLock);
            g_VerifyQueue.push_back(std::to_string(number));
            // Set before the queue's lock is released; later, it could overwrite the state given
            // by a thread that had already taken the number from the queue.
            g_SearchResults.At(number).State = RESULT_STATE_WAITING;
        }
        // With a limit of 3, a third verification thread is asked for while 2 run, and none once 3
        // do.
        if (g_FilesVerityThreadQuan.load() < VerityThrdQuan.load())
            plat::SendMessage(WM_START_VERIFY);
    }
    // Counts added results, not links seen: a page with ten links that are all listed already
    // leaves 0 and ends the engine.
    ++PageLinkCount;
    if (EngineRow != 0)
        ++g_SearchEngines[static_cast<size_t>(EngineRow - 1)].FoundCount;
    const int32_t engine = EngineId();
    OnPage([&](SearchPageHooks& page) {
        if (!countShown)
            page.ShowSearchResultCount(count);
        page.AppendResultNode(number);
        page.RepaintEngineNode(engine);
    });
    return requestState_ == SEARCH_REQUEST_RUNNING;
}

int32_t TFilesSearchThread::NextSearchEngine() const {
    std::lock_guard lock(g_SearchResultLock);
    for (const SearchEngineNode& node : g_SearchEngineNodes) {
        if (!node.Ticked)
            continue;
        const TSearchEngineInfo* row = EngineRowOf(node.EngineId);
        // An engine that was begun is searching or done, so it is not chosen again. If the ticked
        // nodes are 5 (done) and 9 (idle), the answer is 9.
        if (row != nullptr && row->SearchState.load() == ENGINE_STATE_IDLE)
            return node.EngineId;
    }
    return 0;
}

void TFilesSearchThread::RepaintEngineNode() {
    const int32_t engine = EngineId();
    OnPage([engine](SearchPageHooks& page) { page.RepaintEngineNode(engine); });
}

void TFilesSearchThread::TouchActivity() {
    lastActivity_ = SteadyNow();
}

void TFilesSearchThread::Watch() {
    std::unique_lock lock(mu_);
    // mu_ is released during each wait, so the request and Abort can go on. A timeout leaves
    // requestState_ alone and sets timedOut_, which ends the engine even if its page gave links,
    // yet still allows a take-over, unlike Abort.
    WatchForSilence(
        lock, wake_, stopping_, lastActivity_, timedOut_,
        [this] { return requestActive_ && client_; },
        [this] { client_.PostMessage(WM_HTTP_ABORT); });
}

std::shared_ptr<TFilesSearchThread> LaunchSearchThread(const std::string& keyword, int32_t engineId,
                                                       int32_t threadNo) {
    TSearchEngineInfo* row = EngineRowOf(engineId);
    if (row == nullptr || threadNo < 1)
        return nullptr;
    row->ThreadNo = threadNo;
    auto thread = std::make_shared<TFilesSearchThread>(keyword, engineId, threadNo);
    {
        std::lock_guard lock(g_ThreadListLock);
        // Numbers may arrive with gaps: number 3 in a list of one adds two slots, and slot 2 stays
        // empty.
        if (g_FilesSearchThreads.size() < static_cast<size_t>(threadNo))
            g_FilesSearchThreads.resize(static_cast<size_t>(threadNo));
        g_FilesSearchThreads[static_cast<size_t>(threadNo - 1)] = thread;
    }
    // Resumed only once it is listed, so it can be aborted by number from its first step.
    thread->Resume();
    return thread;
}

int32_t StartSearchThread(const std::string& keyword, int32_t engineId) {
    int32_t threadNo = 0;
    {
        std::lock_guard lock(g_ThreadListLock);
        // The slot is reserved under the lock, so two callers can't get the same number. The lock
        // is released before LaunchSearchThread, which takes this non-recursive mutex itself.
        g_FilesSearchThreads.emplace_back();
        threadNo = static_cast<int32_t>(g_FilesSearchThreads.size());
    }
    LaunchSearchThread(keyword, engineId, threadNo);
    return threadNo;
}

void AbortSearchThread(int32_t threadNo) {
    std::shared_ptr<TFilesSearchThread> thread;
    {
        std::lock_guard lock(g_ThreadListLock);
        if (threadNo < 1 || static_cast<size_t>(threadNo) > g_FilesSearchThreads.size())
            return;
        // The shared pointer keeps the thread object alive through Abort, which is called outside
        // the list's lock; an ended thread gives null.
        thread = g_FilesSearchThreads[static_cast<size_t>(threadNo - 1)].lock();
    }
    if (thread && thread->RequestState() != SEARCH_REQUEST_ABORTED)
        thread->Abort();
}

int32_t FindSearchThread(int32_t engineId) {
    std::lock_guard lock(g_ThreadListLock);
    for (size_t i = 0; i < g_FilesSearchThreads.size(); ++i) {
        const std::shared_ptr<TFilesSearchThread> thread = g_FilesSearchThreads[i].lock();
        // Checks the engine searched at this moment, so after a take-over the thread is found
        // under its new engine only.
        if (thread && !thread->Finished() && thread->EngineId() == engineId)
            return static_cast<int32_t>(i + 1);
    }
    return 0;
}

int32_t RunningSearchThreads() {
    return g_RunningSearchThreads.load();
}

} // namespace kv
