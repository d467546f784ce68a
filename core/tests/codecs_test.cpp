/*
 * Pins the Base64 and percent-encoding helpers with small inputs and exact outputs. The checked
 * decoder reports a byte count or an error code, while the lenient one returns what it can make of
 * the text, so odd input is tried on both. The percent tests set the outputs to a marker text
 * first, which shows when a call leaves one of them untouched.
 */
#include "core/codecs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

TEST(Codecs, DecodeBase64CheckedCodesAndBytes) {
    struct Case {
        std::string text;
        std::int32_t result;
        std::string bytes; // the bytes written, checked when not empty
    };
    const std::vector<Case> cases = {
        {"QUJD", 3, "ABC"},
        {"QUI=", 2, "AB"},
        {"QQ==", 1, "A"},
        {"Q\nU\nJ\nD\n", 3, "ABC"},
        {"QUJ", BASE64_BAD_LENGTH, ""},
        {"QQ=A", BASE64_BAD_PAD, ""},
        {"QQ==QUJD", BASE64_PAD_NOT_LAST, ""},
        {"QU!D", BASE64_BAD_LENGTH, ""}, // the mark is dropped, leaving QUD
        {"Q===", BASE64_BAD_CHAR, ""},
        {"=QUJ", BASE64_BAD_CHAR, ""},
        {"    ", BASE64_EMPTY, ""},
        {"", BASE64_EMPTY, ""},
        {"QUJDQUJD", 6, "ABCABC"},
    };
    for (const auto& c : cases) {
        std::uint8_t buffer[16] = {};
        EXPECT_EQ(DecodeBase64Checked(c.text, buffer), c.result) << c.text;
        if (!c.bytes.empty()) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), c.bytes.size()), c.bytes);
        }
    }
}

TEST(Codecs, Base64EncodeAndLenientDecode) {
    EXPECT_EQ(Base64Encode("ABC"), "QUJD");
    EXPECT_EQ(Base64Encode("AB"), "QUI=");
    EXPECT_EQ(Base64Encode("A"), "QQ==");
    EXPECT_EQ(Base64Encode(""), "");
    const std::string binary("\x00\xff\x10\x80", 4);
    EXPECT_EQ(Base64Decode(Base64Encode(binary)), binary);

    EXPECT_EQ(Base64Decode("QUJDQUI="), "ABCAB");
    // A missing tail counts as zero bits and a full group of three bytes comes out, unlike a group
    // that is padded with "=".
    EXPECT_EQ(Base64Decode("QQ"), std::string("A\0\0", 3));
    EXPECT_NE(Base64Decode("QU I="), Base64Decode("QUI="));
    EXPECT_EQ(Base64Decode("QUJDQ==="), "ABC"); // "=" in the second place: no byte
    EXPECT_EQ(Base64Decode(""), "");
}

TEST(Codecs, Base64CharHelpers) {
    std::uint8_t v = 99;
    EXPECT_TRUE(Base64CharValue('/', v));
    EXPECT_EQ(v, 63);
    EXPECT_FALSE(Base64CharValue('=', v));
    EXPECT_EQ(Base64CharOf(26), "a");
    EXPECT_EQ(Base64CharOf(64), "");
    EXPECT_EQ(Base64IndexOf('9'), 61);
    // Padding gives 0, the same value the letter A has in Base64, so the result alone cannot tell
    // them apart.
    EXPECT_EQ(Base64IndexOf('='), 0);
    EXPECT_EQ(Base64Filter("Q U\r\n=!"), "QU=");
    EXPECT_EQ(HexDigitToBinaryText("1Fz"), "00011111");
    EXPECT_EQ(BinaryTextToInt("00011111"), 31u);
}

TEST(Codecs, PercentFormsOfGb2312) {
    const std::string text = "\xC4\xE3 x";
    std::string dbl = "unset", esc = "unset";
    PercentEncodeText(text, "gb2312", dbl, esc);
    // The single form turns each byte of the two-byte character into %XX, the double form into
    // %25XX, yet a space is %20 in both.
    EXPECT_EQ(esc, "%C4%E3%20x");
    EXPECT_EQ(dbl, "%25C4%25E3%20x");

    dbl = esc = "unset";
    // The charset name is matched with its case: in capitals neither output is written.
    PercentEncodeText(text, "GB2312", dbl, esc);
    EXPECT_EQ(esc, "unset");
    EXPECT_EQ(dbl, "unset");

    PercentEncodeText("a\x80%", "gb2312", dbl, esc);
    EXPECT_EQ(esc, "a\x80%");

    dbl = esc = "unset";
    PercentEncodeText(text, "iso-8859-1", dbl, esc);
    EXPECT_EQ(esc, text);
    EXPECT_EQ(dbl, "unset");
    PercentEncodeText("", "gb2312", dbl, esc);
    EXPECT_EQ(esc, "");
    EXPECT_EQ(dbl, "unset");

    EXPECT_EQ(PercentDecodeText("%25C4%25E3", "gb2312"), "\xC4\xE3");
    // The literal is split because a hex escape would take the following b as another digit.
    EXPECT_EQ(PercentDecodeText("a%25C4b", "gb2312"), "a\xC4"
                                                      "b");
    EXPECT_EQ(PercentDecodeText("%25C4%25E3", "iso-8859-1"), "%25C4%25E3");
    // Decoding expects %25 and two hex digits; a plain %20, a cut-off code and a code that is not
    // hex each throw.
    EXPECT_THROW(PercentDecodeText("%20x", "gb2312"), PercentDecodeError);
    EXPECT_THROW(PercentDecodeText("%25C", "gb2312"), PercentDecodeError);
    EXPECT_THROW(PercentDecodeText("%25ZZ", "gb2312"), PercentDecodeError);
}

} // namespace
} // namespace kv
