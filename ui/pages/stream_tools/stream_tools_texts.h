// The captions of the Stream-tools page that the system keeps only in
// Chinese, in English, in one table like the page's memo lines; the page is
// not localised.
#pragma once

namespace kv::ui::stream_tools_texts {

inline constexpr const char* kAnalyseMms = "Analyse MMS";   // N17
inline constexpr const char* kAnalyseRtsp = "Analyse RTSP"; // RTSP1
inline constexpr const char* kPacketsToAnalyse = "Data packets to analyse";
inline constexpr const char* kBytesShown = "Number of bytes";
inline constexpr const char* kRangeFrom = "Analysis range from";
inline constexpr const char* kRangeTo = "to";
inline constexpr const char* kWithinRange = "Analyse within the range"; // AnalysisFromToCheck
inline constexpr const char* kShowAllData = "Show all data";            // checkdispalldata
inline constexpr const char* kCutFile = "Cut file";
inline constexpr const char* kBrowse = "...";
inline constexpr const char* kOpenRtsp = "RTSP";         // ToolsButtOpenRtsp
inline constexpr const char* kOpenDump = "RTSP Dump";    // ToolsButtOpenOtherRtsp
inline constexpr const char* kAmalgamate = "Amalgamate"; // ToolsButtAmalgamate
inline constexpr const char* kNotAFile = "This is not a file";
inline constexpr const char* kCannotProcess = "This file cannot be processed, ";
inline constexpr const char* kNothingJoined =
    "Joining files is not supported: nothing was written to the file";

} // namespace kv::ui::stream_tools_texts
