/*
 * Turns the user's part of the broadcast tree into one block of bytes, and turns such a block back
 * into table entries under a new group. On the way out, BuildBroadcastPack walks the tree and
 * WriteBroadcastPackRecord numbers and writes the entries, with Exported and ExportNumber in the
 * table carrying the state between them. On the way in, ReadBroadcastPack checks the whole pack
 * into a plain list before ImportBroadcastPackBytes touches the table. Parents must be written
 * before their children, because the reader accepts a parent number only from an earlier record.
 */
#include "live/broadcast_pack.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/live_broadcast_records.h"
#include "core/live_broadcast_table.h"
#include "core/settings.h"
#include "core/task_table.h"
#include "core/window_services.h"
#include "platform/date_time.h"
#include "platform/files.h"

namespace kv {

int32_t g_LBExportSequence = 0;
int32_t g_LBExportWritten = 0;
int32_t g_LBExportParent = 0;
std::vector<TImportLBInfo> g_ImportLBInfo;
int32_t g_ImportLBQuan = 0;

namespace {

constexpr std::string_view kPackMagic = "LBDA";
// The count follows the 50-byte header and the two empty header texts of 2 bytes each: 50 + 2 + 2
// = 54.
constexpr size_t kPackCountOffset = 54;
constexpr size_t kMaxPackText = 65535;

// The look-ups of one export, built once: the first entry that is not
// deleted for each ID (the parent), and the first entry of any state for
// each ID (the parent's name).
struct ExportIndex {
    // Both maps lead from an ID to a table index; indexes start at 1, which leaves 0 free to mean
    // not found.
    std::unordered_map<int32_t, int32_t> Live;
    std::unordered_map<int32_t, int32_t> Any;

    ExportIndex() {
        const int32_t count = g_LiveBroadcastInfo.Count();
        Live.reserve(static_cast<size_t>(count));
        Any.reserve(static_cast<size_t>(count));
        for (int32_t i = 1; i <= count; ++i) {
            const TLiveBroadcaseInfo& e = g_LiveBroadcastInfo.At(i);
            // emplace keeps a value already there, so of two entries with the same ID the lower
            // index wins. With ID 200 deleted at index 12 and in use at index 30, Any gives 12 and
            // Live gives 30.
            Any.emplace(e.ID, i);
            if (e.State != LB_STATE_DELETED)
                Live.emplace(e.ID, i);
        }
    }
};

// The index of the export running; without one the table's look-ups serve.
const ExportIndex* g_ExportIndex = nullptr;
// The first fault of the export running.
std::string g_ExportError;

int32_t ParentIndexOf(int32_t parentId) {
    if (g_ExportIndex == nullptr)
        return FindBroadcastByID(parentId);
    const auto it = g_ExportIndex->Live.find(parentId);
    return it == g_ExportIndex->Live.end() ? 0 : it->second;
}

std::string ParentNameOf(int32_t parentId) {
    if (g_ExportIndex == nullptr)
        return GetBroadcastNameByID(parentId);
    // A deleted parent still gives its name, although ParentIndexOf finds no live entry and the
    // parent number becomes 0.
    const auto it = g_ExportIndex->Any.find(parentId);
    return it == g_ExportIndex->Any.end() ? std::string() : g_LiveBroadcastInfo.At(it->second).Name;
}

// Whether the walk takes the node: not a copy, a user entry, not yet
// exported.
const TLiveBroadcaseInfo* Taken(const BroadcastNode& node) {
    if (node.Copy)
        return nullptr;
    const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(node.Index);
    // Built-in entries are refused, so their ExportNumber stays 0, which is the parent number
    // their direct children get. The Exported test lets the walk meet a node twice and still write
    // it once.
    if (e == nullptr || e->ID <= LB_ID_LAST_BUILT_IN || e->Exported != 0)
        return nullptr;
    return e;
}

// Writes the node's record and, for a group, its children; then the group's
// number is the running parent number.
bool ExportNode(ByteWriter& out, const BroadcastNode& node, const TLiveBroadcaseInfo& e) {
    if (!WriteBroadcastPackRecord(&out, node.Index))
        return false;
    if (e.Kind != LB_KIND_GROUP)
        return true;
    if (!ExportBroadcastChildren(out, node))
        return false;
    g_LBExportParent = e.ExportNumber;
    return true;
}

// Hides the progress box again whichever way the export ends; the gauge
// moves only when its percentage changes.
class ExportProgress {
public:
    ExportProgress() { GetWindowServices().ShowProgressBox(); }
    ~ExportProgress() { GetWindowServices().CloseProgressBox(); }
    ExportProgress(const ExportProgress&) = delete;
    ExportProgress& operator=(const ExportProgress&) = delete;

