// FTP folder listings: the two forms of listing lines (Unix and DOS), the
// size field of a single line, and the turning of a folder's listing into
// child tasks.
//
// The first connection of a new FTP task whose size is unknown lists the
// URL's path.  A single line naming the URL's own file gives the file's
// size; anything else makes the task a folder task (SUBTASK_CHILDREN) with
// one queued child per entry, sub-folders becoming folder tasks that list
// themselves in turn.
//
// Children are saved under the parent's destination folder: a file child in
// the parent's folder, a folder child in a sub-folder named after its
// (cleaned) listing name.  Listing names are cleaned like every other file
// name; a name that is empty, "." or "..", holds a separator or a control
// character is skipped (it would leave the destination folder or reach an
// FTP command).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv {

// ParseUnixListLine: valid when the line has the eight fields before a name
// and an integer size; `name` is untrimmed (the caller trims it).
bool ParseUnixListLine(int32_t task, const std::string& line, std::string& name, std::string& size,
                       std::string& date, std::string& permissions, std::string& group);
// ParseDosListLine: date, time, size or "<DIR>", name.
bool ParseDosListLine(int32_t task, const std::string& line, std::string& name, std::string& size,
                      std::string& date);
// The size field of one listing line of either form; 0 when there is none
// or it is no signed 32-bit integer.
int64_t FtpListLineSize(const std::string& line);

// Whether a listing's first field reads as a date: month, day and year (two
// or four digits) separated by "-", "/" or ".", as the DOS form writes them.
bool IsListDate(const std::string& text);

// The local name a listing name gives, or "" when the entry is to be skipped.
std::string FtpListEntryLocalName(const std::string& name);

// Creates, reuses (a removed task with the same URL) or adopts (a live task
// with the same URL) the child task of one entry of folder task `parent`
// and returns its task number (0 when the entry was skipped).  The parent's
// row is found by its task number; `parentSubTaskId` is kept for callers
// that hold it.
int32_t AddFtpFolderChildTask(int32_t parent, const std::string& parentUrl, bool isFolder,
                              const std::string& size, const std::string& name,
                              uint8_t parentSubTaskId = 0);

// What reading a LIST result decided.
struct FtpListResult {
    bool FolderListed = false; // the task became a folder task
    int64_t RemoteSize = 0;    // the file's size from a single line; 0 none
};

// Reads the LIST result lines of task `task` (B of the listing handler):
// logs each line through `logReceived`, and either learns the file's size
// or makes the task a folder task with its children.  `taskUrl` and
// `taskRedirectUrl` are the connection's URLs; the one the task is fetched
// by gets its final "/" when it names a folder.
FtpListResult ReadFtpListLines(int32_t task, const std::vector<std::string>& lines,
                               std::string& taskUrl, std::string& taskRedirectUrl,
                               uint8_t subTaskId,
                               const std::function<void(const std::string&)>& logReceived);

// The lines of a LIST result file (ending at CR, LF or CR LF); empty when
// the file cannot be read.
std::vector<std::string> ReadListFileLines(const std::string& path);

} // namespace kv
