/*
 * Wraps a POSIX descriptor for positioned reads, which share no file position between calls, and
 * formats bytes and numbers as text for the memo lines.
 */
#include "tools/files/stream_analysis_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kv::tools {

AnalysisFile::AnalysisFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    struct stat st {};
    // Checked on the open descriptor, so the size belongs to the very file being read; directories
    // and devices count as not opened.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    size_ = st.st_size;
}

AnalysisFile::~AnalysisFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Returns fewer bytes at the end of the file or on a read error, and the caller cannot tell which.
size_t AnalysisFile::ReadAt(int64_t offset, uint8_t* out, size_t count) const {
    if (fd_ < 0 || offset < 0 || offset >= size_)
        return 0;
    size_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(fd_, out + done, count - done, offset + static_cast<int64_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// Bytes 0A and FF with a blank give "0A FF", or "0A FF " when trailing.
std::string HexBytes(const uint8_t* bytes, size_t count, std::string_view separator,
                     bool trailing) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * (2 + separator.size()));
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 && !trailing)
            text += separator;
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
        if (trailing)
            text += separator;
    }
    return text;
}

// Longer numbers are not cut: 12345 at width 3 stays whole.
std::string PaddedNumber(int64_t number, size_t width) {
    std::string text = std::to_string(number);
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

} // namespace kv::tools
