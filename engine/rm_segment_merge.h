// The merge of a segmented RealMedia recording: the interleaved RDT frames
// of every further segment file are appended to the head segment as
// RealMedia packets, in start order, without the frames the file already
// holds; each stream's index is extended, the header corrected, the index
// chunks written anew, the merged segment files and the packet-length file
// deleted, and the result given the task's final name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/rm_recording_files.h"

namespace kv {

// Merges the segments of `order` (at least two lines; the first names the
// head segment) of task `taskNo` (1-based).  Progress goes to
// DownTaskInfo.MergeRate and DownTaskInfo.Stream().MergedSegmentCount.  On success
// DownTaskInfo.Size holds the merged file's length and the file carries the
// task's final name (the head segment's name when the rename failed).
//
// False, with the head segment and every segment file left as they were,
// when the merge cannot run: the head segment is missing, its header has no
// PROP chunk or no valid index offset among its first ten chunks, its
// header does not walk to its DATA chunk by the task's stream records, there
// are no packet lengths (neither a ".ffi" file nor lengths in the task
// record), or the task's stream records are missing.  A file error during the merge
// also gives false.
enum class RmMergeForm {
    Completion, // the recording's end: segments and ".ffi" go, the file is renamed
    InPlace,    // on request: segments, ".ffi" and ".lfi" stay, the head keeps its name
};

bool MergeRealSegments(int32_t taskNo, const std::vector<SegmentOrderLine>& order,
                       std::string* error = nullptr, RmMergeForm form = RmMergeForm::Completion);

// The merge asked for by the user with the lines of the task's ".lfi" file
// (each "position|..." naming a 0-based segment entry; the first the head
// segment): in place, one line enough to rewrite the head's header and
// index.  The task shows TASK_STATUS_MERGING meanwhile and then its earlier
// status, or TASK_STATUS_ERROR (counted among the errors) with the reason in
// its first connection's log.  No lines leave the task as it is.  A listed
// segment whose file is missing is logged and passed over.
void MergeRealSegments(int32_t taskNo, const std::vector<std::string>& lines);

} // namespace kv
