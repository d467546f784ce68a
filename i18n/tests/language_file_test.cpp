#include "i18n/language_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "i18n/text_table.h"
#include "platform/ini_file.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

class LanguageFileTest : public ::testing::Test {
protected:
    test::TempDir dir{"kvlang"};
    std::vector<int32_t> gauge;
    LanguageProgress progress = [this](int32_t p) { gauge.push_back(p); };

    void SetUp() override {
        std::filesystem::create_directory(dir.File("Language"));
        ResetTextTable();
        ResetLanguageFont();
    }
    void TearDown() override {
        ResetTextTable();
        ResetLanguageFont();
    }
    void WriteLanguage(const std::string& name, const std::string& content) {
        dir.Write("Language/" + name + ".ini", content);
    }
};

// A simplified-Chinese file in GBK: texts read back as UTF-8, keys it lacks
// take their missing-key texts, empty values stay empty.
TEST_F(LanguageFileTest, Gb2312FileLoadsAsUtf8) {
    WriteLanguage("kvchs", "[Info]\r\n"
                           "Language=\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4\r\n"
                           "charset=134\r\n"
                           "font=\xCB\xCE\xCC\xE5\r\n"
                           "Font Size=9\r\n"
                           "[KestrovaneMain]\r\n"
                           "A1100=\xB1\xE0\xBC\xAD\r\n"
                           "A1101=\r\n"
                           "[String1]\r\n"
                           "g_String1_32=\xB1\xBE\xB5\xD8\xCE\xC4\xBC\xFE\xB6\xAA\xCA\xA7\r\n");
    LoadLanguageFile(dir.path(), "kvchs", progress);
    EXPECT_EQ(Text(TextId::A1100), "编辑");
    EXPECT_EQ(Text(TextId::A1101), "");
    EXPECT_EQ(Text("String1", "g_String1_32"), "本地文件丢失");
    EXPECT_EQ(Text(TextId::g_String1_72), "Encountered maximum error. stop download");
    EXPECT_EQ(Text(TextId::ALC000), "Exit");
    EXPECT_EQ(g_LanguageCharset, "134");
    EXPECT_EQ(g_LanguageFont, "宋体");
    EXPECT_EQ(g_LanguageFontSize, 9);
    EXPECT_EQ(gauge, (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(LanguageDisplayName(dir.path(), "kvchs"), "简体中文");
}

TEST_F(LanguageFileTest, MissingFileChangesNothing) {
    std::vector<std::string> texts(kTextEntryCount, "before");
    ReplaceAllTexts(texts);
    g_LanguageFont = "Tahoma";
    g_LanguageFontSize = 11;
    std::filesystem::create_directory(dir.File("Language/sub.ini")); // a folder, not a file
    WriteLanguage("elsewhere", "[KestrovaneMain]\nA1100=moved\n");
    for (const char* name : {"kvnone", "sub", "..\\Language\\elsewhere", "../Language/elsewhere"}) {
        SCOPED_TRACE(name);
        LoadLanguageFile(dir.path(), name, progress);
        EXPECT_EQ(Text(TextId::A1100), "before");
        EXPECT_EQ(g_LanguageFont, "Tahoma");
        EXPECT_EQ(g_LanguageFontSize, 11);
        EXPECT_TRUE(gauge.empty());
    }
}

// Every entry comes from the file or from its missing-key text, never from
// the language loaded before.
TEST_F(LanguageFileTest, FileWithOnlyInfoGivesMissingKeyTexts) {
    WriteLanguage("first", "[KestrovaneMain]\nA1100=Bearbeiten\n");
    LoadLanguageFile(dir.path(), "first", {});
    ASSERT_EQ(Text(TextId::A1100), "Bearbeiten");
    EXPECT_EQ(g_LanguageCharset, "1");
    EXPECT_EQ(g_LanguageFont, "Arial");
    EXPECT_EQ(g_LanguageFontSize, 8);

    WriteLanguage("bare", "[Info]\nLanguage=Bare\n");
    LoadLanguageFile(dir.path(), "bare", {});
    for (const TextEntry& e : TextEntries())
        EXPECT_EQ(Text(e.Section, e.Key), e.MissingText) << e.Key;
}

TEST_F(LanguageFileTest, InfoValues) {
    struct Case {
        const char* Info;
        const char* Charset;
        int32_t FontSize;
    };
    const Case cases[] = {
        {"Font Size=abc\n", "1", 8}, {"Font Size=\n", "1", 8},
        {"Font Size=0\n", "1", 0},   {"Font Size=12\ncharset=abc\n", "abc", 12},
        {"charset=204\n", "204", 8}, {"Font Size=500\n", "1", 8},
        {"Font Size=5\n", "1", 8},   {"Font Size=-9\n", "1", 8},
        {"Font Size=6\n", "1", 6},   {"Font Size=32\n", "1", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Info);
        WriteLanguage("info", std::string("[Info]\n") + c.Info);
        LoadLanguageFile(dir.path(), "info", {});
        EXPECT_EQ(g_LanguageCharset, c.Charset);
        EXPECT_EQ(g_LanguageFontSize, c.FontSize);
    }
    // a charset that is not a number reads the texts in the default code page
    WriteLanguage("west", "[Info]\ncharset=abc\n[KestrovaneMain]\nA1100=\xE9"
                          "dit\n");
    LoadLanguageFile(dir.path(), "west", {});
    EXPECT_EQ(Text(TextId::A1100), "\xC3\xA9"
                                   "dit");
}

// A file dropped into the folder by hand: what it spoils falls back to the
// English text or the default font, the rest loads.
TEST_F(LanguageFileTest, DamagedValuesFallBackOneByOne) {
    WriteLanguage("damaged", "[Info]\n"
                             "charset=134\n"
                             "font=\xFF\xFF\n"
                             "Font Size=500\n"
                             "[KestrovaneMain]\n"
                             "A1100=\xB1\xE0\xBC\xAD\n"       // GBK for the first two letters
                             "A1101=\x81\x20\n"                 // a lead byte without its second
                             "A1102=" + std::string(10000, 'x') + "\n"
                             "A1103=" + std::string(kMaxLanguageTextLength, 'y') + "\n"
                             "A1104=Sea"); // the last line cut short
    LoadLanguageFile(dir.path(), "damaged", {});
    EXPECT_EQ(Text(TextId::A1100), "\xE7\xBC\x96\xE8\xBE\x91");
    EXPECT_EQ(Text(TextId::A1101), "Add");
    EXPECT_EQ(Text(TextId::A1102), "Delete");
    EXPECT_EQ(Text(TextId::A1103), std::string(kMaxLanguageTextLength, 'y'));
    EXPECT_EQ(Text(TextId::A1104), "Sea");
    EXPECT_EQ(g_LanguageFont, "Arial");
    EXPECT_EQ(g_LanguageFontSize, 8);

    // a charset without a code page of its own reads as the default one
    WriteLanguage("unknown", "[Info]\ncharset=77\nLanguage=Caf\xE9\n"
                             "[KVTips]\nTip0=\xE9t\xE9\n");
    LoadLanguageFile(dir.path(), "unknown", {});
    EXPECT_EQ(g_LanguageCharset, "77");
    EXPECT_EQ(LanguageDisplayName(dir.path(), "unknown"), "Caf\xC3\xA9");
    EXPECT_EQ(ReadLanguageTip(dir.path(), "unknown", 0), "\xC3\xA9t\xC3\xA9");

    // a name or tip that does not decode
    WriteLanguage("badname", "[Info]\ncharset=134\nLanguage=\x81\x20\n[KVTips]\nTip0=\x81\x20\n");
    EXPECT_EQ(LanguageDisplayName(dir.path(), "badname"), "badname");
    EXPECT_EQ(ReadLanguageTip(dir.path(), "badname", 0), "");
}

// Each section stands once in the file and holds all of its keys, also the
// sections read in several runs.
TEST_F(LanguageFileTest, EverySectionIsReadWhole) {
    std::map<std::string, std::string> sections;
    std::vector<std::string> order;
    for (const TextEntry& e : TextEntries()) {
        const std::string s(e.Section);
        if (!sections.count(s))
            order.push_back(s);
        sections[s] += std::string(e.Key) + "=<" + std::string(e.Key) + ">\n";
    }
    std::string file = "[Info]\ncharset=1\n";
    for (const auto& s : order)
        file += "[" + s + "]\n" + sections[s];
    WriteLanguage("all", file);
    LoadLanguageFile(dir.path(), "all", {});
    for (const TextEntry& e : TextEntries())
        EXPECT_EQ(Text(e.Section, e.Key), "<" + std::string(e.Key) + ">");
}

TEST_F(LanguageFileTest, ListAndDisplayNames) {
    WriteLanguage("kveng", "[Info]\nLanguage=  English  \n");
    WriteLanguage("kvnoname", "[Info]\ncharset=1\n");
    dir.Write("Language/.hidden.ini", "");
    dir.Write("Language/readme.txt", "");
    std::filesystem::create_directory(dir.File("Language/sub.ini"));
    std::vector<std::string> names = GetLanguageList(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "kveng", "kvnoname", "sub"}));
    EXPECT_EQ(LanguageDisplayName(dir.path(), "kveng"), "English");
    EXPECT_EQ(LanguageDisplayName(dir.path(), "kvnoname"), "kvnoname");
    EXPECT_EQ(LanguageDisplayName(dir.path(), "kvmissing"), "kvmissing");

    EXPECT_TRUE(GetLanguageList(dir.File("nowhere")).empty());
}

