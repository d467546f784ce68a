/*
 * Encodes and decodes big-endian values under a byte limit. Writer appends first ask Room, whose
 * overflow mark is never cleared, so after one failure later appends add nothing. Writer offsets
 * count from the first byte ever written, and sent_ separates those already in the sink from those
 * still held. Reader calls check the limit before moving pos_, so a refused Number, Bytes or Skip
 * leaves the position unchanged.
 */
#include "core/byte_io.h"

#include <algorithm>

namespace kv {

bool ByteWriter::Room(size_t count) {
    // Subtracting avoids the wrap that Size() + count could suffer with a huge count.
    if (overflow_ || count > capacity_ - Size()) {
        overflow_ = true;
        return false;
    }
    return true;
}

void ByteWriter::Send() {
    if (sink_ == nullptr || data_.empty() || overflow_)
        return;
    if (!sink_->Append(data_)) {
        overflow_ = true;
        return;
    }
    // Moving the count from data_ to sent_ keeps Size(), and so record offsets, unchanged.
    sent_ += data_.size();
    data_.clear();
}

bool ByteWriter::Finish() {
    Send();
    return !overflow_;
}

void ByteWriter::Number(uint32_t value, int width) {
    if (!Room(static_cast<size_t>(width)))
        return;
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        data_.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void ByteWriter::Bytes(std::string_view bytes) {
    if (Room(bytes.size()))
        data_.append(bytes);
}

void ByteWriter::Zeros(size_t count) {
    if (Room(count))
        data_.append(count, '\0');
}

void ByteWriter::Str2(std::string_view text) {
    if (text.size() > 0xFFFF) {
        overflow_ = true;
        return;
    }
    U16(static_cast<uint32_t>(text.size()));
    Bytes(text);
}

void ByteWriter::Str4(std::string_view text) {
    if (text.size() > 0xFFFFFFFFu) {
        overflow_ = true;
        return;
    }
    U32(static_cast<uint32_t>(text.size()));
    Bytes(text);
}

size_t ByteWriter::BeginRecord(size_t limit) {
    // Sending before the length field is written keeps the new record in memory, where EndRecord
    // can patch or drop it.
    if (data_.size() >= buffer_)
        Send();
    const size_t start = Size();
    outerCapacity_ = capacity_;
    // With start 100 and limit 50, capacity_ becomes 150 unless it was already lower.
    capacity_ = limit < capacity_ - start ? start + limit : capacity_;
    U32(0);
    return start;
}

int32_t ByteWriter::EndRecord(size_t start) {
    capacity_ = outerCapacity_;
    if (overflow_ || start < sent_ || start > Size()) {
        if (start >= sent_)
            data_.resize(std::min(start - sent_, data_.size()));
        return -1;
    }
    const size_t length = Size() - start;
    PatchU32(start, static_cast<uint32_t>(length));
    return static_cast<int32_t>(length);
}

void ByteWriter::PatchU32(size_t offset, uint32_t value) {
    if (offset > Size() || Size() - offset < 4)
        return;
    for (size_t i = 0; i < 4; ++i) {
        const char byte = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
        const size_t at = offset + i;
        // Bytes are placed singly because the field may straddle the boundary: with sent_ 10 and
        // offset 8, two go to the sink and two to data_[0] and data_[1].
        if (at >= sent_)
            data_[at - sent_] = byte;
        else if (!sink_->Overwrite(at, std::string_view(&byte, 1)))
            overflow_ = true;
    }
}

void ByteReader::Need(size_t count) const {
    if (count > limit_ - pos_)
        throw ByteReadError("read past the end of the data");
}

void ByteReader::Seek(size_t offset) {
    if (offset > limit_)
        throw ByteReadError("seek past the end of the data");
    pos_ = offset;
}

size_t ByteReader::NarrowLimit(size_t count) {
    Need(count);
    const size_t previous = limit_;
    limit_ = pos_ + count;
    return previous;
}

uint32_t ByteReader::Number(int width) {
    Need(static_cast<size_t>(width));
    uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | data_[pos_++];
    return value;
}

std::string ByteReader::Bytes(size_t count) {
    Need(count);
    std::string out(reinterpret_cast<const char*>(data_ + pos_), count);
    pos_ += count;
    return out;
}

void ByteReader::Skip(size_t count) {
    Need(count);
    pos_ += count;
}

} // namespace kv
