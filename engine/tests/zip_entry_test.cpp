// Zip archives made by the system's zip tool: single members cut out as a
// byte range, completed with a one-entry directory and extracted.
#include "engine/zip_entry.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "testsupport/temp_dir.h"
#include "zip_archive_fixture.h"

namespace kv {
namespace {

// Gives each test a fresh folder with three inputs that zip treats differently, and keeps their
// contents for comparison. Tests call MakeZip on these files first, then CompletedMember, which
// turns one member's bytes into an archive of its own that can be read and extracted.
class ZipEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string random;
        // The fixed seed and the wrapping 32-bit arithmetic give the same bytes on every run. At
        // 70000 bytes the file also exceeds MakeZip's 65536-byte buffer, so streaming it takes
        // more than one read.
        uint32_t x = 12345;
        for (int i = 0; i < 70000; ++i) {
            x = x * 1103515245u + 12345u;
            random += static_cast<char>(x >> 24);
        }
        std::string text;
        for (int i = 0; i < 3000; ++i)
            text += "line " + std::to_string(i) + " of a text that packs well\n";
        dir_.Write("noise.bin", random); // stored: it does not pack
        dir_.Write("text.txt", text);    // deflated
        dir_.Write("empty.txt", "");
        contents_ = {{"noise.bin", random}, {"text.txt", text}, {"empty.txt", ""}};
    }

    // Cuts `member` out of `archive` into a partial file and completes it.
    std::string CompletedMember(const std::string& archive, const std::string& member,
                                const std::string& entryName) {
        // The ASSERT macros work only in functions returning void, so this helper uses EXPECT: a
        // failure is recorded and the path is still returned.
        const std::string range = test::MemberRange(dir_.File(archive), member);
        EXPECT_FALSE(range.empty()) << member;
        const std::string partial = dir_.File("member.@@@");
        EXPECT_TRUE(plat::WriteFileBytes(partial, range));
        int64_t before = 0;
        std::string error;
        EXPECT_TRUE(AppendZipEntryDirectory(partial, entryName, before, error)) << error;
        // The size reported is the one before the directory was appended, which is exactly the
        // length of the cut range.
        EXPECT_EQ(before, static_cast<int64_t>(range.size()));
        return partial;
    }

    test::TempDir dir_{"kvzip"};
    std::vector<std::pair<std::string, std::string>> contents_;
};

TEST_F(ZipEntryTest, MembersOfToolArchivesExtractFromTheirOwnRange) {
    const std::vector<std::string> files{"noise.bin", "text.txt", "empty.txt"};
    struct Case {
        const char* Archive;
        const char* Password;
        bool Streamed;
    };
    // Covers the four combinations of password and streaming. An empty password makes MakeZip
    // leave out -P.
    for (const Case c :
         {Case{"plain.zip", "", false}, Case{"locked.zip", "secret", false},
          Case{"streamed.zip", "", true}, Case{"locked-streamed.zip", "pw 2", true}}) {
        ASSERT_TRUE(test::MakeZip(dir_.path(), c.Archive, files, c.Password, c.Streamed))
            << c.Archive;
        for (const auto& [member, content] : contents_) {
            SCOPED_TRACE(std::string(c.Archive) + " " + member);
            // The local header still says just the member's name. The "sub/" prefix therefore
            // shows that the directory entry takes its name from the caller.
            const std::string partial = CompletedMember(c.Archive, member, "sub/" + member);
            std::vector<ZipDirectoryEntry> entries;
            std::string error;
            ASSERT_TRUE(ReadZipDirectory(partial, entries, error)) << error;
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].FileName, "sub/" + member);
            // The range begins at the local header, so the offset is 0 even for a member that lay
            // further into the tool's archive.
            EXPECT_EQ(entries[0].LocalHeaderOffset, 0);
            // Bit 0 of the flags marks an encrypted member.
            EXPECT_EQ((entries[0].Flags & 1) != 0, *c.Password != '\0');
            if (c.Streamed) {
                EXPECT_EQ(entries[0].PackedSize, 0); // known only from the descriptor
            }

            const std::string out = dir_.File("out");
            ASSERT_TRUE(ExtractZipEntry(partial, entries[0], c.Password, out, error)) << error;
            EXPECT_EQ(test::ReadFileText(out), content);
            // The path is used again for the wrong password and the next member, and extraction
            // refuses a target that exists.
            plat::DeleteFile(out);
            // An empty member is left out because it has no content that a wrong password could
            // garble.
            if (*c.Password != '\0' && !content.empty()) {
                EXPECT_FALSE(ExtractZipEntry(partial, entries[0], "wrong", out, error));
                EXPECT_FALSE(error.empty());
                // A failed extraction must leave no partial output behind.
                EXPECT_FALSE(plat::FileExists(out));
            }
        }
    }
}

