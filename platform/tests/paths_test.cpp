#include "platform/paths.h"

#include "platform/files.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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

TEST_F(PathsTest, CaseInsensitiveLookupWhenExactNameIsMissing) {
    test::TempDir dir;
    mkdir(dir.File("Language").c_str(), 0755);
    dir.Write("Language/KvEng.ini", "x");
    dir.Write("KV.INI", "y");
    SetInstallFolder(dir.path());
    EXPECT_EQ(ResolvePath("language\\kveng.ini"), dir.File("Language/KvEng.ini"));
    EXPECT_EQ(ResolvePath("kv.ini"), dir.File("KV.INI"));
    // A name that exists exactly is taken as it is; a missing one is kept.
    EXPECT_EQ(ResolvePath("Language\\new.ini"), dir.File("Language/new.ini"));
    EXPECT_EQ(ResolvePath("missing\\kveng.ini"), dir.File("missing/kveng.ini"));
    // Two names that differ only in case: no guess.
    dir.Write("a.txt", "");
    dir.Write("A.TXT", "");
    EXPECT_EQ(ResolvePath("A.txt"), dir.File("A.txt"));
}

// Outside the program's folders a name is exact: another case is another
// file.  The data file, wherever it lies, is still found in another case.
TEST_F(PathsTest, NamesOutsideTheProgramsFoldersAreExact) {
    test::TempDir install;
    test::TempDir downloads;
    SetInstallFolder(install.path());
    downloads.Write("Notes.TXT", "x");
    downloads.Write("Tasks.KVT", "y");
    EXPECT_EQ(ResolvePath(downloads.File("notes.txt")), downloads.File("notes.txt"));
    EXPECT_EQ(ResolvePath(downloads.File("Notes.TXT")), downloads.File("Notes.TXT"));
    EXPECT_EQ(ResolveProgramFile(downloads.File("tasks.kvt")), downloads.File("Tasks.KVT"));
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
    InstallFolder(); // the folders are looked up once, on first use
    if (::write(-1, "kv-probe-begin", 14) < 0) {
    }
    const bool exists = FileExists(name);
    if (::write(-1, "kv-probe-end", 12) < 0) {
    }
    EXPECT_FALSE(exists);
}

// Checking a download name that does not exist (only another case of it
// does) is one stat: the folder, however large, is not read.
TEST(ExactNames, AMissingDownloadNameCostsOneStat) {
    if (::access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    test::TempDir downloads;
    for (int i = 0; i < 100; ++i)
        downloads.Write("file" + std::to_string(i) + ".bin", "");
    downloads.Write("Movie.AVI", "");
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    ::setenv("KV_PATH_PROBE", downloads.File("movie.avi").c_str(), 1);
    // The leak check of a sanitizer build does not run under a tracer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanBefore = asan != nullptr ? asan : "";
    ::setenv("ASAN_OPTIONS", (asanBefore + ":detect_leaks=0").c_str(), 1);
    const int status = test::RunProgram({"/usr/bin/strace", "-f", "-qq", "-o",
                                         downloads.File("trace.log"), self,
                                         "--gtest_filter=ExactNamesProbe.CheckOneName"});
    if (asan != nullptr)
        ::setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
    ::unsetenv("KV_PATH_PROBE");
    ASSERT_EQ(status, 0);
    const std::vector<std::string> calls =
        CallsBetweenMarks(test::ReadFileText(downloads.File("trace.log")));
    ASSERT_EQ(calls.size(), 1u) << ::testing::PrintToString(calls);
    EXPECT_NE(calls[0].find("stat"), std::string::npos) << calls[0];
    EXPECT_NE(calls[0].find("movie.avi"), std::string::npos) << calls[0];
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
