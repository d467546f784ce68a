/*
 * Works out a task's length and received time from the file header, from packet counts or from the
 * latest re-timed time, with AsfLengthMs taking the preroll into account for header and live
 * times.
 */
#include "streaming/wm/asf_recorded_length.h"

#include <algorithm>

#include "media/asf_format.h"

namespace kv {

uint32_t AnnouncedAsfLengthMs(const uint8_t* header, size_t length, int64_t filePropertiesPos) {
    if (filePropertiesPos <= 0 ||
        static_cast<uint64_t>(filePropertiesPos) + kAsfPrerollOffset + 8 > length)
        return 0;
    const uint8_t* fp = header + filePropertiesPos;
    return AsfLengthMs(GetLe64(fp + kAsfPlayDurationOffset) / kAsfTicksPerMillisecond,
                       GetLe32(fp + kAsfPrerollOffset));
}

void NoteWholeStreamPackets(DownTaskInfo& task) {
    if (task.Stream().MmsPacketCount <= 0)
        return;
    const int64_t packets = std::clamp<int64_t>(task.RecvPackets, 0, task.Stream().MmsPacketCount);
    // The product is formed in 64 bits before the division: 300 of 1200 packets of a 60000 ms
    // stream give 15000.
    task.RecvDuration =
        static_cast<uint32_t>(uint64_t{task.Duration} * static_cast<uint64_t>(packets) /
                              static_cast<uint64_t>(task.Stream().MmsPacketCount));
}

void NoteLivePlayEnd(DownTaskInfo& task, uint32_t playEndMs) {
    task.Duration = std::max(
        task.Duration, AsfLengthMs(playEndMs, static_cast<uint32_t>(task.Stream().AsfPreroll)));
    task.RecvDuration = task.Duration;
}

} // namespace kv
