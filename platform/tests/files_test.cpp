/*
 * Exercises file and folder helpers, text lines, name masks, file streams and free disk space on
 * real files in temporary folders. Paths are given both in Linux form and with a drive letter that
 * SetDriveFolder maps to the temporary folder. Tests that set such a mapping call
 * ResetDriveMappings at their end, so that it does not carry over into later tests.
 */
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/paths.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <tuple>
#include <vector>

namespace kv::plat {
namespace {

using test::ReadFileText;
using test::TempDir;

TEST(Files, RenameNeverReplacesAnExistingFile) {
    TempDir dir;
    dir.Write("a.@@@", "partial");
    dir.Write("a.zip", "finished");
    // POSIX rename() silently replaces an existing target, so the refusal has to come from
    // RenameFile, and both files must be left as they were.
    EXPECT_FALSE(RenameFile(dir.File("a.@@@"), dir.File("a.zip")));
    EXPECT_EQ(ReadFileText(dir.File("a.@@@")), "partial");
    EXPECT_EQ(ReadFileText(dir.File("a.zip")), "finished");
    EXPECT_TRUE(RenameFile(dir.File("a.@@@"), dir.File("b.zip")));
    EXPECT_FALSE(FileExists(dir.File("a.@@@")));
    EXPECT_EQ(ReadFileText(dir.File("b.zip")), "partial");
    EXPECT_FALSE(RenameFile(dir.File("missing"), dir.File("c.zip")));
}

TEST(Files, FoldersExistsAndDelete) {
    TempDir dir;
    // With this mapping "d:\\down\\music" names down/music below the temporary folder.
    SetDriveFolder('d', dir.path());
    EXPECT_TRUE(ForceDirectories("d:\\down\\music\\"));
    EXPECT_TRUE(DirectoryExists(dir.File("down/music")));
    EXPECT_FALSE(FileExists("d:\\down\\music"));
    EXPECT_TRUE(ForceDirectories("d:\\down")); // already there
    // CreateDir makes a single level, so the missing parent "none" is an error; ForceDirectories
    // makes the whole chain.
    EXPECT_FALSE(CreateDir("d:\\none\\deeper"));
    dir.Write("down/music/x.mp3", "123");
    EXPECT_TRUE(FileExists("d:\\down\\music\\x.mp3"));
    // Outside the program's folders another case is another file.
    EXPECT_FALSE(FileExists("d:\\DOWN\\Music\\X.MP3"));
    EXPECT_EQ(FileSizeOf("d:\\down\\music\\x.mp3"), 3);
    EXPECT_EQ(FileSizeOf("d:\\down\\music\\y.mp3"), -1);
    // DeleteFile refuses a folder, even though the folder exists; RemoveDir is the call for that.
    EXPECT_FALSE(DeleteFile("d:\\down\\music"));
    EXPECT_TRUE(DeleteFile("d:\\down\\music\\x.mp3"));
    EXPECT_FALSE(DeleteFile("d:\\down\\music\\x.mp3"));
    EXPECT_TRUE(RemoveDir("d:\\down\\music"));
    // A file in the way of a folder.
    dir.Write("blocked", "");
    // A plain file cannot be a parent, so the chain stops at "blocked".
    EXPECT_FALSE(ForceDirectories(dir.File("blocked/sub")));
    ResetDriveMappings();
}

TEST(Files, LinesSplitAtCrLfAndCrLf) {
    // CR LF counts as one break. "\r\n\r" therefore holds two breaks and gives two empty lines,
    // with no further line after the last break.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\n\nb\r\n", {"a", "", "b"}},
        {"\r\n\r", {"", ""}},
        {"", {}},
        {"one", {"one"}},
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(SplitLines(text), lines) << text;
    TempDir dir;
    dir.Write("list.txt", "http://a\r\nhttp://b");
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadTextLines(dir.File("list.txt"), lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"http://a", "http://b"}));
    EXPECT_FALSE(ReadTextLines(dir.File("none.txt"), lines));
}

