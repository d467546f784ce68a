// libFuzzer target: any bytes read as an update list against any program
// version must end in a reading, never in a crash; a valid reading keeps
// every line after the first, and only a valid one is newer.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/fuzz_seeds.h"
#include "engine/version_check.h"

// With KV_FUZZ_SEED_DIR set, writes seed files there: lists with CR LF and LF
// ends, a newer and an equal version, text that is no number.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("KV_FUZZ_SEED_DIR")) {
        // The first byte 3 puts "5.5" as the program's version.
        kv::fuzz::WriteSeed(seeds, "newer", "\x035.55.51\r\nfix A\r\nfix B\r\n");
        kv::fuzz::WriteSeed(seeds, "same", "\x035.55.5\n");
        kv::fuzz::WriteSeed(seeds, "text", "\x035.5abc\r\n\r\nx");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t split = data[0] % size;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view own = bytes.substr(0, split);
    const std::string_view list = bytes.substr(split < bytes.size() ? split : bytes.size());
    const kv::VersionListReading reading = kv::ReadVersionList(list, own, "Newest version");
    if (reading.Newer && !reading.Valid)
        std::abort();
    if (reading.Valid && reading.Lines.size() != kv::SplitVersionListLines(list).size())
        std::abort();
    if (!reading.Valid && !reading.Lines.empty())
        std::abort();
    return 0;
}
