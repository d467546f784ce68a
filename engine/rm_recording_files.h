// What closing and merging a RealMedia recording share: the segment order
// list, the header walk that corrects the counts and durations of a head
// segment, and giving the finished file its final name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/task_records.h"
#include "platform/file_stream.h"

namespace kv {

// One line of the segment order list: the 0-based position of a segment
// entry in DownTaskInfo.Stream().RtspLocalFiles and its first millisecond.
struct SegmentOrderLine {
    int32_t Index = 0;
    int32_t Start = 0;
};

// The entries not abandoned, ascending by start; entries with equal starts
// keep their table order.
std::vector<SegmentOrderLine> BuildSegmentOrderList(const DownTaskInfo& task);

// The file of segment entry `index`: DownTaskInfo.LocalFile + ".@@@" + its
// RtspLocalFile.FileID.  Empty for an index outside the table.
std::string SegmentFilePath(const DownTaskInfo& task, int32_t index);
// The packet-length side file: DownTaskInfo.LocalFile + ".ffi".
std::string PacketLengthFilePath(const DownTaskInfo& task);

// The number of stream records the header walk and the merge may use:
// DownTaskInfo.Stream().StreamCount, or 0 when the record array is shorter.
int32_t UsableStreamCount(const DownTaskInfo& task);

enum class RmHeaderWalkForm {
    SingleSegment, // PROP preroll from the first stream, index offset kept
    Merge,         // preroll kept, index offset set
};

// Corrects the header of a head segment (entry `headIndex`) from the task
// record: PROP's number of packets (the head entry's RtspLocalFile.PacketCount),
// duration (DownTaskInfo.Duration), preroll or index offset by form; the
// durations of the first two MDPR chunks; DATA's number of packets, and its
// size as everything from the DATA chunk to the end of the file.  MDPR
// chunks are stepped over by the lengths of the stream records.  The walk
// reads at most 10 chunk headers; with more than two streams it steps over
// the further MDPR chunks by their sizes and still corrects DATA, so that the
// DATA count agrees with PROP.  False, with nothing written, when the
// header has no PROP and DATA chunk within the file or a chunk runs past it.
bool WalkRmHeader(const DownTaskInfo& task, int32_t headIndex, RmHeaderWalkForm form,
                  uint32_t indexOffset, plat::TFileStream& file, std::string* error = nullptr);

// Gives the file `from` the task's final name: when DownTaskInfo.LocalFile is
// taken, UniqueTaskFileName gives the task a free one first.  The outcome is
// logged into the task's first connection log ("The download task is ok" or
// "changing filename fail").  Returns the path the file has afterwards.
std::string GiveRecordingFinalName(int32_t taskNo, const std::string& from);

} // namespace kv
