/*
 * Keeps two views of the same facts: hashOf_ gives each task's hash by number, slots_ finds the
 * numbers for a hash by linear probing. Set records the hash first and then places the number,
 * because Rebuild refills the slots from hashOf_ alone. The class takes no lock, so its callers
 * must keep changes and lookups apart.
 */
#include "core/task_key_index.h"

#include <algorithm>
#include <bit>

namespace kv {

TaskKeyIndex::Hash TaskKeyIndex::HashOf(std::string_view key, bool foldCase) {
    if (key.empty())
        return kNoKey;
    // FNV-1a over the bytes, then a mix so that the low bits, which pick the
    // slot, depend on every byte.
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : key) {
        if (foldCase && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
    }
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    // 0 is reserved for the empty key, so a real key that hashes to 0 is moved to 1.
    return h == kNoKey ? 1 : h;
}

void TaskKeyIndex::Set(int32_t n, Hash hash) {
    if (n < 1)
        return;
    const auto at = static_cast<size_t>(n - 1);
    if (hashOf_.size() <= at)
        hashOf_.resize(at + 1, kNoKey);
    const Hash old = hashOf_[at];
    if (old == hash)
        return;
    if (old != kNoKey) {
        for (size_t i = Home(old); slots_[i] != kEmpty; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == n) {
                // Marked removed, not empty: an empty slot ends a probe, and tasks placed further
                // along would no longer be found.
                slots_[i] = kRemoved;
                --live_;
                break;
            }
        }
    }
    hashOf_[at] = hash;
    if (hash != kNoKey)
        Insert(n, hash);
}

void TaskKeyIndex::Insert(int32_t n, Hash hash) {
    // At most half the slots are taken, by tasks or removed ones, so that a
    // probe soon meets an empty slot.  A rebuild places n with the others.
    if ((occupied_ + 1) * 2 > slots_.size()) {
        // With 8 of 16 slots taken the next task makes 18 > 16; if all 8 are live, the new size is
        // bit_ceil(36) = 64. The size must stay a power of two, as Home masks with it. Removed
        // marks vanish in the rebuild.
        Rebuild(std::max<size_t>(16, std::bit_ceil((live_ + 1) * 4)));
        return;
    }
    size_t i = Home(hash);
    while (slots_[i] != kEmpty && slots_[i] != kRemoved)
        i = (i + 1) & (slots_.size() - 1);
    // A reused removed slot was already counted in occupied_.
    if (slots_[i] == kEmpty)
        ++occupied_;
    slots_[i] = n;
    ++live_;
}

void TaskKeyIndex::Rebuild(size_t capacity) {
    slots_.assign(capacity, kEmpty);
    occupied_ = live_ = 0;
    for (size_t at = 0; at < hashOf_.size(); ++at) {
        const Hash hash = hashOf_[at];
        if (hash == kNoKey)
            continue;
        size_t i = Home(hash);
        while (slots_[i] != kEmpty)
            i = (i + 1) & (slots_.size() - 1);
        slots_[i] = static_cast<int32_t>(at + 1);
        ++occupied_;
        ++live_;
    }
}

std::vector<int32_t> TaskKeyIndex::Candidates(Hash hash) const {
    std::vector<int32_t> tasks;
    // Before the first insertion there are no slots, and Home would give an index into nothing.
    if (hash == kNoKey || slots_.empty())
        return tasks;
    for (size_t i = Home(hash); slots_[i] != kEmpty; i = (i + 1) & (slots_.size() - 1)) {
        const int32_t n = slots_[i];
        if (n != kRemoved && hashOf_[static_cast<size_t>(n - 1)] == hash)
            tasks.push_back(n);
    }
    // Probing meets the numbers in slot order, so they are sorted here.
    std::sort(tasks.begin(), tasks.end());
    return tasks;
}

void TaskKeyIndex::Clear() {
    hashOf_.clear();
    hashOf_.shrink_to_fit();
    slots_.clear();
    slots_.shrink_to_fit();
    occupied_ = live_ = 0;
}

} // namespace kv
