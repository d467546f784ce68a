// Independent readers of written media files: Debian's ffprobe and ffmpeg,
// run with argument vectors; and an ffmpeg-made ASF source for the fakes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::test {

// Whether /usr/bin/ffprobe and /usr/bin/ffmpeg can be run.
bool HaveFfmpegTools();

struct ProbedStream {
    double Duration = -1; // seconds; -1 = not reported
    int64_t Packets = -1; // packets read
};

struct ProbedMedia {
    bool Ok = false;
    std::string Errors; // ffprobe's error output
    int StreamCount = 0;
    double Duration = -1;
    std::vector<ProbedStream> Streams;
};

// ffprobe with packet counting; inputOptions go before the path (a file or a
// stream URL).
ProbedMedia ProbeMedia(const std::string& path, const std::vector<std::string>& inputOptions = {});

struct DecodeResult {
    int ExitCode = -1;
    std::string Errors;
};

// ffmpeg -v error -xerror -i path -f null -
DecodeResult DecodeMedia(const std::string& path);

// ffprobe -v error with the arguments; its standard output, "" when it
// fails.
std::string FfprobeOutput(const std::vector<std::string>& arguments);

// Writes three seconds of wmv2 video and wmav2 audio in 3200-byte packets,
// made by ffmpeg; false when ffmpeg fails.
bool MakeWmvFile(const std::string& path);

} // namespace kv::test
