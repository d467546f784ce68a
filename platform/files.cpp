/*
 * Tests, creates, renames, lists, reads and replaces files and folders, and measures disk space.
 * Paths are mapped with ToPosixPath first, and an empty result counts as failure. Failures come
 * back as false, -1 or an empty result. WriteFileBytes and CopyFileBytes meet in WriteFileBytesAs,
 * which fills a temporary file and renames it over the target; ReadTextLines passes the bytes of
 * ReadFileBytes to SplitLines.
 */
#include "platform/files.h"

#include "platform/paths.h"
#include "platform/text.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kv::plat {

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder and a dangling link as
// missing.
bool StatOf(const std::string& path, struct stat& st) {
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// The folder part of a POSIX path ("/" for "/a").
std::string ParentOf(const std::string& posix) {
    // "/a/b/" gives "/a" and a bare "a" gives ".". The parent of "/" is "/" and that of "." is
    // ".", which is how the callers that climb upwards know when to stop.
    std::string p = posix;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

// write may accept only part of the bytes, so each round continues after those already taken.
bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool FileExists(std::string_view path) {
    struct stat st {};
    return StatOf(ToPosixPath(path), st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
    struct stat st {};
    return StatOf(ToPosixPath(path), st) && S_ISDIR(st.st_mode);
}

bool CreateDir(std::string_view path) {
    const std::string posix = ToPosixPath(path);
    if (posix.empty())
        return false;
    if (mkdir(posix.c_str(), 0777) == 0)
        return true;
    // EEXIST is also reported when a plain file has the name, so the type decides. errno is tested
    // before StatOf can change it.
    struct stat st {};
    return errno == EEXIST && StatOf(posix, st) && S_ISDIR(st.st_mode);
}

// Works from the deepest existing folder down: for "/a/b/c" with only "/a" present, the inner call
// creates "/a/b", then this one creates "/a/b/c". A file standing in the way gives false.
bool ForceDirectories(std::string_view path) {
    std::string posix = ToPosixPath(path);
    if (posix.empty())
        return false;
    while (posix.size() > 1 && posix.back() == '/')
        posix.pop_back();
    struct stat st {};
    if (StatOf(posix, st))
        return S_ISDIR(st.st_mode);
    const std::string parent = ParentOf(posix);
    if (parent != posix && !ForceDirectories(parent))
        return false;
    // CreateDir accepts an existing folder, so another process creating it since the check above
    // does no harm.
    return CreateDir(posix);
}

bool DeleteFile(std::string_view path) {
    const std::string posix = ToPosixPath(path);
    struct stat st {};
    // lstat looks at the link itself, so a symbolic link can be deleted even when it is dangling
    // or points to a folder.
    if (posix.empty() || lstat(posix.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return unlink(posix.c_str()) == 0;
}

bool RemoveDir(std::string_view path) {
    const std::string posix = ToPosixPath(path);
    return !posix.empty() && rmdir(posix.c_str()) == 0;
}

bool RenameFile(std::string_view from, std::string_view to) {
    const std::string source = ToPosixPath(from);
    const std::string target = ToPosixPath(to);
    if (source.empty() || target.empty())
        return false;
    // RENAME_NOREPLACE makes the kernel test for the target and rename in one step; a separate
    // existence check would leave a gap in which the target could appear.
    if (syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(),
                RENAME_NOREPLACE) == 0)
        return true;
    // These two errors mean that the call or its flag is unsupported. Others, such as EEXIST for a
    // taken target, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without renameat2 flags: a hard link never replaces either.
    if (link(source.c_str(), target.c_str()) != 0)
        return false;
    // Until this unlink the file has both names. If the old one cannot be removed, the new one is
    // taken away again.
    if (unlink(source.c_str()) != 0) {
        unlink(target.c_str());
        return false;
    }
    return true;
}

int64_t FileSizeOf(std::string_view path) {
    struct stat st {};
    if (!StatOf(ToPosixPath(path), st) || S_ISDIR(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

// On a mismatch the last "*" takes one more character and matching resumes behind it. For "abab"
// and "*ab", the mask is used up after the first "ab", so the star grows to "a", then "ab", and
// the second "ab" fits.
bool MatchesMask(std::string_view name, std::string_view mask) {
    // Greedy matching with one back-track point for the last "*".
    size_t n = 0, m = 0, starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || UpCase(mask[m]) == UpCase(name[n]))) {
            ++n, ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starAt = m++;
            resumeAt = n;
        } else if (starAt != std::string_view::npos) {
            m = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run; anything else left in the mask means no match.
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

std::vector<FileEntry> FindFiles(std::string_view folder, std::string_view mask) {
    std::vector<FileEntry> entries;
    const std::string posix = ToPosixPath(folder);
    DIR* dir = posix.empty() ? nullptr : opendir(posix.c_str());
    if (dir == nullptr)
        return entries;
    while (const dirent* e = readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == ".." || !MatchesMask(name, mask))
            continue;
        FileEntry entry;
        entry.name = std::string(name);
        struct stat st {};
        // If stat fails, as for a dangling link, the entry is still listed, as a non-folder of
        // size 0.
        if (stat((posix + "/" + entry.name).c_str(), &st) == 0) {
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.size = entry.isDirectory ? 0 : static_cast<int64_t>(st.st_size);
        }
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    return entries;
}

std::string DriveRootOf(std::string_view path) {
    if (HasDriveLetter(path))
        return DriveFolder(path[0]);
    std::string posix = ToPosixPath(path);
    if (posix.empty())
        return {};
    // The nearest existing folder on the way lies on the same file system as
    // the path would.
    struct stat st {};
    // Climbs until a folder exists: "/data/x/y" with only "/data" present ends at "/data". A path
    // that names a file climbs to the folder holding it.
    while (!(StatOf(posix, st) && S_ISDIR(st.st_mode))) {
        const std::string parent = ParentOf(posix);
        if (parent == posix)
            break;
        posix = parent;
    }
    while (posix.size() > 1 && posix.back() == '/')
        posix.pop_back();
    return posix;
}

bool GetDiskFreeSpaceEx(std::string_view path, DiskSpace& space) {
    const std::string root = DriveRootOf(path);
    if (root.empty())
        return false;
    struct statvfs vfs {};
    if (statvfs(ToPosixPath(root).c_str(), &vfs) != 0)
        return false;
    // statvfs counts blocks in units of f_frsize, with f_bsize as the fallback when that is 0. For
    // example, 1000 available blocks of 4096 bytes give 4096000.
    const auto unit = static_cast<int64_t>(vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize);
    space.freeToCaller = static_cast<int64_t>(vfs.f_bavail) * unit;
    space.total = static_cast<int64_t>(vfs.f_blocks) * unit;
    space.totalFree = static_cast<int64_t>(vfs.f_bfree) * unit;
    return true;
}

int64_t DiskFree(std::string_view path) {
    DiskSpace space;
    return GetDiskFreeSpaceEx(path, space) ? space.freeToCaller : -1;
}

bool ReadFileBytes(std::string_view path, std::string& bytes) {
    const std::string posix = ToPosixPath(path);
    if (posix.empty())
        return false;
    const int fd = open(posix.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Cleared once the file is open, so a failed open leaves the caller's bytes alone, while a
    // later read error leaves the part read so far.
    bytes.clear();
    char buffer[65536];
    bool ok = true;
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

namespace {

// WriteFileBytes, giving a new file `newFileMode`.
bool WriteFileBytesAs(std::string_view path, std::string_view bytes, mode_t newFileMode) {
    const std::string posix = ToPosixPath(path);
    if (posix.empty())
        return false;
    // Keep the mode of an existing file.
    struct stat st {};
    const mode_t mode = StatOf(posix, st) ? (st.st_mode & 07777) : newFileMode;
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // The temporary file lies beside the target because rename cannot cross file systems.
    const std::string temp =
        posix + ".kvtmp" + std::to_string(getpid()) + "." + std::to_string(random() % 1000000000);
    // O_EXCL makes the open fail if the name is already taken, instead of writing into someone
    // else's file.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // open filters the mode through the umask: an existing 0664 under umask 022 would become 0644.
    // fchmod restores the exact bits; a new file keeps the filtered mode.
    if (StatOf(posix, st))
        fchmod(fd, st.st_mode & 07777);
    // fsync comes before the rename, so the target name is not switched to contents that have yet
    // to reach the disk.
    const bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    // Until rename succeeds the target is untouched, so failure only requires removing the
    // temporary file.
    if (!written || !closed || rename(temp.c_str(), posix.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

bool WriteFileBytes(std::string_view path, std::string_view bytes) {
    return WriteFileBytesAs(path, bytes, 0666);
}

// The whole file is held in memory between reading and writing.
bool CopyFileBytes(std::string_view from, std::string_view to) {
    std::string bytes;
    struct stat st {};
    if (!ReadFileBytes(from, bytes) || !StatOf(ToPosixPath(from), st))
        return false;
    return WriteFileBytesAs(to, bytes, st.st_mode & 07777);
}

// "a\r\nb\n\nc" gives "a", "b", "" and "c": CR LF is skipped as one break, while two LFs enclose
// an empty line. Empty text gives no lines.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

bool ReadTextLines(std::string_view path, std::vector<std::string>& lines) {
    std::string bytes;
    // On failure the caller's lines stay as they were.
    if (!ReadFileBytes(path, bytes))
        return false;
    lines = SplitLines(bytes);
    return true;
}

} // namespace kv::plat
