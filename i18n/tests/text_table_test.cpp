/*
 * Checks the text table's compiled-in contents against written-out counts and samples, then lookup
 * by section and key, replacement and reset of the whole set, and reads on other threads while the
 * set is being replaced. The tests share the one table of the process, so those that compare
 * current texts with start-up texts rely on the fixture's reset after the test before them.
 */
#include "i18n/text_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace kv {
namespace {

class TextTableTest : public ::testing::Test {
protected:
    // Runs after a test that stopped at a failed ASSERT too, so replaced texts do not reach the
    // next test.
    void TearDown() override { ResetTextTable(); }
};

TEST_F(TextTableTest, SectionsHoldTheirKeyCounts) {
    // These counts add up to the 949 entries checked at the end. An entry added, removed or moved
    // to another section has to be matched here, and a changed total there.
    const std::map<std::string, std::size_t> expected = {
        {"KestrovaneMain", 212},
        {"AddDownTaskWin", 29},
        {"AddCategaryWin", 8},
        {"CateInfoWin", 6},
        {"CurrentAdapterWin", 5},
        {"DeleteWin", 4},
        {"DispRecentDownlog", 7},
        {"NotifyWin", 11},
        {"ProxyWin", 10},
        {"SelectAdapterWin", 5},
        {"ShutdownWin", 3},
        {"TopDownSetWin", 120},
        {"DownloadAllWin", 9},
        {"CheckNewestVerWin", 5},
        {"AddPatchTasksWin", 14},
        {"SitePropertyWin", 11},
        {"String", 68},
        {"KV30", 13},
        {"String1", 100},
        {"String2", 15},
        {"String3", 5},
        {"String5", 23},
        {"String6", 3},
        {"String7", 1},
        {"String9", 10},
        {"String10", 1},
        {"KV117", 48},
        {"KV1171", 6},
        {"KV1172", 1},
        {"KV20", 39},
        {"KV21", 12},
        {"KV31", 42},
        {"KV33", 14},
        {"KV40", 48},
        {"KV41", 6},
        {"KV50", 28},
        {"KV52", 2},
        {"KV53", 1},
        {"KV54", 4},
    };
    std::map<std::string, std::size_t> counted;
    std::set<std::string_view> keys;
    for (const TextEntry& e : TextEntries()) {
        ++counted[std::string(e.Section)];
        // Keys have to be unique across sections because FindTextId looks up by key alone and
        // keeps the first entry it meets; a second one with the same key could not be found.
        EXPECT_TRUE(keys.insert(e.Key).second) << "duplicate key " << e.Key;
    }
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(TextEntries().size(), 949u);
}

// Startup and Missing are separate because they can differ: ALC000 starts empty but has "Exit" as
// its missing-key text.
struct Sample {
    const char* Section;
    const char* Key;
    const char* Startup;
    const char* Missing;
};

TEST_F(TextTableTest, EntriesKeepTheirExactTexts) {
    const Sample samples[] = {
        {"KestrovaneMain", "A1100", "Edit", "Edit"},
        {"KestrovaneMain", "ALC000", "", "Exit"},
        {"KestrovaneMain", "ABH012", "Capture Url", "Analyze Url"},
        {"KestrovaneMain", "A4LC001", "Analysis", "Analysis"},
        {"AddDownTaskWin", "BBC001", "&OK", "&OK"},
        {"AddDownTaskWin", "BRC001", "Menual", "Menual"},
        {"ShutdownWin", "PBC001", "Clo&se", "Clo&se"},
        {"TopDownSetWin", "QLC501", "the size of block", "http/ftp - the size of block(KB)"},
        {"TopDownSetWin", "QRC003", "High version", "High version"},
        {"SitePropertyWin", "VBC002", "Cancel", "Cancel"},
        {"String", "g_String11_1", "Kestrovane will shutdown windows in ",
         "Kestrovane will shutdown windows in "},
        {"KV30", "Z010", "History", "History"},
        {"KV30", "KV201String1", "Rtsp server port", "RTSP Server Port"},
        {"String1", "g_String1_15", "Connect host fail, ", "Connect host fail, "},
        {"String1", "g_String1_23", "space, create local file error, download cancel",
         "space, create local file error, download cancel"},
        {"String1", "g_String1_49", "Delete Category and all it''s sub-categories?",
         "Delete Category and all it''s sub-categories?"},
        {"String1", "g_String1_72", "Encountered maximum errors, Download stopped",
         "Encountered maximum error. stop download"},
        {"String2", "g_String2_2", "protocol error: now support HTTP/FTP/MMS/MMST/MMSU/RTSP/PNM",
         "protocol error: now support HTTP/FTP/MMS/MMST/MMSU"},
        {"String9", "g_String9_1", "Extract: ", "Extract:"},
        {"KV40", "KV40String33",
         "SHOUTcast is Nullsoft\"s Free Winamp-based distributed streaming audio system.we "
         "provided a wizard for convenient to add SHOUTcast to Live Broadcast manager",
         "SHOUTcast is Nullsoft\"s Free Winamp-based distributed streaming audio system.we "
         "provided a wizard for convenient to add SHOUTcast to Live Broadcast manager"},
        {"KV54", "KV54String4", "End", "End"},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.Key);
        const auto id = FindTextId(s.Section, s.Key);
        // ASSERT rather than EXPECT, since the lines below dereference the id, which is undefined
        // when it is empty.
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(TextEntryOf(*id).StartupText, s.Startup);
        EXPECT_EQ(TextEntryOf(*id).MissingText, s.Missing);
        EXPECT_EQ(Text(s.Section, s.Key), s.Startup);
    }
    EXPECT_EQ(Text(TextId::g_String1_32), "local file is lost, please restart download");
}