TEST_F(LanguageFileTest, LanguageChoiceIsKeptOnlyInAnExistingSettingsFile) {
    EXPECT_FALSE(SaveLanguageChoice(dir.path(), "kvchs"));
    EXPECT_FALSE(std::filesystem::exists(dir.File("kv.ini")));

    dir.Write("kv.ini", "[General]\nFirstUse=0\nDataFilename=a.kvt\n");
    EXPECT_TRUE(SaveLanguageChoice(dir.path(), "kvchs"));
    const plat::TMemIniFile ini(dir.File("kv.ini"));
    EXPECT_EQ(ini.ReadString("Language", "Language", ""), "kvchs");
    EXPECT_EQ(ini.ReadString("General", "FirstUse", ""), "1");
    EXPECT_EQ(ini.ReadString("General", "DataFilename", ""), "a.kvt");
}

// A copy from Windows may name the program's files in other cases: the
// language folder and files are still listed and read, and the choice goes
// into the settings file as it is named.
TEST_F(LanguageFileTest, FilesNamedInAnotherCaseAreFound) {
    std::filesystem::rename(dir.File("Language"), dir.File("LANGUAGE"));
    dir.Write("LANGUAGE/KvEng.INI", "[Info]\nLanguage=English\n[KestrovaneMain]\nA1100=Change\n");
    EXPECT_EQ(GetLanguageList(dir.path()), (std::vector<std::string>{"KvEng"}));
    EXPECT_EQ(LanguageDisplayName(dir.path(), "kveng"), "English");
    LoadLanguageFile(dir.path(), "kveng", {});
    EXPECT_EQ(Text(TextId::A1100), "Change");

    dir.Write("KV.INI", "[General]\nFirstUse=0\n");
    EXPECT_TRUE(SaveLanguageChoice(dir.path(), "kveng"));
    EXPECT_EQ(plat::TMemIniFile(dir.File("KV.INI")).ReadString("Language", "Language", ""),
              "kveng");
    EXPECT_FALSE(std::filesystem::exists(dir.File("kv.ini")));
}

} // namespace
} // namespace kv
