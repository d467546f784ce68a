/*
 * Tests reading and editing ini files, mostly by comparing the whole file byte for byte after a
 * write. Lookups ignore case and give the caller's default when nothing usable is found. Two
 * TIniFile objects on one path must see each other's writes, so neither may answer from an
 * outdated copy, while TMemIniFile is checked as a loaded snapshot that follows the same reading
 * rules.
 */
#include "platform/ini_file.h"

#include "platform/files.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace kv::plat {
namespace {

using test::ReadFileText;
using test::TempDir;

TEST(IniFile, SectionAndKeyNamesIgnoreCase) {
    TempDir dir;
    dir.Write("kv.ini", "[Display]\r\nShowGrid=1\r\n");
    const TIniFile ini(dir.File("kv.ini"));
    EXPECT_EQ(ini.ReadString("display", "SHOWGRID", "x"), "1");
    EXPECT_TRUE(ini.SectionExists("DISPLAY"));
    TIniFile writer(dir.File("kv.ini"));
    ASSERT_TRUE(writer.WriteString("display", "showgrid", "0"));
    // One section, one key: the existing line was changed.
    EXPECT_EQ(ReadFileText(dir.File("kv.ini")), "[Display]\r\nShowGrid=0\r\n");
}

TEST(IniFile, MissingValuesGiveTheCallersDefault) {
    TempDir dir;
    dir.Write("kv.ini", "[General]\nNum=12x\nHex=$10\nEmpty=\n");
    const TIniFile ini(dir.File("kv.ini"));
    EXPECT_EQ(ini.ReadString("General", "Nope", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("Nope", "Num", "dflt"), "dflt");
    // A key that is present but empty is a valid string, so the default is not used; as an integer
    // it is no number and gives 7.
    EXPECT_EQ(ini.ReadString("General", "Empty", "dflt"), "");
    // The whole value must be a number: "12x" is not read as 12.
    EXPECT_EQ(ini.ReadInteger("General", "Num", 7), 7);
    // A leading $ marks hexadecimal, so $10 is 16, and ReadBool below takes that non-zero value as
    // true.
    EXPECT_EQ(ini.ReadInteger("General", "Hex", 7), 16);
    EXPECT_EQ(ini.ReadInteger("General", "Empty", 7), 7);
    EXPECT_TRUE(ini.ReadBool("General", "Hex", false));
    EXPECT_TRUE(ini.ReadBool("General", "Nope", true));
    EXPECT_TRUE(ini.ValueExists("general", "empty"));
    EXPECT_FALSE(ini.ValueExists("general", "nope"));
    const TIniFile none(dir.File("none.ini"));
    EXPECT_EQ(none.ReadInteger("General", "Num", 3), 3);
    EXPECT_TRUE(none.ReadSections().empty());
}

TEST(IniFile, ValueTrimmingAndQuotes) {
    TempDir dir;
    // Blanks around key and value are dropped, then one matching pair of outer quotes, whose inner
    // blanks survive. A quote without a partner, or with one of the other kind, stays part of the
    // value.
    dir.Write("t.ini", "[S]\n  Key One  =  spaced value \t\nq=\"quoted \"\nsq=' x '\nhalf=\"open\n"
                       "inner=a \"b\" c\nmixed=\"x'\n");
    TIniFile ini(dir.File("t.ini"));
    EXPECT_EQ(ini.ReadString("S", "key one", ""), "spaced value");
    EXPECT_EQ(ini.ReadString("S", "q", ""), "quoted ");
    EXPECT_EQ(ini.ReadString("S", "sq", ""), " x ");
    EXPECT_EQ(ini.ReadString("S", "half", ""), "\"open");
    EXPECT_EQ(ini.ReadString("S", "inner", ""), "a \"b\" c");
    EXPECT_EQ(ini.ReadString("S", "mixed", ""), "\"x'");
    // Values that the read rule would change are written so they read back.
    for (const char* value : {" lead", "trail ", "\"both\"", "'one'", "", "plain", "a=b"}) {
        ASSERT_TRUE(ini.WriteString("W", "k", value));
        // The "?" default tells an empty stored value from a missing key. A value such as "both"
        // with its own quotes would lose them on reading unless the writer protected it.
        EXPECT_EQ(ini.ReadString("W", "k", "?"), value);
    }
    // A value is one line.
    ASSERT_TRUE(ini.WriteString("W", "k", "first\r\n[Evil]\r\nx=1"));
    // The value is cut at its first line break; written whole, the rest would become a section of
    // its own.
    EXPECT_EQ(ini.ReadString("W", "k", ""), "first");
    EXPECT_FALSE(ini.SectionExists("Evil"));
}

TEST(IniFile, WritingOneKeyKeepsEveryOtherByte) {
    TempDir dir;
    // The sample mixes CR LF and LF, indentation, trailing blanks and comments, and has no final
    // line break, so any tidying up by the writer would show.
    const std::string before = "; settings\r\n[General]\r\nA = 1\r\n  B=two  "
                               "\r\n\r\n[Display]\nC=3\n; tail\n\n[Last]\r\nZ=9";
    dir.Write("kv.ini", before);
    TIniFile ini(dir.File("kv.ini"));
    ASSERT_TRUE(ini.WriteString("General", "b", "2"));
    // The indentation and the file's own spelling "B" are kept although "b" was asked for; the
    // blanks after the old value go with it.
    EXPECT_EQ(
        ReadFileText(dir.File("kv.ini")),
        "; settings\r\n[General]\r\nA = 1\r\n  B=2\r\n\r\n[Display]\nC=3\n; tail\n\n[Last]\r\nZ=9");
    // A new key goes after the section's last non-blank line.
    dir.Write("kv.ini", before);
    ASSERT_TRUE(ini.WriteInteger("display", "D", 4));
    // The comment "; tail" counts as non-blank, so D follows it. The new line ends in CR LF even
    // though its neighbours use LF.
    EXPECT_EQ(
        ReadFileText(dir.File("kv.ini")),
        "; settings\r\n[General]\r\nA = 1\r\n  B=two  \r\n\r\n[Display]\nC=3\n; tail\nD=4\r\n\n"
        "[Last]\r\nZ=9");
    // At the end of a file without a final line break.
    dir.Write("kv.ini", before);
    ASSERT_TRUE(ini.WriteBool("LAST", "Y", true));
    // The missing break is added first; without it the text would run on as "Z=9Y=1".
    EXPECT_EQ(ReadFileText(dir.File("kv.ini")), before + "\r\nY=1\r\n");
    // A new section is appended.
    dir.Write("kv.ini", before);
    ASSERT_TRUE(ini.WriteString("New", "K", "v"));
    EXPECT_EQ(ReadFileText(dir.File("kv.ini")), before + "\r\n[New]\r\nK=v\r\n");
}

TEST(IniFile, FirstWriteCreatesTheFile) {
    TempDir dir;
    TIniFile ini(dir.File("kv.ini"));
    ASSERT_TRUE(ini.WriteString("General", "FirstUse", "1"));
    EXPECT_EQ(ReadFileText(dir.File("kv.ini")), "[General]\r\nFirstUse=1\r\n");
    TIniFile nowhere(dir.File("no/such/folder/kv.ini"));
    // A missing folder makes the write fail; folders are not created on the way.
    EXPECT_FALSE(nowhere.WriteString("General", "FirstUse", "1"));
}

// An ini file is one of the program's own files: a copy from Windows under
// another case is read and written in place, wherever it lies; without one
// the exact name is created.
TEST(IniFile, TheFileIsFoundInAnotherCase) {
    TempDir dir;
    dir.Write("KV.INI", "[General]\r\nFirstUse=0\r\n");
    TIniFile ini(dir.File("kv.ini"));
    EXPECT_TRUE(ini.Exists());
    EXPECT_EQ(ini.ReadString("General", "FirstUse", "x"), "0");
    ASSERT_TRUE(ini.WriteString("General", "FirstUse", "1"));
    EXPECT_EQ(ReadFileText(dir.File("KV.INI")), "[General]\r\nFirstUse=1\r\n");
    // The exact name must not appear beside KV.INI, or the settings would be split over two files.
    EXPECT_FALSE(FileExists(dir.File("kv.ini")));
    EXPECT_EQ(TMemIniFile(dir.File("Kv.Ini")).ReadString("General", "FirstUse", "x"), "1");

    TIniFile other(dir.File("other.ini"));
    EXPECT_FALSE(other.Exists());
    ASSERT_TRUE(other.WriteString("General", "FirstUse", "1"));
    EXPECT_TRUE(FileExists(dir.File("other.ini")));
    // A folder of that name is no file.
    ASSERT_TRUE(CreateDir(dir.File("folder.ini")));
    EXPECT_FALSE(TIniFile(dir.File("FOLDER.INI")).Exists());
}

TEST(IniFile, TwoObjectsOnOneFileSeeEachOthersWrites) {
    TempDir dir;
    TIniFile first(dir.File("kv.ini"));
    TIniFile second(dir.File("kv.ini"));
    ASSERT_TRUE(first.WriteString("Proxy", "Host", "a"));
    EXPECT_EQ(second.ReadString("proxy", "host", ""), "a");
    ASSERT_TRUE(second.WriteString("Proxy", "Host", "b"));
    EXPECT_EQ(first.ReadString("Proxy", "Host", ""), "b");
    ASSERT_TRUE(second.DeleteKey("PROXY", "HOST"));
    EXPECT_FALSE(first.ValueExists("Proxy", "Host"));
}

TEST(IniFile, ListingAndErasing) {
    TempDir dir;
    // The sample repeats a key and a section in another case, and ends with a section whose lines
    // hold no key.
    dir.Write("l.ini",
              "[A]\nk1=1\nK1=dup\nk2= two \n[b]\nx=1\n[a]\nk3=3\n[C]\nnot a key line\n;c=1\n");
    TIniFile ini(dir.File("l.ini"));
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "b", "C"}));
    // The first section of a name and the first key of a name win.
    EXPECT_EQ(ini.ReadSection("a"), (std::vector<std::string>{"k1", "k2"}));
    // k3 is absent because it stands under the second heading, [a].
    EXPECT_EQ(ini.ReadSectionValues("A"), (std::vector<std::string>{"k1=1", "k2=two"}));
    EXPECT_EQ(ini.ReadString("A", "K1", ""), "1");
    // One line has no "=", and the other is a comment despite its "=".
    EXPECT_TRUE(ini.ReadSection("C").empty());
    ASSERT_TRUE(ini.EraseSection("A"));
    // Both [A] and [a] go. If only the first were removed, the second would take its place and k3
    // would appear.
    EXPECT_EQ(ReadFileText(dir.File("l.ini")), "[b]\nx=1\n[C]\nnot a key line\n;c=1\n");
    ASSERT_TRUE(ini.DeleteKey("b", "x"));
    // The heading stays when its last key is deleted.
    EXPECT_EQ(ReadFileText(dir.File("l.ini")), "[b]\n[C]\nnot a key line\n;c=1\n");
    // Deleting a key that is not there counts as success.
    EXPECT_TRUE(ini.DeleteKey("b", "missing"));
}

