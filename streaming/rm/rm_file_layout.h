// The RealMedia file a recording writes: the head written when the file is
// made (".RMF", CONT, an empty PROP, one MDPR per stream, the DATA header)
// and the fix-up that fills in the counts once a connection has finished
// writing, appends the index of streams 0 and 1 and, for a download cut
// into segments, writes the packet-length side file the merge reads.
#pragma once

#include <string>

#include "core/task_records.h"
#include "platform/file_stream.h"

namespace kv {

class TVuskThread;

// The head of a recording, H = 86 + CONT + the MDPR chunks bytes, written
// at offset 0 in one write; packets follow from offset H.
std::string BuildRmRecordingHeader(const DownTaskInfo& task);

// Completes the header of the open recording `file` from the task record
// (number of headers, PROP, the MDPR durations, DATA's size and packet
// count), taking the file's size as the index offset, and appends the index
// chunks.  Throws plat::FileError when a write fails.
void CompleteRmRecordingFile(const DownTaskInfo& task, plat::TFileStream& file);

// Writes the packet-length file L + ".ffi" anew from DownTaskInfo.Stream().PacketLengths.
// Throws plat::FileError when it cannot.
void WritePacketLengthFile(const DownTaskInfo& task);

// The fix-up of a connection that has finished writing the head segment
// (L + ".@@@" + its block's segment number) or a live recording (L itself,
// no ".ffi").  Does nothing unless the stream is live, or the task has a head
// segment and the connection a block.  Called under the task's lock; file
// errors raise plat::FileError to the caller.
void FixRmHeader(TVuskThread& thread);

// A resumed live recording goes on where it stopped: the index entries of
// streams 0 and 1 are read back from the index chunks PROP names, and
// DownTaskInfo.Stream().WritePosition becomes PROP's index offset, so that new
// packets overwrite the old index and the next fix-up writes it whole.
// False when the file does not hold a readable head and index.
bool RecoverLiveRecording(DownTaskInfo& task, plat::TFileStream& file);

} // namespace kv
