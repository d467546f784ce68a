// The directory of a remote zip archive read from the bytes fetched of it:
// the end record at the archive's last 22 bytes (with the zip64 end record
// that a locator before it names), then every central directory header.
// Pure: no I/O, every read checked against the bytes given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/zip_entry.h"

namespace kv {

// The most directory bytes a preview fetches.
inline constexpr int64_t kMaxZipPreviewDirectory = 64 * 1024 * 1024;

struct ZipTailReading {
    enum class Outcome {
        Listed,        // every header read: Entries is the whole directory
        NeedDirectory, // the directory begins before the bytes given
        Failed,        // Reason says why; Entries holds those read before
    };
    Outcome What = Outcome::Failed;
    std::vector<ZipDirectoryEntry> Entries; // entries with an empty name are left out
    int64_t DirectoryOffset = 0;            // archive offset of the first header
    int64_t DirectoryEnd = 0;               // where the (zip64) end record begins
    std::string Reason;
};

// `bytes` are the archive's bytes from archive offset `bytesOffset` to its
// end; `archiveSize` is the archive's whole size.
ZipTailReading ReadZipTail(std::string_view bytes, int64_t bytesOffset, int64_t archiveSize);

} // namespace kv
