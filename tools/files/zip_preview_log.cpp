/*
 * Keeps the newest log lines of each preview in one map by task, shared by the threads under a
 * single mutex, and tells the window of each new line.
 */
#include "tools/files/zip_preview_log.h"

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "core/window_services.h"
#include "platform/date_time.h"

namespace kv {

namespace {

// Never destroyed: a preview thread may still write while the program ends.
struct Logs {
    std::mutex Mutex;
    std::map<int32_t, std::deque<std::string>> Lines;
};
Logs& TheLogs() {
    static Logs* logs = new Logs;
    return *logs;
}

} // namespace

void AddZipPreviewLog(int32_t task, ZipPreviewLogKind kind, const std::string& text) {
    char head[16];
    // The modulo keeps the index within five digits, so the text starts at a fixed place: an error
    // line of task 12 begins with 400011.
    std::snprintf(head, sizeof head, "%u%05d", static_cast<unsigned>(kind),
                  static_cast<int>((task - 1) % 100000));
    std::string line = head + plat::FormatDateTime("hh:nn:ss", plat::Now()) + text;
    {
        Logs& logs = TheLogs();
        std::lock_guard<std::mutex> lock(logs.Mutex);
        std::deque<std::string>& lines = logs.Lines[task];
        lines.push_back(line);
        if (lines.size() > kMaxZipPreviewLogLines)
            lines.pop_front();
    }
    // Called after the lock is released, so a window that reads the lines back at once does not
    // block on the mutex, which is not recursive.
    GetWindowServices().ZipPreviewLogLineAdded(task, line);
}

std::vector<std::string> ZipPreviewLogLines(int32_t task) {
    Logs& logs = TheLogs();
    std::lock_guard<std::mutex> lock(logs.Mutex);
    const auto it = logs.Lines.find(task);
    if (it == logs.Lines.end())
        return {};
    return {it->second.begin(), it->second.end()};
}

void ClearZipPreviewLog(int32_t task) {
    Logs& logs = TheLogs();
    std::lock_guard<std::mutex> lock(logs.Mutex);
    logs.Lines.erase(task);
}

} // namespace kv
