/*
 * Builds zip archives in memory, byte by byte, and checks what ReadZipTail makes of them. Header()
 * writes one central directory header, Archive() puts the headers between filler bytes and the end
 * records, and ReadAll() passes the whole with its true size. Broken archives come from the deltas
 * in Layout, from odd Member values or from changing single bytes afterwards. Those byte edits
 * rest on fixed sizes: 100 filler bytes by default, 46 bytes of header before the name and 22
 * bytes of end record.
 */
#include "tools/files/zip_preview_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kv {
namespace {

// Low byte first, as zip stores numbers; Put32 and Put64 build on this by writing their low half
// first.
void Put16(std::string& b, uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}
void Put32(std::string& b, uint32_t v) {
    Put16(b, static_cast<uint16_t>(v));
    Put16(b, static_cast<uint16_t>(v >> 16));
}
void Put64(std::string& b, uint64_t v) {
    Put32(b, static_cast<uint32_t>(v));
    Put32(b, static_cast<uint32_t>(v >> 32));
}

// The tests fill this by position, packed size before full size. The signature comes last so that
// the lists can leave it out. Nothing checks the values against each other, which allows
// impossible members.
struct Member {
    std::string name;
    uint32_t packed = 0;
    uint32_t size = 0;
    uint32_t local = 0;
    std::string extra;
    std::string comment;
    uint32_t signature = 0x02014B50;
};

// May 6 2024 07:08:10 in MS-DOS form.
constexpr uint16_t kDate = ((2024 - 1980) << 9) | (5 << 5) | 6;
// MS-DOS time keeps seconds in steps of two, so the 5 stands for 10 seconds.
constexpr uint16_t kTime = (7 << 11) | (8 << 5) | 5;

// The fixed part is 46 bytes, and the name length sits at offset 28 in it. Lengths are taken from
// the real strings, so a false length has to be patched into the finished archive.
std::string Header(const Member& m) {
    std::string h;
    Put32(h, m.signature);
    Put16(h, 20);
    Put16(h, 20);
    Put16(h, 0);
    Put16(h, 8);
    Put16(h, kTime);
    Put16(h, kDate);
    Put32(h, 0x12345678);
    Put32(h, m.packed);
    Put32(h, m.size);
    Put16(h, static_cast<uint16_t>(m.name.size()));
    Put16(h, static_cast<uint16_t>(m.extra.size()));
    Put16(h, static_cast<uint16_t>(m.comment.size()));
    Put16(h, 0);
    Put16(h, 0);
    Put32(h, 0);
    Put32(h, m.local);
    return h + m.name + m.extra + m.comment;
}

struct Layout {
    int64_t dataBytes = 100; // member bytes before the directory
    int64_t countDelta = 0;  // added to the end record's entry count
    int64_t sizeDelta = 0;   // added to its directory size
    // Only declared: no comment bytes follow the end record.
    uint16_t commentLength = 0;
    bool zip64 = false;
};

// An archive: filler for the members, the directory, the end records.
std::string Archive(const std::vector<Member>& members, const Layout& layout = {}) {
    std::string a(static_cast<size_t>(layout.dataBytes), 'x');
    std::string directory;
    for (const Member& m : members)
        directory += Header(m);
    const uint64_t offset = a.size();
    a += directory;
    // A negative delta becomes a huge unsigned number, and the addition wraps back to the wanted
    // one: 2 entries with a delta of -1 give 1.
    const uint64_t count = members.size() + static_cast<uint64_t>(layout.countDelta);
    const uint64_t size = directory.size() + static_cast<uint64_t>(layout.sizeDelta);
    // The zip64 end record (56 bytes) and its 20-byte locator stand between the directory and the
    // plain end record. The 44 leaves out the record's first 12 bytes, the signature and the size
    // field itself; `at` lets the locator point back to the record.
    if (layout.zip64) {
        const uint64_t at = a.size();
        Put32(a, 0x06064B50);
        Put64(a, 44);
        Put16(a, 45);
        Put16(a, 45);
        Put32(a, 0);
        Put32(a, 0);
        Put64(a, count);
        Put64(a, count);
        Put64(a, size);
        Put64(a, offset);
        Put32(a, 0x07064B50);
        Put32(a, 0);
        Put64(a, at);
        Put32(a, 1);
    }
    Put32(a, 0x06054B50);
    Put16(a, 0);
    Put16(a, 0);
    // In zip64 form the old fields hold only markers, so the right count, size and offset can come
    // from the zip64 record alone.
    const uint16_t count16 = layout.zip64 ? 0xFFFF : static_cast<uint16_t>(count);
    Put16(a, count16);
    Put16(a, count16);
    Put32(a, layout.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(size));
    Put32(a, layout.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(offset));
    Put16(a, layout.commentLength);
    return a;
}

ZipTailReading ReadAll(const std::string& archive) {
    return ReadZipTail(archive, 0, static_cast<int64_t>(archive.size()));
}

// The values must come in the order size, packed size, offset, with only those the header marks.
// The 5-byte field of another kind in front makes the reader walk the fields by their lengths.
std::string Zip64Extra(std::vector<uint64_t> values) {
    std::string e;
    Put16(e, 0x5455); // another field first
    Put16(e, 5);
    e += std::string(5, '\0');
    Put16(e, 0x0001);
    Put16(e, static_cast<uint16_t>(values.size() * 8));
    for (uint64_t v : values)
        Put64(e, v);
    return e;
}

TEST(ZipPreviewDirectory, ListsEveryHeaderWithItsFieldsAndLeavesOutEmptyNames) {
    // The third member's extra bytes are no well-formed field: read as one, the length would be
    // 0x6565, 25957, in only 12 bytes. As the header holds no marker, the member must still be
    // listed.
    const std::vector<Member> members = {
        {"a.txt", 103, 100, 0, "", "a comment"},
        {"", 1, 1, 150, "", ""},
        {"in/", 0, 0, 200, std::string(12, 'e'), ""},
        {"in/b.bin", 40, 4000, 240, "", ""},
    };
    const std::string archive = Archive(members);
    const ZipTailReading r = ReadAll(archive);
    ASSERT_EQ(r.What, ZipTailReading::Outcome::Listed) << r.Reason;
    EXPECT_EQ(r.DirectoryOffset, 100);
    // Four headers but three entries: the one without a name is dropped, so Entries[1] is the
    // third member.
    ASSERT_EQ(r.Entries.size(), 3u);
    EXPECT_EQ(r.Entries[0].FileName, "a.txt");
    EXPECT_EQ(r.Entries[0].PackedSize, 103);
    EXPECT_EQ(r.Entries[0].Size, 100);
    EXPECT_EQ(r.Entries[0].LocalHeaderOffset, 0);
    EXPECT_EQ(FormatDosDateTime(r.Entries[0].ModDate, r.Entries[0].ModTime), "2024-05-06 07:08:10");
    EXPECT_EQ(r.Entries[1].FileName, "in/");
    EXPECT_EQ(r.Entries[2].FileName, "in/b.bin");
    EXPECT_EQ(r.Entries[2].LocalHeaderOffset, 240);
}

TEST(ZipPreviewDirectory, AskForTheDirectoryBeforeTheTailThenListIt) {
    std::vector<Member> members;
    for (int i = 0; i < 400; ++i)
        members.push_back(
            {"file-" + std::to_string(i) + ".txt", 10, 10, static_cast<uint32_t>(i * 50), "", ""});
    const std::string archive = Archive(members);
    const int64_t size = static_cast<int64_t>(archive.size());
    // Makes sure the directory and end record exceed the 8192 bytes given first. The 400 headers
    // take 23090 bytes, so the left side is 23112; otherwise the first call could already list
    // them.
    ASSERT_GT(size - 100, 8192);
    const int64_t tailStart = size - 8192;
    const ZipTailReading tail =
        ReadZipTail(std::string_view(archive).substr(tailStart), tailStart, size);
    ASSERT_EQ(tail.What, ZipTailReading::Outcome::NeedDirectory) << tail.Reason;
    EXPECT_EQ(tail.DirectoryOffset, 100);
    EXPECT_TRUE(tail.Entries.empty());
    // The second call starts at the offset the first one returned and runs to the end of the
    // archive, with the same total size.
    const ZipTailReading whole =
        ReadZipTail(std::string_view(archive).substr(100), tail.DirectoryOffset, size);
    ASSERT_EQ(whole.What, ZipTailReading::Outcome::Listed) << whole.Reason;
    EXPECT_EQ(whole.Entries.size(), 400u);
    EXPECT_EQ(whole.Entries.back().FileName, "file-399.txt");
}

TEST(ZipPreviewDirectory, Zip64RecordsAndExtraFieldsGiveTheValues) {
    // The extra field gives 70000 as the size and 6000 as the packed size, the reverse of the
    // order in Member.
    Member big{"big.bin", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, Zip64Extra({70000, 6000, 12}), ""};
    Member plain{"plain.txt", 5, 5, 0, "", ""};
    Layout layout;
    layout.zip64 = true;
    const ZipTailReading r = ReadAll(Archive({plain, big}, layout));
    ASSERT_EQ(r.What, ZipTailReading::Outcome::Listed) << r.Reason;
    ASSERT_EQ(r.Entries.size(), 2u);
    EXPECT_EQ(r.Entries[1].Size, 70000);
    EXPECT_EQ(r.Entries[1].PackedSize, 6000);
    EXPECT_EQ(r.Entries[1].LocalHeaderOffset, 12);

    // Only the fields holding the marker are in the extra field, in order.
    Member packedOnly{"p.bin", 0xFFFFFFFF, 9, 3, Zip64Extra({77}), ""};
    // This archive has no zip64 end record, so the extra field has to be honoured without one. Its
    // single value, 77, belongs to the packed size because the size of 9 is no marker.
    const ZipTailReading one = ReadAll(Archive({packedOnly}));
    ASSERT_EQ(one.What, ZipTailReading::Outcome::Listed) << one.Reason;
    EXPECT_EQ(one.Entries[0].PackedSize, 77);
    EXPECT_EQ(one.Entries[0].Size, 9);
}

TEST(ZipPreviewDirectory, BrokenArchivesFailWithAReasonAndKeepWhatWasRead) {
    const std::vector<Member> two = {{"a.txt", 1, 1, 0, "", ""}, {"b.txt", 1, 1, 50, "", ""}};
    std::string noSignature = Archive(two);
    // The end record is the last 22 bytes, so this spoils the first byte of its signature.
    noSignature[noSignature.size() - 22] = 'Q';
    std::string commented = Archive(two) + "hi";
    // With "hi" added, the low byte of the comment length is 4 from the end. The archive is then a
    // correct one with a comment, which the reader still refuses.
    commented[commented.size() - 4] = 2;
    Layout commentLength;
    commentLength.commentLength = 1;
    Layout moreEntries;
    moreEntries.countDelta = 1;
    Layout shortSize;
    // The directory now seems to end one byte before the end record, and the reader wants the two
    // to meet exactly.
    shortSize.sizeDelta = -1;
    Member unsigned_{"b.txt", 1, 1, 50, "", ""};
    unsigned_.signature = 0x02014B51;
    // An ordinary header; it is the lowered count in `fewer` that leaves it over.
    Member pastEnd{"b.txt", 1, 1, 50, "", ""};
    Layout fewer; // the end record counts one header fewer than stand there
    fewer.countDelta = -1;
    // 0x80000000 is 2^31, one more than a signed 32-bit number can hold.
    Member huge{"h.bin", 1, 0x80000000u, 0, "", ""};
    Member hugeZip64{"h.bin", 0xFFFFFFFF, 1, 0, Zip64Extra({0x80000000ull}), ""};
    Member missingZip64{"h.bin", 0xFFFFFFFF, 1, 0, "", ""};

    struct Case {
        const char* what;
        std::string archive;
        // How many entries are kept when reading fails: those before the bad header, or none when
        // the end records are refused first.
        size_t listed;
    };
    const std::vector<Case> cases = {
        {"no end record at -22", noSignature, 0},
        {"an archive comment", commented, 0},
        {"a comment length in the last record", Archive(two, commentLength), 0},
        {"a header past the directory's end", Archive(two, moreEntries), 2},
        {"a directory size that misses the end record", Archive(two, shortSize), 0},
        {"a header without its signature", Archive({two[0], unsigned_}), 1},
        {"headers left after the count", Archive({two[0], pastEnd}, fewer), 1},
        {"a size of 2 GiB", Archive({two[0], huge}), 1},
        {"a zip64 size of 2 GiB", Archive({hugeZip64}), 0},
        {"a marker without its zip64 field", Archive({missingZip64}), 0},
        {"fewer than 22 bytes", std::string(21, '\0'), 0},
    };
    for (const Case& c : cases) {
        const ZipTailReading r = ReadAll(c.archive);
        EXPECT_EQ(r.What, ZipTailReading::Outcome::Failed) << c.what;
        EXPECT_FALSE(r.Reason.empty()) << c.what;
        EXPECT_EQ(r.Entries.size(), c.listed) << c.what;
    }

    // A locator naming a zip64 record at an offset near 2^64.
    std::string farLocator = Archive(two);
    std::string locator;
    Put32(locator, 0x07064B50);
    Put32(locator, 0);
    Put64(locator, 0xFFFFFFFFFFFFFFF0ull);
    Put32(locator, 1);
    // Overwrites the last 20 directory bytes, where a locator would stand, so the length is
    // unchanged. The offset is 2^64 - 16: adding a record's 56 bytes to it wraps round to 40,
    // which would slip past a simple bounds check.
    farLocator.replace(farLocator.size() - 22 - 20, 20, locator);
    EXPECT_EQ(ReadAll(farLocator).What, ZipTailReading::Outcome::Failed);

    // Bytes that do not end where the archive ends are refused.
    const std::string archive = Archive(two);
    EXPECT_EQ(ReadZipTail(archive, 0, static_cast<int64_t>(archive.size()) + 1).What,
              ZipTailReading::Outcome::Failed);
}

TEST(ZipPreviewDirectory, ANameCutByTheDirectoryEndFailsAfterTheEntriesBeforeIt) {
    const std::vector<Member> members = {{"a.txt", 1, 1, 0, "", ""},
                                         {"bbbbbbbbbb", 1, 1, 50, "", ""}};
    std::string archive = Archive(members);
    // The second name claims 200 bytes: it would run past the end record.
    const size_t second = 100 + Header(members[0]).size();
    // Offset 28 is the low byte of the name length. The second header starts at 151 and its name
    // at 197, so 200 bytes would end at 397 in an archive of 229.
    archive[second + 28] = static_cast<char>(200);
    const ZipTailReading r = ReadAll(archive);
    EXPECT_EQ(r.What, ZipTailReading::Outcome::Failed);
    ASSERT_EQ(r.Entries.size(), 1u);
    EXPECT_EQ(r.Entries[0].FileName, "a.txt");
}

} // namespace
} // namespace kv
