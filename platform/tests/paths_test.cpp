#include "platform/paths.h"

#include "platform/file_stream.h"
#include "platform/files.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kv::plat {
namespace {

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousInstall_ = InstallFolder();
        SetDriveFolder('c', "/home/u");
        SetInstallFolder("/opt/kv");
    }
    void TearDown() override {
        ResetDriveMappings();
        SetInstallFolder(previousInstall_);
    }
    std::string previousInstall_;
};

TEST_F(PathsTest, MappingTable) {
    SetDriveFolder('D', "/mnt/data");
    const std::pair<const char*, const char*> cases[] = {
        {"c:\\kestrovane\\a.zip", "/home/u/kestrovane/a.zip"},
        {"C:/kestrovane/a.zip", "/home/u/kestrovane/a.zip"},
        {"c:\\kestrovane\\", "/home/u/kestrovane/"},
        {"c:\\", "/home/u/"},
        {"c:", "/home/u"},
        {"d:\\x\\..\\y.kvt", "/mnt/data/y.kvt"},
        {"z:\\etc\\hosts", "/etc/hosts"},
        {"a.zip", "/opt/kv/a.zip"},
        {"sub\\a.zip", "/opt/kv/sub/a.zip"},
        {"..\\data\\default.kvt", "/opt/data/default.kvt"},
        {"/var/tmp/file", "/var/tmp/file"},
        {"/var/tmp/../log/./x", "/var/log/x"},
        {"\\var\\tmp", "/var/tmp"},
        // ".." never climbs above a drive's folder or the root.
        {"c:\\..\\..\\etc\\passwd", "/home/u/etc/passwd"},
        {"/../..", "/"},
        {"c:\\a\\\\b", "/home/u/a/b"},
        {"q:\\unmapped", ""},
        {"", ""},
    };
    for (const auto& [path, posix] : cases)
        EXPECT_EQ(ToPosixPath(path), posix) << path;
}

// The program's own files are found in another case, when the exact name
// is missing.
TEST_F(PathsTest, CaseInsensitiveLookupWhenExactNameIsMissing) {
    test::TempDir dir;
    mkdir(dir.File("Language").c_str(), 0755);
    dir.Write("Language/KvEng.ini", "x");
    dir.Write("KV.INI", "y");
    SetInstallFolder(dir.path());
    EXPECT_EQ(ResolveProgramFile("language\\kveng.ini"), dir.File("Language/KvEng.ini"));
    EXPECT_EQ(ResolveProgramFile("kv.ini"), dir.File("KV.INI"));
    // A name that exists exactly is taken as it is; a missing one is kept.
    EXPECT_EQ(ResolveProgramFile("Language\\new.ini"), dir.File("Language/new.ini"));
    EXPECT_EQ(ResolveProgramFile("missing\\kveng.ini"), dir.File("missing/kveng.ini"));
    // Two names that differ only in case: no guess.
    dir.Write("a.txt", "");
    dir.Write("A.TXT", "");
    EXPECT_EQ(ResolveProgramFile("A.txt"), dir.File("A.txt"));
    // The mapping by name alone looks nothing up, in the installation folder
    // too.
    EXPECT_EQ(ToPosixPath("kv.ini"), dir.File("kv.ini"));
}

// Every other name is exact: another case is another file.  The data file,
// wherever it lies, is still found in another case.
TEST_F(PathsTest, NamesOutsideTheProgramsFoldersAreExact) {
    test::TempDir install;
    test::TempDir downloads;
    SetInstallFolder(install.path());
    downloads.Write("Notes.TXT", "x");
    downloads.Write("Tasks.KVT", "y");
    EXPECT_EQ(ToPosixPath(downloads.File("notes.txt")), downloads.File("notes.txt"));
    EXPECT_EQ(ToPosixPath(downloads.File("Notes.TXT")), downloads.File("Notes.TXT"));
    EXPECT_EQ(ResolveProgramFile(downloads.File("tasks.kvt")), downloads.File("Tasks.KVT"));
}

