// The file a task deleted for good leaves behind: its LocalFile when it is
// finished, else its partial file LocalFile + ".@@@".  Only a plain file or
// a link (the link itself, never its target) is removed, only when
// LocalFile is an absolute path with a real name and no "." or ".."
// component, lies inside the task's DownToPath (both compared after
// resolving links) and no task that is kept names the same file.  Never a
// folder, device or pipe, nothing recursively, no segment or child files.
// Runs on the user-interface thread; reads the task under g_TaskLock.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

enum class FileRemoval {
    Removed, // the file or link is gone
    Absent,  // there was nothing to remove
    Kept,    // left on disk for the reason given
    Failed,  // removing it failed for the reason given
};

struct TaskFileRemovalResult {
    FileRemoval Result = FileRemoval::Absent;
    std::string Path;   // the file looked at; LocalFile when no file was chosen
    std::string Reason; // set for Kept and Failed
};

TaskFileRemovalResult RemoveTaskFile(int32_t task);

} // namespace kv
