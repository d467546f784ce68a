// The RealMedia side of the stream-tools page: the page's records of its
// RealMedia files, the opening that adds a file and walks its header
// chunks, the analysis that lists header fields and data packets as memo
// lines, and the header fields as the tree the page shows under a file's
// row.  Files are only read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/files/stream_analysis_settings.h"

namespace kv::tools {

// Big-endian numbers held as the file stores them.
using RmBe16 = std::array<uint8_t, 2>;
using RmBe32 = std::array<uint8_t, 4>;
uint16_t RmValue(const RmBe16& bytes);
uint32_t RmValue(const RmBe32& bytes);

struct RealMedia_Content_Description {
    RmBe32 Size{};
    RmBe16 ObjectVersion{};
    RmBe16 TitleLength{};
    std::string Title;
    RmBe16 AuthorLength{};
    std::string Author;
    RmBe16 CopyrightLength{};
    std::string Copyright;
    RmBe16 CommentLength{};
    std::string Comment;
};

// One MDPR chunk.
struct RealMedia_Media_Properties {
    RmBe32 Size{};
    RmBe16 ObjectVersion{};
    RmBe16 StreamNumber{};
    RmBe32 MaxBitRate{};
    RmBe32 AvgBitRate{};
    RmBe32 MaxPacketSize{};
    RmBe32 AvgPacketSize{};
    RmBe32 StartTime{};
    RmBe32 Preroll{};
    RmBe32 Duration{};
    uint8_t StreamNameSize = 0;
    std::string StreamName;
    uint8_t MimeTypeSize = 0;
    std::string MimeType;
    RmBe32 TypeSpecificLength{};
    std::string TypeSpecificData;
};

// Status values of a record.
constexpr uint8_t kRmFileStatusIdle = 0;
constexpr uint8_t kRmFileStatusBusy = 1;
constexpr uint8_t kRmFileStatusRemoved = 4;

// Offsets of the PROP fields within the 46 bytes after its identifier.
constexpr size_t kRmPropFieldMaxBitRate = 6;
constexpr size_t kRmPropFieldStreamCount = 42;

struct RealMedia_DataStructure {
    std::string FileName;
    uint8_t Status = kRmFileStatusIdle;
    std::array<uint8_t, 14> FileHeader{}; // after ".RMF"
    RealMedia_Content_Description Content;
    std::array<uint8_t, 46> Properties{}; // after "PROP"
    // One per MDPR chunk met after PROP, at most its stream count.
    std::vector<RealMedia_Media_Properties> MediaProperties;
    int32_t StreamCount = 0;
    // Per stream, the file offset of its MDPR duration field (for the cut).
    std::vector<int64_t> DurationOffsets;
};

extern std::vector<RealMedia_DataStructure> g_RealMediaFiles;
extern int32_t g_RealMediaFileQuan;

void ResetRealMediaFiles();

// The 1-based record whose name equals `fileName` exactly; 0 when none.
int32_t FindRealMediaFileRow(const std::string& fileName);

// The header fields of a record as the page's tree shows them.
struct RmHeaderTreeGroup {
    std::string Caption; // ".RMF", "PROP", "CONT", "MDPR(1)", …
    std::vector<std::string> Values;
};
using RmHeaderTree = std::vector<RmHeaderTreeGroup>;

RmHeaderTree ShowRealMediaHeaderTree(int32_t row);

enum class RmAnalysisMode : uint8_t { Full = 0, HeaderOnly = 1 };

struct RmAnalysisResult {
    // 0 when the walk ended exactly at the end of the file, else the offset
    // where it stopped.
    int64_t Result = 0;
    // The walk stopped before the end: at the DATA chunk in header-only
    // mode, at a chunk it does not walk, or at damage its line names (the
    // offset is the result then, even where it is the file's end or 0).
    bool EndedEarly = false;
    bool NotRealMedia = false; // the file does not begin with ".RMF"
    // The first packet in the cut range with a flag, and its time stamp.
    std::optional<uint32_t> FirstTimeOffset;
    // The header tree, rebuilt when the walk reached the DATA chunk.
    std::optional<RmHeaderTree> Tree;
    // The cut: whether one was written, its packets and bytes.
    bool CutWritten = false;
    int64_t CutPackets = 0;
    int64_t CutBytes = 0;
};

// Walks the chunks of the record's file; in full mode with a cut file name
// it writes the cut of the settings' time range there.
RmAnalysisResult AnalyseRealMediaFile(int32_t row, RmAnalysisMode mode, const AnalysisRun& run,
                                      const std::string& cutFileName = {});

struct RmOpenResult {
    bool Added = false;
    std::string Message; // when the file is listed already
    int32_t Row = 0;
    RmAnalysisResult Analysis;
};

// Adds the file to the records (reusing a removed one) and the file list,
// then walks its header chunks.
RmOpenResult OpenRealMediaFile(const std::string& fileName, const AnalysisRun& run);

// The analysis command of the file list for a listed file: the range
// check, the existence and status checks, the refusal of a cut file that is
// the analysed file, the full walk (writing the cut when the settings name a
// cut file) and its verdict line.
std::optional<RmAnalysisResult> RunRtspAnalysis(const std::string& fileName,
                                                const AnalysisRun& run);
// Its two halves, for a caller that marks the record busy between them:
// the checks (the record's row when the walk may run) and the walk with its
// verdict line.
std::optional<int32_t> CheckRtspAnalysis(const std::string& fileName, const AnalysisRun& run);
RmAnalysisResult AnalyseRtspRow(int32_t row, const AnalysisRun& run);

} // namespace kv::tools
