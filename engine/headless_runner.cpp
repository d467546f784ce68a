/*
 * Runs the download engine without windows, with a message queue that the caller pumps. The
 * constructor binds the queue to the calling thread, sets the message handlers and installs window
 * services that write their text to a sink; the destructor waits for the connection threads and
 * puts the former services back. Load fills the settings and tables, AddUrl and QueueTask put work
 * on the queue, and RunUntil drives it by processing messages in slices between periodic saves.
 * Queued tasks start from a posted message, so they need that pumping. Progress, results, logs and
 * the JSON dump are read from the shared task and settings tables.
 */
#include "engine/headless_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "core/category_table.h"
#include "core/connection_log.h"
#include "core/data_file.h"
#include "core/live_broadcast_records.h"
#include "core/proxy_records.h"
#include "core/run_error_count.h"
#include "core/settings.h"
#include "core/site_tables.h"
#include "core/task_creation.h"
#include "core/task_data_saves.h"
#include "core/task_queue_start.h"
#include "core/task_run_lock.h"
#include "core/task_table.h"
#include "core/window_messages.h"
#include "engine/connection_threads.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/ui_queue.h"

namespace kv {

namespace {

constexpr int32_t kMaxConnections = 16;
// How long the destructor waits for connection threads still running.
constexpr int kThreadEndWaitMs = 30000;

// Slots count from 1, and a slot without a thread counts as ended.
bool AllThreadsEnded() {
    for (int32_t s = 1; s <= ThreadQuan(); ++s) {
        auto thread = ThreadOfSlot(s);
        if (thread && thread->IsRunning())
            return false;
    }
    return true;
}

} // namespace

// --- window services ----------------------------------------------------------

void LoggingWindowServices::Write(const std::string& text) const {
    if (sink_)
        sink_(text);
}

// Only queues the message; its handler runs when the bound thread next processes the queue.
void LoggingWindowServices::PostMainMessage(std::uint32_t msg, std::uintptr_t wParam,
                                            std::intptr_t lParam) {
    plat::PostMessage(msg, wParam, lParam);
}

void LoggingWindowServices::ShowMessage(const std::string& text) {
    Write("message: " + text);
}

// Never waits for a user: the answer is fixed by answerYes_, and the question is logged together
// with the answer given.
bool LoggingWindowServices::AskYesNo(const std::string& text) {
    Write(std::string(answerYes_ ? "question (answered yes): " : "question (answered no): ") +
          text);
    return answerYes_;
}

void LoggingWindowServices::ReportRefusal(const std::string& text) {
    Write("refused: " + text);
}

// --- runner -------------------------------------------------------------------

HeadlessRunner::HeadlessRunner(ConnectionSessions* sessions, Sink sink)
    : sink_(sink), windows_(std::move(sink)), savePeriodMs_(kSaveDataFilePeriodMs),
      nextSave_(std::chrono::steady_clock::now() + std::chrono::milliseconds(savePeriodMs_)) {
    // The queue is reopened and bound to this thread before any handler is set, so the thread that
    // creates the runner is the one that handles its messages.
    plat::UiQueue& queue = plat::UiQueue::Instance();
    queue.Reopen();
    queue.BindToCurrentThread();
    InstallConnectionThreadHandlers();
    queue.SetHandler(WM_START_QUEUED_TASKS, [](uint64_t, int64_t) -> int64_t {
        HandleStartQueuedTasks();
        return 0;
    });
    queue.SetHandler(WM_START_QUEUED_RECORDING, [](uint64_t, int64_t) -> int64_t {
        HandleStartQueuedRecording();
        return 0;
    });
    queue.SetHandler(WM_SHOW_NOTIFY, [this](uint64_t, int64_t) -> int64_t {
        TRkNotify last;
        {
            // The newest notice is copied under the lock and written after it is released, so the
            // caller's sink does not run with g_TaskLock held.
            CoreLockGuard guard(g_TaskLock);
            if (g_NotifyInfo.empty())
                return 0;
            last = g_NotifyInfo.back();
        }
        Note("notice: " + last.Message + " " + last.Url);
        return 0;
    });
    queue.SetHandler(WM_AUTO_SHUTDOWN, [this](uint64_t, int64_t) -> int64_t {
        // A program without windows does not power the machine off.
        Note("shut-down when done requested; ignored");
        return 0;
    });
    previousWindows_ = SetWindowServices(&windows_);
    // A null argument leaves the current sessions in place. The flag tells the destructor whether
    // there is anything to put back, whatever value previousSessions_ holds.
    if (sessions != nullptr) {
        previousSessions_ = SetConnectionSessions(sessions);
        sessionsInstalled_ = true;
    }
}

HeadlessRunner::~HeadlessRunner() {
    plat::UiQueue& queue = plat::UiQueue::Instance();
    // Messages are still processed during the wait, since ending threads may post some. The former
    // sessions and window services come back only afterwards, because running threads still use
    // the installed ones. No task is told to stop here, and after kThreadEndWaitMs the teardown
    // goes on regardless.
    queue.ProcessUntil(AllThreadsEnded, kThreadEndWaitMs);
    if (sessionsInstalled_)
        SetConnectionSessions(previousSessions_);
    SetWindowServices(previousWindows_);
    queue.Reopen();
}

void HeadlessRunner::Note(const std::string& text) const {
    if (sink_)
        sink_(text);
}

// Prepares the tables for a run. The install folder is set before the settings are loaded, and a
// given data file name is applied after them so that it wins. A missing data file is created
// empty, whereas one that cannot be read makes the call fail and is not replaced.
bool HeadlessRunner::Load(const std::string& installDir, const std::string& dataFile) {
    g_InstallDir = plat::ExcludeTrailingPathDelimiter(installDir);
    plat::SetInstallFolder(g_InstallDir);
    LoadSettings();
    if (!dataFile.empty())
        g_DataFileName = dataFile;
    if (!DataFileExists(g_DataFileName)) {
        Note("data file " + g_DataFileName + " created");
        return CreateEmptyDataFile(g_DataFileName);
    }
    if (!LoadDataFile(g_DataFileName)) {
        Note("data file " + g_DataFileName + " could not be read");
        return false;
    }
    return true;
}

// Returns the number of the new task, or 0 when the address already has a live download or
// AddDownTask refuses it.
int32_t HeadlessRunner::AddUrl(const std::string& url, int32_t connections,
                               const std::string& destFolder) {
    if (FindDownload(url) != 0)
        return 0;
    // Clamps the request to 1 to 16: 0 becomes 1 and 40 becomes 16.
    const int32_t zibs = connections < 1                 ? 1
                         : connections > kMaxConnections ? kMaxConnections
                                                         : connections;
    // The new task takes its connections and folder from the defaults.
    const int32_t savedZibs = DefaultZibsQuan;
    const std::string savedPath = DefaultDownToPath;
    DefaultZibsQuan = zibs;
    if (!destFolder.empty())
        DefaultDownToPath = plat::IncludeTrailingPathDelimiter(destFolder);
    const bool added = AddDownTask(url, "", "", 0, 0, 0, 0, 0, 1, 0, 0, 0);
    // Restored before the result is looked at, so a refused address does not leave the changed
    // defaults behind for later tasks.
    DefaultZibsQuan = savedZibs;
    DefaultDownToPath = savedPath;
    if (!added)
        return 0;
    CoreLockGuard guard(g_TaskLock);
    // AddDownTask reports just success, so the number is read from the end of the queue, where the
    // new task is expected. The entries are text, hence the conversion.
    const int32_t last = g_TaskQueue.Count() - 1;
    return last >= 0 ? std::stoi(g_TaskQueue[last]) : 0;
}

void HeadlessRunner::SetSavePeriodMs(int periodMs) {
    savePeriodMs_ = periodMs;
    // The period starts anew from now; a save that was nearly due under the old period is put off.
    nextSave_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs);
}

