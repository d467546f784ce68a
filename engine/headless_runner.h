// The engine without its windows: the settings and the task data file of an
// installation folder, window services that write to a log sink, and the
// main window's message queue served on the calling thread, its messages
// routed to the handlers the main window installs (queue start, connection
// start, stop and quit).  Used by the command-line harness and by the
// end-to-end tests.
//
// One HeadlessRunner at a time: it binds the main window's queue to the
// thread that creates it and installs its window services and the protocol
// sessions it is given; the destructor
// waits (bounded) for the connection threads and gives both back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/window_services.h"
#include "engine/vusk_thread.h"

namespace kv {

// Window services of a program without windows: posts reach the main
// window's queue, messages and refusals go to the sink, questions are
// answered "no" unless told to answer "yes".
class LoggingWindowServices : public WindowServices {
public:
    using Sink = std::function<void(const std::string&)>;
    explicit LoggingWindowServices(Sink sink) : sink_(std::move(sink)) {}
    void AnswerYes(bool yes) { answerYes_ = yes; }

    void PostMainMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    void ReportRefusal(const std::string& text) override;

private:
    void Write(const std::string& text) const;
    Sink sink_;
    bool answerYes_ = false;
};

// What a run of one task came to.
struct HeadlessTaskResult {
    int32_t Task = 0;
    int32_t Status = 0;
    uint32_t Size = 0;
    int64_t Received = 0;
    std::string LocalFile;
    std::string LastLogLine;
};

class HeadlessRunner {
public:
    using Sink = LoggingWindowServices::Sink;

    // sessions are installed for the runner's life (nullptr keeps the
    // installed ones); sink receives the messages of the window services
    // and of the runner's own message handlers (nullptr = none).
    explicit HeadlessRunner(ConnectionSessions* sessions, Sink sink = nullptr);
    ~HeadlessRunner();
    HeadlessRunner(const HeadlessRunner&) = delete;
    HeadlessRunner& operator=(const HeadlessRunner&) = delete;

    // Sets the installation folder (a POSIX path), reads its "kv.ini" and
    // loads the data file: dataFile when not empty, else the one the
    // settings name.  A data file that does not exist yet is created empty.
    // False when the data file exists but cannot be read.
    bool Load(const std::string& installDir, const std::string& dataFile = {});

    // Questions of the program (an older data file's upgrade) are answered
    // "yes" from now on.
    void AnswerQuestionsYes() { windows_.AnswerYes(true); }

    // How often the queue's service saves the changed tables while tasks
    // run, as the main window's SaveDataFileTimer does (kSaveDataFilePeriodMs
    // unless set).
    void SetSavePeriodMs(int periodMs);

    // Adds a download of url, queued for a start, with `connections`
    // connections (kept to 1..16; the program's own settings stop at 8 and
    // the add-task dialog at 10, more serve benchmarks that compare with
    // tools of 16) and, when destFolder is not empty, saved in
    // that folder.  Returns the task number, 0 when it was not added (also
    // when the URL already stands in the table: see FindDownload).
    int32_t AddUrl(const std::string& url, int32_t connections, const std::string& destFolder);

    // The download task of url already in the table (not deleted), 0 when
    // there is none; URLs compare as the add path compares them.
    static int32_t FindDownload(const std::string& url);

    // Queues a stopped or failed task again to resume it.
    bool QueueTask(int32_t task);
    // Queues every stopped or failed download of the table; returns them.
    std::vector<int32_t> QueueUnfinishedTasks();
    // Asks every connection of a running task to stop.
    void StopTask(int32_t task);

    // Posts the queue start and serves the main window's queue until no
    // task is queued or running and every connection thread has ended, or
    // until timeoutMs has passed (false).
    bool RunUntilIdle(int timeoutMs);
    // Serves the queue until pred() holds (true) or timeoutMs has passed,
    // with the periodic save.
    bool RunUntil(const std::function<bool()>& pred, int timeoutMs);

    // Saves every table to the data file.
    bool Save();

    // Runs after each periodic save of RunUntil (nullptr = nothing).
    void SetSaveObserver(std::function<void()> observer) { saveObserver_ = std::move(observer); }

    static bool Idle();
    static HeadlessTaskResult Result(int32_t task);
    // A running task's bytes received so far and, of them, those its blocks
    // record as in the partial file (what a save keeps), read under the
    // task's run lock.
    struct Progress {
        int64_t Received = 0;
        int64_t Recorded = 0;
    };
    static Progress TaskProgress(int32_t task);
    // Every log line of every connection of a task, connection by
    // connection.
    static std::vector<std::string> TaskLog(int32_t task);

private:
    void Note(const std::string& text) const;

    Sink sink_;
    LoggingWindowServices windows_;
    WindowServices* previousWindows_ = nullptr;
    ConnectionSessions* previousSessions_ = nullptr;
    bool sessionsInstalled_ = false;
    int savePeriodMs_;
    std::chrono::steady_clock::time_point nextSave_;
    std::function<void()> saveObserver_;
};

// The one-line JSON text of a string (quoted, escaped).
std::string JsonString(const std::string& text);

// One JSON object per line for every record of the loaded tables: tasks,
// proxies, categories, FTP sites, site-manager entries, live broadcasts.
std::vector<std::string> DumpTablesAsJson();

} // namespace kv
