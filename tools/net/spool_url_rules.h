// Media URLs named by one captured frame: an HTTP GET, an HTTP reply's
// "location:" header, an RTSP DESCRIBE or SET_PARAMETER request, or the
// Windows-Media client's open-file command.
//
// The TCP payload starts after the IPv4 and TCP headers as their length
// fields give them; anything but IPv4 TCP in an Ethernet frame, or headers
// past the captured bytes, yields nothing.  Bytes that are not UTF-8 are
// percent-encoded, the open-file command's UTF-16LE path becomes UTF-8, and
// a URL holding a control character is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

struct FrameUrls {
    std::vector<std::string> Urls;
    // An RTSP request: the rest of the spool file is not examined.
    bool EndsFile = false;
};

// The URLs of one Ethernet frame of `length` captured bytes, in the order
// they occur.  Empty URLs are never returned.
FrameUrls ExtractFrameUrls(const uint8_t* frame, size_t length);

// True when one of the URL's extensions (from each "." of its path, query
// cut off, upper-cased) occurs in `fileTypes` as it stands.
bool MatchAnalysisFileType(const std::string& url, const std::string& fileTypes);

} // namespace kv
