/*
 * Works backwards from an archive's end to its directory and turns the headers there into entries.
 * ReadZipTail takes the entry count and the directory's size and offset from the end record, or
 * from the zip64 end record when a locator stands before it, then walks the headers forward.
 * Archive offsets and indexes into the bytes given differ by bytesOffset. When the directory
 * starts before those bytes, the caller is told where and calls again with more.
 */
#include "tools/files/zip_preview_directory.h"

namespace kv {

namespace {

constexpr uint32_t kEndRecordSignature = 0x06054B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kZip64EndRecordSignature = 0x06064B50;
constexpr uint32_t kHeaderSignature = 0x02014B50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndRecordSize = 56;
constexpr size_t kHeaderSize = 46;
constexpr uint16_t kZip64ExtraId = 0x0001;
// Values are held to 2^31 - 1, so an offset and a size can be added in 64 bits without wrapping.
constexpr uint64_t kLargestValue = 0x7FFFFFFF;
// In a 32-bit header field this value means that the real one stands in the zip64 extra field.
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;

// Little-endian, so the bytes 50 4B give 0x4B50. The casts to uint8_t keep bytes from 0x80 up from
// being sign-extended where char is signed. The index is not checked here; callers make sure that
// the bytes exist.
uint16_t U16(std::string_view b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1])
                                                                   << 8);
}

uint32_t U32(std::string_view b, size_t at) {
    return static_cast<uint32_t>(U16(b, at)) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}

uint64_t U64(std::string_view b, size_t at) {
    return static_cast<uint64_t>(U32(b, at)) | static_cast<uint64_t>(U32(b, at + 4)) << 32;
}

// The time counts seconds in steps of two, so its low five bits must stay below 30. For example,
// date 0x5A21 gives month 1 and day 1, while a date of 0 has month 0 and is refused.
bool ValidDosDateTime(uint16_t date, uint16_t time) {
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    return month >= 1 && month <= 12 && day >= 1 && (time >> 11) < 24 &&
           ((time >> 5) & 0x3F) < 60 && (time & 0x1F) < 30;
}

// Takes the reading by value and hands it back, so the entries and offsets gathered before the
// failure still reach the caller.
ZipTailReading Fail(ZipTailReading reading, std::string reason) {
    reading.What = ZipTailReading::Outcome::Failed;
    reading.Reason = std::move(reason);
    return reading;
}

// The zip64 values of a header: those of its 32-bit fields that hold the
// marker, in the order size, packed size, local-header offset.
bool ReadZip64Extra(std::string_view extra, ZipDirectoryEntry& e, bool size, bool packed,
                    bool offset) {
    size_t at = 0;
    while (at + 4 <= extra.size()) {
        const uint16_t id = U16(extra, at);
        const size_t length = U16(extra, at + 2);
        at += 4;
        if (at + length > extra.size())
            return false;
        if (id == kZip64ExtraId) {
            size_t field = at;
            const size_t end = at + length;
            // The extra field holds values for the marked fields alone, packed together, so an
            // unmarked one is skipped without moving on. If just the offset is marked, its value
            // is the first 8 bytes.
            for (auto [wanted, target] :
                 {std::pair{size, &e.Size}, std::pair{packed, &e.PackedSize},
                  std::pair{offset, &e.LocalHeaderOffset}}) {
                if (!wanted)
                    continue;
                if (field + 8 > end)
                    return false;
                const uint64_t value = U64(extra, field);
                if (value > kLargestValue)
                    return false;
                *target = static_cast<int64_t>(value);
                field += 8;
            }
            return true;
        }
        at += length;
    }
    return false;
}

} // namespace

