// A media file opened read-only for the analyses: its size, and reads at an
// offset that give only the bytes the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::tools {

class AnalysisFile {
public:
    explicit AnalysisFile(const std::string& path);
    ~AnalysisFile();
    AnalysisFile(const AnalysisFile&) = delete;
    AnalysisFile& operator=(const AnalysisFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int64_t Size() const { return size_; }
    // Up to `count` bytes at `offset` into `out`; the number read.
    size_t ReadAt(int64_t offset, uint8_t* out, size_t count) const;
    // Whether all `count` bytes at `offset` were read.
    bool ReadExactly(int64_t offset, uint8_t* out, size_t count) const {
        return ReadAt(offset, out, count) == count;
    }

private:
    int fd_ = -1;
    int64_t size_ = 0;
};

// Two hexadecimal digits per byte, upper-case, joined by `separator`;
// with `trailing` each byte is followed by it instead.
std::string HexBytes(const uint8_t* bytes, size_t count, std::string_view separator = "",
                     bool trailing = false);
// `number` followed by blanks up to `width` characters.
std::string PaddedNumber(int64_t number, size_t width);

} // namespace kv::tools
