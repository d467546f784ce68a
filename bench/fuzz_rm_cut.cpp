// libFuzzer target: the full RealMedia walk writing a cut, over any bytes.
// It must end with its line, never crash or read past the file, and leave
// either a whole cut or no file at all (never its temporary file).  The
// first byte picks the settings (range check, range, packet count); the
// rest is the file.  Seeds: a small RealMedia file with two streams,
// packets and an index.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/fuzz_seeds.h"
#include "tools/files/asf_analysis.h"
#include "tools/files/rm_analysis.h"

namespace {

int FolderEntries(const std::string& folder) {
    int count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] == '.' ? 0 : 1;
        ::closedir(dir);
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("KV_FUZZ_SEED_DIR")) {
        const std::string seed = kv::fuzz::SmallRealMediaFile(4, 60, 1, 0);
        kv::fuzz::WriteSeed(dir, "cut-all", std::string(1, '\x00') + seed);
        kv::fuzz::WriteSeed(dir, "cut-range-checked", std::string(1, '\x05') + seed);
        kv::fuzz::WriteSeed(dir, "cut-two-packets", std::string(1, '\x0A') + seed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::string folder = "/tmp/kv-fuzz-rm-cut-" + std::to_string(::getpid());
    ::mkdir(folder.c_str(), 0700);
    const std::string path = folder + "/source.rm";
    const std::string cut = folder + "/cut.rm";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    const uint8_t choice = data[0];
    kv::tools::AnalysisRun run;
    auto& s = run.Settings;
    s.DispPacketQuan = (choice & 0x08) != 0 ? 2 : kv::tools::kDispPacketQuanMax;
    s.AnalysisFromToCheck = (choice & 0x01) != 0;
    s.CutStartTime = (choice & 0x02) != 0 ? 0 : 60;
    s.CutEndTime = (choice & 0x04) != 0 ? 0 : 150;
    s.CheckReadIndex = (choice & 0x10) != 0;
    s.CutToFileName = cut;
    run.Line = [](const std::string&) {};
    const kv::tools::RmOpenResult open = kv::tools::OpenRealMediaFile(path, {});
    if (open.Added) {
        const auto result = kv::tools::RunRtspAnalysis(path, run);
        const int entries = FolderEntries(folder);
        if (entries != (result && result->CutWritten ? 2 : 1))
            std::abort();
    }
    kv::tools::ResetRealMediaFiles();
    kv::tools::ResetStreamToolsTables();
    ::unlink(cut.c_str());
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
    return 0;
}
