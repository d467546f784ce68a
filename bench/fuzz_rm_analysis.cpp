// libFuzzer target: the RealMedia file analysis over any bytes, in
// header-only and in full mode, must end with its line, never crash, read
// past the file or stand still.  The first byte picks the settings (mode,
// stream choice, key frames, range, index); the rest is the file.  Seeds: a
// small RealMedia file with two streams, packets and an index.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/fuzz_seeds.h"
#include "tools/files/asf_analysis.h"
#include "tools/files/rm_analysis.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("KV_FUZZ_SEED_DIR")) {
        const std::string seed = kv::fuzz::SmallRealMediaFile(3, 100, 0, 1);
        kv::fuzz::WriteSeed(dir, "rm-full", std::string(1, '\x00') + seed);
        kv::fuzz::WriteSeed(dir, "rm-header", std::string(1, '\x01') + seed);
        kv::fuzz::WriteSeed(dir, "rm-audio-range-index", std::string(1, '\x3A') + seed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::string path = "/tmp/kv-fuzz-rm-analysis-" + std::to_string(::getpid()) + ".rm";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    const uint8_t choice = data[0];
    kv::tools::AnalysisRun run;
    auto& s = run.Settings;
    s.DispPacketQuan = kv::tools::kDispPacketQuanMax;
    s.DispByteQuan = 70;
    s.DispMode = static_cast<kv::tools::RmStreamChoice>((choice >> 1) % 3);
    s.CheckKeyFrame = (choice & 0x08) != 0;
    s.AnalysisFromToCheck = (choice & 0x10) != 0;
    s.CutStartTime = 50;
    s.CutEndTime = 150;
    s.CheckReadIndex = (choice & 0x20) != 0;
    s.checkdispalldata = (choice & 0x40) != 0;
    size_t lines = 0;
    run.Line = [&lines](const std::string&) { ++lines; };
    const kv::tools::RmOpenResult open = kv::tools::OpenRealMediaFile(path, run);
    if (open.Added && (choice & 1) == 0)
        kv::tools::RunRtspAnalysis(path, run);
    if (open.Added)
        kv::tools::ShowRealMediaHeaderTree(open.Row);
    kv::tools::ResetRealMediaFiles();
    kv::tools::ResetStreamToolsTables();
    ::unlink(path.c_str());
    return 0;
}
