// What the stream-file analyses of the stream-tools page read: the page's
// controls, taken once per command, a sink that receives each memo line and
// a stop flag that the walks look at before every packet.  The page runs the
// walks on a worker thread; tests and benchmarks call them directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kv::tools {

// Which RealMedia packets are listed ("Both", "Audio", "Video").
enum class RmStreamChoice : uint8_t { Both, Audio, Video };

// The largest packet count kv-harness takes, above what any walk reaches
// (the page's spin edits go to 2^31 - 1).
constexpr int32_t kDispPacketQuanMax = 999999;
// The ASF walk reads this many bytes of each packet, the RealMedia walk
// this many of each packet's head.
constexpr int32_t kAsfPacketReadSize = 100;
constexpr int32_t kRmPacketReadSize = 60;

struct AnalysisSettings {
    int32_t DispPacketQuan = 99;
    int32_t DispByteQuan = 10;
    bool DisplayDataCheck = true;
    RmStreamChoice DispMode = RmStreamChoice::Both;
    bool AnalysisFromToCheck = false;
    int64_t CutStartTime = 0; // milliseconds
    int64_t CutEndTime = 0;
    bool checkdispalldata = false;
    bool CheckKeyFrame = false;
    bool CheckReadIndex = false;
    std::string CutToFileName; // empty = no cut
};

using AnalysisLineSink = std::function<void(const std::string&)>;

// One command's view of the page: its settings, where its memo lines and its
// messages go (messages to the lines when nothing takes them) and the flag
// that asks it to stop (nothing = never asked).
struct AnalysisRun {
    AnalysisSettings Settings;
    AnalysisLineSink Line;
    AnalysisLineSink Message;
    const std::atomic<bool>* Stop = nullptr;

    bool StopRequested() const { return Stop != nullptr && Stop->load(); }
    void Write(const std::string& line) const {
        if (Line)
            Line(line);
    }
    void Tell(const std::string& message) const {
        if (Message)
            Message(message);
        else
            Write(message);
    }
};

} // namespace kv::tools
