// The two GET requests of an MMS-over-HTTP recording: the describe request,
// whose answer holds the stream's header, and the play request, whose answer
// is the stream.  Builders give the text and the lines the log shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct TextRequest {
    std::string Bytes;               // the whole request, CR LF line ends
    std::vector<std::string> Logged; // the lines the connection log shows
};

struct MmshRequestFields {
    std::string UrlPath;        // with its leading "/"
    std::string UrlHost;        // without a port
    bool HeaderFetched = false; // false: describe request, true: play request
    int32_t AudioStreams = 0;
    int32_t VideoStreams = 0;
};

TextRequest BuildMmshRequest(const MmshRequestFields& fields);

} // namespace kv