TEST(Files, WildcardListing) {
    const std::tuple<const char*, const char*, bool> masks[] = {
        {"kveng.ini", "*.ini", true},
        {"KVENG.INI", "*.ini", true},
        {"kveng.ini.bak", "*.ini", false},
        {"tmp100012", "tmp1????2*", true},
        {"tmp1002", "tmp1????2*", false},
        {"a", "*", true},
        {"", "*", true},
        {"abc", "a*b*c", true},
        {"abcb", "a*b", true},
        {"ab", "a?b", false},
    };
    for (const auto& [name, mask, match] : masks)
        EXPECT_EQ(MatchesMask(name, mask), match) << name << " " << mask;
    TempDir dir;
    dir.Write("kvchs.ini", "");
    dir.Write(".hidden.INI", "12");
    dir.Write("notes.txt", "");
    ASSERT_EQ(mkdir(dir.File("folder.ini").c_str(), 0755), 0);
    std::vector<std::string> names;
    for (const FileEntry& e : FindFiles(dir.path(), "*.ini")) {
        // Packs name, kind and size into one string: ".hidden.INI2" is a file of 2 bytes, and
        // "folder.ini/0" a folder, reported with size 0.
        names.push_back(e.name + (e.isDirectory ? "/" : "") + std::to_string(e.size));
    }
    // The listing order is not part of what is checked, so the names are sorted first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden.INI2", "folder.ini/0", "kvchs.ini0"}));
    EXPECT_TRUE(FindFiles(dir.File("none"), "*").empty());
}

