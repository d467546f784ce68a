// The live-broadcast pack: the user's groups and channels written from the
// broadcast tree to a file, and read back under a new group of the table.
//
// Layout (numbers big-endian; a string is a 2-byte length and its bytes):
// "LBDA", 46 zero bytes, two header texts (written empty), the record
// count (4 bytes), then the records: kind (1), export number (4: 1, 2, 3 ...
// in writing order), parent number (4: the parent's export number, 0 for a
// built-in parent), the parent's name, name, bit rate, URL and memo.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_io.h"
#include "core/live_broadcast_tree.h"

namespace kv {

constexpr size_t kPackHeaderSize = 50;    // magic and zero bytes
constexpr size_t kPackRecordMinSize = 19; // a record with five empty strings
constexpr size_t kEmptyPackSize = 58;

// One record read back from a pack.
struct TImportLBInfo {
    uint8_t Kind = 0;
    int32_t ExportNumber = 0;
    int32_t ParentNumber = 0;
    std::string ParentName;
    std::string Name;
    std::string BitRate;
    std::string Location;
    std::string Memo;
};

// Writer state of the export running (or last run).
extern int32_t g_LBExportSequence; // last export number given out
extern int32_t g_LBExportWritten;  // records written
extern int32_t g_LBExportParent;   // parent number kept from record to record

// The records of the last import that passed its checks.
extern std::vector<TImportLBInfo> g_ImportLBInfo;
extern int32_t g_ImportLBQuan;

// Appends the record of the entry at `index` to `out` and marks the entry
// exported (nothing for a missing writer or an index outside the table).
// The caller holds g_TaskLock.  False when a text is longer than 65535
// bytes (nothing is written then).
bool WriteBroadcastPackRecord(ByteWriter* out, int32_t index);
// Writes the children of `node` that are not yet exported, recursively.
bool ExportBroadcastChildren(ByteWriter& out, const BroadcastNode& node);

// The whole pack of the tree's user entries into `out`; false, with the
// reason in `error`, when a text is too long for the pack.  Shows the
// progress box while it runs.
bool BuildBroadcastPack(const BroadcastTree& tree, ByteWriter& out, std::string* error = nullptr);
// Writes the pack to `fileName` (beside it first, then put in its place, so
// a failed export leaves an existing file as it was).  g_LBExportWritten
// holds the number of records afterwards.
bool ExportBroadcastPack(const std::string& fileName, const BroadcastTree& tree,
                         std::string* error = nullptr);

struct BroadcastPackImport {
    bool Imported = false;
    std::string Error;      // why nothing was imported
    int32_t GroupIndex = 0; // index of the import group
    int32_t GroupID = 0;    // its ID G; record i has ID G + export number
    int32_t Records = 0;
};

// Reads and checks a pack held in memory: "" and the records, or the byte
// offset and the fault.  `progress` (may be empty) gets the percentage
// before each record.
std::string ReadBroadcastPack(std::string_view bytes, std::vector<TImportLBInfo>& records,
                              const std::function<void(int32_t)>& progress = {});
// Adds a pack's entries under a new group of Live Broadcast, named
// `groupName` or, when that is empty, "import(" + the current date and time
// + ")".  The whole pack is checked first: a failed check changes nothing.
BroadcastPackImport ImportBroadcastPackBytes(std::string_view bytes, const std::string& groupName,
                                             const std::function<void(int32_t)>& progress = {});
// The same from a file; a missing file or one that is not a pack imports
// nothing.
BroadcastPackImport ImportBroadcastPack(const std::string& fileName, const std::string& groupName,
                                        const std::function<void(int32_t)>& progress = {});

} // namespace kv
