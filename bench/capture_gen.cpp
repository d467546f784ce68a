// kv-capture-gen OUT BYTES: writes a capture file of about BYTES with
// libpcap's dump writer: 1514-byte TCP frames, and among them, every 500th
// frame, a GET request for one of 50 distinct .wmv URLs.  For
// bench/capture-read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/packet_capture.h"
#include "tools/net/tests/capture_frames.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kv-capture-gen OUT BYTES\n");
        return 2;
    }
    const uint64_t target = std::strtoull(argv[2], nullptr, 10);
    kv::plat::CaptureFileWriter writer;
    if (!writer.Open(argv[1])) {
        std::fprintf(stderr, "kv-capture-gen: %s\n", writer.Error().c_str());
        return 1;
    }
    kv::test::FrameSpec spec;
    spec.TcpTimestamps = true;
    const auto bulk = kv::test::TcpFrame(std::string(1514 - 66, 'd'), spec);
    uint64_t written = 24;
    for (uint64_t n = 0; written < target; ++n) {
        std::vector<uint8_t> request;
        const std::vector<uint8_t>* frame = &bulk;
        if (n % 500 == 0) {
            request = kv::test::TcpFrame(
                kv::test::GetRequest("/bench/" + std::to_string(n / 500 % 50) + ".wmv",
                                     "127.0.0.1:8080"),
                spec);
            frame = &request;
        }
        kv::plat::CapturedFrame f;
        f.Seconds = static_cast<uint32_t>(1700000000 + n / 100000);
        f.Microseconds = static_cast<uint32_t>(n % 100000 * 10);
        f.CapturedLength = f.WireLength = static_cast<uint32_t>(frame->size());
        f.Data = frame->data();
        writer.Write(f);
        written += 16 + frame->size();
    }
    if (!writer.Close()) {
        std::fprintf(stderr, "kv-capture-gen: %s\n", writer.Error().c_str());
        return 1;
    }
    return 0;
}
