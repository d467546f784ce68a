// Whole-file operations on system paths (Windows-style or POSIX; every path
// is mapped with ToPosixPath of paths.h, names exact).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::plat {

bool FileExists(std::string_view path);      // a file that is not a folder
bool DirectoryExists(std::string_view path); // a folder
// Creates one folder (its parent must exist); true when it exists afterwards.
bool CreateDir(std::string_view path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceDirectories(std::string_view path);
bool DeleteFile(std::string_view path);
bool RemoveDir(std::string_view path); // an empty folder
// Renames a file; never replaces an existing target (fails instead, both
// files stay as they were).
bool RenameFile(std::string_view from, std::string_view to);
// Size of a file in bytes, -1 when it does not exist.
int64_t FileSizeOf(std::string_view path);

struct FileEntry {
    std::string name;
    bool isDirectory = false;
    int64_t size = 0;
};
// Whether a file name matches a Windows wildcard ("*.ini", "tmp1?2*"):
// "*" any run of characters, "?" any one, letters without regard to case.
bool MatchesMask(std::string_view name, std::string_view mask);
// The entries of a folder whose names match the mask, in the order the file
// system gives them ("." and ".." left out; hidden files included).  Empty
// when the folder does not exist.
std::vector<FileEntry> FindFiles(std::string_view folder, std::string_view mask);

// The folder whose file system stands for the drive of a path: for a path
// with a drive letter the mapped folder of that letter; for any other path
// the nearest existing folder on its way (the file system it lies on).
// Callers that need "the drive of this path" (free space, a drive check) use
// this instead of cutting the first characters off the path.  Empty when the
// drive is unmapped.
std::string DriveRootOf(std::string_view path);

struct DiskSpace {
    int64_t freeToCaller = 0; // bytes an unprivileged user may still write
    int64_t total = 0;
    int64_t totalFree = 0;
};
// Space on the file system of DriveRootOf(path); false when unknown.
bool GetDiskFreeSpaceEx(std::string_view path, DiskSpace& space);
// Free bytes for the caller on the drive of a path, -1 when unknown.
int64_t DiskFree(std::string_view path);

// A whole file as bytes; false when it cannot be read.
bool ReadFileBytes(std::string_view path, std::string& bytes);
// Replaces a file's contents (written to a temporary file beside it and
// renamed over it, so readers see the old or the new file, never a part).
bool WriteFileBytes(std::string_view path, std::string_view bytes);
// Copies a file's bytes over `to` the same way; a new file gets the
// permissions of `from`, an existing one keeps its own.
bool CopyFileBytes(std::string_view from, std::string_view to);

// Splits text into lines at CR, LF and CR LF; a final line break does not
// start another line.
std::vector<std::string> SplitLines(std::string_view text);
// A text file as lines (SplitLines); false when it cannot be read.
bool ReadTextLines(std::string_view path, std::vector<std::string>& lines);

} // namespace kv::plat
