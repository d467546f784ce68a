// The ASF side of the stream-tools page: the file list's rows, the opening
// walk that checks a file and adds its row, and the analysis that lists
// every object field, data packet and index entry of a file as memo lines.
// Files are only read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/files/stream_analysis_settings.h"

namespace kv::tools {

// One row of the page's file list (ASF and RealMedia files alike).
struct TMmsFileInfo {
    uint8_t Flag = 0;
    std::string FileName;
    int64_t PacketCount = 0; // ASF Data Packets Count; 0 for RealMedia
    int64_t PacketSize = 0;  // ASF Minimum Data Packet Size; 0 for RealMedia
    uint8_t FileRowMarker = 1;
    uint8_t Image = 0;
};

extern std::vector<TMmsFileInfo> g_MmsFileInfos;
extern int32_t g_MmsFileInfoQuan;

// The Stream Properties fields an analysis record has room for (not filled).
struct StreamPropertiesObject {
    std::array<uint8_t, 16> StreamType{};
    std::array<uint8_t, 16> ErrorCorrectionType{};
    uint64_t TimeOffset = 0;
    uint16_t Flags = 0;
};

// Raw copies of what one analysis of an ASF file read.
struct MmsFileFormat {
    std::string FileName;
    std::array<uint8_t, 8> HeaderObjectSize{};
    std::array<uint8_t, 88> FileProperties{}; // after its GUID
    std::array<uint8_t, 34> DataObject{};     // after its GUID
    std::array<uint8_t, 16> SimpleIndexGuid{};
    std::array<uint8_t, 8> SimpleIndexSize{};
    StreamPropertiesObject StreamProperties;
};

extern std::vector<MmsFileFormat> g_MmsFileFormats;
extern int32_t g_MmsFileFormatQuan;

// Empties the file list and the analysis records.
void ResetStreamToolsTables();

// The 1-based record of g_MmsFileFormats with exactly this name; 0 when none.
int32_t FindMmsFileRow(const std::string& fileName);

struct MmsOpenResult {
    bool Added = false;
    std::string Message; // shown to the user when nothing was added
};

// Checks that the file begins with the Header Object, walks its children to
// the File Properties Object and appends the file's row with its packet
// count and size.
MmsOpenResult OpenMmsFile(const std::string& fileName);

enum class AsfWalkEnd : uint8_t {
    Finished, // the position test or the unknown-object limit ended it
    Failed,   // not an ASF file, or a damaged one: its line says where
    Stopped,  // the stop flag
};

// Walks the file's objects, writing one line per field, packet and index
// entry.
AsfWalkEnd AnalyseAsfFile(const std::string& fileName, const AnalysisRun& run);

// The analysis command of the file list: "… file is not exist" for a
// missing file, else the walk and, unless it failed or was stopped,
// "analysis mms file OK".  Lines and the message go to the run's sink.
AsfWalkEnd RunMmsAnalysis(const std::string& fileName, const AnalysisRun& run);

} // namespace kv::tools
