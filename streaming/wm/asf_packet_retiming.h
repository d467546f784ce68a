// Re-timing of the data packets of a live Windows-Media recording, so that
// the recording starts at time zero: the send time and the payloads'
// presentation times are rewritten in place against the first ones of the
// connection.  The positions come from one table by the packet's
// length-type flags (the property flags of MMS and Windows-Media RTSP
// streams: one-byte stream, media object and replicated-data length
// fields, a four-byte offset, two-byte payload lengths).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kv {

struct AsfPacketLayout {
    uint8_t LengthTypeFlags;
    uint8_t SendTimeAt;
    bool MultiplePayloads;
    uint8_t FirstReplicatedLengthAt; // the first payload's replicated-data length byte
};

// The layout of a packet with these length-type flags (byte 3); nothing
// for flags outside the table (such a packet is written as received).
std::optional<AsfPacketLayout> AsfPacketLayoutFor(uint8_t lengthTypeFlags);

// The first send and presentation times of a connection; they live as long
// as the connection thread.
struct AsfRetimingBases {
    bool SendSet = false;
    uint32_t Send = 0;
    bool PresentationSet = false;
    uint32_t Presentation = 0;
    // The latest re-timed time: where the recording's play ends so far.
    uint32_t PlayEnd = 0;
};

enum class AsfRetimingRule {
    // MMS: every payload's presentation time against its own base, plus
    // the preroll.
    Mms,
    // Windows-Media RTSP: the send time and every payload's presentation
    // time, all against the send-time base, no preroll.  The packets of
    // several payloads (flags 0x41, as the server sends them with a packet
    // length) too, so that the recording's times run on from one base.
    WmRtsp,
};

// Re-times `length` packet bytes in place.  `playEnd` (milliseconds) is
// raised to every re-timed time that is not negative as a signed number.
// An MMS presentation time more than the preroll before the first one
// becomes 0 and does not raise the play end.  Reads and writes stay within
// the packet.
void RetimeLivePacket(uint8_t* packet, size_t length, AsfRetimingRule rule, AsfRetimingBases& bases,
                      uint32_t preroll, uint32_t& playEnd);

} // namespace kv
