// A file stream that many handles and threads can hold on one file at once,
// in place of the shared file streams of the original platform.
//
// Each stream has its own position.  ReadAt/WriteAt read or write at an
// offset in one step (pread/pwrite) and leave the position alone, so threads
// that share one stream or open one file through several streams never
// interleave a seek with another thread's write.  Writes through one stream
// take turns in user space: the kernel lets only one writer into a file at a
// time anyway, and writers waiting there spin on the processor.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kv::plat {

class FileError : public std::runtime_error {
public:
    FileError(const std::string& message, int error) : std::runtime_error(message), error_(error) {}
    int Error() const { return error_; } // errno

private:
    int error_;
};

enum class FileMode {
    Create,        // create or truncate, read-write
    OpenRead,      // existing file, read only
    OpenReadWrite, // existing file, read-write
    OpenOrCreate,  // existing file kept, a missing one created, read-write
};

enum class SeekOrigin { Begin, Current, End };

class TFileStream {
public:
    // Opens the file of a system path (mapped with ToPosixPath); throws
    // FileError when it cannot.
    TFileStream(std::string_view path, FileMode mode);
    // The non-raising form: nullptr when the file cannot be opened (errno
    // into *error when given).
    static std::unique_ptr<TFileStream> TryOpen(std::string_view path, FileMode mode,
                                                int* error = nullptr);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // At the position, which moves on by the bytes done; -1 on error.
    int64_t Read(void* buffer, int64_t count);
    int64_t Write(const void* buffer, int64_t count);
    // Reads or writes all `count` bytes or fails.
    bool ReadBuffer(void* buffer, int64_t count);
    bool WriteBuffer(const void* buffer, int64_t count);
    // At an offset, in one step; the position is not used or moved.
    int64_t ReadAt(int64_t offset, void* buffer, int64_t count);
    bool WriteAt(int64_t offset, const void* buffer, int64_t count);

    // New position, or -1 for a negative result.
    int64_t Seek(int64_t offset, SeekOrigin origin);
    int64_t Position() const;
    int64_t Size() const; // -1 on error
    // Sets the length (grows with zero bytes or truncates); the position is
    // kept.
    bool SetSize(int64_t size);
    // Pushes written data to the disk.
    bool Flush();
    const std::string& FileName() const { return path_; }
    int Handle() const { return fd_; }

private:
    TFileStream(int fd, std::string path);

    int fd_ = -1;
    std::string path_;
    mutable std::mutex posLock_;
    int64_t position_ = 0;
    std::mutex writeLock_; // taken after posLock_, never before it
};

} // namespace kv::plat
