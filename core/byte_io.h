// Big-endian byte writer and bounded byte reader for the program's binary
// files.
//
// ByteWriter appends numbers of 1 to 4 bytes, most significant byte first,
// and length-prefixed strings to a buffer with a fixed capacity; a value
// that would pass the capacity sets the overflow mark and is not written.
// ByteReader consumes the same encodings from a byte range and never reads
// past its current limit: a read beyond it throws ByteReadError.  Limits can
// be narrowed (a section, a record) and restored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kv {

// Where a ByteWriter with a sink sends its bytes: appended in order, and
// bytes already sent overwritten in place.  False on a failed write.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Append(std::string_view bytes) = 0;
    virtual bool Overwrite(size_t offset, std::string_view bytes) = 0;
};

class ByteWriter {
public:
    explicit ByteWriter(size_t capacity = SIZE_MAX) : capacity_(capacity) {}
    // A writer that hands its bytes to `sink` whenever about `buffer` bytes
    // are held, at the start of a record; Finish sends the rest.
    ByteWriter(ByteSink* sink, size_t buffer) : capacity_(SIZE_MAX), sink_(sink), buffer_(buffer) {
        data_.reserve(buffer + buffer / 4);
    }

    // The bytes not yet handed to a sink (without one: all of them).
    const std::string& Data() const { return data_; }
    std::string& Data() { return data_; }
    // Every byte written, those handed to the sink included.
    size_t Size() const { return sent_ + data_.size(); }
    bool Overflow() const { return overflow_; }

    // Writes the low `width` bytes (1..4) of value.
    void Number(uint32_t value, int width);
    void U8(uint32_t value) { Number(value, 1); }
    void U16(uint32_t value) { Number(value, 2); }
    void U24(uint32_t value) { Number(value, 3); }
    void U32(uint32_t value) { Number(value, 4); }
    // 1 when value is non-zero, else 0.
    void Flag(int64_t value) { U8(value != 0 ? 1 : 0); }
    void Bytes(std::string_view bytes);
    void Zeros(size_t count);
    // A 2-byte length and the text; a text longer than 65535 bytes sets the
    // overflow mark.
    void Str2(std::string_view text);
    // A 4-byte length and the text.
    void Str4(std::string_view text);
    // Overwrites 4 bytes at offset (already written) with value.
    void PatchU32(size_t offset, uint32_t value);

    // A length-prefixed record written in place: BeginRecord writes the
    // 4-byte length field and limits the record to `limit` bytes, that field
    // included; EndRecord patches the length and lifts the limit.  Records
    // do not nest.  EndRecord returns the length, or -1 when the record did
    // not fit (the overflow mark stays set and the record's bytes are
    // dropped).
    size_t BeginRecord(size_t limit);
    int32_t EndRecord(size_t start);

    // Hands the held bytes to the sink; false (and the overflow mark set)
    // when the sink failed.  Without a sink it does nothing.
    bool Finish();

private:
    bool Room(size_t count);
    void Send();

    std::string data_;
    size_t capacity_;
    ByteSink* sink_ = nullptr;
    size_t buffer_ = 0;
    size_t sent_ = 0;                 // bytes handed to the sink
    size_t outerCapacity_ = SIZE_MAX; // capacity_ outside the open record
    bool overflow_ = false;
};

class ByteReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size), limit_(size) {}
    explicit ByteReader(std::string_view bytes)
        : ByteReader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {}

    size_t Pos() const { return pos_; }
    size_t Size() const { return size_; }
    size_t Limit() const { return limit_; }
    size_t Remaining() const { return limit_ - pos_; }

    // Moves to offset; beyond the current limit throws.
    void Seek(size_t offset);
    // Narrows the limit to pos + count (throws when that passes the current
    // limit) and returns the previous limit for RestoreLimit.
    size_t NarrowLimit(size_t count);
    void RestoreLimit(size_t limit) { limit_ = limit; }

    uint32_t Number(int width);
    uint32_t U8() { return Number(1); }
    uint32_t U16() { return Number(2); }
    uint32_t U24() { return Number(3); }
    uint32_t U32() { return Number(4); }
    int32_t I32() { return static_cast<int32_t>(Number(4)); }
    std::string Bytes(size_t count);
    void Skip(size_t count);
    std::string Str2() { return Bytes(U16()); }
    std::string Str4() { return Bytes(U32()); }

private:
    void Need(size_t count) const;

    const uint8_t* data_;
    size_t size_;
    size_t limit_;
    size_t pos_ = 0;
};

} // namespace kv