// A download folder inside the installation folder (the Windows layout):
// a task's local, partial and segment files are found by their exact names
// there too, so files that differ from them only in case are never read,
// replaced, renamed over or deleted in their place.
TEST_F(PathsTest, TaskFilesInsideTheInstallationFolderAreExact) {
    test::TempDir install;
    SetInstallFolder(install.path());
    ASSERT_EQ(mkdir(install.File("dl").c_str(), 0755), 0);
    const std::string local = "dl\\movie.avi";
    const std::string partial = local + ".@@@";
    const struct {
        const char* name;
        std::function<bool()> act;
        bool result;
        const char* ours; // the exact file's content afterwards; nullptr: none
    } cases[] = {
        {"exists", [&] { return FileExists(local); }, false, nullptr},
        {"partial exists", [&] { return FileExists(partial); }, false, nullptr},
        {"segment exists", [&] { return FileExists(partial + "1"); }, false, nullptr},
        {"size", [&] { return FileSizeOf(local) != -1; }, false, nullptr},
        {"read",
         [&] {
             std::string bytes;
             return ReadFileBytes(local, bytes);
         },
         false, nullptr},
        {"open", [&] { return TFileStream::TryOpen(partial, FileMode::OpenRead) != nullptr; },
         false, nullptr},
        {"write", [&] { return WriteFileBytes(local, "ours"); }, true, "ours"},
        {"create",
         [&] {
             const auto stream = TFileStream::TryOpen(local, FileMode::OpenOrCreate);
             return stream != nullptr && stream->WriteBuffer("ours", 4);
         },
         true, "ours"},
        {"delete", [&] { return DeleteFile(local); }, false, nullptr},
        {"final name",
         [&] {
             install.Write("dl/movie.avi.@@@", "ours");
             return RenameFile(partial, local);
         },
         true, "ours"},
    };
    const std::pair<const char*, const char*> theirs[] = {
        {"dl/Movie.AVI", "their file"},
        {"dl/Movie.AVI.@@@", "their partial file"},
        {"dl/Movie.AVI.@@@1", "their segment"},
    };
    for (const auto& c : cases) {
        std::remove(install.File("dl/movie.avi").c_str());
        for (const auto& [name, content] : theirs)
            install.Write(name, content);
        EXPECT_EQ(c.act(), c.result) << c.name;
        for (const auto& [name, content] : theirs)
            EXPECT_EQ(test::ReadFileText(install.File(name)), content) << c.name << ": " << name;
        if (c.ours != nullptr)
            EXPECT_EQ(test::ReadFileText(install.File("dl/movie.avi")), c.ours) << c.name;
        else
            EXPECT_NE(::access(install.File("dl/movie.avi").c_str(), F_OK), 0) << c.name;
    }
}

// The system calls between two marks that a traced run of this binary
// writes (as failing writes to descriptor -1) around one existence check.
std::vector<std::string> CallsBetweenMarks(const std::string& trace) {
    std::vector<std::string> calls;
    bool inside = false;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("kv-probe-begin") != std::string::npos)
            inside = true;
        else if (line.find("kv-probe-end") != std::string::npos)
            inside = false;
        else if (inside)
            calls.push_back(line);
    }
    return calls;
}

// The traced half of the next test: one check of the name it is given.
TEST(ExactNamesProbe, CheckOneName) {
    const char* name = std::getenv("KV_PATH_PROBE");
    if (name == nullptr)
        GTEST_SKIP() << "run by AMissingDownloadNameCostsOneStat";
    if (const char* install = std::getenv("KV_PATH_PROBE_INSTALL"))
        SetInstallFolder(install);
    InstallFolder(); // the folders are looked up once, on first use
    if (::write(-1, "kv-probe-begin", 14) < 0) {
    }
    const bool exists = FileExists(name);
    if (::write(-1, "kv-probe-end", 12) < 0) {
    }
    EXPECT_FALSE(exists);
}

