/*
 * Puts the web search's worker threads behind the helper-thread interfaces. The factory calls the
 * base class first, then launches the real thread and wraps it in an entry that shares its
 * ownership and translates its state. InstallSearchThreads registers the factory together with the
 * rows that note which thread serves an engine.
 */
#include "ui/main/search_threads.h"

#include <utility>

#include "tools/net/search_engines.h"
#include "tools/net/search_thread.h"
#include "tools/net/verify_thread.h"

namespace kv::ui {

namespace {

// A search thread in g_SearchThreads.  Between two page requests it
// answers the running state, so that an abort then is not lost: the thread
// honours it before its next request.
class SearchThreadEntry final : public SearchThread {
public:
    explicit SearchThreadEntry(std::shared_ptr<TFilesSearchThread> thread)
        : thread_(std::move(thread)) {}
    // An aborted thread still counts as running until it reports itself finished.
    bool IsRunning() const override { return !thread_->Finished(); }
    int32_t RequestState() const override {
        return thread_->RequestState() == SEARCH_REQUEST_ABORTED ? SEARCH_REQUEST_ABORTED
                                                                 : SEARCH_REQUEST_RUNNING;
    }
    void Abort() override { thread_->Abort(); }

private:
    std::shared_ptr<TFilesSearchThread> thread_;
};

class VerifyThreadEntry final : public HelperThread {
public:
    explicit VerifyThreadEntry(std::shared_ptr<TFilesVerityThread> thread)
        : thread_(std::move(thread)) {}
    bool IsRunning() const override { return !thread_->Finished(); }

private:
    std::shared_ptr<TFilesVerityThread> thread_;
};

class EngineTableRows final : public SearchEngineRows {
public:
    // Writes the thread number into the engine's own table row. An unknown engine changes nothing
    // and answers false.
    bool AssignThread(int32_t engineId, int32_t threadNo) override {
        TSearchEngineInfo* row = EngineRowOf(engineId);
        if (row == nullptr)
            return false;
        row->ThreadNo = threadNo;
        return true;
    }
};

} // namespace

std::shared_ptr<SearchThread> SearchThreadFactory::StartSearch(const std::string& keyword,
                                                               int32_t engineId, int32_t threadNo) {
    HelperThreadFactory::StartSearch(keyword, engineId, threadNo);
    std::shared_ptr<TFilesSearchThread> thread = LaunchSearchThread(keyword, engineId, threadNo);
    // A failed launch must give null and not an entry, because the entries use thread_ without
    // checking it.
    if (!thread)
        return nullptr;
    return std::make_shared<SearchThreadEntry>(std::move(thread));
}

std::shared_ptr<HelperThread> SearchThreadFactory::StartVerify(int32_t number) {
    HelperThreadFactory::StartVerify(number);
    std::shared_ptr<TFilesVerityThread> thread = LaunchVerifyThread();
    if (!thread)
        return nullptr;
    return std::make_shared<VerifyThreadEntry>(std::move(thread));
}

void InstallSearchThreads() {
    // Both are static because the registrations take bare pointers, which have to stay valid after
    // this function returns.
    static SearchThreadFactory factory;
    static EngineTableRows rows;
    SetHelperThreads(&factory);
    SetSearchEngines(&rows);
}

} // namespace kv::ui
