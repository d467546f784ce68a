// libFuzzer target: the ASF file analysis over any bytes must end with its
// line, never crash, read past the file or stand still.  The first byte
// picks the settings (packets listed, bytes shown, packet lines on or off);
// the rest is the file.  Seeds: a small ASF file with a header, packets and
// an index.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/fuzz_seeds.h"
#include "media/asf_format.h"
#include "media/asf_objects.h"
#include "tools/files/asf_analysis.h"

namespace {

std::string Le(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string Guid(const uint8_t* bytes) {
    return std::string(bytes, bytes + 16);
}

std::string SeedFile() {
    const std::string fileProps = Guid(kv::kAsfFilePropertiesObjectGuid.data()) + Le(104, 8) +
                                  std::string(32, '\0') + Le(3, 8) + std::string(28, '\0') +
                                  Le(32, 4) + Le(32, 4) + Le(0, 4);
    const std::string stream =
        Guid(kv::AsfGuidBytes(kv::AsfObjectKind::StreamProperties)) + Le(30, 8) + "abcdef";
    const std::string unknown = std::string(16, '\x77') + Le(24, 8);
    const std::string children = fileProps + stream + unknown;
    std::string file = Guid(kv::kAsfHeaderObjectGuid.data()) + Le(30 + children.size(), 8) +
                       Le(3, 4) + "\x01\x02" + children;
    file += Guid(kv::AsfGuidBytes(kv::AsfObjectKind::Data)) + Le(50 + 3 * 32, 8) +
            std::string(16, '\0') + Le(3, 8) + "\x01\x01";
    for (int i = 0; i < 3; ++i)
        file += "\x82" + std::string(31, static_cast<char>(i));
    file += Guid(kv::kAsfSimpleIndexObjectGuid.data()) + Le(62, 8) + std::string(16, '\0') +
            Le(10000, 8) + Le(1, 4) + Le(1, 4) + Le(0, 4) + Le(1, 2);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("KV_FUZZ_SEED_DIR")) {
        const std::string seed = SeedFile();
        kv::fuzz::WriteSeed(dir, "asf", std::string(1, '\x07') + seed);
        kv::fuzz::WriteSeed(dir, "asf-no-lines", std::string(1, '\x00') + seed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::string path = "/tmp/kv-fuzz-asf-analysis-" + std::to_string(::getpid()) + ".asf";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    kv::tools::AnalysisRun run;
    run.Settings.DispPacketQuan = (data[0] & 1) != 0 ? kv::tools::kDispPacketQuanMax : 2;
    run.Settings.DispByteQuan = (data[0] & 2) != 0 ? 200 : 10;
    run.Settings.DisplayDataCheck = (data[0] & 4) != 0;
    size_t lines = 0;
    run.Line = [&lines](const std::string&) { ++lines; };
    kv::tools::OpenMmsFile(path);
    kv::tools::RunMmsAnalysis(path, run);
    kv::tools::ResetStreamToolsTables();
    ::unlink(path.c_str());
    return 0;
}
