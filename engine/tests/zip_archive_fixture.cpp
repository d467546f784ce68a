/*
 * Runs zip in a child process to build archives, then slices single members out by the offsets
 * their directory records. MakeZip leaves the archive on disk and MemberRange reads it back, so
 * the first has to succeed before the second is called. Failures show only in the return value:
 * false, or an empty string.
 */
#include "zip_archive_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/files.h"

namespace kv::test {

bool MakeZip(const std::string& folder, const std::string& archive,
             const std::vector<std::string>& files, const std::string& password, bool streamed) {
    std::vector<std::string> args{"zip", "-q"};
    if (!password.empty()) {
        args.push_back("-P");
        args.push_back(password);
    }
    args.push_back(streamed ? "-" : archive);
    args.insert(args.end(), files.begin(), files.end());
    // Streamed output goes through a pipe, which zip cannot seek back in.
    int pipeFds[2] = {-1, -1};
    if (streamed && pipe(pipeFds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        if (streamed && (dup2(pipeFds[1], 1) < 0 || close(pipeFds[0]) != 0))
            _exit(126);
        // The pointers refer into the strings of args, which stay unchanged until execvp; the list
        // has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("zip", argv.data());
        // Reached only if execvp failed. _exit skips the exit handlers and stdio buffers copied
        // from the test process, and the nonzero code makes the parent return false.
        _exit(127);
    }
    bool written = true;
    if (streamed) {
        // While the parent holds a write end, read never reports end of file and the loop below
        // would hang.
        close(pipeFds[1]);
        std::string bytes;
        char buffer[65536];
        ssize_t n = 0;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<size_t>(n));
        close(pipeFds[0]);
        written = plat::WriteFileBytes(folder + "/" + archive, bytes);
    }
    int status = 0;
    // Waiting comes after the pipe is drained: zip blocks once the pipe is full, so waiting first
    // could deadlock.
    waitpid(pid, &status, 0);
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string MemberRange(const std::string& archivePath, const std::string& name) {
    std::vector<ZipDirectoryEntry> entries;
    std::string error;
    std::string bytes;
    if (!ReadZipDirectory(archivePath, entries, error) || !plat::ReadFileBytes(archivePath, bytes))
        return {};
    // The directory starts where the end record says.
    const size_t endRecord = bytes.rfind(std::string("PK\x05\x06", 4));
    if (endRecord == std::string::npos || endRecord + 22 > bytes.size())
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + endRecord + 16;
    // The four bytes are little-endian: 10 02 00 00 in hex gives 528. The top byte is widened
    // before its shift so that an offset of 2 GiB or more stays positive.
    const int64_t end = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<int64_t>(p[3]) << 24);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].FileName != name)
            continue;
        // Takes the smallest offset above this member's, whatever the directory order. With
        // members at 0, 70100 and 75000, the first ends at 70100; the last ends at the directory.
        int64_t next = end;
        for (const auto& e : entries)
            if (e.LocalHeaderOffset > entries[i].LocalHeaderOffset)
                next = std::min(next, e.LocalHeaderOffset);
        return bytes.substr(static_cast<size_t>(entries[i].LocalHeaderOffset),
                            static_cast<size_t>(next - entries[i].LocalHeaderOffset));
    }
    return {};
}

} // namespace kv::test
