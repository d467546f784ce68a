/*
 * Checks a dump's last 8 bytes for the magic first, then lists its packets from the front, one
 * line per header. Both the count from that trailer and the trailer's position bound the walk, and
 * each step moves on by the length in the packet's own header. Refusals go out through Tell,
 * listing lines and the stop notice through Write.
 */
#include "tools/files/kvrt_dump.h"

#include <cstring>

#include "media/rm_format.h"
#include "tools/files/stream_analysis_file.h"
#include "tools/files/stream_analysis_texts.h"

namespace kv::tools {

namespace {

constexpr int64_t kDumpHeaderSize = 30;
constexpr int64_t kDumpTrailerSize = 8;

} // namespace

DumpReadEnd ReadPacketDump(const std::string& fileName, const AnalysisRun& run) {
    const AnalysisFile file(fileName);
    uint8_t trailer[kDumpTrailerSize];
    if (!file.IsOpen() || file.Size() < kDumpTrailerSize ||
        !file.ReadExactly(file.Size() - kDumpTrailerSize, trailer, sizeof trailer)) {
        run.Tell(std::string(texts::kDumpReadFailed));
        return DumpReadEnd::NotADump;
    }
    if (std::memcmp(trailer + 4, "KVRT", 4) != 0) {
        run.Tell(std::string(texts::kDumpNoKvRtsp));
        return DumpReadEnd::NotADump;
    }
    const uint32_t count = GetBe32(trailer);
    run.Write("Packet count = " + std::to_string(count));
    // The packets lie before the trailer; each header must fit there.
    const int64_t end = file.Size() - kDumpTrailerSize;
    if (file.Size() > kDumpHeaderSize) {
        int64_t pos = 0;
        uint32_t previous = 0;
        uint8_t header[kDumpHeaderSize];
        for (int64_t i = 1;; ++i) {
            if (run.StopRequested()) {
                run.Write(std::string(texts::kStopped) + std::to_string(pos));
                return DumpReadEnd::Stopped;
            }
            if (pos >= end)
                break;
            if (end - pos < kDumpHeaderSize) {
                run.Write(std::string(texts::kDumpHeaderInTrailer) + std::to_string(pos));
                break;
            }
            // The test above keeps this read in front of the trailer, so its result needs no
            // check.
            file.ReadExactly(pos, header, sizeof header);
            const uint32_t timeStamp = GetBe32(header + 6);
            run.Write("Packet " + std::to_string(i) + ": " +
                      HexBytes(header, sizeof header, " ", true) +
                      (timeStamp < previous ? "Error !!!" : ""));
            previous = timeStamp;
            const int64_t length = GetBe16(header + 2);
            if (i >= static_cast<int64_t>(count))
                break;
            // A length of 0 would leave the walk standing still, and one below 30 would land it
            // inside the same header. The count is tested first, so the last packet's length is
            // not judged.
            if (length < kDumpHeaderSize) {
                run.Write(std::string(texts::kDumpLengthTooSmall) + std::to_string(pos));
                break;
            }
            pos += length;
        }
    }
    run.Write(std::string(texts::kDumpEnd));
    return DumpReadEnd::Listed;
}

} // namespace kv::tools