TEST_F(TextTableTest, UnknownOrMisplacedKeysFindNothing) {
    EXPECT_FALSE(FindTextId("String1", "g_String1_55").has_value());
    // Z010 stands in KV30, not in String
    EXPECT_FALSE(FindTextId("String", "Z010").has_value());
    // An unknown name reads as an empty text, just as ALC000 does at start-up; FindTextId tells
    // the two cases apart.
    EXPECT_EQ(Text("String", "Z010"), "");
}

TEST_F(TextTableTest, ReplaceAndResetSwapEveryEntry) {
    std::vector<std::string> texts(kTextEntryCount, "x");
    // One empty text among the others shows that an empty string is stored as given and does not
    // fall back to the start-up text "Edit".
    texts[static_cast<std::size_t>(TextId::A1100)] = "";
    ReplaceAllTexts(texts);
    EXPECT_EQ(Text(TextId::A1100), "");
    EXPECT_EQ(Text(TextId::KV54String4), "x");
    // Three texts are too few, and the size is checked before the swap, so the set stored above
    // has to stay in place.
    EXPECT_THROW(ReplaceAllTexts(std::vector<std::string>(3)), std::invalid_argument);
    EXPECT_EQ(Text(TextId::KV54String4), "x");
    ResetTextTable();
    EXPECT_EQ(Text(TextId::A1100), "Edit");
}

// Readers on other threads see either the old or the new text, whole.
TEST_F(TextTableTest, ReadersSeeWholeTextsDuringReplacement) {
    // The two texts differ in letter and length, so a torn read, such as a mix of both or 200
    // letters b, equals neither.
    const std::string a(200, 'a');
    const std::string b(300, 'b');
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::string t = Text(TextId::g_String1_72);
                // The start-up text counts as good because a reader can run before the first
                // replacement.
                if (t != a && t != b && t != TextEntryOf(TextId::g_String1_72).StartupText)
                    ++bad;
            }
        });
    for (int round = 0; round < 200; ++round)
        ReplaceAllTexts(std::vector<std::string>(kTextEntryCount, round % 2 ? a : b));
    // The readers loop until this is set; joining them first would wait forever.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
} // namespace kv
