// libFuzzer target: any bytes, cut into reads, given to the RealMedia data
// stage of a live or segmented recording (head or later segment) must end
// in a connection state, never in a crash, a read past the data, a carry
// that grows without bound or a packet its length field cannot hold.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/vusk_thread.h"
#include "platform/file_stream.h"
#include "streaming/rm/real_data.h"

namespace {

// Swallows the handler's callbacks, so a run is judged only by the carry and the task's packet
// lengths.
class NullHost : public kv::RealDataHost {
public:
    void Log(int32_t, const std::string&) override {}
    void AnswerPing(int32_t) override {}
    void FixHeader() override {}
    void WakeConnection(int32_t) override {}
    void SmilText(const std::string&) override {}
};

// The process id keeps parallel fuzzing processes off each other's file, and the fixed name within
// one process lets the final unlink find what Create made.
std::string ScratchFile() {
    return "/tmp/kv-fuzz-real-data-" + std::to_string(::getpid());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    kv::DownTaskInfo task;
    task.LiveStream = data[0] & 1;
    task.EditStream().FirstStreamKeyFrames = (data[0] >> 1) & 1;
    // Gives 1 to 3 streams (bit values 0 and 3 both give 1), so the writes to RtspStreams[0] below
    // always have an element.
    task.EditStream().StreamCount = 1 + (data[0] >> 2) % 3;
    task.EditStream().RtspStreams.resize(task.Stream().StreamCount);
    task.EditStream().RtspStreams[0].IndexInterval = data[1] % 16;
    task.EditStream().RtspStreams[0].AvgBitRate = 32000;
    task.EditStream().RtspStreams[0].AvgPacketSize = 640;
    task.Duration = 100000;
    task.ZibDownLogs.resize(2);
    task.ZibDownLogs[0].RangeIndex = 1;
    kv::SetConnState(task.ZibDownLogs[0], kv::CONN_STATE_RUNNING);
    const bool head = (data[0] & 0x20) == 0;
    for (uint32_t b = 0; b < 2; ++b) {
        kv::ZibDownRange r;
        // Head ranges are 0-39999 and 40000-79999; later ones are 30000-69999 and 70000-109999,
        // the last running past Duration.
        r.Start = (head ? 0 : 30000) + 40000 * b;
        r.End = r.Start + 39999;
        r.SegmentNo = static_cast<int32_t>(b + 1);
        task.ZibDownRanges.push_back(r);
    }
    task.RangeCount = 2;
    task.EditStream().RtspLocalFiles.resize(2);
    task.EditStream().HeadSegmentNo = 1;
    task.ZibDownRanges[0].SegmentStream =
        std::make_shared<kv::plat::TFileStream>(ScratchFile(), kv::plat::FileMode::Create);
    kv::CoreCriticalSection lock;
    NullHost host;
    kv::RealDataPass pass;
    kv::RealDataContext context{task, task.ZibDownLogs[0], lock, host, pass};
    context.ServerVersion = (data[0] & 0x40) != 0 ? 9 : 8;
    // Reads run from 64 bytes (second byte 0) to 16384 (255). The same byte also sets
    // IndexInterval, so 17 means interval 1 with reads of 1152.
    const size_t cut = (static_cast<size_t>(data[1]) + 1) * 64;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string carry;
    for (size_t at = 0; at < bytes.size(); at += cut) {
        // A separate string, because the handler gets carry by reference as its output while
        // reading this input.
        const std::string input = carry + bytes.substr(at, cut);
        if (kv::HandleRealData(context, input, carry) == kv::RealDataResult::EndWait)
            break;
        // Keeping the whole input for the next read is allowed; adding bytes to it is not.
        if (carry.size() > input.size())
            std::abort();
    }
    // 12 bytes is a packet header with no payload; 0xFFFF is the most a 16-bit length holds.
    for (uint32_t length : task.Stream().PacketLengths)
        if (length > 0xFFFF || length < 12)
            std::abort();
    // Drops the task's hold on the segment stream before its file is unlinked.
    task.ZibDownRanges.clear();
    ::unlink(ScratchFile().c_str());
    return 0;
}
