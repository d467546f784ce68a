/*
 * Checks the helpers that reach out to the system: address, power-off, directories, folder dialog
 * and free disk space. Calls that would act on the real machine or open a dialog go to recording
 * substitutes, while the directory and disk tests work on real temporary directories mapped to
 * drive letters. Those mappings are shared by the process, so the tests that set them reset them
 * at the end.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <optional>

#include "core/system_helpers.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "testsupport/recording_window_services.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

// Installs itself as the system services for as long as it lives and then puts the previous ones
// back. Nested instances must therefore end in reverse order, as local variables do.
class FakeSystem : public SystemServices {
public:
    FakeSystem() : previous_(SetSystemServices(this)) {}
    ~FakeSystem() override { SetSystemServices(previous_); }
    std::optional<std::array<uint8_t, 4>> LocalHostAddress() override { return address; }
    void PowerOff() override { ++powerOffs; }

    std::optional<std::array<uint8_t, 4>> address;
    int powerOffs = 0;

private:
    SystemServices* previous_;
};

// A loopback address is treated like having none: both give the empty text.
TEST(SystemHelpers, LocalAddressIsEmptyForLoopbackOrNoAddress) {
    FakeSystem system;
    struct Case {
        std::optional<std::array<uint8_t, 4>> address;
        const char* text;
    };
    const Case cases[] = {
        {std::array<uint8_t, 4>{192, 168, 1, 7}, "192.168.1.7"},
        {std::array<uint8_t, 4>{10, 0, 200, 255}, "10.0.200.255"},
        {std::array<uint8_t, 4>{127, 0, 0, 1}, ""},
        {std::nullopt, ""},
    };
    for (const Case& c : cases) {
        system.address = c.address;
        EXPECT_EQ(GetLocalIpAddress(), c.text);
    }
}

TEST(SystemHelpers, ShutdownGoesThroughTheSystemServices) {
    FakeSystem system;
    ShutdownWindows();
    EXPECT_EQ(system.powerOffs, 1);
}

TEST(SystemHelpers, CreateDirectoryPathMakesTheMissingLevels) {
    test::TempDir dir;
    plat::SetDriveFolder('d', dir.path());
    // Only the first level exists beforehand, so the call has to make both b and c.
    ASSERT_TRUE(plat::CreateDir(dir.File("a")));
    EXPECT_TRUE(CreateDirectoryPath("D:\\a\\b\\c\\"));
    EXPECT_TRUE(plat::DirectoryExists(dir.File("a/b")));
    EXPECT_TRUE(plat::DirectoryExists(dir.File("a/b/c")));
    EXPECT_TRUE(CreateDirectoryPath("D:\\a\\"));
    EXPECT_TRUE(CreateDirectoryPath(dir.path() + "/x/y/"));
    EXPECT_TRUE(plat::DirectoryExists(dir.File("x/y")));
    // Without the closing separator the last character is dropped first.
    EXPECT_FALSE(CreateDirectoryPath("D:\\a\\pq"));
    EXPECT_FALSE(plat::DirectoryExists(dir.File("a/pq")));
    EXPECT_FALSE(CreateDirectoryPath(""));
    dir.Write("file", "x");
    // A plain file stands where a directory is needed, so the path cannot be made.
    EXPECT_FALSE(CreateDirectoryPath("D:\\file\\sub\\"));
    plat::ResetDriveMappings();
}

TEST(SystemHelpers, BrowseForFolderKeepsTheFolderWhenCancelled) {
    test::RecordingWindowServices windows;
    std::string folder = "c:\\start\\";
    EXPECT_FALSE(BrowseForFolder(folder, kBrowseForFolderTitle));
    EXPECT_EQ(folder, "c:\\start\\");
    windows.ScriptFolder("c:\\chosen\\");
    EXPECT_TRUE(BrowseForFolder(folder, kBrowseForFolderTitle));
    EXPECT_EQ(folder, "c:\\chosen\\");
    EXPECT_EQ(windows.CallsStartingWith("BrowseForFolder"),
              (std::vector<std::string>{"BrowseForFolder Select Directory | c:\\start\\",
                                        "BrowseForFolder Select Directory | c:\\start\\"}));
}

// The size is chosen so that the free space exceeds 4 GiB and no longer fits into 32 bits; a
// truncated result would differ from the statvfs value. Mounting needs privileges, hence the skip.
TEST(SystemHelpers, FreeSpaceOfALargeDriveKeepsAll64Bits) {
    test::TempDir dir;
    if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=8g") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    plat::SetDriveFolder('y', dir.path());
    struct statvfs fs {};
    ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
    const int64_t expected = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
    EXPECT_GT(expected, int64_t{4} << 30);
    EXPECT_EQ(GetDiskFreeBytes("y:\\"), expected);
    plat::SetDriveFolder('y', "");
    EXPECT_EQ(GetDiskFreeBytes("y:\\"), 0); // unmapped drive
    plat::ResetDriveMappings();
    // Unmounted before the TempDir goes out of scope, since a mount point cannot be removed while
    // in use.
    umount(dir.path().c_str());
}

} // namespace
} // namespace kv
