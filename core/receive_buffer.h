// The bytes a connection received and has not written yet.
//
// A growable buffer whose free room can be filled in place: a socket read
// goes straight into Room() and counts with Commit(), so downloaded bytes
// are copied once on their way from the socket to the file.  Room that was
// not committed holds no defined bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

namespace kv {

class ReceiveBuffer {
public:
    ReceiveBuffer() = default;
    ReceiveBuffer(const ReceiveBuffer& other) { Append(other.Data(), other.Size()); }
    ReceiveBuffer& operator=(const ReceiveBuffer& other) {
        if (this != &other) {
            Clear();
            Append(other.Data(), other.Size());
        }
        return *this;
    }
    ReceiveBuffer(ReceiveBuffer&& other) noexcept { *this = std::move(other); }
    ReceiveBuffer& operator=(ReceiveBuffer&& other) noexcept {
        if (this != &other) {
            bytes_ = std::move(other.bytes_);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }

    const char* Data() const { return bytes_.get(); }
    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

    // Room for `count` more bytes after the held ones, valid until the next
    // change of the buffer.
    char* Room(size_t count) {
        Reserve(size_ + count);
        return bytes_.get() + size_;
    }
    // Counts `count` bytes put into the room as held (at most the room).
    void Commit(size_t count) { size_ = std::min(size_ + count, capacity_); }

    void Append(const char* bytes, size_t count) {
        if (count == 0)
            return;
        std::memcpy(Room(count), bytes, count);
        size_ += count;
    }
    // Drops the last `count` bytes (all when there are fewer).
    void DropLast(size_t count) { size_ -= std::min(size_, count); }
    // Empties the buffer and keeps its storage for the next bytes.
    void Clear() { size_ = 0; }
    // Empties the buffer and frees its storage.
    void Release() {
        bytes_.reset();
        size_ = capacity_ = 0;
    }

private:
    void Reserve(size_t wanted) {
        if (wanted <= capacity_)
            return;
        const size_t capacity = std::max(wanted, capacity_ * 2);
        auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0)
            std::memcpy(bytes.get(), bytes_.get(), size_);
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace kv
