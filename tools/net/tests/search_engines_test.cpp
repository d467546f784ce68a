/*
 * Checks the engine table and the addresses built from kv.ini. Each test works in a temporary
 * folder that g_InstallDir points to: it writes kv.ini there or leaves it out, calls
 * LoadSearchEngines where it needs the table, and then reads the global rows, the lookups by
 * engine id and the file itself. The rows are globals that outlive a test, so the tests that read
 * them load them first.
 */
#include "tools/net/search_engines.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/task_table.h"
#include "platform/ini_file.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

class SearchEnginesTest : public ::testing::Test {
protected:
    void SetUp() override { g_InstallDir = dir_.path(); }
    void TearDown() override { g_SearchEngineQuan = 0; }
    plat::TIniFile Ini() const { return plat::TIniFile(dir_.File("kv.ini")); }

    test::TempDir dir_{"kvsearch"};
};

TEST_F(SearchEnginesTest, TheElevenRowsInOrderWithTheirSettings) {
    // Engine 11 is switched off, 12 and 13 have values other than "0", and 10 has no key of its
    // own, only a colour.
    dir_.Write("kv.ini", "[SearchEngine]\n11=0\n12=x\n13=\n10Color=clRed\n");
    LoadSearchEngines();
    ASSERT_EQ(g_SearchEngineQuan.load(), 11);
    // The rows do not follow the ids: 17 and 24 come after 21.
    const std::vector<int32_t> ids{10, 11, 12, 13, 14, 15, 16, 20, 21, 17, 24};
    const std::vector<std::string> names{"FileMirrors",    "files.kestrovane.example",
                                         "Rambler",        "FtpFind",
                                         "SUNET",          "LapLink",
                                         "SunSite",        "Music Seek",
                                         "filesearch mp3", "Alltheweb - files",
                                         "Alltheweb - Mp3"};
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(g_SearchEngines[i].EngineId, ids[i]);
        EXPECT_EQ(g_SearchEngines[i].Name, names[i]);
        // Row numbers count from 1, so engine 10 in g_SearchEngines[0] is row 1, and 0 is left to
        // mean that there is no such engine.
        EXPECT_EQ(FindEngineRow(ids[i]), static_cast<int32_t>(i + 1));
    }
    // A missing key is written "1"; only "0" disables.
    EXPECT_EQ(Ini().ReadString("SearchEngine", "10", ""), "1");
    EXPECT_EQ(Ini().ReadString("SearchEngine", "24", ""), "1");
    EXPECT_EQ(g_SearchEngines[0].Enabled, 1);
    EXPECT_EQ(g_SearchEngines[1].Enabled, 0);
    EXPECT_EQ(g_SearchEngines[2].Enabled, 1);
    EXPECT_EQ(g_SearchEngines[3].Enabled, 1);
    EXPECT_EQ(Ini().ReadString("SearchEngine", "11", ""), "0");
    EXPECT_EQ(g_SearchEngines[0].ColorName, "clRed");
    // With a kv.ini that lacks the colour key the name is empty; kWindowColorName is expected only
    // when there is no file.
    EXPECT_EQ(g_SearchEngines[1].ColorName, "");
    EXPECT_EQ(FindEngineRow(99), 0);
    EXPECT_EQ(EngineThreadNumber(99), 0);
}

TEST_F(SearchEnginesTest, WithoutKvIniNothingIsWrittenAndEveryEngineIsEnabled) {
    LoadSearchEngines();
    EXPECT_FALSE(Ini().Exists());
    for (const TSearchEngineInfo& row : g_SearchEngines) {
        EXPECT_EQ(row.Enabled, 1);
        EXPECT_EQ(row.ColorName, kWindowColorName);
    }
}

TEST_F(SearchEnginesTest, LoadingClearsTheCounters) {
    LoadSearchEngines();
    // Index 4 is the row of engine 14, the id asked for below.
    g_SearchEngines[4].FoundCount = 7;
    g_SearchEngines[4].SearchState = ENGINE_STATE_DONE;
    g_SearchEngines[4].ThreadNo = 3;
    EXPECT_EQ(EngineThreadNumber(14), 3);
    LoadSearchEngines();
    EXPECT_EQ(g_SearchEngines[4].FoundCount.load(), 0);
    EXPECT_EQ(g_SearchEngines[4].SearchState.load(), ENGINE_STATE_IDLE);
    EXPECT_EQ(EngineThreadNumber(14), 0);
}

TEST_F(SearchEnginesTest, HostsComeFromTheSettingsWithTheEnginesDefaultPorts) {
    dir_.Write("kv.ini", "[SearchEngine]\n10Host=127.0.0.1\n14Host= 127.0.0.1 \n"
                         "16Host=127.0.0.1:81\n");
    // No LoadSearchEngines comes before this: the host is read from kv.ini without it.
    EXPECT_EQ(SearchEngineHost(10), "127.0.0.1");
    EXPECT_EQ(SearchEngineHost(12), "");
    const auto url = [](int32_t id, const std::string& host) {
        return BuildSearchQueryUrl(*SearchFormOf(id), host, "k", 1);
    };
    EXPECT_EQ(url(10, SearchEngineHost(10)),
              "http://127.0.0.1/search.src?type=contains&file=k&perpage=50&action=Find&page=1");
    // rfind from position 0 compares the beginning only. Port 8000 is engine 14's default, and the
    // spaces around its host are gone; engine 16 below keeps the port 81 written in the file.
    EXPECT_EQ(url(14, SearchEngineHost(14)).rfind("http://127.0.0.1:8000/ftpsearch?", 0), 0u);
    EXPECT_EQ(url(16, SearchEngineHost(16)), "http://127.0.0.1:81/ftpsearch?query=k&doit=Search");
    // An empty host gives an empty address, not one with a hole in it.
    EXPECT_EQ(url(12, SearchEngineHost(12)), "");
    EXPECT_EQ(SearchFormOf(99), nullptr);
}

} // namespace
} // namespace kv