TEST_F(ZipEntryTest, ExtractionNeverReplacesAFile) {
    ASSERT_TRUE(test::MakeZip(dir_.path(), "a.zip", {"text.txt"}, "", false));
    const std::string partial = CompletedMember("a.zip", "text.txt", "text.txt");
    std::vector<ZipDirectoryEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadZipDirectory(partial, entries, error));
    // The archive is valid and needs no password, so the existing file is the only reason left for
    // extraction to fail.
    dir_.Write("taken", "keep");
    EXPECT_FALSE(ExtractZipEntry(partial, entries[0], "", dir_.File("taken"), error));
    EXPECT_EQ(test::ReadFileText(dir_.File("taken")), "keep");
}

TEST_F(ZipEntryTest, DamagedArchivesAreRefused) {
    ASSERT_TRUE(test::MakeZip(dir_.path(), "a.zip", {"text.txt"}, "", false));
    std::string whole;
    ASSERT_TRUE(plat::ReadFileBytes(dir_.File("a.zip"), whole));
    const std::string member = test::MemberRange(dir_.File("a.zip"), "text.txt");
    struct Case {
        const char* Name;
        std::string Bytes;
    };
    // An end record without a comment is 22 bytes, so cutting 22 removes just that. The third case
    // keeps 40 bytes plus the end record, 62 in all, while the record still gives the old
    // directory offset. In the last, a member of 1001 bytes would keep 500, leaving the directory
    // 501 bytes before its recorded place.
    const Case cases[] = {
        {"empty", ""},
        {"no end record", whole.substr(0, whole.size() - 22)},
        {"directory beyond the file", whole.substr(0, 40) + whole.substr(whole.size() - 22)},
        {"cut data", member.substr(0, member.size() / 2) + whole.substr(member.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir_.File("bad.zip");
        ASSERT_TRUE(plat::WriteFileBytes(path, c.Bytes));
        std::vector<ZipDirectoryEntry> entries;
        std::string error;
        // Damage may show while reading the directory or only on extraction. Either is accepted,
        // provided an error text is set and no output file appears.
        if (ReadZipDirectory(path, entries, error) && !entries.empty()) {
            EXPECT_FALSE(ExtractZipEntry(path, entries[0], "", dir_.File("x"), error));
            EXPECT_FALSE(plat::FileExists(dir_.File("x")));
        }
        EXPECT_FALSE(error.empty());
    }
    // A partial file that does not start with a local header gets no
    // directory.
    const std::string partial = dir_.File("junk.@@@");
    ASSERT_TRUE(plat::WriteFileBytes(partial, std::string(100, 'x')));
    int64_t before = 0;
    std::string error;
    EXPECT_FALSE(AppendZipEntryDirectory(partial, "x", before, error));
    // The refusal must come before anything is appended, so the size stays at 100.
    EXPECT_EQ(plat::FileSizeOf(partial), 100);
}

TEST(ZipMemberName, OnlyTheLastComponentIsUsed) {
    // Both slashes separate components, and a last component of "." or ".." gives an empty name.
    // Colons, question marks and control characters are dropped: "a/b:c?.txt" is first cut to
    // "b:c?.txt", then to "bc.txt". One case writes its control character in octal because a hex
    // escape would swallow the "d" after it.
    const std::pair<const char*, const char*> cases[] = {
        {"x", "x"},
        {"../x", "x"},
        {"a/../../x", "x"},
        {"a\\b\\c.txt", "c.txt"},
        {"/etc/x", "x"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"a/..", ""},
        {"dir/", ""},
        {"a/b:c?.txt", "bc.txt"},
        {"in/c\001d.txt", "cd.txt"},
        {"c:\\x\x7f.txt", "x.txt"},
        {"\x01\x02", ""},
    };
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(SafeMemberFileName(stored), expected) << stored;
}

TEST(ZipPreview, RatioDateAndStates) {
    // The ratio is the percentage saved: 100 bytes packed to 25 give 75. An empty member gives 0
    // instead of dividing by zero. For 3 and 2 the result is 100 / 3 cut to 33; subtracting a
    // truncated 66 from 100 would give 34.
    EXPECT_EQ(ZipRatio(100, 25), 75);
    EXPECT_EQ(ZipRatio(0, 0), 0);
    EXPECT_EQ(ZipRatio(3, 2), 33);
    // A member that grew: -50 keeps its low 8 bits.
    EXPECT_EQ(ZipRatio(100, 150), 206);
    // 2004-05-06 09:08:14
    EXPECT_EQ(FormatDosDateTime(static_cast<uint16_t>((24 << 9) | (5 << 5) | 6),
                                static_cast<uint16_t>((9 << 11) | (8 << 5) | 7)),
              "2004-05-06 09:08:14");
    // The texts are compared letter for letter, so their wording has to stay exactly as it is.
    EXPECT_EQ(ZipPreviewStatusText(ZIP_PREVIEW_NONE), "");
    EXPECT_EQ(ZipPreviewStatusText(ZIP_PREVIEW_UNSUPPORTED), "Do not be supported in this version");
    EXPECT_EQ(ZipPreviewStatusText(ZIP_PREVIEW_CANCELLED), "User Cancel");
    EXPECT_EQ(ZipPreviewStatusText(ZIP_PREVIEW_DONE), "Zip Preview success");
}

} // namespace
} // namespace kv
