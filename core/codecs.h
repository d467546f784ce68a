// Base64 and percent codecs over byte strings (one character = one byte).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kv {

// --- strict Base64 decoding ------------------------------------------------

// The value 0..63 of an alphabet character; false for any other ("=" too).
bool Base64CharValue(char c, std::uint8_t& value);
// The alphabet characters and "=" of the text, in order; the rest dropped.
std::string Base64Filter(const std::string& text);

// Result codes of DecodeBase64Checked; any other value is the number of
// bytes written (so 2..5 bytes written read the same as a code).
constexpr std::int32_t BASE64_EMPTY = 0;
constexpr std::int32_t BASE64_BAD_CHAR = 2;
constexpr std::int32_t BASE64_BAD_LENGTH = 3;
constexpr std::int32_t BASE64_PAD_NOT_LAST = 4;
constexpr std::int32_t BASE64_BAD_PAD = 5;

// Decodes the filtered text into `buffer`, which must have room for three
// bytes per four characters of the filtered text.  Bytes written before an
// error stay in the buffer.
std::int32_t DecodeBase64Checked(const std::string& text, std::uint8_t* buffer);

// --- plain Base64 ----------------------------------------------------------

// Standard Base64 with "=" padding and no line breaks.
std::string Base64Encode(const std::string& bytes);
// Lenient decoding: characters outside the alphabet count as 0, a short last
// group counts its missing characters as 0.
std::string Base64Decode(const std::string& text);
// The alphabet character of a value 0..63 as a text; empty otherwise.
std::string Base64CharOf(std::uint8_t value);
// The value of an alphabet character; 0 for "A" and for any other character.
std::uint8_t Base64IndexOf(char c);

// Each hexadecimal digit "0".."9", "A".."F" as four binary digits; other
// characters give nothing.
std::string HexDigitToBinaryText(const std::string& text);
// A text of binary digits read as a number (characters other than "0" and
// "1" are skipped).
std::uint64_t BinaryTextToInt(const std::string& text);

// --- percent encoding --------------------------------------------------------

// A "%" sequence of PercentDecodeText without two hexadecimal digits.
class PercentDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// With charset "gb2312": bytes 0x81..0xFF become "%XY" in `escaped` and
// "%25XY" in `doubleEscaped`, a blank "%20" in both, everything else is
// copied.  With "iso-8859-1" `escaped` is the text and `doubleEscaped` is
// left alone.  An empty text empties `escaped` only; any other charset sets
// nothing.  Charset names compare exactly.
void PercentEncodeText(const std::string& text, const std::string& charset,
                       std::string& doubleEscaped, std::string& escaped);
// Decodes the double-escaped form ("%25XY" per byte) with charset "gb2312";
// any other charset gives the text unchanged.  Throws PercentDecodeError
// when a "%" is not followed by four characters ending in two hex digits.
std::string PercentDecodeText(const std::string& text, const std::string& charset);

} // namespace kv
