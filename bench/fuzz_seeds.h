// The fuzz targets' seed files: each one written whole into the folder
// that KV_FUZZ_SEED_DIR names.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace kv::fuzz {

inline void WriteSeed(const std::string& dir, const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

// `value` big-endian in `bytes` bytes.
inline std::string Be(uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A small RealMedia file: a video and an audio stream, `packets` 20-byte
// packets `stepMs` apart taking turns between the streams (packet
// `keyPacket` a key frame), and an index chunk holding `indexRecords`
// (0 or 1) records.
inline std::string SmallRealMediaFile(int packets, uint32_t stepMs, int keyPacket,
                                      int indexRecords) {
    const auto chunk = [](const std::string& tag, const std::string& body) {
        return tag + Be(8 + body.size(), 4) + body;
    };
    std::string file = chunk(".RMF", Be(0, 2) + Be(0, 4) + Be(6, 4));
    file += chunk("PROP", Be(0, 2) + Be(8000, 4) + Be(8000, 4) + Be(40, 4) + Be(40, 4) +
                              Be(packets, 4) + Be(300, 4) + Be(0, 4) + Be(0, 4) + Be(0, 4) +
                              Be(2, 2) + Be(0, 2));
    file += chunk("CONT", Be(0, 2) + Be(1, 2) + "T" + Be(1, 2) + "A" + Be(1, 2) + "C" + Be(0, 2));
    for (int i = 0; i < 2; ++i) {
        const std::string mime = i == 0 ? "video/x-pn-realvideo" : "audio/x-pn-realaudio";
        file += chunk("MDPR", Be(0, 2) + Be(i, 2) + Be(8000, 4) + Be(8000, 4) + Be(40, 4) +
                                  Be(40, 4) + Be(0, 4) + Be(0, 4) + Be(300, 4) + "\x01s" +
                                  std::string(1, static_cast<char>(mime.size())) + mime + Be(2, 4) +
                                  "ts");
    }
    std::string body;
    for (int i = 0; i < packets; ++i)
        body += Be(0, 2) + Be(20, 2) + Be(i % 2, 2) + Be(stepMs * i, 4) + std::string(1, '\0') +
                std::string(1, static_cast<char>(i == keyPacket ? 2 : 0)) + std::string(8, 'p');
    file += "DATA" + Be(18 + body.size(), 4) + Be(0, 2) + Be(packets, 4) + Be(0, 4) + body;
    file += "INDX" + Be(20, 4) + Be(0, 2) + Be(indexRecords, 4) + Be(0, 2) + Be(0, 4);
    for (int i = 0; i < indexRecords; ++i)
        file += Be(0, 2) + Be(0, 4) + Be(0, 4) + Be(0, 4);
    return file;
}

} // namespace kv::fuzz
