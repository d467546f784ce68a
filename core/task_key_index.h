// Task numbers by key, so that lookups by URL or by local file take no scan
// of the whole task table.  The index keeps only a 64-bit hash of each
// task's key and an open-addressed table of task numbers, a few words a task
// however long its key is; since different keys may share a hash, a lookup
// gives the candidates and the caller checks each against its record.  Every
// task is under at most one key of an index.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kv {

class TaskKeyIndex {
public:
    using Hash = uint64_t;
    // No key: a task under this hash is in no list.
    static constexpr Hash kNoKey = 0;

    // The hash of `key`, with ASCII letters folded to upper case when
    // `foldCase`; kNoKey only for an empty key.
    static Hash HashOf(std::string_view key, bool foldCase);

    // Task n (1-based) is now under `hash` (kNoKey: none), no longer under
    // the hash it had.
    void Set(int32_t n, Hash hash);
    // The tasks under `hash`, in ascending number.
    std::vector<int32_t> Candidates(Hash hash) const;
    void Clear();

private:
    static constexpr int32_t kEmpty = 0;
    static constexpr int32_t kRemoved = -1;

    size_t Home(Hash hash) const { return static_cast<size_t>(hash) & (slots_.size() - 1); }
    void Insert(int32_t n, Hash hash);
    void Rebuild(size_t capacity);

    std::vector<Hash> hashOf_;   // by task number - 1
    std::vector<int32_t> slots_; // task numbers, kEmpty or kRemoved; a power of two long
    size_t occupied_ = 0;        // slots that are not kEmpty
    size_t live_ = 0;            // slots that hold a task
};

} // namespace kv
