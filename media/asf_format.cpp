/*
 * Converts between the values a recording works with and the bytes of an ASF file. Numbers are
 * stored byte by byte, lowest first, so the result does not depend on the machine's byte order or
 * on alignment. BuildSimpleIndexObject uses these writers to put a whole object together around a
 * File ID, such as AsfFileIdFromText yields.
 */
#include "media/asf_format.h"

#include <algorithm>

#include "platform/text.h"

namespace kv {

std::string AsfGuidText(const uint8_t* bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (size_t i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return text;
}

uint32_t AsfLengthMs(uint64_t playEndMs, uint32_t prerollMs) {
    // Without this test the unsigned subtraction would wrap. An end at 65000 with a preroll of
    // 5000 gives 60000; a result too big for 32 bits is capped.
    if (playEndMs <= prerollMs)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(playEndMs - prerollMs, UINT32_MAX));
}

uint64_t AsfPlayDurationTicks(uint32_t lengthMs, uint32_t prerollMs) {
    // Widened first, so the sum cannot overflow 32 bits: 60000 + 5000 ms gives 650000000 ticks.
    return (uint64_t{lengthMs} + prerollMs) * static_cast<uint64_t>(kAsfTicksPerMillisecond);
}

bool SameAsfGuidText(std::string_view a, std::string_view b) {
    return plat::SameText(a, b);
}

std::optional<AsfGuid> AsfFileIdFromText(std::string_view text) {
    // The length is tested first, as the loop reads up to text[31].
    if (text.size() != 32)
        return std::nullopt;
    AsfGuid id{};
    for (size_t i = 0; i < 16; ++i) {
        const int high = plat::HexDigitValue(text[2 * i]);
        const int low = plat::HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        id[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return id;
}

std::array<uint8_t, kAsfSimpleIndexObjectSize> BuildSimpleIndexObject(const AsfGuid& fileId) {
    std::array<uint8_t, kAsfSimpleIndexObjectSize> object{};
    uint8_t* at = object.data();
    for (size_t i = 0; i < 16; ++i) {
        at[i] = kAsfSimpleIndexObjectGuid[i];
        at[24 + i] = fileId[i];
    }
    // The fields adjoin without gaps, and the two bytes at 60 complete the 62.
    PutLe64(at + 16, kAsfSimpleIndexObjectSize);
    PutLe64(at + 40, kAsfTicksPerMillisecond); // index entry time interval
    PutLe32(at + 48, 1);                       // maximum packet count
    PutLe32(at + 52, 1);                       // index entries count
    PutLe32(at + 56, 0);                       // entry 1: packet number
    PutLe16(at + 60, 1);                       // entry 1: packet count
    return object;
}

void PutLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// 0x12345678 is stored as 78 56 34 12.
void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutLe64(uint8_t* at, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLe32(const uint8_t* at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

uint64_t GetLe64(const uint8_t* at) {
    uint64_t value = 0;
    // The cast comes before the shift, which reaches 56 bits and would be undefined on a promoted
    // int.
    for (int i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(at[i]) << (8 * i);
    return value;
}

} // namespace kv
