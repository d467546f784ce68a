// The fuzz targets' seed files: each one written whole into the folder
// that KV_FUZZ_SEED_DIR names.
#pragma once

#include <fstream>
#include <string>

namespace kv::fuzz {

inline void WriteSeed(const std::string& dir, const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
}

} // namespace kv::fuzz
