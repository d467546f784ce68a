// The MMS recording stages of a connection: the header stage "15" collects
// the ASF header that follows the read-block report, parses it and
// prepares the partial file by the connection's start mode; the data stage
// "99" writes every data packet at its place (header length + packet
// number × packet size, padded with zero bytes), re-times a live
// broadcast's packets, counts the connection's block and decides at the
// end of the block or of the stream whether the connection is done.
#pragma once

#include "streaming/wm/mms_session.h"

namespace kv {

// The ASF header buffer above the carried remainder.
constexpr size_t kAsfHeaderBufferSize = kStreamCarryStorageSize - kMmsCarrySize;
// The smallest header: Header Object preamble, File Properties Object and
// the Data Object's first bytes cannot take less.
constexpr size_t kAsfMinHeaderLength = 80;

class MmsRecordingStages : public MmsStageHandlers {
public:
    void HeaderBytes(MmsSession& session, const uint8_t* data, size_t total) override;
    void DataBytes(MmsSession& session, const uint8_t* data, size_t total) override;
};

} // namespace kv
