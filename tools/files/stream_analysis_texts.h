// The English texts of the stream-file analyses' memo lines and messages
// that have no text of their own in the language table, and the lines of
// the walks' own checks of damaged files.
#pragma once

#include <string_view>

namespace kv::tools::texts {

// ASF.
inline constexpr std::string_view kNotMmsFileMessage = "This file is not mms file type";
// Worded apart from the message above, which the opening test compares literally.
inline constexpr std::string_view kNotMmsFileLine = "This file is not an MMS file";
// Follows the file name directly, so its leading blank is part of the text.
inline constexpr std::string_view kFileNotExist = " file is not exist";
inline constexpr std::string_view kMmsAnalysisOk = "analysis mms file OK";
// Ends a position line, as in "l_Pos = 5000, exit".
inline constexpr std::string_view kWalkExit = ", exit";
// The packet's number follows, counted from 0.
inline constexpr std::string_view kDataErrorPacket = "Data error, packet = ";
// Stands between the file name and the offset where the File Properties Object was expected to be
// complete, which is the object's start.
inline constexpr std::string_view kEndsBeforeFileProperties =
    ": the file ends before its File Properties Object, at offset ";

// RealMedia.
inline constexpr std::string_view kTotalFileLength = "Total file length Size = ";
inline constexpr std::string_view kNotRtspFile = "Not an RTSP file, it cannot be analysed";
inline constexpr std::string_view kNotRealFile = "Not a Real file";
inline constexpr std::string_view kFileHasError = "The file has an error, the analysis stops";
// Leaves room for a count before the next text: "has 12 index records".
inline constexpr std::string_view kIndexHas = "has ";
inline constexpr std::string_view kIndexRecords = " index records";
inline constexpr std::string_view kDecomposedPackets = "Number of decomposed packets = ";
// The leading comma continues the line begun by the packet count above.
inline constexpr std::string_view kLastPacketTimeSlice = ", last packet's time slice = ";
inline constexpr std::string_view kDecompositionFinished = "Packet decomposition finished";
inline constexpr std::string_view kRmFileExists = "This file already exists";
inline constexpr std::string_view kRangeUnreasonable = "The analysis range is unreasonable";
inline constexpr std::string_view kFileBeingProcessed = "The file is being processed, ";
inline constexpr std::string_view kRtspAnalysisOk = "analysis RTSP file OK";
// An offset completes this line, so the trailing blank matters.
inline constexpr std::string_view kRtspAnalysisError = "analysis RTSP file error, pos = ";

// The cut.
inline constexpr std::string_view kWriteToFile = "Write to file: ";
inline constexpr std::string_view kCutWriteError = "An error occurred while writing to the file";
// Joins with the next text around two numbers, as in "In total saved 12 packets, size: 3400".
inline constexpr std::string_view kCutSavedTotal = "In total saved ";
inline constexpr std::string_view kCutSavedPackets = " packets, size: ";
// Writing the cut over its own source would replace the file under analysis, so the user has to
// pick another name.
inline constexpr std::string_view kCutIsSource =
    "The cut file is the analysed file, please choose another file name";

// The packet dump reader.
inline constexpr std::string_view kDumpReadFailed = "Error: Read file failed";
inline constexpr std::string_view kDumpNoKvRtsp = "Error: No KV Rtsp File";
inline constexpr std::string_view kDumpEnd = "End....";
inline constexpr std::string_view kDumpHeaderInTrailer =
    "A packet header reaches into the trailer, the listing ends at offset ";
inline constexpr std::string_view kDumpLengthTooSmall =
    "A packet length below its 30-byte header ends the listing, at offset ";

// The walks' own checks.
inline constexpr std::string_view kStopped = "The analysis was stopped, at offset ";
inline constexpr std::string_view kEndsInsideObject = "The file ends inside an object, at offset ";
// Differs from the too-small case below: here the declared size is plausible but reaches beyond
// the file.
inline constexpr std::string_view kEndsInsideChunk = "The file ends inside a chunk, at offset ";
inline constexpr std::string_view kEndsInsidePacket = "The file ends inside a packet, at offset ";
// 16 bytes of GUID and 8 of size. A smaller size could not even cover its own header, and a size
// of 0 would keep a walk at the same place.
inline constexpr std::string_view kObjectTooSmall =
    "An object smaller than its 24-byte GUID and size ends the walk, at offset ";
// Identifier and size take 4 bytes each, so 8 is the least a chunk can declare.
inline constexpr std::string_view kChunkTooSmall =
    "A chunk smaller than its 8-byte identifier and size ends the walk, at offset ";
inline constexpr std::string_view kPacketTooSmall =
    "A packet shorter than its 12-byte header ends the walk, at offset ";
// The limit here is the end of the DATA chunk, which can come well before the end of the file.
inline constexpr std::string_view kPacketPastData =
    "A packet that runs past its DATA chunk ends the walk, at offset ";
// 2^32 is 4294967296, one more than an unsigned 32-bit number holds.
inline constexpr std::string_view kValueTooLarge =
    "A value of 2^32 or more ends the walk, at offset ";
inline constexpr std::string_view kTooManyUnknownObjects =
    "More than 20 unknown objects end the walk, at offset ";
// Packet positions are multiples of this size, so with 0 they would all coincide.
inline constexpr std::string_view kNoPacketSize =
    "The packet size is 0, so no data packets are listed";
// Begins with a blank because the declared count goes before it; the number that really fits goes
// after it.
inline constexpr std::string_view kCountBeyondObject =
    " entries are declared, the object holds only ";
inline constexpr std::string_view kCountBeyondFile =
    " index records are declared, the file holds only ";
// The name of the text field fits in front, the number of bytes kept behind.
inline constexpr std::string_view kTextCut = " runs past the end of its chunk; bytes kept: ";
// A record holds at most as many MDPR chunks as PROP declares streams.
inline constexpr std::string_view kMdprNotKept =
    "This MDPR lies beyond the stream count of PROP and is not kept";

} // namespace kv::tools::texts
