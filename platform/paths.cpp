/*
 * Maps Windows-style path text to POSIX paths and splits such text into parts. ToPosixPath picks a
 * starting folder (a drive's folder, the root or the installation folder), breaks it into
 * segments, applies the rest of the path by name and joins the result. ResolveProgramFile runs
 * that first and then searches the disk for names in another case. The drive and installation
 * folders sit in one object behind a mutex, filled on first use; the mutex is not recursive, so
 * code holding it must not call the public getters.
 */
#include "platform/paths.h"

#include "platform/text.h"

#include <array>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kv::plat {

namespace {

struct PathSettings {
    std::mutex lock;
    // Index 0 is "a:" and 25 is "z:"; an empty string marks an unmapped letter.
    std::array<std::string, 26> drives;
    std::string installFolder;
    bool initialised = false;
};

PathSettings& Settings() {
    static PathSettings settings;
    return settings;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Fills the defaults on first use; the caller holds the lock.
void EnsureDefaults(PathSettings& s) {
    if (s.initialised)
        return;
    s.drives.fill({});
    s.drives['c' - 'a'] = HomeFolder();
    s.drives['z' - 'a'] = "/";
    s.installFolder = ProgramFolder();
    s.initialised = true;
}

// 'C' gives 2 and '1' gives -1, which callers must test before using the result as an index.
int DriveIndex(char letter) {
    const char c = static_cast<char>(LowerCase(std::string(1, letter))[0]);
    return c >= 'a' && c <= 'z' ? c - 'a' : -1;
}

// Appends the components of `rest` to `segments`, resolving "." and "..";
// ".." never removes a segment below `floor`.
void AppendSegments(std::vector<std::string>& segments, size_t floor, std::string_view rest) {
    size_t i = 0;
    while (i <= rest.size()) {
        size_t end = i;
        while (end < rest.size() && !IsSeparator(rest[end]))
            ++end;
        const std::string_view part = rest.substr(i, end - i);
        // With the segments home, user, a and a floor of 2, the rest "..\..\b" removes a, ignores
        // the second ".." and leaves home, user, b.
        if (part == "..") {
            if (segments.size() > floor)
                segments.pop_back();
        } else if (!part.empty() && part != ".") {
            segments.emplace_back(part);
        }
        i = end + 1;
    }
}

std::vector<std::string> SplitPosix(std::string_view path) {
    std::vector<std::string> segments;
    AppendSegments(segments, 0, path);
    return segments;
}

std::string JoinPosix(const std::vector<std::string>& segments, bool trailing) {
    std::string out;
    for (const std::string& s : segments)
        out += "/" + s;
    if (out.empty())
        return "/";
    if (trailing)
        out += "/";
    return out;
}

// lstat does not follow links, so a link whose target is gone still counts as present.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The one entry of `folder` whose name equals `name` without regard to
// case; empty when there is none or more than one.
std::string FindCaseInsensitive(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return {};
    std::string found;
    int matches = 0;
    while (dirent* entry = readdir(dir)) {
        if (SameText(entry->d_name, name)) {
            found = entry->d_name;
            ++matches;
        }
    }
    closedir(dir);
    // Two entries such as "KV.INI" and "Kv.ini" give no way to choose between them, so neither is
    // returned.
    return matches == 1 ? found : std::string();
}

size_t LastDelimiter(std::string_view path, std::string_view delimiters) {
    for (size_t i = path.size(); i > 0; --i)
        if (delimiters.find(path[i - 1]) != std::string_view::npos)
            return i - 1;
    return std::string_view::npos;
}

} // namespace

void SetDriveFolder(char letter, std::string folder) {
    const int index = DriveIndex(letter);
    if (index < 0)
        return;
    PathSettings& s = Settings();
    std::lock_guard guard(s.lock);
    EnsureDefaults(s);
    s.drives[static_cast<size_t>(index)] = std::move(folder);
}

std::string DriveFolder(char letter) {
    const int index = DriveIndex(letter);
    if (index < 0)
        return {};
    PathSettings& s = Settings();
    std::lock_guard guard(s.lock);
    EnsureDefaults(s);
    return s.drives[static_cast<size_t>(index)];
}

void ResetDriveMappings() {
    PathSettings& s = Settings();
    std::lock_guard guard(s.lock);
    // EnsureDefaults refills everything, the installation folder too, so that setting is saved
    // here and put back afterwards.
    const std::string install = s.installFolder;
    const bool hadInstall = s.initialised;
    s.initialised = false;
    EnsureDefaults(s);
    if (hadInstall)
        s.installFolder = install;
}

void SetInstallFolder(std::string folder) {
    // A Windows-style folder is mapped first (relative to the old setting).
    std::string posix = folder.empty() ? ProgramFolder() : ToPosixPath(folder);
    while (posix.size() > 1 && posix.back() == '/')
        posix.pop_back();
    // Taken only now: ToPosixPath above may lock the same mutex through DriveFolder or
    // InstallFolder, and would deadlock if it were already held.
    PathSettings& s = Settings();
    std::lock_guard guard(s.lock);
    EnsureDefaults(s);
    s.installFolder = std::move(posix);
}

std::string InstallFolder() {
    PathSettings& s = Settings();
    std::lock_guard guard(s.lock);
    EnsureDefaults(s);
    return s.installFolder;
}

bool HasDriveLetter(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' && DriveIndex(path[0]) >= 0;
}

// With "c:" at /home/user, "c:docs\x\" gives /home/user/docs/x/. A drive letter with no separator
// after it also starts at the mapped folder, as no current folder is kept per drive.
std::string ToPosixPath(std::string_view path) {
    if (path.empty())
        return {};
    const bool trailing = IsSeparator(path.back());
    std::vector<std::string> segments;
    size_t floor = 0;
    std::string_view rest = path;
    if (HasDriveLetter(path)) {
        const std::string folder = DriveFolder(path[0]);
        if (folder.empty())
            return {};
        segments = SplitPosix(folder);
        floor = segments.size();
        rest = path.substr(2);
    } else if (!IsSeparator(path[0])) {
        // `floor` stays 0 here, so ".." may climb out of the installation folder, up to the root.
        segments = SplitPosix(InstallFolder());
    }
    AppendSegments(segments, floor, rest);
    return JoinPosix(segments, trailing && !segments.empty());
}

std::string ResolveProgramFile(std::string_view path) {
    const std::string posix = ToPosixPath(path);
    if (posix.empty() || Exists(posix))
        return posix;
    const bool trailing = posix.size() > 1 && posix.back() == '/';
    const std::vector<std::string> segments = SplitPosix(posix);
    std::string current;
    size_t i = 0;
    // `current` is the part of the path found so far; a component is taken as written where it
    // exists, and otherwise by its single match.
    for (; i < segments.size(); ++i) {
        std::string candidate = current + "/" + segments[i];
        if (!Exists(candidate)) {
            const std::string match =
                FindCaseInsensitive(current.empty() ? "/" : current, segments[i]);
            if (match.empty())
                break;
            candidate = current + "/" + match;
        }
        current = std::move(candidate);
    }
    // From the first component without a match on, names are kept as given, so a file yet to be
    // created still gets a path in the folder that was found.
    for (; i < segments.size(); ++i)
        current += "/" + segments[i];
    if (current.empty())
        current = "/";
    else if (trailing)
        current += "/";
    return current;
}

std::string ExtractFilePath(std::string_view path) {
    const size_t i = LastDelimiter(path, "\\/:");
    return i == std::string_view::npos ? std::string() : std::string(path.substr(0, i + 1));
}

// "c:\a\b" gives "c:\a", but "c:\b" gives "c:\", "c:b" gives "c:" and "/b" gives "/", because a
// root without its separator would name something else.
std::string ExtractFileDir(std::string_view path) {
    const size_t i = LastDelimiter(path, "\\/:");
    if (i == std::string_view::npos)
        return {};
    // Keep the separator of a root ("c:\", "/").
    if (i == 0 || (path[i] != ':' && i == 2 && path[1] == ':') || path[i] == ':')
        return std::string(path.substr(0, i + 1));
    return std::string(path.substr(0, i));
}

std::string ExtractFileName(std::string_view path) {
    const size_t i = LastDelimiter(path, "\\/:");
    return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::string ExtractFileExt(std::string_view path) {
    // Searching for separators along with the dot keeps dots in folder names out: "a.b\c" stops at
    // the "\" and has no extension, while "a.tar.gz" has ".gz".
    const size_t i = LastDelimiter(path, ".\\/:");
    if (i == std::string_view::npos || path[i] != '.')
        return {};
    return std::string(path.substr(i));
}

// `ext` is appended as given, so it must bring its own dot; an empty one removes the extension.
std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    const size_t i = LastDelimiter(path, ".\\/:");
    const std::string_view stem =
        i != std::string_view::npos && path[i] == '.' ? path.substr(0, i) : path;
    return std::string(stem) + std::string(ext);
}

std::string ExtractFileDrive(std::string_view path) {
    return HasDriveLetter(path) ? std::string(path.substr(0, 2)) : std::string();
}

// An empty path gives "\", which ToPosixPath reads as the root.
std::string IncludeTrailingPathDelimiter(std::string_view path) {
    if (!path.empty() && IsSeparator(path.back()))
        return std::string(path);
    return std::string(path) + "\\";
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    if (!out.empty() && IsSeparator(out.back()))
        out.pop_back();
    return out;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    // getpwuid_r stores its strings in this buffer, so pw_dir is copied into the returned string
    // before the buffer goes.
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr)
        return result->pw_dir;
    return "/";
}

std::string UserConfigFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/kestrovane";
    std::string home = HomeFolder();
    if (home.size() > 1 && home.back() == '/')
        home.pop_back();
    // A home of "/" is dropped here, so that the result is "/.config/kestrovane" without a doubled
    // slash.
    return (home == "/" ? std::string() : home) + "/.config/kestrovane";
}

std::string ProgramFolder() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return "/";
    // readlink writes no terminating zero, so the length comes from its return value.
    const std::string exe(buffer.data(), static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : exe.substr(0, slash);
}

} // namespace kv::plat
