// TKVDownThread: the zip preview of one HTTP task.  It learns the archive's
// size from the first reply (aborted as soon as its Content-Length shows more
// than 8192 bytes), asks for the last 8192 bytes, and when the directory
// begins before them for the rest of the directory, then puts the entries
// into the task.  The client runs on the thread's own loop, directly (no
// proxy).  The thread ends after a listed or failed directory, when the
// task's preview is cancelled or the task is gone, or on Stop; it frees
// itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/task_records.h"
#include "platform/thread.h"
#include "tools/files/zip_preview_directory.h"

namespace kv {

class THttpCli;
class THttpMemoryStream;
enum class ZipPreviewLogKind : uint8_t;

// The size of the tail asked for.
inline constexpr int64_t kZipPreviewTail = 8192;

// The TaskStatus of the tasks made for entries of `archive`'s URL, by
// entry name upper-cased, in one pass over the tasks of that URL (the
// first task wins, as FindTaskByUrl finds it).  Under g_TaskLock.
std::unordered_map<std::string, uint8_t> ZipEntryTaskStates(const DownTaskInfo& archive);

class TKVDownThread : public plat::TThread {
public:
    // `task` is 1-based; `url` is the task's URL when the preview starts.
    TKVDownThread(std::string url, int32_t task);
    ~TKVDownThread() override;
    // Ends the thread at its next round (the exit).
    void Stop() { Terminate(); }

protected:
    void Execute() override;

private:
    enum class Attempt { Again, Parse, Stop };

    Attempt RunRequest();
    void HeaderData(THttpCli& client);
    void HeaderEnd(THttpCli& client);
    void DocData(int32_t len);
    bool Parse();
    void Fail(const std::string& reason);
    void SetState(uint8_t state);
    uint8_t State() const;
    void Store(const ZipTailReading& reading, uint8_t state);
    void Log(ZipPreviewLogKind kind, const std::string& text) const;

    std::string FUrl;
    int32_t FTaskID;
    // 0 size unknown, 1 size known (whole archive received when it is at
    // most the tail), 2 tail received, 3 directory asked for, 4 received.
    uint8_t FStage = 0;
    int64_t FZipPreviewSize = 0;
    int64_t FRecvBytes = 0;
    uint8_t FRequestDone = 0;
    bool headerSeen_ = false; // the current reply's header has ended
    bool sizeSeen_ = false;   // a Content-Length came in the first reply
    bool failed_ = false;
    std::string failure_;
    // The range asked for by the current request (first, last), and what
    // was received of the tail and the directory.
    int64_t rangeFirst_ = 0;
    int64_t rangeLast_ = -1;
    std::string tail_;
    int64_t directoryOffset_ = 0;
    std::string directory_;
    std::unique_ptr<THttpMemoryStream> stream_;
    std::unique_ptr<THttpCli> FHttpCli;
};

} // namespace kv