// Checking a download name that does not exist (only another case of it
// does) is one stat: the folder, however large, is not read; nor when it
// lies inside the installation folder.
TEST(ExactNames, AMissingDownloadNameCostsOneStat) {
    if (::access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    for (const bool insideInstall : {false, true}) {
        SCOPED_TRACE(insideInstall ? "inside the installation folder" : "a folder of its own");
        test::TempDir install;
        const std::string downloads = install.File("dl");
        ASSERT_EQ(mkdir(downloads.c_str(), 0755), 0);
        for (int i = 0; i < 100; ++i)
            install.Write("dl/file" + std::to_string(i) + ".bin", "");
        install.Write("dl/Movie.AVI", "");
        ::setenv("KV_PATH_PROBE", (downloads + "/movie.avi").c_str(), 1);
        if (insideInstall)
            ::setenv("KV_PATH_PROBE_INSTALL", install.path().c_str(), 1);
        // The leak check of a sanitizer build does not run under a tracer.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanBefore = asan != nullptr ? asan : "";
        ::setenv("ASAN_OPTIONS", (asanBefore + ":detect_leaks=0").c_str(), 1);
        const std::string trace = install.File("trace.log");
        const int status = test::RunProgram({"/usr/bin/strace", "-f", "-qq", "-o", trace, self,
                                             "--gtest_filter=ExactNamesProbe.CheckOneName"});
        if (asan != nullptr)
            ::setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
        else
            ::unsetenv("ASAN_OPTIONS");
        ::unsetenv("KV_PATH_PROBE");
        ::unsetenv("KV_PATH_PROBE_INSTALL");
        ASSERT_EQ(status, 0);
        const std::vector<std::string> calls = CallsBetweenMarks(test::ReadFileText(trace));
        ASSERT_EQ(calls.size(), 1u) << ::testing::PrintToString(calls);
        EXPECT_NE(calls[0].find("stat"), std::string::npos) << calls[0];
        EXPECT_NE(calls[0].find("movie.avi"), std::string::npos) << calls[0];
    }
}

TEST(PathParts, WindowsStyleSplitting) {
    EXPECT_EQ(ExtractFilePath("c:\\a\\b.zip"), "c:\\a\\");
    EXPECT_EQ(ExtractFileDir("c:\\a\\b.zip"), "c:\\a");
    EXPECT_EQ(ExtractFileDir("c:\\b.zip"), "c:\\");
    EXPECT_EQ(ExtractFileName("c:\\a\\b.zip"), "b.zip");
    EXPECT_EQ(ExtractFileName("/x/y"), "y");
    EXPECT_EQ(ExtractFileName("c:b"), "b");
    EXPECT_EQ(ExtractFileExt("c:\\a.b\\c"), "");
    EXPECT_EQ(ExtractFileExt("c:\\a\\b.tar.GZ"), ".GZ");
    EXPECT_EQ(ChangeFileExt("c:\\a\\b.rm", ".ffi"), "c:\\a\\b.ffi");
    EXPECT_EQ(ChangeFileExt("c:\\a.d\\b", ".ffi"), "c:\\a.d\\b.ffi");
    EXPECT_EQ(ExtractFileDrive("C:\\x"), "C:");
    EXPECT_EQ(ExtractFileDrive("/x"), "");
    EXPECT_EQ(IncludeTrailingPathDelimiter("c:\\a"), "c:\\a\\");
    EXPECT_EQ(IncludeTrailingPathDelimiter("c:\\a\\"), "c:\\a\\");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("c:\\a\\"), "c:\\a");
}

TEST(PathDefaults, HomeAndRootDrives) {
    ResetDriveMappings();
    EXPECT_EQ(DriveFolder('c'), HomeFolder());
    EXPECT_EQ(DriveFolder('Z'), "/");
    EXPECT_EQ(DriveFolder('e'), "");
    const std::string config = UserConfigFolder();
    EXPECT_TRUE(config.ends_with("/kestrovane")) << config;
}

} // namespace
} // namespace kv::plat
