#include "platform/paths.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
