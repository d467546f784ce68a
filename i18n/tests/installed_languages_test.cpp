// The language files the program is installed with.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "i18n/language_file.h"
#include "i18n/language_file_check.h"
#include "i18n/text_table.h"

namespace kv {
namespace {

// The loading functions take the program's folder and look for "Language" below it themselves,
// hence the step up from the language folder.
const std::string kProgramFolder = std::string(KV_LANGUAGE_DIR) + "/..";

struct Installed {
    const char* Base;
    const char* DisplayName;
    const char* Charset;
};
// The row count is compared with the number of files found, so a language added to or removed from
// the folder needs the same change here.
constexpr Installed kLanguages[] = {
    {"kvchs", "简体中文", "134"}, {"kvcht", "繁體中文", "136"}, {"kvfren", "Français", "0"},
    {"kvdut", "Nederlands", "0"}, {"kvcat", "Català", "0"},     {"kvita", "Italiano", "0"},
    {"kvhun", "Magyar", "238"},   {"kvsp", "Español", "0"},     {"kveng", "English", "0"},
};

// Binary mode keeps line ends and code page bytes as they are. A file that cannot be opened reads
// as empty, which is why callers check for that first.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// base name -> "Section/Key" of each text it keeps in English on purpose.
std::map<std::string, std::set<std::string>> KeptInEnglish() {
    std::map<std::string, std::set<std::string>> kept;
    std::istringstream lines(
        ReadFile(std::string(KV_LANGUAGE_SOURCE_DIR) + "/kept-in-english.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // Words are split at blanks, so "kvfren String1/X" lists String1/X for kvfren; anything
        // after the second word is ignored.
        std::istringstream words(line);
        std::string base, name;
        words >> base >> name;
        kept[base].insert(name);
    }
    return kept;
}

class InstalledLanguagesTest : public ::testing::Test {
protected:
    void TearDown() override {
        ResetTextTable();
        ResetLanguageFont();
    }
};

TEST_F(InstalledLanguagesTest, EveryFilePassesTheCheckAndKeepsEnglishOnlyWhereListed) {
    const std::string english = ReadFile(std::string(KV_LANGUAGE_DIR) + "/kveng.ini");
    ASSERT_FALSE(english.empty());
    const auto kept = KeptInEnglish();
    for (const Installed& language : kLanguages) {
        SCOPED_TRACE(language.Base);
        const std::string file =
            ReadFile(std::string(KV_LANGUAGE_DIR) + "/" + language.Base + ".ini");
        ASSERT_FALSE(file.empty());
        const LanguageFileReport report = CheckLanguageFile(file, english);
        EXPECT_EQ(report.Problems, std::vector<std::string>());
        // Compared with itself, the English file keeps its English texts, so the list has nothing
        // to say about it.
        if (std::string_view(language.Base) == "kveng")
            continue;
        const std::set<std::string> keptHere(report.KeptEnglish.begin(), report.KeptEnglish.end());
        const auto listed = kept.find(language.Base);
        // The sets must be equal, so it fails both ways: for an English text that is not listed,
        // and for a listed one that has since been translated. A language without a line must keep
        // none.
        EXPECT_EQ(keptHere, listed == kept.end() ? std::set<std::string>() : listed->second);
    }
}

TEST_F(InstalledLanguagesTest, EachLoadsUnderItsNameWithItsFontAndTips) {
    EXPECT_EQ(GetLanguageList(kProgramFolder).size(), std::size(kLanguages));
    for (const Installed& language : kLanguages) {
        SCOPED_TRACE(language.Base);
        EXPECT_EQ(LanguageDisplayName(kProgramFolder, language.Base), language.DisplayName);
        LoadLanguageFile(kProgramFolder, language.Base, {});
        EXPECT_EQ(g_LanguageCharset, language.Charset);
        EXPECT_FALSE(g_LanguageFont.empty());
        EXPECT_GE(g_LanguageFontSize, kMinLanguageFontSize);
        EXPECT_FALSE(ReadLanguageTip(kProgramFolder, language.Base, 0).value_or("").empty());
        const bool english = std::string_view(language.Base) == "kveng";
        // This text is "Cancel" in English alone, which shows that each file really replaced the
        // texts of the one before.
        EXPECT_EQ(Text(TextId::VBC002) == "Cancel", english);
    }
}

// The English file is the table itself: loading it gives every text its
// English missing-key text, as a file lacking every key would.
TEST_F(InstalledLanguagesTest, TheEnglishFileHoldsTheTable) {
    LoadLanguageFile(kProgramFolder, "kveng", {});
    for (const TextEntry& entry : TextEntries())
        EXPECT_EQ(Text(entry.Section, entry.Key), entry.MissingText) << entry.Key;
    // A file without a font entry gives "Arial", so this face proves that the value came from the
    // file.
    EXPECT_EQ(g_LanguageFont, "Liberation Sans");
    EXPECT_EQ(g_LanguageFontSize, 8);
}

} // namespace
} // namespace kv
