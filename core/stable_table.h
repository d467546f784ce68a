// A table of records whose addresses never change while it grows.
//
// The proxy, category, site and live-broadcast tables are read by connection
// and verifier threads while the user-interface thread appends to them.
// Records live in chunks that are allocated once and never move; the length
// is published after a new record is in place, so a reader that sees length
// n may use records 1..n.  Entries are addressed by 1-based numbers.
// Shrinking (SetLength to a smaller length, Clear) happens only while no
// other thread holds a record: at start-up, when a data file is loaded and
// in tests.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kv {

template <typename T, int32_t ChunkSize = 64, int32_t MaxChunks = 4096> class StableTable {
public:
    static constexpr int32_t kMaxEntries = ChunkSize * MaxChunks;

    // `length` mirrors Count() for code that reads the table's length
    // variable (g_ProxyQuan and the like); it may be null.
    explicit StableTable(std::atomic<int32_t>* length = nullptr)
        : chunks_(std::make_unique<std::atomic<Chunk*>[]>(MaxChunks)), length_(length) {
        for (int32_t i = 0; i < MaxChunks; ++i)
            chunks_[i].store(nullptr, std::memory_order_relaxed);
    }
    ~StableTable() {
        for (int32_t i = 0; i < MaxChunks; ++i)
            delete chunks_[i].load(std::memory_order_relaxed);
    }
    StableTable(const StableTable&) = delete;
    StableTable& operator=(const StableTable&) = delete;

    int32_t Count() const { return count_.load(std::memory_order_acquire); }

    // Entry n (1-based); n must be in 1..Count().
    T& At(int32_t n) { return *Slot(n - 1); }
    const T& At(int32_t n) const { return *Slot(n - 1); }
    // nullptr when n is outside 1..Count().
    T* Find(int32_t n) { return n >= 1 && n <= Count() ? Slot(n - 1) : nullptr; }
    const T* Find(int32_t n) const { return n >= 1 && n <= Count() ? Slot(n - 1) : nullptr; }
    // Element i (0-based), as a dynamic array is indexed.
    T& operator[](int32_t i) { return *Slot(i); }
    const T& operator[](int32_t i) const { return *Slot(i); }

    // Appends a record; returns its number, or 0 when the table is full.
    int32_t Append(T record) {
        std::lock_guard lock(mutex_);
        const int32_t n = count_.load(std::memory_order_relaxed);
        if (n >= kMaxEntries)
            return 0;
        EnsureChunk(n / ChunkSize);
        *Slot(n) = std::move(record);
        Publish(n + 1);
        return n + 1;
    }
    int32_t AppendNew() { return Append(T{}); }

    // Sets the length like a dynamic array: records beyond the old length
    // are default ones, records beyond a smaller length are reset.  False
    // (nothing changed) when the length is negative or above kMaxEntries.
    bool SetLength(int32_t length) {
        std::lock_guard lock(mutex_);
        if (length < 0 || length > kMaxEntries)
            return false;
        const int32_t old = count_.load(std::memory_order_relaxed);
        for (int32_t i = length; i < old; ++i)
            *Slot(i) = T{};
        for (int32_t c = 0; c * ChunkSize < length; ++c)
            EnsureChunk(c);
        Publish(length);
        return true;
    }
    void Clear() { SetLength(0); }

private:
    struct Chunk {
        std::array<T, ChunkSize> records;
    };
    T* Slot(int32_t index) const {
        Chunk* chunk = chunks_[index / ChunkSize].load(std::memory_order_acquire);
        return &chunk->records[static_cast<size_t>(index % ChunkSize)];
    }
    // Under mutex_.
    void EnsureChunk(int32_t c) {
        Chunk* chunk = chunks_[c].load(std::memory_order_relaxed);
        if (chunk == nullptr) {
            chunk = new Chunk();
            chunks_[c].store(chunk, std::memory_order_release);
        }
    }
    void Publish(int32_t n) {
        count_.store(n, std::memory_order_release);
        if (length_ != nullptr)
            length_->store(n, std::memory_order_release);
    }

    std::unique_ptr<std::atomic<Chunk*>[]> chunks_;
    std::atomic<int32_t> count_{0};
    std::atomic<int32_t>* length_;
    std::mutex mutex_;
};

} // namespace kv