TEST(Files, WholeFileWriteKeepsMode) {
    TempDir dir;
    dir.Write("f", "old");
    // Mode 0600 is narrower than a new file usually gets, so a write that swapped in a fresh file
    // without copying the mode would show.
    chmod(dir.File("f").c_str(), 0600);
    ASSERT_TRUE(WriteFileBytes(dir.File("f"), "new"));
    EXPECT_EQ(ReadFileText(dir.File("f")), "new");
    struct stat st {};
    ASSERT_EQ(stat(dir.File("f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(WriteFileBytes(dir.File("no/such/f"), "x"));
}

TEST(FileStream, TwoThreadsWriteDisjointRangesThroughTwoHandles) {
    TempDir dir;
    const std::string path = dir.File("part.@@@");
    // Both halves are multiples of 4096, so each writer makes 64 writes and ends exactly at the
    // edge of its range.
    constexpr int64_t kHalf = 256 * 1024;
    {
        // The file gets its full size before the threads start, so neither writer has to extend
        // it.
        TFileStream create(path, FileMode::Create);
        ASSERT_TRUE(create.SetSize(2 * kHalf));
    }
    auto writer = [&](int64_t start, char fill) {
        TFileStream stream(path, FileMode::OpenReadWrite);
        const std::vector<char> chunk(4096, fill);
        for (int64_t at = start; at < start + kHalf; at += 4096)
            ASSERT_TRUE(stream.WriteAt(at, chunk.data(), 4096));
    };
    std::thread first(writer, 0, 'A');
    std::thread second(writer, kHalf, 'B');
    first.join();
    second.join();
    const std::string content = ReadFileText(path);
    ASSERT_EQ(static_cast<int64_t>(content.size()), 2 * kHalf);
    // The first byte that is not 'A' sits at the middle and nothing but 'B' follows, so no write
    // landed in the other half.
    EXPECT_EQ(content.find_first_not_of('A'), static_cast<size_t>(kHalf));
    EXPECT_EQ(content.find_first_not_of('B', kHalf), std::string::npos);
}

TEST(FileStream, PositionSeekReadWriteAndSize) {
    TempDir dir;
    TFileStream s(dir.File("f"), FileMode::Create);
    EXPECT_EQ(s.Write("hello world", 11), 11);
    EXPECT_EQ(s.Position(), 11);
    // Five back from the end of 11 bytes is 6, the start of "world".
    EXPECT_EQ(s.Seek(-5, SeekOrigin::End), 6);
    char buf[16] = {};
    EXPECT_EQ(s.Read(buf, 16), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(s.Read(buf, 16), 0);
    // A target before the start is refused and the position stays at 11, as the check after
    // WriteAt confirms.
    EXPECT_EQ(s.Seek(-1, SeekOrigin::Begin), -1);
    // Positional reads and writes leave the position alone.
    EXPECT_TRUE(s.WriteAt(0, "J", 1));
    EXPECT_EQ(s.Position(), 11);
    EXPECT_EQ(s.ReadAt(0, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "Jello");
    EXPECT_TRUE(s.SetSize(5));
    EXPECT_EQ(s.Size(), 5);
    // Cutting the file does not pull the position back; it now lies beyond the end.
    EXPECT_EQ(s.Position(), 11);
    EXPECT_TRUE(s.SetSize(1 << 20));
    EXPECT_EQ(s.Size(), 1 << 20);
    EXPECT_FALSE(s.SetSize(-1));
    // A second handle sees the same file.
    TFileStream other(dir.File("f"), FileMode::OpenRead);
    EXPECT_EQ(other.Size(), 1 << 20);
    EXPECT_EQ(other.Write("x", 1), -1);
}

TEST(FileStream, OpenErrors) {
    TempDir dir;
    EXPECT_THROW(TFileStream(dir.File("missing"), FileMode::OpenReadWrite), FileError);
    int error = 0;
    EXPECT_EQ(TFileStream::TryOpen(dir.File("missing"), FileMode::OpenRead, &error), nullptr);
    EXPECT_EQ(error, ENOENT);
    // On Linux a read-only open() of a folder succeeds, so TryOpen has to detect the folder and
    // report EISDIR itself.
    EXPECT_EQ(TFileStream::TryOpen(dir.path(), FileMode::OpenRead, &error), nullptr);
    EXPECT_EQ(error, EISDIR);
    dir.Write("keep", "data");
    auto kept = TFileStream::TryOpen(dir.File("keep"), FileMode::OpenOrCreate);
    ASSERT_NE(kept, nullptr);
    // OpenOrCreate must not empty a file that exists.
    EXPECT_EQ(kept->Size(), 4);
}

TEST(DiskSpace, MatchesStatvfsOnASmallTmpfs) {
    TempDir dir;
    const std::string mnt = dir.File("mnt");
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=2m") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    // Unmounts on every way out of the test. Being declared after dir, it is destroyed first, so
    // the mount is gone before the folder is cleaned up.
    struct Unmount {
        std::string path;
        ~Unmount() { umount(path.c_str()); }
    } unmount{mnt};
    dir.Write("mnt/used", std::string(300 * 1024, 'x'));
    SetDriveFolder('t', mnt);
    struct statvfs vfs {};
    ASSERT_EQ(statvfs(mnt.c_str(), &vfs), 0);
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
    const int64_t expected =
        static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
    EXPECT_LE(expected, 2 * 1024 * 1024 - 300 * 1024);
    // A drive letter, a folder not made yet and a file all give its space.
    EXPECT_EQ(DiskFree("t:\\"), expected);
    // For a path that does not exist yet, the space comes from the file system it would be created
    // on.
    EXPECT_EQ(DiskFree("t:\\not\\made\\yet.zip"), expected);
    EXPECT_EQ(DiskFree(mnt + "/not/made/yet.zip"), expected);
    EXPECT_EQ(DriveRootOf(mnt + "/not/made"), mnt);
    DiskSpace space;
    ASSERT_TRUE(GetDiskFreeSpaceEx("t:\\used", space));
    EXPECT_EQ(space.total, 2 * 1024 * 1024);
    // A letter without a mapping gives -1, which differs from a full disk's 0.
    EXPECT_EQ(DiskFree("k:\\unmapped"), -1);
    ResetDriveMappings();
}

} // namespace
} // namespace kv::plat
