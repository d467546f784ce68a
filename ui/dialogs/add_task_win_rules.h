// The rules of the add-task dialog that need no window: which URLs it takes,
// the extension column, folder normalisation, the local name of a task and
// the byte range of a zip member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/task_records.h"

namespace kv::dialogs {

// The connections of a task are kept to 1..10.
constexpr int32_t kMinConnections = 1;
constexpr int32_t kMaxConnections = 10;
int32_t ClampConnections(int32_t value);

// The refusal of a URL that holds control characters.
inline constexpr const char* kControlCharsMessage =
    "The URL holds control characters, no task added";

// Above this many rows the URL list is filled and added under a progress box.
constexpr int32_t kProgressBoxRows = 50;

// Whether the text begins, without regard to case, with one of the seven
// schemes the program fetches: http, ftp, mms, mmst, mmsu, rtsp, pnm.
bool HasFetchedScheme(const std::string& text);
// The same for the streaming schemes only (mms, mmst, mmsu, rtsp, pnm).
bool HasStreamScheme(const std::string& text);

// The extension column of a URL-list row: the characters after the last "."
// that no "/" follows; empty for a text that begins with "/".
std::string UrlExtension(const std::string& url);

// A typed folder in its normal form: trimmed, "/" turned into "\", one final
// "\", without ? | < > * and double quotes, a colon only as the second
// character, no doubled backslashes.  An empty (blank) text stays empty.
std::string NormaliseFolder(const std::string& text);

// The URL a checked row of the URL list stands for, or nothing when the row
// is refused.  A row beginning with a fetched scheme is taken trimmed; else,
// with `betweenChars`, a row that holds a scheme somewhere gives the part
// between the first two occurrences of `filterChar`.  A URL holding control
// characters is refused.
std::optional<std::string> AcceptedRowUrl(const std::string& rowText, bool betweenChars,
                                          const std::string& filterChar);

// Why the URL list refuses a row under the same rules, in the words the
// single page uses for such a URL; empty when the row is taken.
std::string RowRefusal(const std::string& rowText, bool betweenChars,
                       const std::string& filterChar);

// The local file name of a task: the last path component of `name` without
// the characters a file name may not hold; for "", "." and ".." the name
// the URL gives.
std::string TaskFileName(const std::string& name, const std::string& url);

// Byte range (1-based, inclusive) of member `entry` (1-based) of an archive
// task's preview entries: from its local header to where the next member in
// archive order begins, or, for the last member, the central directory.
struct ByteRange {
    int64_t From = 0;
    int64_t To = 0;
};
std::optional<ByteRange> ZipMemberRange(const DownTaskInfo& archive, int32_t entry);

} // namespace kv::dialogs
