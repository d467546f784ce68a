// Reading a finished playlist or media metafile (ASX, WAX, WVX, RAM, RPM,
// M3U, PLS, RealPix, SMIL, SMI and the like) into child tasks of the
// playlist task, or, for a recording of a live-broadcast entry, into new
// channels of that entry with a recording of the first one.  Runs on the
// thread of the task's last connection once the file has its final name.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

// True when SplitUrl gives both URLs the same host and the same path, each
// compared without regard to case; scheme, port and login are not compared.
bool SameHostAndPath(const std::string& url1, const std::string& url2);

// Expands the finished task `task` (1-based) when it is a playlist to be
// expanded.  `taskUrl` is the URL the ending connection started with (the
// base of relative RealPix and SMIL links); `connection` (1-based) is the
// connection whose log receives the URLs refused.  Returns the number of
// child tasks added.
int32_t ExpandPlaylistTask(int32_t task, const std::string& taskUrl, int32_t connection);

} // namespace kv
