/*
 * Converts a connection start request to and from its 18-byte message form, one byte at a time, so
 * the layout depends neither on struct padding nor on the machine's byte order.
 */
#include "core/task_records.h"

namespace kv {
namespace {

void PutLe32(uint8_t* at, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Gathering the bytes in an unsigned value keeps the shift into the top bit well defined; the
// bytes FF FF FF FF come back as -1.
int32_t GetLe32(const uint8_t* at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

} // namespace

std::array<uint8_t, kConnStartInfoSize> PackConnStartInfo(const ConnStartInfo& info) {
    std::array<uint8_t, kConnStartInfoSize> out{};
    PutLe32(&out[0], info.TaskNo);
    out[4] = info.Flag;
    PutLe32(&out[5], info.ZibNo);
    PutLe32(&out[9], info.StartMode);
    PutLe32(&out[13], info.ProxyNo);
    out[17] = info.Origin;
    return out;
}

bool UnpackConnStartInfo(const uint8_t* data, size_t size, ConnStartInfo* out) {
    if (data == nullptr || out == nullptr || size != kConnStartInfoSize)
        return false;
    out->TaskNo = GetLe32(data);
    out->Flag = data[4];
    out->ZibNo = GetLe32(data + 5);
    out->StartMode = GetLe32(data + 9);
    out->ProxyNo = GetLe32(data + 13);
    out->Origin = data[17];
    return true;
}

} // namespace kv
