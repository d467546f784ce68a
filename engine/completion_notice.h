// The completion notice of a finished task: one more entry of g_NotifyInfo,
// shown in the notification window when it is open, else announced to the
// main window with WM_SHOW_NOTIFY.
#pragma once

#include <string>

namespace kv {

// Appends {time "hh:mm:ss", "complete download", url, zip entry name,
// category, picture 1} under g_TaskLock and announces it.
void AddCompletionNotice(const std::string& url, const std::string& zipEntryName,
                         const std::string& category);

} // namespace kv
