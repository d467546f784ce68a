// Zip archives on disk: the directory of an archive, one entry extracted
// (stored or deflated, plain or with the traditional password encryption),
// the one-entry directory that turns a downloaded member into an archive of
// its own, and the entries and states of a task's zip preview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/task_records.h"

namespace kv {

// One entry of an archive's central directory.
struct ZipDirectoryEntry {
    std::string FileName; // "/" separators; a name ending in "/" is a folder
    uint16_t Flags = 0;
    uint16_t Method = 0; // 0 stored, 8 deflated
    uint16_t ModTime = 0;
    uint16_t ModDate = 0;
    uint32_t Crc32 = 0;
    int64_t PackedSize = 0;
    int64_t Size = 0;
    int64_t LocalHeaderOffset = 0;
};

// Reads the directory of the archive `archivePath` (a system path).  False
// with the reason in `error` for a file that is no readable zip archive.
// `directoryOffset`, when given, receives the offset of the central
// directory (where the last member's bytes end).
bool ReadZipDirectory(const std::string& archivePath, std::vector<ZipDirectoryEntry>& entries,
                      std::string& error, int64_t* directoryOffset = nullptr);

// The partial file of a single downloaded member holds its local header at
// offset 0, then its name, extra field and data.  Appends a central
// directory of that one entry, named `entryName`, and the end record;
// *lengthBefore receives the file's length before (so that a failed
// extraction can cut the file back to the downloaded bytes).
bool AppendZipEntryDirectory(const std::string& partialPath, const std::string& entryName,
                             int64_t& lengthBefore, std::string& error);

// Extracts `entry` of the archive into a new file `targetPath`, which must
// not exist yet; the password serves encrypted entries.  The data is checked
// against the entry's CRC; on any failure nothing is left at `targetPath`.
bool ExtractZipEntry(const std::string& archivePath, const ZipDirectoryEntry& entry,
                     const std::string& password, const std::string& targetPath,
                     std::string& error);

// The file name an extracted member may take: the last component of its
// stored path ("/" or "\" separated), without the characters a local name
// never holds and without control characters; empty (refused) for "", "."
// and "..".
std::string SafeMemberFileName(const std::string& storedName);

// --- the zip preview -------------------------------------------------------

// The preview states (DownTaskInfo.ZipPreviewState) are in task_records.h.

// TDispZipPriview.State of an entry downloaded as a task of its own.
constexpr uint8_t ZIP_ENTRY_DOWNLOADED = 2;

// The status-bar text of a preview state (empty for none or an unknown one).
std::string ZipPreviewStatusText(uint8_t state);

// The percentage an entry saves: the low 8 bits of the truncated
// (size - packed) / size * 100; 0 for an empty entry.
uint8_t ZipRatio(int64_t size, int64_t packedSize);

// An MS-DOS date and time as "yyyy-mm-dd hh:mm:ss".
std::string FormatDosDateTime(uint16_t date, uint16_t time);

// The preview row of a directory entry of the archive whose central
// directory begins at `directoryOffset`.
TDispZipPriview MakeZipPreviewEntry(const ZipDirectoryEntry& entry, int64_t directoryOffset);

} // namespace kv
