#include "tools/files/zip_preview_log.h"

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "core/window_services.h"
#include "platform/date_time.h"

namespace kv {

namespace {

std::mutex g_LogMutex;
std::map<int32_t, std::deque<std::string>> g_Logs;

} // namespace

void AddZipPreviewLog(int32_t task, ZipPreviewLogKind kind, const std::string& text) {
    char head[16];
    std::snprintf(head, sizeof head, "%u%05d", static_cast<unsigned>(kind),
                  static_cast<int>((task - 1) % 100000));
    std::string line = head + plat::FormatDateTime("hh:nn:ss", plat::Now()) + text;
    {
        std::lock_guard<std::mutex> lock(g_LogMutex);
        std::deque<std::string>& lines = g_Logs[task];
        lines.push_back(line);
        if (lines.size() > kMaxZipPreviewLogLines)
            lines.pop_front();
    }
    GetWindowServices().ZipPreviewLogLineAdded(task, line);
}

std::vector<std::string> ZipPreviewLogLines(int32_t task) {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    const auto it = g_Logs.find(task);
    if (it == g_Logs.end())
        return {};
    return {it->second.begin(), it->second.end()};
}

void ClearZipPreviewLog(int32_t task) {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_Logs.erase(task);
}

} // namespace kv
