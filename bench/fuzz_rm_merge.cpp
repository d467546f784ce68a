// libFuzzer target: the merge's readers of a head segment (chunks, PROP's
// index offset, index chunks, packet lengths) and of a further segment file
// (interleaved frames) over any bytes must end in a merged file or a refusal,
// never in a crash or a read past a file.  The input is split at its first
// "|||" into the head segment and the segment file.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/task_table.h"
#include "engine/rm_segment_merge.h"
#include "platform/files.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    kv::plat::TFileStream file(path, kv::plat::FileMode::Create);
    file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("|||");
    const std::string head = input.substr(0, split);
    const std::string further =
        split == std::string::npos ? std::string() : input.substr(split + 3);
    const std::string base = "/tmp/kv-fuzz-rm-merge-" + std::to_string(::getpid()) + ".rm";
    WriteFile(base + ".@@@1", head);
    WriteFile(base + ".@@@2", further);
    kv::g_DownTaskInfo.Clear();
    const int32_t taskNo = kv::g_DownTaskInfo.AppendNew();
    kv::DownTaskInfo& task = kv::g_DownTaskInfo.At(taskNo);
    task.LocalFile = base;
    task.StreamCount = 2;
    task.RtspStreams.resize(2);
    task.RtspStreams[0].IndexInterval = 3;
    task.ZibDownLogs.resize(1);
    task.ZibsQuan = 1;
    task.RtspLocalFiles = {{0, 1, 0, 999, 4}, {0, 2, 1000, 1999, 64}};
    task.PacketLengths = {12, 52, 52};
    task.PacketLengthCount = 3;
    kv::MergeRealSegments(taskNo, std::vector<std::string>{"0|", "1|"});
    kv::plat::DeleteFile(base + ".@@@1");
    kv::plat::DeleteFile(base + ".@@@2");
    kv::g_DownTaskInfo.Clear();
    return 0;
}