    // Rounds to the nearest percent: 1 of 3 gives 33, 2 of 3 gives 67. A total of 0 gives 0
    // instead of a division by zero.
    void Show(int32_t done, int32_t total) {
        const int32_t percent =
            total > 0 ? static_cast<int32_t>(std::lround(100.0 * done / total)) : 0;
        if (percent != shown_)
            GetWindowServices().SetProgress(percent);
        shown_ = percent;
    }

private:
    int32_t shown_ = -1;
};

// Installs the export's look-ups for one scope.
class ExportScope {
public:
    // The index is built from the table as it stands, so g_TaskLock must be held here. The pointer
    // is set after the index is complete and cleared before the index is destroyed.
    ExportScope() : index_() {
        g_ExportIndex = &index_;
        g_ExportError.clear();
    }
    ~ExportScope() { g_ExportIndex = nullptr; }
    ExportScope(const ExportScope&) = delete;
    ExportScope& operator=(const ExportScope&) = delete;

private:
    ExportIndex index_;
};

std::string Fault(size_t offset, const std::string& text) {
    return "The live-broadcast pack is damaged at byte " + std::to_string(offset) + ": " + text;
}

int32_t Percent(size_t done, size_t total) {
    return total > 0 ? static_cast<int32_t>(std::lround(100.0 * static_cast<double>(done) /
                                                        static_cast<double>(total)))
                     : 100;
}

// Reads one string of a record; "" or the fault.
std::string ReadPackText(ByteReader& in, size_t record, std::string& text) {
    const size_t at = in.Pos();
    // The length is read only when its 2 bytes are there, and the text only when that many bytes
    // follow. With a length of 5 and 3 bytes left, the text is refused before Bytes is called.
    if (in.Remaining() < 2)
        return Fault(at, "the length of a text of record " + std::to_string(record) +
                             " passes the end of the file");
    const uint32_t length = in.U16();
    if (in.Remaining() < length)
        return Fault(at, "a text of record " + std::to_string(record) + " (" +
                             std::to_string(length) + " bytes) passes the end of the file");
    text = in.Bytes(length);
    return {};
}

std::string ReadHeaderText(ByteReader& in, const char* which) {
    const size_t at = in.Pos();
    if (in.Remaining() < 2)
        return Fault(at, std::string("the length of the ") + which +
                             " header text passes the end of the file");
    const uint32_t length = in.U16();
    if (in.Remaining() < length)
        return Fault(at, std::string("the ") + which + " header text (" + std::to_string(length) +
                             " bytes) passes the end of the file");
    in.Skip(length);
    return {};
}

} // namespace

bool WriteBroadcastPackRecord(ByteWriter* out, int32_t index) {
    if (out == nullptr)
        return true;
    TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(index);
    if (e == nullptr)
        return true;
    const std::string parentName = ParentNameOf(e->ParentID);
    // All five lengths are tested before anything changes, so a failure uses up no export number
    // and leaves the entry unmarked. The message travels through g_ExportError, which
    // BuildBroadcastPack hands to its caller.
    for (const std::string* text : std::initializer_list<const std::string*>{
             &parentName, &e->Name, &e->BitRate, &e->Location, &e->Memo}) {
        if (text->size() > kMaxPackText) {
            g_ExportError = "The entry \"" + e->Name + "\" (number " + std::to_string(index) +
                            ") has a text longer than 65535 bytes";
            return false;
        }
    }
    e->ExportNumber = ++g_LBExportSequence;
    // A parent that is not found files the entry directly under the import
    // group, never under whichever group was written last.
    int32_t parentNumber = 0;
    // A built-in parent is found but has ExportNumber 0, so the outcome is the same 0 as for a
    // missing parent.
    if (const int32_t parent = ParentIndexOf(e->ParentID); parent != 0) {
        g_LBExportParent = g_LiveBroadcastInfo.At(parent).ExportNumber;
        parentNumber = g_LBExportParent;
    }
    // Order and widths must match ReadBroadcastPack: 1 + 4 + 4 bytes, then five strings of at
    // least 2 bytes each, which makes the 19 of kPackRecordMinSize.
    out->U8(e->Kind);
    out->U32(static_cast<uint32_t>(e->ExportNumber));
    out->U32(static_cast<uint32_t>(parentNumber));
    out->Str2(parentName);
    out->Str2(e->Name);
    out->Str2(e->BitRate);
    out->Str2(e->Location);
    out->Str2(e->Memo);
    e->Exported = 1;
    ++g_LBExportWritten;
    return true;
}

bool ExportBroadcastChildren(ByteWriter& out, const BroadcastNode& node) {
    // BuildBroadcastPack already holds g_TaskLock when it gets here through ExportNode, so this
    // relies on the lock being re-entrant.
    CoreLockGuard lock(g_TaskLock);
    // Depth first with an explicit stack: a frame is a group whose children
    // are being written and the next child to look at.
    struct Frame {
        const BroadcastNode* Node;
        size_t Next;
    };
    std::vector<Frame> stack{{&node, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.Next >= top.Node->Children.size()) {
            const BroadcastNode* done = top.Node;
            stack.pop_back();
            if (!stack.empty())
                g_LBExportParent = g_LiveBroadcastInfo.At(done->Index).ExportNumber;
            continue;
        }
        // Next moves on before the child is judged, so a skipped child is not looked at again.
        // `child` refers to a tree node, not to the stack, and survives the push below.
        const BroadcastNode& child = *top.Node->Children[top.Next++];
        const TLiveBroadcaseInfo* e = Taken(child);
        if (e == nullptr)
            continue;
        // The group is written before its frame is pushed, which gives it a number that its
        // children can name as their parent.
        if (!WriteBroadcastPackRecord(&out, child.Index))
            return false;
        if (e->Kind == LB_KIND_GROUP)
            stack.push_back({&child, 0}); // invalidates `top`
    }
    return true;
}

// Expects an empty writer, since the count is patched at a fixed offset. After false, `out` holds
// an unfinished pack with the provisional count and must be thrown away.
bool BuildBroadcastPack(const BroadcastTree& tree, ByteWriter& out, std::string* error) {
    out.Bytes(kPackMagic);
    out.Zeros(kPackHeaderSize - kPackMagic.size());
    out.U16(0);
    out.U16(0);
    int32_t tableLength = 0;
    {
        CoreLockGuard lock(g_TaskLock);
        tableLength = g_LiveBroadcastInfo.Count();
        // This count only fills the 4 bytes; the number of records really written replaces it at
        // the end. The two differ when an entry is in the table but not in the tree, because the
        // walk follows the tree.
        uint32_t provisional = 0;
        for (int32_t i = LB_ID_LAST_BUILT_IN + 1; i <= tableLength; ++i)
            if (g_LiveBroadcastInfo.At(i).State != LB_STATE_DELETED)
                ++provisional;
        out.U32(provisional);
    }
    // Declared before the lock and so destroyed after it: the progress box closes once this
    // function has released g_TaskLock. `scope` is destroyed first, while the lock is still held.
    ExportProgress progress;
    g_LBExportWritten = 0;
    g_LBExportSequence = 0;
    g_LBExportParent = 0;
    std::unique_lock<CoreCriticalSection> exportLock(g_TaskLock);
    ExportScope scope;
    // Marks left by an earlier export would make Taken skip entries, and old numbers would give
    // children wrong parents.
    for (int32_t i = 1; i <= tableLength; ++i) {
        g_LiveBroadcastInfo.At(i).Exported = 0;
        g_LiveBroadcastInfo.At(i).ExportNumber = 0;
    }
    bool ok = true;
    std::vector<const BroadcastNode*> stack;
    // Pushed last to first, so that the first root is popped first and the file follows the tree's
    // order.
    for (auto it = tree.Roots().rbegin(); it != tree.Roots().rend(); ++it)
        stack.push_back(it->get());
    while (ok && !stack.empty()) {
        const BroadcastNode* node = stack.back();
        stack.pop_back();
        // The gauge is a window call: never under the table's lock.
        exportLock.unlock();
        progress.Show(g_LBExportWritten, tableLength);
        exportLock.lock();
        if (const TLiveBroadcaseInfo* e = Taken(*node))
            ok = ExportNode(out, *node, *e);
        // Children are pushed even when their group was not taken, which is how entries below the
        // built-in groups are reached. Those already written by ExportNode come up again and are
        // turned away by Taken.
        for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it)
            stack.push_back(it->get());
    }
    if (!ok) {
        if (error != nullptr)
            *error = g_ExportError;
        return false;
    }
    out.PatchU32(kPackCountOffset, static_cast<uint32_t>(g_LBExportWritten));
    return true;
}

