/*
 * Turns the main window's requests into helper threads and keeps hold of them in global lists. A
 * handler checks its arguments, picks or adds a slot and asks the installed factory, or the
 * built-in one, for a thread, which may be refused with a null pointer. Previews and version
 * checks are wrapped so that dropping the last reference tells the thread to end without waiting
 * for it. The lists have no lock of their own; the task lock is taken just for the preview state
 * that a running thread shares.
 */
#include "ui/main/thread_starters.h"

#include <QLabel>

#include <utility>

#include "core/settings.h"
#include "core/task_table.h"
#include "engine/version_check.h"
#include "platform/text.h"
#include "tools/files/zip_preview_thread.h"
#include "ui/dialogs/about_win.h"
#include "ui/main/main_window.h"

namespace kv::ui {

std::vector<ZipPreviewEntry> g_ZipPreviewThreads;
std::vector<std::shared_ptr<SearchThread>> g_SearchThreads;
// Equals the size of g_SearchThreads and is the number of the newest search, so search n sits at
// index n - 1.
int32_t g_SearchThreadQuan = 0;
std::vector<std::shared_ptr<HelperThread>> g_VerifyThreads;
std::shared_ptr<HelperThread> g_VersionCheckThread;

namespace {

// An interface in use: the one installed, else the stand-in.
template <class T> class Installed {
public:
    T& Get() { return installed_ != nullptr ? *installed_ : standIn_; }
    T* Set(T* installed) { return std::exchange(installed_, installed); }

private:
    T standIn_;
    T* installed_ = nullptr;
};

Installed<HelperThreadFactory> g_Threads;
Installed<SearchEngineRows> g_Engines;

using Kind = HelperThreadRequest::Kind;

// The automatic version check as the lists hold it: letting go of it aborts
// a fetch still running, without waiting for the thread.
class VersionCheck final : public HelperThread {
public:
    explicit VersionCheck(std::shared_ptr<VersionCheckThread> thread)
        : thread_(std::move(thread)) {}
    ~VersionCheck() override { thread_->Abort(); }
    // False before the start as well as after the end, so a thread not yet resumed counts as idle.
    bool IsRunning() const override { return thread_->Started() && !thread_->Finished(); }

private:
    std::shared_ptr<VersionCheckThread> thread_;
};

// A zip preview as the list holds it: letting go of it (the exit) ends a
// preview still running, without waiting for its thread.
class ZipPreview final : public HelperThread {
public:
    explicit ZipPreview(std::shared_ptr<TKVDownThread> thread) : thread_(std::move(thread)) {}
    ~ZipPreview() override { thread_->Stop(); }
    bool IsRunning() const override { return thread_->Started() && !thread_->Finished(); }

private:
    std::shared_ptr<TKVDownThread> thread_;
};

} // namespace

std::shared_ptr<HelperThread>
HelperThreadFactory::StartZipPreview(const std::string& url, int32_t task, int32_t subTaskId) {
    // Recorded before the URL is looked at, so a refused request is counted too. The part number
    // goes no further than this record.
    requests_.push_back({Kind::ZipPreview, task, url, subTaskId, {}});
    if (!plat::StartsText("HTTP://", url))
        return nullptr;
    auto thread = std::make_shared<TKVDownThread>(url, task);
    thread->Resume();
    return std::make_shared<ZipPreview>(std::move(thread));
}

std::shared_ptr<SearchThread> HelperThreadFactory::StartSearch(const std::string& keyword,
                                                               int32_t engineId, int32_t threadNo) {
    requests_.push_back({Kind::Search, engineId, keyword, threadNo, {}});
    return nullptr;
}

std::shared_ptr<HelperThread> HelperThreadFactory::StartVerify(int32_t number) {
    requests_.push_back({Kind::Verify, number, {}, 0, {}});
    return nullptr;
}

std::shared_ptr<HelperThread>
HelperThreadFactory::StartVersionCheck(const std::string& url, int32_t mode,
                                       const std::string& targetFile) {
    requests_.push_back({Kind::VersionCheck, mode, url, 0, targetFile});
    if (url.empty())
        return nullptr;
    auto thread = std::make_shared<VersionCheckThread>(url, targetFile, kProgramVersion);
    thread->Resume();
    return std::make_shared<VersionCheck>(std::move(thread));
}

HelperThreadFactory& HelperThreads() {
    return g_Threads.Get();
}

HelperThreadFactory* SetHelperThreads(HelperThreadFactory* factory) {
    return g_Threads.Set(factory);
}

SearchEngineRows& SearchEngines() {
    return g_Engines.Get();
}

SearchEngineRows* SetSearchEngines(SearchEngineRows* rows) {
    return g_Engines.Set(rows);
}

void WMStartZipPreview(int32_t task) {
    if (task < 1)
        return;
    const DownTaskInfo* record = g_DownTaskInfo.Find(task);
    if (record == nullptr)
        return;
    // The slot is added before the factory is asked, so a refused preview leaves an entry with a
    // null thread; readers must allow for that.
    g_ZipPreviewThreads.push_back({task, nullptr});
    g_ZipPreviewThreads.back().Thread =
        HelperThreads().StartZipPreview(record->Url, task, record->SubTaskID);
}

// Cancels the first running preview of the task. Earlier requests for it may still hold slots,
// which are passed over once their threads have ended. The thread is not stopped from here; it
// gets the new state through the record.
void WMCancelZipPreview(int32_t task) {
    if (task < 1)
        return;
    for (const ZipPreviewEntry& entry : g_ZipPreviewThreads) {
        if (entry.Task != task || !entry.Thread || !entry.Thread->IsRunning())
            continue;
        {
            // The preview thread reads and writes the state under this lock.
            CoreLockGuard lock(g_TaskLock);
            // The task may be gone by now; the status text is then still set.
            if (DownTaskInfo* record = g_DownTaskInfo.Find(task))
                record->ZipPreviewState = ZIP_PREVIEW_CANCELLED;
        }
        // The lock's block has closed before this, so no widget is touched while the preview
        // thread could be waiting for the lock.
        if (g_DetailInfoKind == 3 && MainWindow() != nullptr) {
            if (auto* status = MainWindow()->Control<QLabel>("ZipPreviewStatus"))
                status->setText(QStringLiteral("User Cancel"));
        }
        return;
    }
}

void WMStartSearch(const std::string& keyword, int32_t engineId) {
    // The number is used up even when the engine is unknown; the slot then stays null. A third
    // request gets number 3 and index 2.
    ++g_SearchThreadQuan;
    g_SearchThreads.resize(static_cast<size_t>(g_SearchThreadQuan));
    if (!SearchEngines().AssignThread(engineId, g_SearchThreadQuan))
        return;
    g_SearchThreads.back() = HelperThreads().StartSearch(keyword, engineId, g_SearchThreadQuan);
}

int32_t RunningVerifyThreadQuan() {
    int32_t running = 0;
    for (const std::shared_ptr<HelperThread>& thread : g_VerifyThreads)
        running += thread && thread->IsRunning() ? 1 : 0;
    return running;
}

void WMStartVerify() {
    if (RunningVerifyThreadQuan() >= VerityThrdQuan)
        return;
    // Finds the first slot that is empty or whose thread has ended. With slots running, ended,
    // running, it stops at index 1 and asks for thread number 2.
    size_t slot = 0;
    while (slot < g_VerifyThreads.size() && g_VerifyThreads[slot] &&
           g_VerifyThreads[slot]->IsRunning())
        ++slot;
    std::shared_ptr<HelperThread> thread =
        HelperThreads().StartVerify(static_cast<int32_t>(slot + 1));
    // A refusal leaves the list as it was, with an ended thread still in its slot.
    if (!thread)
        return;
    if (slot == g_VerifyThreads.size())
        g_VerifyThreads.push_back(std::move(thread));
    else
        g_VerifyThreads[slot] = std::move(thread);
}

void WMAbortSearch(int32_t threadNo) {
    if (threadNo < 1 || threadNo > static_cast<int32_t>(g_SearchThreads.size()))
        return;
    const std::shared_ptr<SearchThread>& thread =
        g_SearchThreads[static_cast<size_t>(threadNo - 1)];
    // State 0 is required, so a second abort of the same search does nothing.
    if (thread && thread->IsRunning() && thread->RequestState() == 0)
        thread->Abort();
}

void WMCheckNewVersion() {
    if (AutoCheckNewVer != 1 || NewVersionListUrl.empty())
        return;
    // Letting go first aborts a check still running before the next one starts on the same target
    // file. Assigning alone would start the new one before dropping the old.
    g_VersionCheckThread.reset();
    g_VersionCheckThread =
        HelperThreads().StartVersionCheck(NewVersionListUrl, 1, g_InstallDir + "\\AutoCheck");
}

void ResetHelperThreadLists() {
    g_ZipPreviewThreads.clear();
    g_SearchThreads.clear();
    // Goes back to 0 together with the list, or the next search would get a number that skips
    // slots.
    g_SearchThreadQuan = 0;
    g_VerifyThreads.clear();
    g_VersionCheckThread.reset();
}

} // namespace kv::ui
