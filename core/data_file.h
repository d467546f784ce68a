// The task data file (".kvt"): every table the program keeps between runs
// apart from its settings, in one big-endian file written whole and read
// whole.
//
// Layout: a 56-byte header (".KVF", 56, the version, six section offsets)
// and six sections, each a 36-byte header (tag, 36, section length, record
// count) followed by its records: tasks ".KVT", proxies ".PXY", categories
// ".CTG", FTP sites ".FST", site-manager entries ".ASI", live broadcasts
// ".LBI".  Every record begins with its 4-byte length and is at most
// DATA_RECORD_MAX bytes.  Files of versions 0 to 11 are read; 11 is written.
//
// A save writes the new file beside the old one and flushes it; only then
// does the old file become the ".bak" copy and the new one the data file,
// so a failed save leaves both as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

struct DownTaskInfo;

constexpr int32_t DATA_FILE_VERSION = 11;
constexpr int32_t DATA_RECORD_MAX = 4096;
constexpr int32_t kDataFileHeaderLength = 56;
constexpr int32_t kDataSectionHeaderLength = 36;
constexpr int32_t kDataSectionCount = 6;

// Writes every table to the file at path (a native path).  Returns false
// when the file could not be written whole; the data file and its ".bak"
// copy are then unchanged.  A save requested while another runs returns
// true at once; the running save then writes the tables once more, to the
// path of the latest such request, before it ends.  showProgress shows the
// progress box through the window services.
bool SaveDataFile(const std::string& path, bool showProgress);

// Reads the file at path into the six tables; true when every section was
// read.  A missing or unopenable file gives false silently; a wrong magic,
// a newer version or a refused upgrade give false after their message; a
// damaged or truncated file gives false without a message.
bool LoadDataFile(const std::string& path);

// Whether the file at path exists, found as the functions here find it: in
// another case when the exact name is missing, as the program's own file.
bool DataFileExists(const std::string& path);

// True when the file exists, can be opened for reading and writing and its
// first four bytes, upper-cased, are ".KVF".
bool IsTaskDataFile(const std::string& path);

// Empties the task, proxy, FTP-site and live-broadcast tables, cuts the
// category table to one "Downloaded" entry and saves them to path.
bool CreateEmptyDataFile(const std::string& path);

// The file's bytes as SaveDataFile writes them (used by the save and by
// tests).  False when a record does not fit DATA_RECORD_MAX.
bool BuildDataFileImage(std::string* image, bool showProgress);

// The length of a task's record as a save writes it now.
size_t TaskRecordLength(const DownTaskInfo& task);
// Whether a task's record fits DATA_RECORD_MAX with room left for what a
// run adds to it: the blocks of its connections and, with
// roomForNameNumber, a number that makes its name unique.  Tasks are made
// and renamed only when it does, so a save never fails for a record's
// length.
bool TaskRecordFits(const DownTaskInfo& task, bool roomForNameNumber = true);
// Whether the task's record would fit so with `fileName` and `localFile` as
// its names.  A task is renamed only when it would; otherwise it keeps the
// names it has.
bool TaskNamesFit(const DownTaskInfo& task, const std::string& fileName,
                  const std::string& localFile, bool roomForNameNumber = true);

// Reads a file image held in memory into the tables, as LoadDataFile does
// after opening the file (messages and upgrade question included).
bool LoadDataFileImage(const std::string& image);

} // namespace kv