bool ExportBroadcastPack(const std::string& fileName, const BroadcastTree& tree,
                         std::string* error) {
    ByteWriter out;
    // The pack is complete in memory before the file is touched, so a text that is too long leaves
    // the disk as it was.
    if (!BuildBroadcastPack(tree, out, error))
        return false;
    if (!plat::WriteFileBytes(fileName, out.Data())) {
        if (error != nullptr)
            *error = "The file " + fileName + " could not be written";
        return false;
    }
    return true;
}

std::string ReadBroadcastPack(std::string_view bytes, std::vector<TImportLBInfo>& records,
                              const std::function<void(int32_t)>& progress) {
    // The vector is resized before the records are read, so after a fault it can hold half-filled
    // records. Use it only when the returned string is empty.
    records.clear();
    // The magic is tested before the size, so a short file of another kind is reported as no pack,
    // while one that starts with LBDA and stops at byte 20 is reported as damaged.
    if (bytes.substr(0, kPackMagic.size()) != kPackMagic)
        return "The file is not a live-broadcast pack";
    if (bytes.size() < kPackHeaderSize)
        return Fault(bytes.size(), "the file ends inside its 50-byte header");
    ByteReader in(bytes);
    in.Seek(kPackHeaderSize);
    if (std::string fault = ReadHeaderText(in, "first"); !fault.empty())
        return fault;
    if (std::string fault = ReadHeaderText(in, "second"); !fault.empty())
        return fault;
    const size_t countAt = in.Pos();
    if (in.Remaining() < 4)
        return Fault(countAt, "the record count passes the end of the file");
    // The test below divides the bytes left instead of multiplying the count in 32 bits: 38 bytes
    // left allow 2 records, and a count of 3 is refused.
    const uint32_t count = in.U32();
    // Every record takes 19 bytes at least, so a count the file cannot hold
    // is refused before anything is allocated for it.
    if (count > in.Remaining() / kPackRecordMinSize)
        return Fault(countAt,
                     "the record count " + std::to_string(count) + " needs at least " +
                         std::to_string(static_cast<uint64_t>(count) * kPackRecordMinSize) +
                         " bytes of records, the file holds " + std::to_string(in.Remaining()));
    records.resize(count);
    std::vector<uint8_t> used(static_cast<size_t>(count) + 1, 0);
    int32_t shown = -1;
    for (size_t i = 0; i < count; ++i) {
        const size_t number = i + 1;
        if (progress) {
            if (const int32_t percent = Percent(number, count); percent != shown)
                progress(shown = percent);
        }
        const size_t at = in.Pos();
        // Covers the 9 fixed bytes read below without tests of their own; the five texts are
        // tested one by one as they are read.
        if (in.Remaining() < kPackRecordMinSize)
            return Fault(at, "record " + std::to_string(number) + " passes the end of the file");
        TImportLBInfo& r = records[i];
        r.Kind = static_cast<uint8_t>(in.U8());
        if (r.Kind != LB_KIND_GROUP && r.Kind != LB_KIND_CHANNEL)
            return Fault(at, "record " + std::to_string(number) + " has the kind " +
                                 std::to_string(r.Kind) + ", neither group nor channel");
        // Numbers need not ascend, but each must lie in 1 to count and appear once. The import
        // builds IDs from them, so a repeated number would give two entries the same ID.
        const uint32_t exportNumber = in.U32();
        if (exportNumber < 1 || exportNumber > count)
            return Fault(at + 1, "record " + std::to_string(number) + " has the export number " +
                                     std::to_string(exportNumber) + ", not 1 to " +
                                     std::to_string(count));
        if (used[exportNumber] != 0)
            return Fault(at + 1, "record " + std::to_string(number) +
                                     " repeats the export number " + std::to_string(exportNumber));
        const uint32_t parentNumber = in.U32();
        if (parentNumber != 0 && (parentNumber > count || used[parentNumber] == 0))
            return Fault(at + 5, "record " + std::to_string(number) + " names the parent " +
                                     std::to_string(parentNumber) + ", which is no earlier record");
        // Marked only after the parent test, so a record naming itself as its parent is refused
        // and no ring of parents can arise.
        used[exportNumber] = 1;
        r.ExportNumber = static_cast<int32_t>(exportNumber);
        r.ParentNumber = static_cast<int32_t>(parentNumber);
        for (std::string* text : {&r.ParentName, &r.Name, &r.BitRate, &r.Location, &r.Memo})
            if (std::string fault = ReadPackText(in, number, *text); !fault.empty())
                return fault;
    }
    return {};
}