// Gives the first task with this address that is neither deleted nor a recording. Since task
// numbers start at 1, 0 can mean that there is none.
int32_t HeadlessRunner::FindDownload(const std::string& url) {
    CoreLockGuard guard(g_TaskLock);
    for (int32_t n : g_DownTaskInfo.TasksWithUrl(plat::Trim(url))) {
        const DownTaskInfo& t = g_DownTaskInfo.At(n);
        if (t.TaskStatus != TASK_STATUS_DELETED && !IsRecordingCategory(t.Category))
            return n;
    }
    return 0;
}

// Queues every stopped or failed download again and returns the numbers that were accepted.
// QueueTask comes last in the condition because it changes the task, so it must not run for
// recordings or other states.
std::vector<int32_t> HeadlessRunner::QueueUnfinishedTasks() {
    std::vector<int32_t> queued;
    for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n) {
        const int32_t status = g_DownTaskInfo.At(n).TaskStatus;
        if ((status == TASK_STATUS_STOPPED || status == TASK_STATUS_ERROR) &&
            !IsRecordingCategory(g_DownTaskInfo.At(n).Category) && QueueTask(n))
            queued.push_back(n);
    }
    return queued;
}

// Puts an existing task back on the queue and returns false if it is unknown, running or already
// queued. The state becomes TASK_STATUS_QUEUED, not the new kind, so an FTP connection that takes
// it over resumes it instead of resetting it.
bool HeadlessRunner::QueueTask(int32_t task) {
    DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (t == nullptr)
        return false;
    {
        CoreLockGuard guard(g_TaskLock);
        // The check and the change share one lock, so two callers cannot put the same task on the
        // queue twice.
        if (IsRunningStatus(t->TaskStatus) || g_TaskQueue.IndexOf(task) >= 0)
            return false;
        // Must come before the state is overwritten, since CountedAsError judges the task as it
        // stands now.
        if (CountedAsError(*t))
            --g_ErrorTaskQuan;
        t->TaskStatus = TASK_STATUS_QUEUED;
        g_TaskQueue.Add(task);
        ++g_QueuedTaskQuan;
    }
    // Posted after the lock is released; the start itself waits until the queue is pumped.
    plat::PostMessage(WM_START_QUEUED_TASKS);
    return true;
}

