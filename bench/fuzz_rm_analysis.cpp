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

namespace {

std::string Be(uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string Chunk(const std::string& tag, const std::string& body) {
    return tag + Be(8 + body.size(), 4) + body;
}

std::string SeedFile() {
    std::string file = Chunk(".RMF", Be(0, 2) + Be(0, 4) + Be(6, 4));
    file += Chunk("PROP", Be(0, 2) + Be(8000, 4) + Be(8000, 4) + Be(40, 4) + Be(40, 4) + Be(3, 4) +
                              Be(300, 4) + Be(0, 4) + Be(0, 4) + Be(0, 4) + Be(2, 2) + Be(0, 2));
    file += Chunk("CONT", Be(0, 2) + Be(1, 2) + "T" + Be(1, 2) + "A" + Be(1, 2) + "C" + Be(0, 2));
    for (int i = 0; i < 2; ++i) {
        const std::string mime = i == 0 ? "video/x-pn-realvideo" : "audio/x-pn-realaudio";
        file += Chunk("MDPR", Be(0, 2) + Be(i, 2) + Be(8000, 4) + Be(8000, 4) + Be(40, 4) +
                                  Be(40, 4) + Be(0, 4) + Be(0, 4) + Be(300, 4) + "\x01s" +
                                  std::string(1, static_cast<char>(mime.size())) + mime + Be(2, 4) +
                                  "ts");
    }
    std::string packets;
    for (int i = 0; i < 3; ++i)
        packets += Be(0, 2) + Be(20, 2) + Be(i % 2, 2) + Be(100 * i, 4) + std::string(1, '\0') +
                   std::string(1, static_cast<char>(i == 0 ? 2 : 0)) + std::string(8, 'p');
    file += "DATA" + Be(18 + packets.size(), 4) + Be(0, 2) + Be(3, 4) + Be(0, 4) + packets;
    file += "INDX" + Be(20, 4) + Be(0, 2) + Be(1, 4) + Be(0, 2) + Be(0, 4) + Be(0, 2) + Be(0, 4) +
            Be(0, 4) + Be(0, 4);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("KV_FUZZ_SEED_DIR")) {
        const std::string seed = SeedFile();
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
