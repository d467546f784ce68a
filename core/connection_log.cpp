/*
 * Writes and reads the log rings of connections. AddLog stores a line under the ring's lock, then
 * passes it to the window and the tap with the lock released; the reading functions take the same
 * lock and return copies. LineCount is the position in the current round while LogLines keeps the
 * stored lines, so the two differ after a wrap or a clear.
 */
#include "core/connection_log.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/task_table.h"
#include "core/window_services.h"

namespace kv {
namespace {

std::atomic<ConnectionLogTap> g_LogTap{nullptr};

// Takes no lock; callers lock LogLock before touching the lines. `*task` is set only on success.
SaveZibDownLog* FindLog(int32_t taskNo, int32_t zibNo, DownTaskInfo** task) {
    DownTaskInfo* record = g_DownTaskInfo.Find(taskNo);
    if (record == nullptr || zibNo < 1 ||
        zibNo > static_cast<int32_t>(record->ZibDownLogs.size())) {
        return nullptr;
    }
    if (task != nullptr)
        *task = record;
    return &record->ZibDownLogs[static_cast<size_t>(zibNo - 1)];
}

} // namespace

std::string FormatLogLine(int32_t level, plat::TDateTime time, const std::string& text) {
    return std::to_string(level) + plat::LogTimeText(time) + "|" + text;
}

int32_t LogLevelImageIndex(int32_t level) {
    constexpr int32_t kImages[] = {0, 1, 2, 3, 17, 31};
    // The picture table has six entries, so LOG_LEVEL_WARNING must not exceed 5.
    return level >= 0 && level <= LOG_LEVEL_WARNING ? kImages[level] : kImages[LOG_LEVEL_INFO];
}

void AddLog(int32_t task, int32_t connection, int32_t level, const std::string& text) {
    if (g_AppClosing.load() == 1 || connection < 0)
        return;
    const int32_t taskNo = task + 1;
    const int32_t zibNo = connection + 1;
    DownTaskInfo* record = nullptr;
    SaveZibDownLog* log = FindLog(taskNo, zibNo, &record);
    if (log == nullptr)
        return;

    const bool live = IsRecordingCategory(record->Category);
    const bool shown =
        live ? (g_SelectedLBTask.load() == taskNo && g_SelectedLBConnection.load() == zibNo)
             : (g_SelectedTask.load() == taskNo && g_SelectedConnection.load() == zibNo);
    const std::string line = FormatLogLine(level, plat::Now(), text);

    bool wrapped = false;
    {
        std::lock_guard<std::mutex> guard(log->LogLock.Mutex());
        int32_t lineNo = log->LineCount + 1;
        // With 500 lines stored the next number is 501, which becomes 1. The test below 1 restarts
        // a ring whose count is negative.
        if (lineNo > kMaxLogLines || lineNo < 1) {
            lineNo = 1;
            wrapped = true;
        }
        log->LineCount = lineNo;
        if (static_cast<int32_t>(log->LogLines.size()) < lineNo) {
            log->LogLines.resize(static_cast<size_t>(lineNo));
        }
        log->LogLines[static_cast<size_t>(lineNo - 1)] = line;
    }
    // The lock is released by now, so the receiver can read this log without waiting for a mutex
    // its own thread holds.
    if (shown)
        GetWindowServices().ConnectionLogLineAdded(task, connection, line, wrapped);
    // One load serves both the test and the call, so a tap removed in between cannot lead to a
    // null call.
    if (const ConnectionLogTap tap = g_LogTap.load())
        tap(taskNo, zibNo, line);
}

void SetConnectionLogTap(ConnectionLogTap tap) {
    g_LogTap = tap;
}

void AddConnectionLog(int32_t taskNo, int32_t zibNo, int32_t level, const std::string& text) {
    // A zibNo of 0 becomes -1, which AddLog ignores.
    AddLog(taskNo - 1, zibNo - 1, level, text);
}

std::vector<std::string> CurrentLogLines(int32_t taskNo, int32_t zibNo) {
    SaveZibDownLog* log = FindLog(taskNo, zibNo, nullptr);
    if (log == nullptr)
        return {};
    std::lock_guard<std::mutex> guard(log->LogLock.Mutex());
    // Right after a wrap LineCount is 1 with 500 lines stored, so only the new line is returned.
    const auto count =
        std::min<size_t>(static_cast<size_t>(std::max(log->LineCount, 0)), log->LogLines.size());
    return {log->LogLines.begin(), log->LogLines.begin() + static_cast<std::ptrdiff_t>(count)};
}

int32_t LogLineCount(int32_t taskNo, int32_t zibNo) {
    SaveZibDownLog* log = FindLog(taskNo, zibNo, nullptr);
    if (log == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(log->LogLock.Mutex());
    return std::max(log->LineCount, 0);
}

std::string LogLineAt(int32_t taskNo, int32_t zibNo, int32_t lineNo) {
    SaveZibDownLog* log = FindLog(taskNo, zibNo, nullptr);
    if (log == nullptr)
        return {};
    std::lock_guard<std::mutex> guard(log->LogLock.Mutex());
    // Checked against the stored lines, not LineCount, so lines of the previous round can be read.
    if (lineNo < 1 || lineNo > static_cast<int32_t>(log->LogLines.size()))
        return {};
    return log->LogLines[static_cast<size_t>(lineNo - 1)];
}

void ClearConnectionLog(int32_t taskNo, int32_t zibNo) {
    SaveZibDownLog* log = FindLog(taskNo, zibNo, nullptr);
    if (log == nullptr)
        return;
    std::lock_guard<std::mutex> guard(log->LogLock.Mutex());
    // Only the count is reset; the old texts stay reachable through LogLineAt until overwritten.
    log->LineCount = 0;
}

} // namespace kv