void HeadlessRunner::StopTask(int32_t task) {
    const DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (t == nullptr)
        return;
    PostStopTask(task, t->SubTaskID, 0, t->ZipEntryName);
}

// Empty lists alone are not enough: CloseTask takes a task off its running list early and then
// still names the file and saves, so the threads must have ended too.
bool HeadlessRunner::Idle() {
    {
        CoreLockGuard guard(g_TaskLock);
        if (g_TaskQueue.Count() != 0 || g_RunningTasks.Count() != 0 || g_LBTaskQueue.Count() != 0 ||
            g_LBRunningTasks.Count() != 0)
            return false;
    }
    return AllThreadsEnded();
}

// Processes messages until pred holds or the time is up, and saves the data file whenever the
// period has passed. It returns whether pred held. The pumping is cut into slices so that a long
// wait does not skip saves.
bool HeadlessRunner::RunUntil(const std::function<bool()>& pred, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= nextSave_) {
            SaveDataFileTimerTick();
            if (saveObserver_) {
                // The observer reads what the tick's save recorded.
                WaitForTaskChangeSaves();
                saveObserver_();
            }
            // Counted from the time taken before the save, so the time spent saving is part of the
            // period.
            nextSave_ = now + std::chrono::milliseconds(savePeriodMs_);
        }
        // At the deadline pred is asked one last time; with a timeout of 0 this decides the result
        // without any message being processed.
        if (now >= end)
            return pred();
        // The slice runs to the nearer of deadline and next save: with 5000 ms left and a save due
        // in 1200 ms it is 1200, passed on as 1201. The added millisecond makes up for the
        // rounding down, as a rest of 0.4 ms would otherwise become 0 and spin the loop.
        const auto slice =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::min(end, nextSave_) - now);
        if (plat::UiQueue::Instance().ProcessUntil(pred, static_cast<int>(slice.count()) + 1))
            return true;
    }
}

