#include "tools/net/spool_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "platform/paths.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

TEST(SpoolFolder, IsTheDownloadFoldersAnalysisFolder) {
    test::TempDir dir("kvspoolname");
    plat::SetDriveFolder('q', dir.path());
    DefaultDownToPath = "q:\\media\\";
    EXPECT_EQ(SpoolFolder(), dir.path() + "/media/analysis/");
    EXPECT_EQ(SpoolFileName(SpoolFolder(), 12), dir.path() + "/media/analysis/12.kva");
    plat::ResetDriveMappings();
    ResetSettings();
}

TEST(SpoolFolder, PreparingMakesItPrivateAndDeletesOnlySpoolFiles) {
    test::TempDir dir("kvspoolprep");
    const std::string folder = dir.path() + "/a/analysis/";
    std::filesystem::create_directories(folder + "9.kva"); // a folder is left alone
    for (const char* name : {"1.kva", "20.kva", "1a.kva", ".kva", "x1.kva", "3.kvax", "notes"})
        dir.Write(std::string("a/analysis/") + name, "x");
    std::string error;
    ASSERT_TRUE(PrepareSpoolFolder(folder, error)) << error;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{".kva", "1a.kva", "3.kvax", "9.kva", "notes", "x1.kva"}));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(PrepareSpoolFolder("", error));
}

} // namespace
} // namespace kv
