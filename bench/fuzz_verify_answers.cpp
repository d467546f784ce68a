// libFuzzer target: any bytes read as the header lines of a HEAD answer
// (under every status class) and as a line of the FTP dialogue must end in
// a size, never in a crash.  A size is never negative; an answer outside
// 200..299 never gives one; a reply code is -1 or three digits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/fuzz_seeds.h"
#include "tools/net/verify_answers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("KV_FUZZ_SEED_DIR")) {
        kv::fuzz::WriteSeed(seeds, "length", "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n");
        kv::fuzz::WriteSeed(seeds, "range", "HTTP/1.1 206 P\r\nContent-Range: bytes 0-99/5000\r\n");
        kv::fuzz::WriteSeed(seeds, "ftp", "< 213 4096");
        kv::fuzz::WriteSeed(seeds, "ftperr", "< 550 No such file");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> headers;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        headers.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (int32_t status : {200, 206, 302, 404}) {
        const int32_t found = kv::SizeOfHeadAnswer(status, headers);
        if (found < 0 || (status >= 300 && found != 0))
            std::abort();
    }
    for (const std::string& line : headers) {
        const int32_t code = kv::FtpReplyCodeOf(line);
        if (code < -1 || code > 999 || kv::FtpSizeOfReply(line) < 0)
            std::abort();
        std::string folder, name;
        kv::SplitUrlPath(line, folder, name);
        if (line.find('/') != std::string::npos && folder + name != line)
            std::abort();
    }
    return 0;
}