bool HeadlessRunner::RunUntilIdle(int timeoutMs) {
    // Also gets tasks going that were already on the queue before this call, such as those added
    // by AddUrl.
    plat::PostMessage(WM_START_QUEUED_TASKS);
    // The queue start needs one turn of the queue before the task counts
    // as running.
    plat::UiQueue::Instance().ProcessMessages();
    return RunUntil(Idle, timeoutMs);
}

bool HeadlessRunner::Save() {
    return SaveDataFile(g_DataFileName, false);
}

std::vector<std::string> HeadlessRunner::TaskLog(int32_t task) {
    std::vector<std::string> lines;
    const DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (t == nullptr)
        return lines;
    // Connections are numbered from 1 and their lines follow one another connection by connection,
    // not merged by time.
    const int32_t zibs = static_cast<int32_t>(t->ZibDownLogs.size());
    for (int32_t c = 1; c <= zibs; ++c)
        for (auto& line : CurrentLogLines(task, c))
            lines.push_back(std::move(line));
    return lines;
}

// A snapshot that may be taken while the task runs. Received is the task's byte counter, whereas
// Recorded is worked out from the blocks as the size less what they still lack. An unknown task
// gives the default values.
HeadlessRunner::Progress HeadlessRunner::TaskProgress(int32_t task) {
    Progress p;
    DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (t == nullptr)
        return p;
    UnderTaskRunLock(*t, [&] {
        p.Received = std::atomic_ref<uint32_t>(t->RecvTotalBytes).load();
        // Without a usable size there is nothing to subtract from, so Recorded keeps its default.
        if (t->Size == 0 || t->Size == 0xFFFFFFFFu)
            return;
        int64_t missing = 0;
        // Bounded by both RangeCount and the real length of the list, with a negative count taken
        // as 0, so the loop cannot run past the entries.
        const auto blocks = std::min<size_t>(static_cast<size_t>(std::max(t->RangeCount, 0)),
                                             t->ZibDownRanges.size());
        for (size_t i = 0; i < blocks; ++i) {
            const ZibDownRange& b = t->ZibDownRanges[i];
            // A block spans the bytes still to come, both ends included; End below Start means it
            // is complete. With Size 1000 and blocks 200 to 499 and 900 to 999, 300 + 100 bytes
            // are missing and Recorded becomes 600.
            if (b.End >= b.Start)
                missing += int64_t{b.End} - b.Start + 1;
        }
        // Overlapping or stale blocks could add up to more than the size; the result then stays at
        // 0 instead of going negative.
        p.Recorded = std::max<int64_t>(int64_t{t->Size} - missing, 0);
    });
    return p;
}

