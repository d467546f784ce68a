/*
 * Rewrites the times inside live ASF data packets so that they count from the first ones of the
 * connection. RetimeLivePacket finds the packet's layout by its flags byte, shifts the send time
 * and then visits the payloads' presentation times. The bases carry over from call to call, so a
 * connection has to pass the same bases object for all its packets.
 */
#include "streaming/wm/asf_packet_retiming.h"

#include <array>

#include "media/asf_format.h"

namespace kv {
namespace {

// The last column follows from the second: four bytes of send time, two of duration, a
// payload-flags byte if there are multiple payloads, then six of stream number, object number and
// offset. For 0x01 that is 5 + 4 + 2 + 1 + 6 = 18.
constexpr std::array<AsfPacketLayout, 7> kLayouts = {{
    {0x01, 5, true, 18},
    {0x09, 6, true, 19},
    {0x11, 7, true, 20},
    {0x41, 7, true, 20},
    {0x40, 7, false, 19},
    {0x48, 8, false, 20},
    {0x50, 9, false, 21},
}};

void Raise(uint32_t& playEnd, uint32_t value) {
    if (static_cast<int32_t>(value) >= 0 && value > playEnd)
        playEnd = value;
}

// Where a payload's presentation time lies, from its replicated-data
// length byte at r; nothing when its replicated data has no time.
std::optional<size_t> PresentationTimeAt(const uint8_t* packet, size_t length, size_t r) {
    if (r >= length)
        return std::nullopt;
    const uint8_t replicated = packet[r];
    size_t at = 0;
    // With 8 or 10 replicated bytes the time follows the length byte and a four-byte object size,
    // hence r + 5. A length of 1 marks a compressed payload, whose time sits in the offset field
    // just before r.
    if (replicated == 8 || replicated == 10)
        at = r + 5;
    else if (replicated == 1 && r >= 4)
        at = r - 4;
    else
        return std::nullopt;
    if (at + 4 > length)
        return std::nullopt;
    return at;
}

// With a base of 10000 and a preroll of 3000, 10500 becomes 3500, 9000 becomes 2000, and 6000
// becomes 0 with `raises` cleared.
uint32_t MmsPresentationTime(uint32_t time, AsfRetimingBases& bases, uint32_t preroll,
                             bool& raises) {
    raises = true;
    if (!bases.PresentationSet) {
        bases.Presentation = time;
        bases.PresentationSet = true;
        return preroll;
    }
    if (time >= bases.Presentation)
        return time - bases.Presentation + preroll;
    const uint32_t before = bases.Presentation - time;
    if (before > preroll) {
        raises = false;
        return 0;
    }
    return preroll - before;
}

// Calls `retime` with the position of every payload's presentation time.
template <typename Retime>
void ForEachPresentationTime(uint8_t* packet, size_t length, const AsfPacketLayout& layout,
                             Retime retime) {
    size_t r = layout.FirstReplicatedLengthAt;
    for (;;) {
        if (const std::optional<size_t> at = PresentationTimeAt(packet, length, r))
            retime(*at);
        if (!layout.MultiplePayloads || r >= length)
            return;
        // Replicated data, then the payload length and the payload data;
        // the next payload's replicated-data length lies 6 bytes into it.
        const size_t lengthAt = r + 1 + packet[r];
        if (lengthAt + 2 > length)
            return;
        // With r at 18 and 8 replicated bytes, the payload length lies at 27; a payload of 100
        // bytes puts the next one at 129 and its length byte at 135.
        const size_t next = lengthAt + 2 + (packet[lengthAt] | packet[lengthAt + 1] << 8);
        if (next >= length)
            return;
        r = next + 6;
    }
}

} // namespace

std::optional<AsfPacketLayout> AsfPacketLayoutFor(uint8_t lengthTypeFlags) {
    for (const AsfPacketLayout& layout : kLayouts)
        if (layout.LengthTypeFlags == lengthTypeFlags)
            return layout;
    return std::nullopt;
}

void RetimeLivePacket(uint8_t* packet, size_t length, AsfRetimingRule rule, AsfRetimingBases& bases,
                      uint32_t preroll, uint32_t& playEnd) {
    const std::optional<AsfPacketLayout> layout =
        length > 3 ? AsfPacketLayoutFor(packet[3]) : std::nullopt;
    const bool rtsp = rule == AsfRetimingRule::WmRtsp;
    // The first RTSP packet settles the base even if its layout is unknown, and Send then keeps
    // its value. MMS waits for the first packet with a known layout.
    if (rtsp && !bases.SendSet) {
        if (layout && layout->SendTimeAt + 4u <= length)
            bases.Send = GetLe32(packet + layout->SendTimeAt);
        bases.SendSet = true;
    }
    if (!layout || layout->SendTimeAt + 4u > length)
        return;
    const uint32_t send = GetLe32(packet + layout->SendTimeAt);
    if (!bases.SendSet) {
        bases.Send = send;
        bases.SendSet = true;
    }
    const uint32_t sendTime = send - bases.Send;
    PutLe32(packet + layout->SendTimeAt, sendTime);
    if (!rtsp)
        Raise(playEnd, sendTime);
    ForEachPresentationTime(packet, length, *layout, [&](size_t at) {
        bool raises = true;
        const uint32_t time =
            rtsp ? GetLe32(packet + at) - bases.Send
                 : MmsPresentationTime(GetLe32(packet + at), bases, preroll, raises);
        PutLe32(packet + at, time);
        if (raises)
            Raise(playEnd, time);
    });
}

} // namespace kv
