// The session description of a RealMedia DESCRIBE reply read into the task
// record: the live mark, stream count, title, author and copyright, the
// length, and per stream its rates, sizes, preroll, name, MIME type,
// subscription rule and type-specific data (one substream of a multi-rate
// set).  The links of a SMIL presentation are read here too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/task_records.h"

namespace kv {

struct RealDescriptionContext {
    uint8_t ServerVersion = 9;
    uint8_t ContentKind = 0;
    int32_t StartMode = START_MODE_FRESH;
    // The connection has been stopped: reading ends at once.
    std::function<bool()> Stopped;
    std::function<void(int32_t level, const std::string& text)> Log;
};

enum class RealDescriptionResult {
    Read,
    NetError, // the connection fails (the description is unusable)
    Stopped,
};

// Reads `sdp` into `task`.  Whatever was read before a failure stays.  The
// connection of a later block (START_MODE_BLOCK) changes nothing: the stream
// records and marks are the first connection's, which other connections'
// requests and data steps read meanwhile.
RealDescriptionResult ReadRealDescription(DownTaskInfo& task, const std::string& sdp,
                                          const RealDescriptionContext& context);

// Decodes Base64 (characters outside the alphabet ignored) into `bytes`;
// false when the text does not decode as a whole.
bool DecodeBase64Strict(const std::string& text, std::string& bytes);

// The links of a SMIL text that name RealMedia clips (".ra", ".rm", ".rp"),
// made absolute against `taskUrl`.  A "pnm://" link is dropped when
// `onlyRtsp` is set and kept unchanged otherwise.
std::vector<std::string> SmilClipLinks(const std::string& text, const std::string& taskUrl,
                                       bool onlyRtsp);

} // namespace kv