BroadcastPackImport ImportBroadcastPackBytes(std::string_view bytes, const std::string& groupName,
                                             const std::function<void(int32_t)>& progress) {
    BroadcastPackImport result;
    std::vector<TImportLBInfo> records;
    result.Error = ReadBroadcastPack(bytes, records, progress);
    if (!result.Error.empty()) {
        // A failed check also drops the records kept from an earlier import.
        g_ImportLBInfo.clear();
        g_ImportLBQuan = 0;
        return result;
    }
    const std::string name =
        !groupName.empty()
            ? groupName
            : "import(" + plat::FormatDateTime("yyyy-mm-dd hh:mm:ss", plat::Now()) + ")";
    const std::string saveFolder = DefaultDownToPath.Get() + "LiveBroadcast\\";
    const auto count = static_cast<int64_t>(records.size());
    {
        CoreLockGuard lock(g_TaskLock);
        // Held in 64 bits, so the limit tests cannot overflow themselves. The highest new ID is
        // group + count, and the table needs count + 1 places because the group has an entry too.
        // The lock is kept until the last Append, so no other holder of it can take these IDs in
        // between.
        const int64_t group = static_cast<int64_t>(GetMaxBroadcastID()) + 1;
        if (group + count > std::numeric_limits<int32_t>::max()) {
            result.Error =
                Fault(kPackCountOffset, "the IDs " + std::to_string(group) + " to " +
                                            std::to_string(group + count) + " pass 2147483647");
        } else if (g_LiveBroadcastInfo.Count() + count + 1 >
                   decltype(g_LiveBroadcastInfo)::kMaxEntries) {
            result.Error = Fault(kPackCountOffset, "the table cannot hold " +
                                                       std::to_string(count + 1) + " more entries");
        }
        if (!result.Error.empty()) {
            g_ImportLBInfo.clear();
            g_ImportLBQuan = 0;
            return result;
        }
        TLiveBroadcaseInfo head;
        head.Kind = LB_KIND_GROUP;
        head.ParentID = LB_ID_LIVE_BROADCAST;
        head.ID = static_cast<int32_t>(group);
        head.Name = name;
        head.State = LB_STATE_IDLE;
        result.GroupIndex = g_LiveBroadcastInfo.Append(std::move(head));
        result.GroupID = static_cast<int32_t>(group);
        int32_t channels = 0;
        for (const TImportLBInfo& r : records) {
            TLiveBroadcaseInfo e;
            e.Kind = r.Kind;
            // With 120 as the highest ID, the group gets 121. Record 1 with parent 0 becomes ID
            // 122 under 121, and record 2 with parent 1 becomes 123 under 122. ParentName plays no
            // part.
            e.ID = static_cast<int32_t>(group + r.ExportNumber);
            e.ParentID = static_cast<int32_t>(group + r.ParentNumber);
            e.Name = r.Name;
            e.BitRate = r.BitRate;
            e.Location = r.Location;
            e.Memo = r.Memo;
            e.State = LB_STATE_IDLE;
            e.SaveFolder = saveFolder;
            g_LiveBroadcastInfo.Append(std::move(e));
            if (r.Kind == LB_KIND_CHANNEL)
                ++channels;
        }
        g_LBChannelQuan += channels;
    }
    result.Imported = true;
    result.Records = static_cast<int32_t>(count);
    g_ImportLBInfo = std::move(records);
    g_ImportLBQuan = static_cast<int32_t>(count);
    // For a pack without records this is the only call. Otherwise the reader has already reported
    // 100 before its last record, and it comes a second time.
    if (progress)
        progress(100);
    return result;
}

BroadcastPackImport ImportBroadcastPack(const std::string& fileName, const std::string& groupName,
                                        const std::function<void(int32_t)>& progress) {
    std::string bytes;
    // An unreadable file ends here, and the records kept from an earlier import stay as they are.
    if (!plat::FileExists(fileName) || !plat::ReadFileBytes(fileName, bytes)) {
        BroadcastPackImport result;
        result.Error = "The file " + fileName + " could not be read";
        return result;
    }
    return ImportBroadcastPackBytes(bytes, groupName, progress);
}

} // namespace kv
