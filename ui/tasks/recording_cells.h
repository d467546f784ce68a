// The cells of the recordings of a live broadcast, wherever they are
// listed (LBRecordsVST, and the Downloads list under a "!" key): the name
// is the local file's, the retries column stays empty and the status
// picture tells a resumable stop and the ways a recording finished apart.
#pragma once

#include <string>

#include "core/task_records.h"

namespace kv::ui {

// Pictures of ImageList2 for a recording's status.
inline constexpr int kRecStoppedResumable = 54;
inline constexpr int kRecStopped = 9;
inline constexpr int kRecFinished = 8;
inline constexpr int kRecFinishedContinued = 21;
inline constexpr int kRecFinishedAtScheduleEnd = 22;

std::string RecordingCellText(const DownTaskInfo& task, int content);
int RecordingStatusImage(const DownTaskInfo& task);
int RecordingCellImage(const DownTaskInfo& task, int content, bool expanded);

} // namespace kv::ui
