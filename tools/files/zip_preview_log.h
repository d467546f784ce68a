// The zip preview's log: the lines a preview thread writes about its
// requests, the header lines received and the reason it failed, kept per
// task (the newest 200) for the pane's log list.  Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

inline constexpr size_t kMaxZipPreviewLogLines = 200;

// Kinds of line: a received header line, progress, an error.
enum class ZipPreviewLogKind : uint8_t { Header = 1, Progress = 2, Error = 4 };

// Records one line for `task` (1-based) and tells the window.  The line
// kept is the kind digit, the 0-based task index in five digits, the time
// as "hh:nn:ss" and the text, which thus starts at the 15th character.
void AddZipPreviewLog(int32_t task, ZipPreviewLogKind kind, const std::string& text);

// The lines of a task, oldest first.
std::vector<std::string> ZipPreviewLogLines(int32_t task);

// Forgets a task's lines (a new preview of it starts).
void ClearZipPreviewLog(int32_t task);

} // namespace kv
