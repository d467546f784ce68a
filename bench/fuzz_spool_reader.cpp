// libFuzzer target: any bytes walked as one spool file's records, with the
// URL rules on every record, for both record header lengths, must end in a
// walk, never in a crash or a read past the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench/fuzz_seeds.h"
#include "tools/net/spool_file.h"
#include "tools/net/spool_reader.h"
#include "tools/net/tests/capture_frames.h"

namespace {

std::string Spool(uint32_t header, const std::vector<std::string>& payloads, bool timestamps) {
    kv::SpoolBuffer buffer(header);
    kv::test::FrameSpec spec;
    spec.TcpTimestamps = timestamps;
    for (const std::string& payload : payloads) {
        const auto frame = kv::test::TcpFrame(payload, spec);
        kv::plat::CapturedFrame f;
        f.CapturedLength = f.WireLength = static_cast<uint32_t>(frame.size());
        f.Data = frame.data();
        buffer.Append(f);
    }
    return std::string(buffer.Bytes().begin(), buffer.Bytes().end());
}

} // namespace

// With KV_FUZZ_SEED_DIR set, writes seed files there: spool files of each
// rule's frames, with both header lengths, with and without TCP timestamps.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("KV_FUZZ_SEED_DIR")) {
        const std::vector<std::string> payloads = {
            kv::test::GetRequest("/a.wmv", "127.0.0.1:8080"),
            "GET http://h/p.asf HTTP/1.1\r\nHost: h\r\n\r\n",
            "HTTP/1.1 302 Found\r\nLocation: mms://127.0.0.1/live.asf\r\n\r\n",
            kv::test::MmsOpenFilePayload(u"show.asf"),
            "DESCRIBE rtsp://127.0.0.1:8554/show.asf RTSP/1.0\r\nCSeq: 2\r\n\r\n",
        };
        for (uint32_t header : {20u, 18u})
            for (bool timestamps : {false, true})
                kv::fuzz::WriteSeed(seeds,
                                    "rules-" + std::to_string(header) + (timestamps ? "-ts" : ""),
                                    Spool(header, payloads, timestamps));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::WalkSpoolRecords(data, size, 20);
    kv::WalkSpoolRecords(data, size, 18);
    return 0;
}
