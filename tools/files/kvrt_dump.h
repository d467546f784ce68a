// The reader of saved RTSP packet dumps for the stream-tools page: packets
// of a 30-byte header and their payload, then the packet count and the
// magic "KVRT".  Lists each packet's header and flags a time stamp below
// the one before.  Files are only read.
#pragma once

#include <string>

#include "tools/files/stream_analysis_settings.h"

namespace kv::tools {

enum class DumpReadEnd : uint8_t {
    Listed,   // the listing ran to its end
    NotADump, // the trailer is missing or not "KVRT": its message was told
    Stopped,  // the stop flag
};

// Lists the dump's packets as memo lines; the two refusals are messages.
DumpReadEnd ReadPacketDump(const std::string& fileName, const AnalysisRun& run);

} // namespace kv::tools
