/*
 * Checks conversion between older code pages and UTF-8 in both directions, comparing exact bytes.
 * The Try functions are expected to give no value for input they cannot convert, while the plain
 * ones put in a replacement and carry on. The last test fixes which charset number selects which
 * page.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace kv::plat {
namespace {

TEST(CodePage, GbkRoundTrip) {
    const std::string gbk = "\xBC\xF2\xCC\xE5"; // "简体"
    const std::string utf8 = "\xE7\xAE\x80\xE4\xBD\x93";
    EXPECT_EQ(TryToUtf8(gbk, CodePage::GBK), utf8);
    EXPECT_EQ(TryFromUtf8(utf8, CodePage::GBK), gbk);
}

TEST(CodePage, EachPageConvertsItsOwnLetters) {
    struct Case {
        CodePage page;
        std::string bytes, utf8;
    };
    // The "c:\\a~" row matters because Shift-JIS tables may map 0x5C and 0x7E to a yen sign and an
    // overline, which would break paths.
    const Case cases[] = {
        {CodePage::CP1252, "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
        {CodePage::CP1250, "\x8A", "\xC5\xA0"},             // Š
        {CodePage::CP1251, "\xC4\xE0", "\xD0\x94\xD0\xB0"}, // Да
        {CodePage::CP1253, "\xE1", "\xCE\xB1"},             // α
        {CodePage::CP1254, "\xF0", "\xC4\x9F"},             // ğ
        {CodePage::BIG5, "\xC1\x63", "\xE7\xB9\x81"},       // 繁
        {CodePage::SHIFT_JIS, "\x82\xA0", "\xE3\x81\x82"},  // あ
        {CodePage::SHIFT_JIS, "c:\\a~", "c:\\a~"},          // a path stays a path
        {CodePage::CP949, "\xC7\xD1", "\xED\x95\x9C"},      // 한
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CodePageName(c.page));
        EXPECT_EQ(TryToUtf8(c.bytes, c.page), c.utf8);
        EXPECT_EQ(TryFromUtf8(c.utf8, c.page), c.bytes);
    }
}

TEST(CodePage, BadInput) {
    // A lead byte without its second byte, and a byte CP1252 leaves undefined.
    EXPECT_EQ(TryToUtf8("a\xBC", CodePage::GBK), std::nullopt);
    // The lone lead byte becomes U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(ToUtf8("a\xBC", CodePage::GBK), "a\xEF\xBF\xBD");
    EXPECT_EQ(TryToUtf8("\x81", CodePage::CP1252), std::nullopt);
    // A character the target cannot hold: one "?" per character.
    EXPECT_EQ(TryFromUtf8("\xE7\xAE\x80", CodePage::CP1252), std::nullopt);
    EXPECT_EQ(FromUtf8("a\xE7\xAE\x80z", CodePage::CP1252), "a?z");
    // Here the source is at fault, not the target page: 0xFF never occurs in UTF-8.
    EXPECT_EQ(FromUtf8("a\xFFz", CodePage::GBK), "a?z");
    // An overlong U+0000 and the surrogate U+D800 are invalid; the four-byte U+1F600 is valid.
    EXPECT_FALSE(IsValidUtf8("\xC0\x80"));
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));
    EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
}

TEST(CodePage, CharsetNumbers) {
    // The last row shows that even a negative number yields a page, CP1252.
    const std::pair<int32_t, CodePage> cases[] = {
        {134, CodePage::GBK},       {136, CodePage::BIG5},   {238, CodePage::CP1250},
        {204, CodePage::CP1251},    {161, CodePage::CP1253}, {162, CodePage::CP1254},
        {128, CodePage::SHIFT_JIS}, {129, CodePage::CP949},  {0, CodePage::CP1252},
        {1, CodePage::CP1252},      {77, CodePage::CP1252},  {-1, CodePage::CP1252},
    };
    for (const auto& [charset, page] : cases)
        EXPECT_EQ(CodePageFromCharset(charset), page) << charset;
}

} // namespace
} // namespace kv::plat
