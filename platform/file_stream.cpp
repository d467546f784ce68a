/*
 * Opens, reads, writes and resizes files through one POSIX descriptor, which is held until the
 * destructor closes it. Both ways of opening go through OpenPath, whose failure the constructor
 * turns into a FileError and TryOpen into nullptr. Read and Write hold posLock_ while they call
 * ReadAt or WriteAt at position_, then move it; WriteAt takes writeLock_ inside that, which fixes
 * the lock order.
 */
#include "platform/file_stream.h"

#include "platform/paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::plat {

namespace {

int OpenFlags(FileMode mode) {
    switch (mode) {
    case FileMode::Create:
        return O_RDWR | O_CREAT | O_TRUNC;
    case FileMode::OpenRead:
        return O_RDONLY;
    case FileMode::OpenReadWrite:
        return O_RDWR;
    case FileMode::OpenOrCreate:
        return O_RDWR | O_CREAT;
    }
    return O_RDONLY;
}

// Gives a descriptor, or -1 with errno set, which both callers read straight afterwards.
int OpenPath(std::string_view path, FileMode mode, std::string& posix) {
    posix = ToPosixPath(path);
    if (posix.empty()) {
        errno = ENOENT;
        return -1;
    }
    int fd;
    do {
        fd = open(posix.c_str(), OpenFlags(mode) | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    // A read-only open succeeds on a folder, so the type is checked here. errno is set after
    // close, which could otherwise overwrite it.
    if (fd >= 0) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            close(fd);
            errno = EISDIR;
            return -1;
        }
    }
    return fd;
}

} // namespace

TFileStream::TFileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

TFileStream::TFileStream(std::string_view path, FileMode mode) {
    fd_ = OpenPath(path, mode, path_);
    if (fd_ < 0) {
        // Saved first, because building the message may allocate and change errno.
        const int error = errno;
        throw FileError("Cannot open file \"" + std::string(path) + "\". " + std::strerror(error),
                        error);
    }
}

std::unique_ptr<TFileStream> TFileStream::TryOpen(std::string_view path, FileMode mode,
                                                  int* error) {
    std::string posix;
    const int fd = OpenPath(path, mode, posix);
    if (fd < 0) {
        if (error != nullptr)
            *error = errno;
        return nullptr;
    }
    return std::unique_ptr<TFileStream>(new TFileStream(fd, std::move(posix)));
}

TFileStream::~TFileStream() {
    if (fd_ >= 0)
        close(fd_);
}

// Loops because pread may return less than asked. In a 100-byte file, 20 bytes at offset 90 give
// 10, then 0 at the end, so the result is 10.
int64_t TFileStream::ReadAt(int64_t offset, void* buffer, int64_t count) {
    if (offset < 0 || count < 0)
        return -1;
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = pread(fd_, out + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes already read are reported in place of the error.
        if (n < 0)
            return done > 0 ? done : -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool TFileStream::WriteAt(int64_t offset, const void* buffer, int64_t count) {
    if (offset < 0 || count < 0)
        return false;
    const auto* in = static_cast<const char*>(buffer);
    int64_t done = 0;
    // Held for the whole loop, so another write through this stream cannot land between two pieces
    // of this one.
    std::lock_guard guard(writeLock_);
    while (done < count) {
        const ssize_t n = pwrite(fd_, in + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        // On failure the earlier pieces stay in the file.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    std::lock_guard guard(posLock_);
    const int64_t n = ReadAt(position_, buffer, count);
    if (n > 0)
        position_ += n;
    return n;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    std::lock_guard guard(posLock_);
    // A failed write leaves position_ where it was, even if some bytes reached the file.
    if (!WriteAt(position_, buffer, count))
        return -1;
    position_ += count;
    return count;
}

bool TFileStream::ReadBuffer(void* buffer, int64_t count) {
    return Read(buffer, count) == count;
}

bool TFileStream::WriteBuffer(const void* buffer, int64_t count) {
    return Write(buffer, count) == count;
}

int64_t TFileStream::Seek(int64_t offset, SeekOrigin origin) {
    std::lock_guard guard(posLock_);
    int64_t base = 0;
    if (origin == SeekOrigin::Current)
        base = position_;
    else if (origin == SeekOrigin::End) {
        // Size takes no lock, so it can be called here; Position would lock posLock_ a second
        // time.
        base = Size();
        if (base < 0)
            return -1;
    }
    // With 100 bytes, -10 from End gives 90, while -101 gives -1 and keeps the old position. A
    // target past the end is accepted.
    const int64_t target = base + offset;
    if (target < 0)
        return -1;
    position_ = target;
    return position_;
}

int64_t TFileStream::Position() const {
    std::lock_guard guard(posLock_);
    return position_;
}

int64_t TFileStream::Size() const {
    struct stat st {};
    return fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// After a cut, position_ may lie past the end: Read then returns 0, and Write leaves a gap that
// reads as zeros.
bool TFileStream::SetSize(int64_t size) {
    if (size < 0)
        return false;
    int rc;
    do {
        rc = ftruncate(fd_, size);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool TFileStream::Flush() {
    return fsync(fd_) == 0;
}

} // namespace kv::plat