TEST(IniFile, UnusableNamesAreRefused) {
    TempDir dir;
    TIniFile ini(dir.File("n.ini"));
    // None of these names could be read back: "]" would close the heading early, "=" would end the
    // key, ";" would start a comment, a line break would split the line, and a blank trims to
    // nothing.
    EXPECT_FALSE(ini.WriteString("", "k", "v"));
    EXPECT_FALSE(ini.WriteString("S]x", "k", "v"));
    EXPECT_FALSE(ini.WriteString("S", "a=b", "v"));
    EXPECT_FALSE(ini.WriteString("S", ";k", "v"));
    EXPECT_FALSE(ini.WriteString("S", "k\nx", "v"));
    EXPECT_FALSE(ini.WriteString("S", " ", "v"));
    EXPECT_EQ(ReadFileText(dir.File("n.ini")), "");
}

TEST(MemIniFile, SnapshotReadsLikeTheFile) {
    TempDir dir;
    // The file starts with a UTF-8 byte order mark, which must be skipped or [Info] would not be
    // recognised as a heading. TIniFile is held to the same below.
    dir.Write("lang.ini",
              "\xEF\xBB\xBF[Info]\r\nLanguage=English\r\ncharset = 0 \r\n[String]\r\nA=\"x\"\r\n");
    const TMemIniFile ini(dir.File("lang.ini"));
    EXPECT_TRUE(ini.Loaded());
    EXPECT_EQ(ini.ReadString("info", "language", ""), "English");
    EXPECT_EQ(ini.ReadInteger("Info", "Charset", 5), 0);
    EXPECT_EQ(ini.ReadString("String", "a", ""), "x");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Info", "String"}));
    EXPECT_EQ(ini.ReadSectionValues("info"),
              (std::vector<std::string>{"Language=English", "charset=0"}));
    EXPECT_FALSE(TMemIniFile(dir.File("missing.ini")).Loaded());
    const TIniFile same(dir.File("lang.ini"));
    EXPECT_EQ(same.ReadString("Info", "Language", ""), "English");
}

} // namespace
} // namespace kv::plat
