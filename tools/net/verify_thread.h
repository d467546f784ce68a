// TFilesVerityThread: checks found links one at a time from the shared
// verification queue, an HTTP link by a HEAD request, an FTP link by the
// SIZE command, and marks each result ok (a size of at least one byte) or
// failed.  At most VerityThrdQuan threads run; an idle thread polls the
// queue every 100 ms while a search runs and ends when the queue is empty
// and no search runs.
//
// A check silent for ConnectTimeout seconds (HTTP) or 30 seconds (FTP) is
// aborted and fails.  A check writes its result only while the search that
// found it still owns the results.  Aborts reach the check's client through
// a copy of its window handle, so they are safe from any thread, even once
// the check is over.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/socket_loop.h"
#include "platform/thread.h"

namespace kv {

inline constexpr int32_t CHECK_STATE_RUNNING = 0;
inline constexpr int32_t CHECK_STATE_REPLIED = 1;
inline constexpr int32_t CHECK_STATE_IGNORE = 3;

// The password of an anonymous FTP check.
inline constexpr const char* kVerifyAnonymousPassword = "kestrovane@verify.invalid";
// Seconds an FTP check waits for a reply.
inline constexpr int32_t kVerifyFtpTimeout = 30;

class TFilesVerityThread : public plat::TThread {
public:
    explicit TFilesVerityThread(int32_t threadNo);

    int32_t ThreadNo() const { return threadNo_; }
    // The link being checked now, empty between checks.
    std::string Url() const;
    // The result's answers are ignored from now on (its result was deleted).
    void IgnoreCheck();
    // Ends the running check, which then fails.
    void AbortCheck();

protected:
    void Execute() override;

private:
    // Takes the first queued result; false when the queue is empty.
    bool TakeQueuedResult();
    void CheckResult();
    void VerifyHttp();
    void VerifyFtp();
    void ReadFtpSizeReply(const std::string& line);
    void FinishCheck();
    void RepaintResultNode() const;
    // The client of the check from here on (empty: none); false when an
    // abort came first.
    bool SetClient(plat::TWindowHandle client, uint32_t abortMessage);
    void Watch();
    void TouchActivity();

    const int32_t threadNo_;
    int32_t FVerityingResultID = 0;
    uint32_t searchNumber_ = 0;
    std::string Protocol, User, Password, Host, Port, Folder, FileName;
    int32_t FoundSize = 0;
    bool failedReply_ = false;
    std::atomic<int32_t> checkState_{CHECK_STATE_RUNNING};

    mutable std::mutex mu_;
    std::condition_variable wake_;
    std::string url_;
    plat::TWindowHandle client_;
    uint32_t abortMessage_ = 0;
    bool abortRequested_ = false;
    bool httpCheck_ = false;
    bool stopping_ = false;
    std::atomic<bool> timedOut_{false};
    std::atomic<int64_t> lastActivity_{0};
};

// WM_START_VERIFY: starts one more thread when fewer than VerityThrdQuan
// run.  The count rises under g_VerifyQueueLock and the thread takes the
// lowest free number; nullptr when none started.
std::shared_ptr<TFilesVerityThread> LaunchVerifyThread();
// The running thread of that number, nullptr when none.
std::shared_ptr<TFilesVerityThread> VerifyThreadOf(int32_t threadNo);
// Every running thread.
std::vector<std::shared_ptr<TFilesVerityThread>> RunningVerifyThreadList();
// Threads made and not yet ended (tests wait for 0).
int32_t RunningVerifyThreads();

} // namespace kv
