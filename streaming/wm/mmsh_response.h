// The response header of an MMS-over-HTTP request: the status, the broadcast
// mark and the Content-Length, and what follows the empty line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct MmshResponseHeader {
    bool Ended = false;       // the empty line is in the input
    bool ErrorStatus = false; // a status line without "200 OK"
    bool Broadcast = false;   // features="broadcast"
    int64_t ContentLength = 0;
    bool BadContentLength = false;
    size_t BodyAt = 0;              // after the empty line, when Ended
    std::vector<std::string> Lines; // the non-blank lines, for the log
};

// Reads the header lines of the input.  Without the empty line, Lines holds
// the whole lines read; the caller keeps the input to read again with more.
MmshResponseHeader ReadMmshResponseHeader(std::string_view input);

// What the bytes after the header are.
enum class MmshBodyStart {
    Nothing,     // no byte yet
    ContentBody, // a Content-Length body (the describe answer)
    HeaderChunk, // "$H": the play answer
    Unexpected,  // neither: "Error Occure!"
};
MmshBodyStart ClassifyMmshBody(const MmshResponseHeader& header, std::string_view input);

// The bytes of a describe answer's body from the first ASF Header Object on;
// empty when the body holds none (the attempt then fails, nothing written).
std::string_view AsfHeaderInBody(std::string_view body);

} // namespace kv