HeadlessTaskResult HeadlessRunner::Result(int32_t task) {
    HeadlessTaskResult r;
    r.Task = task;
    const DownTaskInfo* t = g_DownTaskInfo.Find(task);
    if (t == nullptr)
        return r;
    r.Status = t->TaskStatus;
    r.Size = t->Size;
    r.LocalFile = t->LocalFile;
    // Read once the run has ended: a finished task has all of its size, a
    // sized one its size less what its blocks still lack.
    if (t->TaskStatus == TASK_STATUS_FINISHED) {
        // A finished task may have no blocks left, as CloseTask sets RangeCount to 0, so its size
        // is used directly.
        r.Received = t->Size;
    } else if (t->Size != 0 && t->Size != 0xFFFFFFFFu && !t->ZibDownRanges.empty()) {
        int64_t missing = 0;
        for (const auto& b : t->ZibDownRanges)
            if (b.End >= b.Start)
                missing += static_cast<int64_t>(b.End) - b.Start + 1;
        r.Received = missing < t->Size ? t->Size - missing : 0;
    } else {
        // Without a usable size or any blocks, the connections' own byte counts are all there is
        // to add up.
        for (const auto& c : t->ZibDownLogs)
            r.Received += c.ConnRecvBytes;
    }
    // The latest line of any connection: lines begin with the level digit
    // and the time, so the text after the level compares by time (the
    // unpadded milliseconds aside).
    std::string latestTime;
    const int32_t zibs = static_cast<int32_t>(t->ZibDownLogs.size());
    for (int32_t c = 1; c <= zibs; ++c) {
        const auto lines = CurrentLogLines(task, c);
        if (lines.empty())
            continue;
        const std::string& line = lines.back();
        const size_t bar = line.find('|');
        // Takes the part between the level digit and the bar: 210:15:02|Done gives the time
        // 10:15:02 and the text Done. A line without a bar has an empty time and is shown whole.
        const std::string time = bar == std::string::npos ? "" : line.substr(1, bar - 1);
        // The empty test accepts the first line found even when it has no time. On equal times the
        // connection with the lower number keeps its place.
        if (r.LastLogLine.empty() || time > latestTime) {
            latestTime = time;
            r.LastLogLine = bar == std::string::npos ? line : line.substr(bar + 1);
        }
    }
    return r;
}

