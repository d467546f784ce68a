// The time-range cut of a RealMedia file, written while the full analysis
// walks the source's packets: the source's header chunks, the copied
// packets with their time stamps shifted to start at 0, and an empty index
// chunk.  The cut is written to a temporary file beside its target and
// renamed over it only once it is complete, so a failure leaves the target
// as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/files/rm_analysis.h"

namespace kv::tools {

// Whether the cut file `cutFileName` (a system path) is the analysed file
// `sourceFileName`: the same path once mapped, or the same file on disk.
bool CutTargetIsSource(const std::string& sourceFileName, const std::string& cutFileName);

class RmCutWriter {
public:
    RmCutWriter() = default;
    ~RmCutWriter();
    RmCutWriter(const RmCutWriter&) = delete;
    RmCutWriter& operator=(const RmCutWriter&) = delete;

    // Creates the temporary file and writes .RMF, PROP, CONT (when the
    // source had one), the MDPR chunks and the 18-byte DATA header.
    bool Begin(const std::string& cutFileName, const RealMedia_DataStructure& record,
               bool withContent);
    // Appends a whole packet, its time stamp replaced by `shifted`.
    bool AddPacket(const uint8_t* packet, size_t length, uint32_t shifted);
    // Rewrites the counts, durations and offsets, appends the index chunk
    // and renames the file over the target.
    bool Finish();
    // Removes the temporary file.
    void Abandon();

    bool Active() const { return fd_ >= 0; }
    int64_t CopiedPackets() const { return packets_; }
    int64_t CopiedBytes() const { return bytes_; }

private:
    bool Flush();

    int fd_ = -1;
    std::string target_;
    std::string temp_;
    std::string buffer_;
    int64_t written_ = 0; // bytes flushed to the file
    int64_t dataPos_ = 0;
    std::vector<int64_t> durationPos_;
    int64_t packets_ = 0;
    int64_t bytes_ = 0;
    uint32_t duration_ = 0;
};

} // namespace kv::tools
