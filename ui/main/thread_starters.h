// The helper threads the main window starts on request of its messages:
// zip previews (WM_START_ZIP_PREVIEW, cancelled by WM_CANCEL_ZIP_PREVIEW),
// web searches (WM_START_SEARCH, aborted by WM_ABORT_SEARCH), link
// verifications (WM_START_VERIFY) and the newest-version check
// (WM_CHECK_NEW_VERSION).
//
// The threads themselves belong to the rooms of the zip preview, the search
// and the task dialogs; each room fills in HelperThreadFactory.  Until one
// is installed the stand-in starts nothing and records the request; the
// version check and the zip preview (of an HTTP URL) are started here (and
// recorded).
//
// The zip-preview and search lists grow by one slot per request and a slot
// is never reused in a run; a verification thread takes the lowest slot
// whose thread has ended, and no more than VerityThrdQuan run at a time.
// An entry holds its thread by shared ownership, so a reader never reaches
// a freed thread; a thread that has ended answers IsRunning() false and its
// entry counts as empty.  User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kv::ui {

class HelperThread {
public:
    virtual ~HelperThread() = default;
    virtual bool IsRunning() const = 0;
};

// A search thread: its request state (0 running, 2 aborted) and the abort
// of its HTTP request.
class SearchThread : public HelperThread {
public:
    virtual int32_t RequestState() const = 0;
    // Sets the state to 2 and aborts the HTTP request when there is one.
    virtual void Abort() = 0;
};

struct HelperThreadRequest {
    enum class Kind { ZipPreview, Search, Verify, VersionCheck } What;
    int32_t Number = 0; // task, engine id, verification number or mode
    std::string Text;   // URL, keyword or list address
    int32_t Extra = 0;  // part number, search-thread number
    std::string Target; // the version check's file
};

class HelperThreadFactory {
public:
    virtual ~HelperThreadFactory() = default;
    // Each returns the started thread, nullptr when none was started.  The
    // stand-ins record the request and start nothing, but for the version
    // check and the zip preview of an HTTP URL, which start their threads.
    virtual std::shared_ptr<HelperThread> StartZipPreview(const std::string& url, int32_t task,
                                                          int32_t subTaskId);
    virtual std::shared_ptr<SearchThread> StartSearch(const std::string& keyword, int32_t engineId,
                                                      int32_t threadNo);
    // `number` is the 1-based slot of g_VerifyThreads the thread takes.
    virtual std::shared_ptr<HelperThread> StartVerify(int32_t number);
    // mode 1 = the automatic check; the list is fetched from `url` into
    // `targetFile` and nothing fetched is run.
    virtual std::shared_ptr<HelperThread> StartVersionCheck(const std::string& url, int32_t mode,
                                                            const std::string& targetFile);

    const std::vector<HelperThreadRequest>& Requests() const { return requests_; }

protected:
    // Notes a request without starting anything (test factories).
    void Record(HelperThreadRequest request) { requests_.push_back(std::move(request)); }

private:
    std::vector<HelperThreadRequest> requests_;
};

HelperThreadFactory& HelperThreads();
// Installs `factory` (nullptr = the stand-ins); returns the previous one.
HelperThreadFactory* SetHelperThreads(HelperThreadFactory* factory);

// The search engines the search threads know (filled in by the search room);
// until it is installed no engine is known and no search starts.
class SearchEngineRows {
public:
    virtual ~SearchEngineRows() = default;
    // Whether the engine has a row; when it has, its thread number becomes
    // `threadNo`.
    virtual bool AssignThread(int32_t engineId, int32_t threadNo) {
        (void)engineId;
        (void)threadNo;
        return false;
    }
};
SearchEngineRows& SearchEngines();
SearchEngineRows* SetSearchEngines(SearchEngineRows* rows);

struct ZipPreviewEntry {
    int32_t Task = 0;
    std::shared_ptr<HelperThread> Thread;
};
extern std::vector<ZipPreviewEntry> g_ZipPreviewThreads;
extern std::vector<std::shared_ptr<SearchThread>> g_SearchThreads;
extern int32_t g_SearchThreadQuan;
extern std::vector<std::shared_ptr<HelperThread>> g_VerifyThreads;
// Verification threads of g_VerifyThreads running now.
int32_t RunningVerifyThreadQuan();
extern std::shared_ptr<HelperThread> g_VersionCheckThread;

// The handlers.
void WMStartZipPreview(int32_t task);
void WMCancelZipPreview(int32_t task);
void WMStartSearch(const std::string& keyword, int32_t engineId);
void WMStartVerify();
void WMAbortSearch(int32_t threadNo);
void WMCheckNewVersion();

// Empties every list (tests, the exit).
void ResetHelperThreadLists();

} // namespace kv::ui
