/*
 * Checks the text helpers: number parsing and formatting, ASCII case mapping and comparison,
 * trimming and hexadecimal. Most cases are tables of input and expected output, so a new rule is
 * usually one more row. Several tables sit on the edges of a range, where a wrong comparison or a
 * silent wraparound would show.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace kv::plat {
namespace {

struct IntCase {
    const char* text;
    bool ok;
    int32_t value;
};

// Blanks may lead but not trail, a sign must touch its digits, and $, x or 0x starts a hexadecimal
// number. A value outside 32 bits is refused rather than wrapped: $80000000 is 2147483648, one too
// many, and does not become a negative number.
TEST(TextToInteger, CommonRule) {
    const IntCase cases[] = {
        {"12", true, 12},
        {" 12", true, 12},
        {"\t12", true, 12},
        {"12 ", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"+7", true, 7},
        {"-7", true, -7},
        {"- 7", false, 0},
        {"$1F", true, 31},
        {"x1f", true, 31},
        {"X1F", true, 31},
        {"0x1F", true, 31},
        {"0X1f", true, 31},
        {"-$10", true, -16},
        {"$", false, 0},
        {"0x", false, 0},
        {"1F", false, 0},
        {"12a", false, 0},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483648", true, std::numeric_limits<int32_t>::min()},
        {"-2147483649", false, 0},
        {"$7FFFFFFF", true, 2147483647},
        {"$80000000", false, 0},
        {"99999999999999999999", false, 0},
        {"007", true, 7},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A starting value that no row expects, so a successful parse that forgot to store its
        // result would be caught.
        int32_t value = -99;
        EXPECT_EQ(TryStrToInt(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(StrToInt(c.text), c.value);
        } else {
            // The same bad text is reported in three ways: a false result, an exception, or the
            // caller's default.
            EXPECT_THROW(StrToInt(c.text), ConvertError);
            EXPECT_EQ(StrToIntDef(c.text, -5), -5);
        }
    }
    for (const char* text : {" 12", "$1F", "-5", "0x10", "2147483647"})
        EXPECT_TRUE(IsIntegerText(text)) << text;
    for (const char* text : {"12 ", "", "   ", "abc", "2147483648", "1.5"})
        EXPECT_FALSE(IsIntegerText(text)) << text;
}

TEST(TextToInteger, SixtyFourBitRange) {
    // 4294967296 is 2 to the power 32, so it would not survive a pass through 32 bits.
    EXPECT_EQ(StrToInt64("4294967296"), 4294967296LL);
    EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    // One above the largest 64-bit value, so the default comes back.
    EXPECT_EQ(StrToInt64Def("9223372036854775808", 3), 3);
    EXPECT_EQ(StrToInt64("$7FFFFFFFFFFFFFFF"), std::numeric_limits<int64_t>::max());
    EXPECT_THROW(StrToInt64("1 "), ConvertError);
}

// Up to 15 significant digits are written, which is why 0.1 stays short and a third ends after 15
// threes. Very large and very small values change to exponent form, without a plus sign or padding
// zeros.
TEST(TextFormats, FloatGeneralFormat) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {12.0, "12"},
        {-0.5, "-0.5"},
        {1.25, "1.25"},
        {0.1, "0.1"},
        {1e20, "1E20"},
        {1.5e-7, "1.5E-7"},
        {123456.789, "123456.789"},
        {1.0 / 3, "0.333333333333333"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FloatToStr(value), text) << value;
    double parsed = 0;
    EXPECT_TRUE(TryStrToFloat("-1.5E3", parsed));
    EXPECT_EQ(parsed, -1500.0);
    // Parsing is stricter than for integers: even a leading blank fails, as do a comma, nan and a
    // value too large for a double.
    for (const char* bad : {"", ".", "1e", "1.5 ", " 1.5", "1,5", "nan", "1e999"})
        EXPECT_FALSE(TryStrToFloat(bad, parsed)) << bad;
    EXPECT_EQ(FloatToStrF(3.14159, 2), "3.14");
}

TEST(TextCase, AsciiOnlyMappingAndCompare) {
    // Bytes above 0x7F (here UTF-8 of "é") are left alone.
    EXPECT_EQ(UpperCase("abc\xC3\xA9z"), "ABC\xC3\xA9Z");
    EXPECT_EQ(LowerCase("ABC\xC3\x89Z"), "abc\xC3\x89z");
    EXPECT_TRUE(SameText("Display", "dISPLAY"));
    EXPECT_FALSE(SameText("Display", "Displa"));
    // The two bytes pairs are é and É in UTF-8; only ASCII letters are folded, so they stay
    // different.
    EXPECT_FALSE(SameText("\xC3\xA9", "\xC3\x89"));
    // Letters are folded before comparing, so c against D decides here; in the next line the
    // longer text is greater because the shorter one is its beginning.
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_GT(CompareText("abcd", "ABC"), 0);
    EXPECT_EQ(CompareText("MiXed", "mixed"), 0);
    EXPECT_TRUE(StartsText("HTTP://", "http://host"));
    EXPECT_TRUE(EndsText(".ZIP", "a.zip"));
    // Positions count from 0 and the optional argument is where the search starts: from 8 the
    // first host, at 7, is passed over and the one at 12 is found.
    EXPECT_EQ(PosText("HOST", "http://host/host"), 7u);
    EXPECT_EQ(PosText("HOST", "http://host/host", 8), 12u);
    EXPECT_EQ(PosText("x", ""), std::string_view::npos);
}

TEST(TextTrim, ControlCharactersAndBlanks) {
    EXPECT_EQ(Trim("\t\r\n a b \x01"), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a \n"), "  a");
    // 0x1F is a control character, so nothing is left of this text.
    EXPECT_EQ(Trim(" \x1F "), "");
    // 0x80 and above are text, not blanks.
    EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");
}

TEST(TextFormats, Hex) {
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    // The second argument is a minimum width: 255 is padded to four digits, but seven digits are
    // not cut to two.
    EXPECT_EQ(IntToHex(0x1234567, 2), "1234567");
    EXPECT_EQ(IntToStr(-42), "-42");
    // The characters /, : and @ lie directly beside the ranges 0-9 and A-F, and g directly after
    // a-f, so a range check that is off by one fails here.
    const std::pair<char, int> digits[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'F', 15},
                                           {'g', -1}, {'/', -1}, {':', -1}, {'@', -1}};
    for (const auto& [c, value] : digits)
        EXPECT_EQ(HexDigitValue(c), value) << c;
}

} // namespace
} // namespace kv::plat
