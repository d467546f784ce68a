// The description and data steps of a RealMedia recording: the session
// description read into the task, the recording set up (size estimate and
// free-space check, the first block, the head segment with its header or the
// empty segment file of a later block), the RDT data written, and the links
// of a SMIL presentation added as child tasks.
#pragma once

#include <string>

#include "streaming/rm/real_session.h"

namespace kv {

class RealRecordingStages : public RealStageHandlers {
public:
    void Description(RealSession& session, const std::string& sdp) override;
    void DataBytes(RealSession& session, const std::string& bytes) override;
};

// The size estimate of a described recording in bytes (and
// DownTaskInfo.Stream().CalculateSizeStreamID): the largest stream's average bit rate
// over its duration, less the share already received.
uint32_t EstimateRecordingSize(DownTaskInfo& task);

// Whether the drive of DownTaskInfo.DownToPath has room for `estimate`
// bytes and a fifth more; logs the shortage through `log` when not.
bool RoomForRecording(const DownTaskInfo& task, uint32_t estimate,
                      const std::function<void(int32_t, const std::string&)>& log);

// Adds the links of a SMIL presentation's text as child tasks of task
// `taskNo`; returns how many were added.
int32_t AddSmilLinks(int32_t taskNo, const std::string& text);

} // namespace kv
