/*
 * Creates or enlarges a task's partial file and works out how large the next enlargement should
 * be. CreateLocalFile checks its arguments, then the free space, then the folder, and touches the
 * file itself last, so a refusal at any earlier stage leaves the file as it was.
 * GetNextAllocationSize only calculates: it measures what is left from the task's CreatedFileSize.
 * Neither function advances that field, so a caller allocating in steps has to see that it moves
 * between calls.
 */
#include "engine/partial_file.h"

#include <algorithm>
#include <limits>

#include "core/connection_log.h"
#include "core/settings.h"
#include "core/system_helpers.h"
#include "core/task_table.h"
#include "i18n/text_table.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kv {

std::string FileTooLargeText(int64_t size) {
    return "file size " + std::to_string(size) + " bytes is too large, at most " +
           std::to_string(kMaxTaskFileSize) + " bytes can be downloaded";
}
namespace {

constexpr int64_t kBytesPerMegabyte = 1048576;

bool IsMmsProtocol(int32_t protocol) {
    return protocol == URL_PROTO_MMST || protocol == URL_PROTO_MMSU || protocol == URL_PROTO_MMS;
}

// Sets a file's length, growing only, through a stream.
bool GrowTo(plat::TFileStream& file, int64_t length) {
    const int64_t current = file.Size();
    // A negative size counts as a failure, so a file of unknown length is left untouched.
    if (current < 0)
        return false;
    return current >= length || file.SetSize(length);
}

bool SizeFile(const DownTaskInfo& task, bool append, const std::string& path, uint32_t size) {
    if (!append) {
        plat::TFileStream file(path, plat::FileMode::Create);
        return file.SetSize(size);
    }
    // The sum is made in 64 bits because a 32-bit size plus the header could wrap, and a negative
    // header length counts as 0.
    const int64_t length = int64_t{size} + std::max(task.Stream().MmsHeaderLength, 0);
    if (task.FileStream)
        return GrowTo(*task.FileStream, length);
    plat::TFileStream file(path, plat::FileMode::OpenOrCreate);
    return GrowTo(file, length);
}

} // namespace

bool CreateLocalFile(int32_t taskNo, int32_t zibNo, bool append, const std::string& path,
                     uint32_t size, std::atomic<uint8_t>* allocating) {
    DownTaskInfo* task = g_DownTaskInfo.Find(taskNo);
    if (task == nullptr || plat::Trim(path).empty() || size == 0)
        return false;
    bool done = false;
    try {
        if (Canceldiskspacemonitor == 0) {
            const int64_t free = GetDiskFreeBytes(task->DownToPath);
            // An append needs room for the growth alone: from 30 MB created to a size of 40 MB, 10
            // MB free is enough.
            const int64_t needed = append ? int64_t{size} - task->CreatedFileSize : int64_t{size};
            if (free < needed) {
                AddLog(taskNo - 1, zibNo - 1, LOG_LEVEL_ERROR,
                       Text(TextId::g_String1_21) + std::to_string(needed) +
                           Text(TextId::g_String1_22) + " " + std::to_string(free) + " " +
                           Text(TextId::g_String1_23));
                return false;
            }
        }
        const size_t slash = path.find_last_of("\\/");
        if (slash != std::string::npos && !CreateDirectoryPath(path.substr(0, slash + 1)))
            return false;
        // Raised after the last early return and lowered below the catch, so an exception while
        // sizing cannot leave the flag at 1.
        if (allocating != nullptr)
            *allocating = 1;
        done = SizeFile(*task, append, path, size);
    } catch (const std::exception&) {
        done = false;
    }
    if (allocating != nullptr)
        *allocating = 0;
    return done;
}

uint32_t GetNextAllocationSize(const DownTaskInfo& task, const std::string& zipEntryName) {
    const int64_t unit = MinCreateFileSizeUnit * kBytesPerMegabyte;
    const bool mms = IsMmsProtocol(task.ProtocolType);
    int64_t total = 0;
    if (task.ProtocolType == URL_PROTO_HTTP || task.ProtocolType == URL_PROTO_FTP) {
        // Both ends of the range are included: from 100 to 199 is 100 bytes.
        total = zipEntryName.empty() ? int64_t{task.Size} : task.DownloadTo - task.DownloadFrom + 1;
    } else if (mms) {
        // For MMS the range counts packets, not bytes: 1000 packets of 1450 bytes with a 5000-byte
        // header make a total of 1455000.
        const int64_t packets = task.DownloadFrom == 0 ? int64_t{task.Stream().MmsPacketCount}
                                                       : task.DownloadTo - task.DownloadFrom + 1;
        total = packets * task.Stream().MmsPacketSize + task.Stream().MmsHeaderLength;
    } else {
        return 0;
    }
    const int64_t rest = total - task.CreatedFileSize;
    if (rest <= 0)
        return 0;
    int64_t step = rest;
    if (unit > 0 && rest > unit) {
        // Rounding the step count up keeps the step within the unit. With a unit of 10485760 and a
        // rest of 26214400, steps is 3 and the step 8738133; once that is created, the rest of
        // 17476267 gives 2 steps, and the final 8738134 goes in one piece, remainder included.
        const int64_t steps = (rest + unit - 1) / unit;
        step = rest / steps;
        if (mms && task.Stream().MmsPacketSize > 0)
            step = step / task.Stream().MmsPacketSize * task.Stream().MmsPacketSize +
                   task.Stream().MmsHeaderLength;
    }
    return static_cast<uint32_t>(std::min<int64_t>(step, std::numeric_limits<uint32_t>::max()));
}

} // namespace kv
