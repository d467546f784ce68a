// libFuzzer target: the merge's readers of a head segment (chunks, PROP's
// index offset, index chunks, packet lengths) and of a further segment file
// (interleaved frames) over any bytes must end in a merged file or a refusal,
// never in a crash or a read past a file.  The input is split at its first
// "|||" into the head segment and the segment file.  With the first byte
// odd the head segment is the recorder's header for the task's stream
// records followed by the rest of the first part, PROP's index offset taken
// from the next two bytes, so that the packets, lengths and index behind a
// valid header are explored.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/task_table.h"
#include "engine/rm_segment_merge.h"
#include "media/rm_format.h"
#include "platform/files.h"
#include "streaming/rm/rm_file_layout.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    kv::plat::TFileStream file(path, kv::plat::FileMode::Create);
    file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("|||");
    std::string head = input.substr(0, split);
    const std::string further =
        split == std::string::npos ? std::string() : input.substr(split + 3);
    const std::string base = "/tmp/kv-fuzz-rm-merge-" + std::to_string(::getpid()) + ".rm";
    WriteFile(base + ".@@@2", further);
    kv::g_DownTaskInfo.Clear();
    const int32_t taskNo = kv::g_DownTaskInfo.AppendNew();
    kv::DownTaskInfo& task = kv::g_DownTaskInfo.At(taskNo);
    task.LocalFile = base;
    task.EditStream().StreamCount = 2;
    task.EditStream().RtspStreams.resize(2);
    task.EditStream().RtspStreams[0].IndexInterval = 3;
    task.ZibDownLogs.resize(1);
    task.ZibsQuan = 1;
    task.EditStream().RtspLocalFiles = {{0, 1, 0, 999, 4}, {0, 2, 1000, 1999, 64}};
    task.EditStream().PacketLengths = {12, 52, 52};
    task.EditStream().PacketLengthCount = 3;
    if (head.size() >= 3 && (head[0] & 1) != 0) {
        const std::string header = kv::BuildRmRecordingHeader(task);
        const auto offset = static_cast<uint32_t>(
            header.size() + ((static_cast<uint8_t>(head[1]) << 8) | static_cast<uint8_t>(head[2])));
        head = header + head.substr(3);
        const int64_t prop = kv::kRmFileHeaderSize + kv::RmContSize(task);
        kv::PutBe32(reinterpret_cast<uint8_t*>(head.data()) + prop + kv::kRmPropIndexOffsetOffset,
                    offset);
    }
    WriteFile(base + ".@@@1", head);
    kv::MergeRealSegments(taskNo, std::vector<std::string>{"0|", "1|"});
    kv::plat::DeleteFile(base + ".@@@1");
    kv::plat::DeleteFile(base + ".@@@2");
    kv::g_DownTaskInfo.Clear();
    return 0;
}
