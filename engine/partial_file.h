// The partial file of a task (DownTaskInfo.LocalFile + ".@@@"): its
// creation at full size or in steps, with the free-space check first, and
// the size of the next step.  Free-function forms of the connection
// thread's routines; the thread passes its task and connection numbers and
// its TVuskThread.FileAllocating flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/task_records.h"

namespace kv {

// The largest file a download task can fetch: its size, offsets and
// counts are kept as signed 32-bit numbers, as the data file stores them.
constexpr int64_t kMaxTaskFileSize = 2147483647;

// The log line that refuses a file whose size a server gave as `size`.
std::string FileTooLargeText(int64_t size);

// Creates or enlarges the partial file `path` of task `taskNo` (1-based);
// `size` is the size the file must have (for append, without the ASF
// header length, which is added).  Before that the drive of
// DownTaskInfo.DownToPath must have room for it, unless the
// Canceldiskspacemonitor setting is set; when it has not, connection
// `zibNo` (1-based) logs "need disk space:..." and the result is false.
// Append 0 creates the file (truncating an existing one) with exactly `size`
// bytes; append 1 enlarges it to `size` + DownTaskInfo.Stream().MmsHeaderLength,
// through the task's open DownTaskInfo.FileStream when there is one.  An
// append never shortens the file.  False when nothing was done or the work
// failed; `allocating` is 1 while the file is being sized.
bool CreateLocalFile(int32_t taskNo, int32_t zibNo, bool append, const std::string& path,
                     uint32_t size, std::atomic<uint8_t>* allocating = nullptr);

// The size of the next allocation step of the task's partial file, for
// HTTP, FTP and MMS tasks (0 for any other protocol): the rest of the file
// in one step when it is at most MinCreateFileSizeUnit MB, else cut into
// equal steps of at most that unit (for MMS rounded down to whole packets,
// the header length added).  `zipEntryName` is the connection's: a zip
// entry's total is its byte range.
uint32_t GetNextAllocationSize(const DownTaskInfo& task, const std::string& zipEntryName);

} // namespace kv