// --- JSON dump ----------------------------------------------------------------

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // Read as unsigned so that bytes from 0x80 up do not turn negative and fall under the control
    // character test; they pass through unchanged, which keeps UTF-8 text whole.
    for (const unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

namespace {

// Builds one JSON object field by field.
class JsonLine {
public:
    // The table name is written as the first field, so each object has its opening brace before
    // Done adds the closing one.
    explicit JsonLine(const char* table) { Text("table", table); }
    JsonLine& Text(const char* key, const std::string& value) {
        Key(key);
        out_ << JsonString(value);
        return *this;
    }
    JsonLine& Number(const char* key, int64_t value) {
        Key(key);
        out_ << value;
        return *this;
    }
    // Secrets are never written out: only whether one is set.
    JsonLine& Secret(const char* key, const std::string& value) {
        Key(key);
        out_ << (value.empty() ? "false" : "true");
        return *this;
    }
    std::string Done() { return out_.str() + "}"; }

private:
    void Key(const char* key) {
        // The first key opens the object and later ones are preceded by a comma, giving for
        // example {"table":"tasks","Number":1}.
        out_ << (first_ ? "{" : ",") << JsonString(key) << ":";
        first_ = false;
    }
    std::ostringstream out_;
    bool first_ = true;
};

// Writes one protocol's group under prefixed keys, so the three groups of a site can share one
// flat object: Http gives HttpLogin, HttpUser, HttpPasswordSet and so on.
void DumpGroup(JsonLine& line, const char* prefix, const TSiteGroupInfo& g) {
    const std::string p = prefix;
    line.Number((p + "Login").c_str(), g.Login)
        .Text((p + "User").c_str(), g.User)
        .Secret((p + "PasswordSet").c_str(), g.Password)
        .Number((p + "LimitFlag").c_str(), g.LimitFlag)
        .Number((p + "MaxConnections").c_str(), g.MaxConnections);
}

} // namespace

// Gives one JSON object per record, table after table, with records numbered from 1 as in the
// tables. Password fields go through Secret and show only whether they are set. It takes no lock,
// so the tables must stay unchanged while it runs.
std::vector<std::string> DumpTablesAsJson() {
    std::vector<std::string> lines;
    for (int32_t n = 1; n <= g_DownTaskInfo.Count(); ++n) {
        const DownTaskInfo& t = g_DownTaskInfo.At(n);
        lines.push_back(JsonLine("tasks")
                            .Number("Number", n)
                            .Text("Url", t.Url)
                            .Number("TaskStatus", t.TaskStatus)
                            .Number("Size", t.Size)
                            .Number("FinishRate", t.FinishRate)
                            .Number("ZibsQuan", t.ZibsQuan)
                            .Text("Category", t.Category)
                            .Text("LocalFile", t.LocalFile)
                            .Number("Blocks", static_cast<int64_t>(t.ZibDownRanges.size()))
                            .Text("AuthName", t.AuthName)
                            .Secret("AuthPasswordSet", t.AuthPassword)
                            .Text("Memo", t.Memo)
                            .Done());
    }
    for (int32_t n = 1; n <= g_ProxyInfo.Count(); ++n) {
        const KVProxyInfo& p = g_ProxyInfo.At(n);
        lines.push_back(JsonLine("proxies")
                            .Number("Number", n)
                            .Text("Name", p.Name)
                            .Number("Type", p.Type)
                            .Text("Server", p.Server)
                            .Number("Port", p.Port)
                            .Number("Authorization", p.Authorization)
                            .Text("User", p.User)
                            .Secret("PasswordSet", p.Password)
                            .Number("State", p.State)
                            .Done());
    }
    for (int32_t n = 1; n <= g_FileCategory.Count(); ++n) {
        const KVFileCategory& c = g_FileCategory.At(n);
        lines.push_back(JsonLine("categories")
                            .Number("Number", n)
                            .Text("Name", c.Name)
                            .Number("ParentID", c.ParentID)
                            .Number("ID", c.ID)
                            .Text("Key", c.Key)
                            .Text("Folder", c.Folder)
                            .Number("Removed", c.Removed)
                            .Number("Kind", c.Kind)
                            .Done());
    }
    for (int32_t n = 1; n <= g_FtpSiteInfo.Count(); ++n) {
        const KVSiteInfo& s = g_FtpSiteInfo.At(n);
        lines.push_back(JsonLine("ftpSites")
                            .Number("Number", n)
                            .Text("Text1", s.Text1)
                            .Text("Host", s.Host)
                            .Number("Port", s.Port)
                            .Number("SiteNumber", s.Number)
                            .Number("State", s.State)
                            .Done());
    }
    for (int32_t n = 1; n <= g_SiteManagerInfo.Count(); ++n) {
        const TSiteManagerInfo& s = g_SiteManagerInfo.At(n);
        // Kept in a variable, unlike the chained lines of the other tables, because DumpGroup adds
        // its fields through a reference between the other calls.
        JsonLine line("siteManager");
        line.Number("Number", n).Number("ID", s.ID).Text("Host", s.Host);
        DumpGroup(line, "Http", s.Http);
        DumpGroup(line, "Ftp", s.Ftp);
        DumpGroup(line, "Stream", s.Stream);
        line.Text("HttpProxy", s.HttpProxy)
            .Text("FtpProxy", s.FtpProxy)
            .Text("MmsProxy", s.MmsProxy)
            .Text("RtspProxy", s.RtspProxy)
            .Text("Memo", s.Memo);
        lines.push_back(line.Done());
    }
    for (int32_t n = 1; n <= g_LiveBroadcastInfo.Count(); ++n) {
        const TLiveBroadcaseInfo& b = g_LiveBroadcastInfo.At(n);
        lines.push_back(JsonLine("liveBroadcasts")
                            .Number("Number", n)
                            .Number("Kind", b.Kind)
                            .Number("ParentID", b.ParentID)
                            .Number("ID", b.ID)
                            .Text("Name", b.Name)
                            .Text("Location", b.Location)
                            .Text("Memo", b.Memo)
                            .Number("Favorite", b.Favorite)
                            .Done());
    }
    return lines;
}

} // namespace kv
