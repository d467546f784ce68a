// libFuzzer target: any bytes as a search engine's result page, cut into
// pieces at lengths the input gives, scanned and every link put through the
// link tests.  No crash; no link longer than a carried start and a piece;
// no link taken that holds a control character or lacks the keyword.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/fuzz_seeds.h"
#include "tools/net/search_engines.h"
#include "tools/net/search_page_scan.h"

namespace {

constexpr int32_t kEngines[] = {10, 11, 12, 13, 14, 15, 16, 20, 21, 17, 24};
constexpr size_t kPiece = 8192;

} // namespace

// With KV_FUZZ_SEED_DIR set, writes seed pages: engine 10's quoted links,
// engine 11's CLASS=LF links and engine 24's links, some cut by the pieces.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("KV_FUZZ_SEED_DIR")) {
        kv::fuzz::WriteSeed(seeds, "engine10",
                            std::string("\x00\x01\x02", 3) +
                                "<a HREF=\"http://h/word.zip\">x</a><a href=\"/d/word.rar\">");
        kv::fuzz::WriteSeed(seeds, "engine11",
                            "\x01\x10\x03<a HREF=FTP://h/word.zip CLASS=LF>a</a>HREF=HTTP://x");
        kv::fuzz::WriteSeed(seeds, "engine24",
                            "\x0a\x00\x00<a HREF=\"HTTP://h/word%25D6%25D0.zip\">b</a>");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const int32_t engine = kEngines[data[0] % std::size(kEngines)];
    const size_t cuts[] = {std::min(kPiece, size_t{data[1]} * 32 + 1),
                           std::min(kPiece, size_t{data[2]} * 32 + 1)};
    std::string_view page(reinterpret_cast<const char*>(data + 3), size - 3);
    kv::SearchPageScanner scanner(*kv::SearchFormOf(engine));
    const auto take = [](const std::string& link) {
        if (link.size() > kv::kMaxLinkCarry + kPiece + 16)
            std::abort();
        std::string name;
        if (kv::SearchLinkPasses(link, "ZIP RAR EXE COM TXT", "word", name)) {
            for (char c : link) {
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    std::abort();
            }
            if (name.empty())
                std::abort();
        }
        return true;
    };
    for (size_t i = 0; !page.empty(); ++i) {
        const size_t n = std::min(page.size(), cuts[i % 2]);
        scanner.Feed(page.substr(0, n), take);
        page.remove_prefix(n);
    }
    scanner.Finish();
    return 0;
}
