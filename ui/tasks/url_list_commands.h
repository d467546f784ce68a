// URL lists and recent entries: export and import of URL lists, copying
// the selected URLs, select all, the recent-URL menu's jump, the recent
// folders and the merge of a RealMedia recording's segments.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/task_records.h"

namespace kv::ui {

class MainFrame;

// One line per task of the table whose status is not 4 (deleted for good),
// its URL trimmed; written through a temporary file beside the target.
void ExportUrlList();
// Every line of the chosen file becomes a pending URL; the add-task dialog
// opens in its multi-URL mode when at least one line was read.
void ImportUrlList();

// The URL as the clipboard gets it: never with a password, neither the
// task's own login nor one written in the URL.
std::string UrlWithoutPassword(const DownTaskInfo& task);
// The URLs of `tasks`, each followed by CR LF, put on the clipboard with
// the clipboard watch off.
void CopyUrls(const std::vector<int32_t>& tasks);

// Moves `folder` to the front of g_RecentFolders, without a copy.
void PushRecentFolder(const std::string& folder);
// The recent-URL item's hint ("url" or "url(zip entry)"): selects the
// category of its task and then its row.
void JumpToRecentUrl(MainFrame& window, const std::string& hint);

// The merge of the first selected RTSP task, handed the lines of its
// ".lfi" file (none when it is missing); `merge` stands for
// MergeRealSegments (tests replace it).
using SegmentMerge = std::function<void(int32_t, const std::vector<std::string>&)>;
void MergeSegmentsOfFirstRtspTask(const std::vector<int32_t>& tasks, const SegmentMerge& merge);

void ConnectUrlListCommands(MainFrame& window);

} // namespace kv::ui
