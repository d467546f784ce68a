/*
 * Packs captured frames into a byte image in memory and writes such images to numbered files in a
 * folder that only its owner may enter. PrepareSpoolFolder belongs before the first write, as it
 * makes the folder and deletes the spool files already there. SpoolBuffer's Append fixes the
 * record layout: a header, then the frame's bytes, each record starting at a multiple of 4. The
 * file functions report failure through their return value and an error text.
 */
#include "tools/net/spool_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/settings.h"
#include "core/startup_values.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace kv {

std::atomic<int32_t> g_SpoolFileQuan{0};

namespace {

// Writes the lowest byte first whatever the machine's own order: 0x1234 in 2 bytes becomes 34 12.
// The caller must have made room in `out`.
void PutLe(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool IsSpoolFileName(const char* name) {
    const size_t n = std::strlen(name);
    // Five characters mean at least one digit before the ending: "12.kva" passes, ".kva" and
    // "a1.kva" don't.
    if (n < 5 || std::strcmp(name + n - 4, ".kva") != 0)
        return false;
    for (size_t i = 0; i + 4 < n; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

size_t RoundUp4(size_t n) {
    // 18 becomes 20, and 20 stays 20.
    return (n + 3) & ~size_t{3};
}

} // namespace

uint32_t SpoolHeaderLength() {
    return g_OsKind == 1 ? 18 : 20;
}

std::string SpoolFolder() {
    std::string folder = plat::ToPosixPath(DefaultDownToPath.Get() + "analysis\\");
    // SpoolFileName joins folder and number as they are, so the closing slash is needed.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string SpoolFileName(const std::string& folder, int32_t number) {
    return folder + std::to_string(number) + ".kva";
}

bool PrepareSpoolFolder(const std::string& folder, std::string& error) {
    if (folder.empty()) {
        error = "the download folder names no usable folder";
        return false;
    }
    // The mode is set on a folder that already existed too.
    if (!plat::ForceDirectories(folder) || ::chmod(folder.c_str(), 0700) != 0) {
        error = std::strerror(errno);
        return false;
    }
    DeleteSpoolFiles(folder);
    return true;
}

void DeleteSpoolFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsSpoolFileName(entry->d_name))
            continue;
        struct stat st {};
        // A symbolic link is judged and removed as itself, so its target stays; directories are
        // left alone.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(st.st_mode))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

bool WriteSpoolFile(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string& error) {
    ::unlink(path.c_str()); // a replaced file keeps no other owner's mode
    plat::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so each round goes on from `done`; an
        // interrupted call is simply repeated.
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? std::strerror(errno) : "the disk took no bytes";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Closed by hand because close can still report a failed write; release keeps UniqueFd from
    // closing it again.
    if (::close(fd.release()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// False leaves the buffer as it was, so the same frame can be offered again after Clear.
bool SpoolBuffer::Append(const plat::CapturedFrame& frame) {
    if (records_ >= kSpoolRecordLimit)
        return false;
    const size_t start = RoundUp4(bytes_.size());
    size_t captured = frame.CapturedLength;
    // A frame too big for even an empty buffer is cut, but only as the first record. Were the
    // limit 100 and the header 20, a frame of 90 would keep 80 bytes, while WireLength is stored
    // uncut.
    if (header_ + captured > kSpoolReadLimit) {
        if (records_ != 0)
            return false;
        captured = kSpoolReadLimit - header_;
    }
    if (start + header_ + captured > kSpoolReadLimit)
        return false;
    // The new bytes are zeroed, which covers both the gap before `start` and any header bytes past
    // the fields, which end at 18.
    bytes_.resize(start + header_ + captured, 0);
    PutLe(bytes_, start, frame.Seconds, 4);
    PutLe(bytes_, start + 4, frame.Microseconds, 4);
    PutLe(bytes_, start + 8, static_cast<uint32_t>(captured), 4);
    PutLe(bytes_, start + 12, frame.WireLength, 4);
    PutLe(bytes_, start + 16, header_, 2);
    if (captured != 0)
        std::memcpy(bytes_.data() + start + header_, frame.Data, captured);
    ++records_;
    return true;
}

void SpoolBuffer::Clear() {
    bytes_.clear();
    records_ = 0;
}

} // namespace kv
