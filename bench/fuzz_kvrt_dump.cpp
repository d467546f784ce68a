// libFuzzer target: the RTSP packet dump reader over any bytes must end
// with its line or its refusal, never crash, read past the file or stand
// still.  Seeds: dumps of three packets, with a decreasing time stamp and
// with a short length.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/fuzz_seeds.h"
#include "tools/files/kvrt_dump.h"

namespace {

using kv::fuzz::Be;

std::string Packet(uint32_t length, uint32_t stamp) {
    return Be(0, 2) + Be(length, 2) + Be(0, 2) + Be(stamp, 4) + std::string(20, '\x11') +
           std::string(length > 30 ? length - 30 : 0, 'p');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("KV_FUZZ_SEED_DIR")) {
        kv::fuzz::WriteSeed(dir, "dump-three",
                            Packet(40, 1) + Packet(30, 2) + Packet(50, 3) + Be(3, 4) + "KVRT");
        kv::fuzz::WriteSeed(dir, "dump-decreasing",
                            Packet(34, 500) + Packet(34, 400) + Be(2, 4) + "KVRT");
        kv::fuzz::WriteSeed(dir, "dump-short-length",
                            Packet(12, 1) + Packet(34, 2) + Be(9, 4) + "KVRT");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = "/tmp/kv-fuzz-kvrt-dump-" + std::to_string(::getpid()) + ".kvrt";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    kv::tools::AnalysisRun run;
    size_t lines = 0;
    run.Line = [&lines](const std::string&) { ++lines; };
    kv::tools::ReadPacketDump(path, run);
    ::unlink(path.c_str());
    return 0;
}
