// Stopping every download at once (the exit's mode of the task commands'
// stop-all): the download queue is emptied, its tasks back to stopped, and
// every running download is asked to stop.  Recordings go on.
#pragma once

namespace kv::ui {

void StopAllDownloads();

} // namespace kv::ui
