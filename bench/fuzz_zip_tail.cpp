// libFuzzer target: any bytes read as the end of a remote zip archive must
// end in a listing, a request for the directory before them or a reason,
// never in a crash or a read outside them.  The first byte chooses where
// the bytes begin inside the archive; a request for the directory is then
// answered with the whole input, which must never ask again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/fuzz_seeds.h"
#include "tools/files/zip_preview_directory.h"

namespace {

void Put(std::string& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// An archive of one stored member "a.txt" (a zip64 one with `zip64`).
std::string Archive(bool zip64) {
    std::string a(40, 'x');
    const uint64_t offset = a.size();
    std::string h;
    Put(h, 0x02014B50, 4);
    Put(h, 20, 2);
    Put(h, 20, 2);
    Put(h, 0, 2);
    Put(h, 0, 2);
    Put(h, 0x3885, 2);
    Put(h, 0x58A6, 2);
    Put(h, 0, 4);
    Put(h, zip64 ? 0xFFFFFFFF : 5, 4);
    Put(h, zip64 ? 0xFFFFFFFF : 5, 4);
    Put(h, 5, 2);
    Put(h, zip64 ? 20 : 0, 2);
    Put(h, 0, 2);
    Put(h, 0, 8);
    Put(h, 0, 4);
    h += "a.txt";
    if (zip64) {
        Put(h, 1, 2);
        Put(h, 16, 2);
        Put(h, 5, 8);
        Put(h, 5, 8);
    }
    a += h;
    if (zip64) {
        const uint64_t at = a.size();
        Put(a, 0x06064B50, 4);
        Put(a, 44, 8);
        Put(a, 45, 4);
        Put(a, 0, 8);
        Put(a, 1, 8);
        Put(a, 1, 8);
        Put(a, h.size(), 8);
        Put(a, offset, 8);
        Put(a, 0x07064B50, 4);
        Put(a, 0, 4);
        Put(a, at, 8);
        Put(a, 1, 4);
    }
    Put(a, 0x06054B50, 4);
    Put(a, 0, 4);
    Put(a, zip64 ? 0xFFFF : 1, 2);
    Put(a, zip64 ? 0xFFFF : 1, 2);
    Put(a, zip64 ? 0xFFFFFFFF : h.size(), 4);
    Put(a, zip64 ? 0xFFFFFFFF : offset, 4);
    Put(a, 0, 2);
    return a;
}

} // namespace

// With KV_FUZZ_SEED_DIR set, writes seed files there: a plain and a zip64
// archive, read from their start and from their middle.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("KV_FUZZ_SEED_DIR")) {
        kv::fuzz::WriteSeed(seeds, "plain", std::string(1, '\0') + Archive(false));
        kv::fuzz::WriteSeed(seeds, "plain-tail", std::string(1, '\x30') + Archive(false));
        kv::fuzz::WriteSeed(seeds, "zip64", std::string(1, '\0') + Archive(true));
        kv::fuzz::WriteSeed(seeds, "zip64-tail", std::string(1, '\x30') + Archive(true));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::string_view archive(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t start = archive.empty() ? 0 : data[0] % (archive.size() + 1);
    const auto total = static_cast<int64_t>(archive.size());
    const kv::ZipTailReading tail =
        kv::ReadZipTail(archive.substr(start), static_cast<int64_t>(start), total);
    if (tail.What == kv::ZipTailReading::Outcome::Listed) {
        for (const kv::ZipDirectoryEntry& e : tail.Entries)
            if (e.FileName.empty() || e.Size < 0 || e.PackedSize < 0 || e.LocalHeaderOffset < 0)
                std::abort();
    }
    if (tail.What == kv::ZipTailReading::Outcome::NeedDirectory) {
        if (tail.DirectoryOffset < 0 || tail.DirectoryOffset >= static_cast<int64_t>(start))
            std::abort();
        const auto from = static_cast<size_t>(tail.DirectoryOffset);
        const kv::ZipTailReading whole =
            kv::ReadZipTail(archive.substr(from), tail.DirectoryOffset, total);
        if (whole.What == kv::ZipTailReading::Outcome::NeedDirectory)
            std::abort();
    }
    return 0;
}
