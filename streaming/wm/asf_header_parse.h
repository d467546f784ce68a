// The ASF header as the Windows-Media recorders read it: what the task
// takes from the File Properties, Stream Properties (top-level, in the
// Header Extension and inside Extended Stream Properties) and Stream
// Bitrate Properties objects, and the header positions the closing patches
// (TVuskThread.AsfPositions).  Connections in block mode take only the
// positions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/vusk_thread.h"

namespace kv {

// The largest data packet a recording takes.
constexpr int32_t kAsfMaxPacketSize = 40960;

// What a parse leaves for the session besides the task and the positions.
struct AsfParseNotes {
    uint8_t FilePropertiesSeen = 0;
    // The packet count of a header-only response (0 for a live stream);
    // set by ParseAsfObject only.
    int32_t HeaderPacketCount = 0;
};

// The task's own connection (fresh or resumed) takes the stream counts and
// their details from a header; block connections take only the positions.
bool TakesStreamInfo(const TVuskThread& thread);

// Walks a whole header (the Header Object, then the Data Object's first
// bytes): nothing unless it starts with the Header Object GUID, never
// beyond `length` or the Header Object's size.  A packet size above
// kAsfMaxPacketSize logs "packet size is too large,download cancel", sets
// the connection's network error and ends the walk.
void ParseAsfHeaderObjects(TVuskThread& thread, AsfParseNotes& notes, const uint8_t* header,
                           size_t length);

// One object of a header-only response at data[pos] (the ASF header begins
// `headerStart` bytes into the buffer, behind the chunk framing); `received`
// bytes are valid.  Returns the position of the next object: pos + size for
// a known GUID, pos + 1 for an unknown one, -1 after an error that ends the
// session (version, packet size, lost partial file).  Its File Properties
// rule also checks the version and names or reopens the local file.
int64_t ParseAsfObject(TVuskThread& thread, AsfParseNotes& notes, const uint8_t* data,
                       size_t received, size_t pos, size_t headerStart = 12);

} // namespace kv
