// The time length (DownTaskInfo.Duration) and the time received
// (DownTaskInfo.RecvDuration) that the Windows-Media recordings give their
// task, in milliseconds: the media's own length, without the preroll that
// an ASF file's presentation times start from, so that a finished task
// shows the length a player finds in the written file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/task_records.h"

namespace kv {

// A whole stream's length from its header (`length` bytes, the File
// Properties Object at `filePropertiesPos`): the play duration less the
// preroll; 0 when the header holds no File Properties there.
uint32_t AnnouncedAsfLengthMs(const uint8_t* header, size_t length, int64_t filePropertiesPos);

// A whole stream after its packets were counted: the time received is the
// share of its length that the packets received are of the packets it
// announced (the blocks of several connections arrive side by side, so no
// packet's own time tells it).
void NoteWholeStreamPackets(DownTaskInfo& task);

// A live stream after a packet was re-timed: its length so far runs to the
// latest re-timed time (`playEndMs`) less the preroll, and never shrinks;
// the time received is all of it.
void NoteLivePlayEnd(DownTaskInfo& task, uint32_t playEndMs);

} // namespace kv
