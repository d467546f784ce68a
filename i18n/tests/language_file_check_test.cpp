/*
 * Breaks the real English language file in one place at a time and expects the checker to name
 * that fault. CheckLanguageFile gets whole file contents as strings, the file under test first and
 * the English reference second, so nothing is written to disk. The cases depend on exact lines of
 * kveng.ini and have to follow when those change.
 */
#include "i18n/language_file_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace kv {
namespace {

std::string EnglishFile() {
    std::ifstream in(std::string(KV_LANGUAGE_DIR) + "/kveng.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Changes only the first match. If there is none, the test is marked as failed and the text comes
// back unchanged.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(LanguageFileCheckTest, TheEnglishFilePassesItself) {
    const std::string english = EnglishFile();
    const LanguageFileReport report = CheckLanguageFile(english, english);
    EXPECT_EQ(report.Problems, std::vector<std::string>());
    EXPECT_FALSE(report.KeptEnglish.empty());
}

TEST(LanguageFileCheckTest, EachFaultOfATranslationIsNamed) {
    const std::string english = EnglishFile();
    struct Case {
        const char* From;
        std::string To;
        const char* Problem;
    };
    const Case cases[] = {
        {"A1101=Add\r\n", "", "KestrovaneMain/A1101 is missing"},
        {"A1101=Add\r\n", "A1101=Add\r\nA9999=More\r\n", "[KestrovaneMain] A9999 is not a key"},
        {"[KV54]", "[KV99]\r\nX=1\r\n[KV54]", "[KV99] is not a section"},
        {"BBC001=&OK", "BBC001=OK", "AddDownTaskWin/BBC001 has 0 accelerators where English has 1"},
        {"A1101=Add", "A1101=&A&dd", "KestrovaneMain/A1101 has 2 accelerators"},
        {"A1101=Add", "A1101=", "KestrovaneMain/A1101 is empty"},
        {"A1101=Add", "A1101=Add %s", "does not keep the placeholders"},
        {"g_String1_15=\"Connect host fail, \"", "g_String1_15=Connect host fail,",
         "String1/g_String1_15 does not keep the surrounding blanks"},
        {"A1101=Add", "A1101=" + std::string(10000, 'x'), "A1101 is longer than 1024 characters"},
        {"A1101=Add", "A1101=\x81", "line 9 does not decode in CP1252"},
        {"charset=0", "charset=134", "does not decode in CP936"},
        {"charset=0", "charset=77", "[Info] charset \"77\" is not a known character set"},
        {"Font Size=8", "Font Size=500", "[Info] Font Size \"500\" is not in 6..32"},
        {"font=Liberation Sans", "font=", "[Info] font is missing or empty"},
        {"Tip19=", "Tip20=", "[KVTips] has 19 tips where English has 20"},
        {"Tip3=", "Tip03=", "[KVTips] Tip03 is not one of the numbered tips"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Problem);
        std::string file = Replaced(english, c.From, c.To);
        // ASCII text reads the same in CP936, so a new charset alone would show no fault; \xE9
        // starts a two-byte character there, and the line end cannot complete it.
        if (std::string_view(c.Problem).find("CP936") != std::string_view::npos &&
            std::string_view(c.From) == "charset=0")
            file = Replaced(file, "A1101=Add", "A1101=\xE9"); // a Western letter, no GBK text
        const LanguageFileReport report = CheckLanguageFile(file, english);
        // One change may cause several problems, so it is enough that the expected one is among
        // them.
        bool found = false;
        for (const std::string& problem : report.Problems)
            found = found || problem.find(c.Problem) != std::string::npos;
        EXPECT_TRUE(found) << ::testing::PrintToString(report.Problems);
    }
}

// "&&" is a literal ampersand and a final "&" has no letter to mark, so "Save && &Exit" counts 1
// and "Trailing&" 0.
TEST(LanguageFileCheckTest, AcceleratorsCountSingleAmpersandsOnly) {
    EXPECT_EQ(CountAccelerators("&OK"), 1);
    EXPECT_EQ(CountAccelerators("Save && &Exit"), 1);
    EXPECT_EQ(CountAccelerators("Trailing&"), 0);
    EXPECT_EQ(CountAccelerators("取消(&C)"), 1);
}

} // namespace
} // namespace kv