ZipTailReading ReadZipTail(std::string_view bytes, int64_t bytesOffset, int64_t archiveSize) {
    ZipTailReading r;
    const size_t n = bytes.size();
    // Past this test the last byte given is the archive's last byte, so index n - 22 and archive
    // offset archiveSize - 22 are the same place.
    if (bytesOffset < 0 || bytesOffset + static_cast<int64_t>(n) != archiveSize)
        return Fail(std::move(r), "the bytes received do not reach the archive's end");
    if (n < kEndRecordSize)
        return Fail(std::move(r), "the archive is too short for an end record");
    const size_t record = n - kEndRecordSize;
    if (U32(bytes, record) != kEndRecordSignature)
        return Fail(std::move(r), "no end record in the archive's last 22 bytes");
    if (U16(bytes, record + 20) != 0)
        return Fail(std::move(r), "an archive comment is not supported");

    uint64_t count = U16(bytes, record + 10);
    uint64_t size = U32(bytes, record + 12);
    uint64_t offset = U32(bytes, record + 16);
    uint64_t end = static_cast<uint64_t>(archiveSize) - kEndRecordSize;
    if (record >= kZip64LocatorSize &&
        U32(bytes, record - kZip64LocatorSize) == kZip64LocatorSignature) {
        const uint64_t at64 = U64(bytes, record - kZip64LocatorSize + 8);
        const uint64_t locator = end - kZip64LocatorSize;
        // at64 is compared with the locator before the subtraction, which would otherwise wrap
        // around. The 56 bytes required between them cover the reads up to z + 55.
        if (at64 < static_cast<uint64_t>(bytesOffset) || at64 > locator ||
            locator - at64 < kZip64EndRecordSize)
            return Fail(std::move(r), "the zip64 end record lies outside the bytes received");
        const size_t z = static_cast<size_t>(at64 - static_cast<uint64_t>(bytesOffset));
        if (U32(bytes, z) != kZip64EndRecordSignature)
            return Fail(std::move(r), "no zip64 end record where its locator points");
        count = U64(bytes, z + 32);
        size = U64(bytes, z + 40);
        offset = U64(bytes, z + 48);
        // With zip64 the directory must stop at the zip64 end record, not at the plain one.
        end = at64;
    }
    if (count > kLargestValue || size > kLargestValue || offset > kLargestValue)
        return Fail(std::move(r), "a directory value of 2 GiB or more");
    // In an archive of 1000 bytes with a plain end record at 978, a directory of 178 bytes must
    // start at 800. An archive with bytes put before it and its offsets left as they were fails
    // here.
    if (offset + size != end)
        return Fail(std::move(r), "the directory does not end where the end record begins");
    r.DirectoryOffset = static_cast<int64_t>(offset);
    r.DirectoryEnd = static_cast<int64_t>(end);
    // Tested before NeedDirectory is answered, so the caller is not sent to fetch more than this.
    if (static_cast<int64_t>(size) > kMaxZipPreviewDirectory)
        return Fail(std::move(r), "the directory is larger than 64 MiB");
    if (r.DirectoryOffset < bytesOffset) {
        r.What = ZipTailReading::Outcome::NeedDirectory;
        return r;
    }

    size_t pos = static_cast<size_t>(r.DirectoryOffset - bytesOffset);
    const size_t stop = static_cast<size_t>(r.DirectoryEnd - bytesOffset);
    for (uint64_t i = 0; i < count; ++i) {
        if (pos + kHeaderSize > stop)
            return Fail(std::move(r),
                        "header " + std::to_string(i + 1) + " lies past the directory's end");
        if (U32(bytes, pos) != kHeaderSignature)
            return Fail(std::move(r), "header " + std::to_string(i + 1) + " has no signature");
        const size_t nameLength = U16(bytes, pos + 28);
        const size_t extraLength = U16(bytes, pos + 30);
        const size_t commentLength = U16(bytes, pos + 32);
        const size_t name = pos + kHeaderSize;
        const size_t next = name + nameLength + extraLength + commentLength;
        if (next > stop)
            return Fail(std::move(r), "the name of header " + std::to_string(i + 1) +
                                          " lies past the directory's end");
        ZipDirectoryEntry e;
        e.FileName.assign(bytes.substr(name, nameLength));
        e.Flags = U16(bytes, pos + 8);
        e.Method = U16(bytes, pos + 10);
        e.ModTime = U16(bytes, pos + 12);
        e.ModDate = U16(bytes, pos + 14);
        e.Crc32 = U32(bytes, pos + 16);
        const uint32_t packed = U32(bytes, pos + 20);
        const uint32_t unpacked = U32(bytes, pos + 24);
        const uint32_t local = U32(bytes, pos + 42);
        e.PackedSize = packed;
        e.Size = unpacked;
        e.LocalHeaderOffset = local;
        // The marker is also above kLargestValue, so it has to be looked for before the limit is
        // applied.
        if (packed == kZip64Marker || unpacked == kZip64Marker || local == kZip64Marker) {
            if (!ReadZip64Extra(bytes.substr(name + nameLength, extraLength), e,
                                unpacked == kZip64Marker, packed == kZip64Marker,
                                local == kZip64Marker))
                return Fail(std::move(r),
                            "header " + std::to_string(i + 1) + " lacks a usable zip64 field");
        } else if (packed > kLargestValue || unpacked > kLargestValue || local > kLargestValue) {
            return Fail(std::move(r),
                        "header " + std::to_string(i + 1) + " holds a value of 2 GiB or more");
        }
        if (!ValidDosDateTime(e.ModDate, e.ModTime))
            return Fail(std::move(r), "header " + std::to_string(i + 1) + " has no valid date");
        if (nameLength > 0)
            r.Entries.push_back(std::move(e));
        pos = next;
    }
    // Count and size must agree: too small a count stops short of the end. An empty directory
    // passes with no entries.
    if (pos != stop)
        return Fail(std::move(r), "the directory does not end where the end record begins");
    r.What = ZipTailReading::Outcome::Listed;
    return r;
}

} // namespace kv
