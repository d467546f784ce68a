// Text helpers with the rules the rest of the system expects of its
// platform: Delphi-style text-to-number conversion, trimming, ASCII-only case
// mapping and comparison, and number-to-text formats.
//
// Text is UTF-8 (or plain bytes); case mapping touches only 'a'..'z'/'A'..'Z'.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kv::plat {

// Raised by the raising conversions (StrToInt, StrToInt64) for a text that is
// not a number or whose value is out of range.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text to integer, one rule everywhere: leading blanks (space, tab) skipped,
// an optional "+" or "-", then either decimal digits or hexadecimal digits
// after "$", "x", "X", "0x" or "0X"; nothing may follow the digits (a trailing
// blank fails).  The value must fit the signed type ("$80000000" fails for 32
// bits, "-$80000000" does not).
bool TryStrToInt(std::string_view text, int32_t& value);
int32_t StrToInt(std::string_view text); // throws ConvertError
int32_t StrToIntDef(std::string_view text, int32_t fallback);
// Whether a text that is not blank converts by that rule to 32 bits.
bool IsIntegerText(std::string_view text);
bool TryStrToInt64(std::string_view text, int64_t& value);
int64_t StrToInt64(std::string_view text); // throws ConvertError
int64_t StrToInt64Def(std::string_view text, int64_t fallback);

// Decimal text of a number ("-12").
std::string IntToStr(int64_t value);
// Upper-case hexadecimal, left-padded with "0" to at least `digits` digits.
std::string IntToHex(uint64_t value, int digits);
// The value of one hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char c);

// Text to floating point: leading and trailing blanks are not allowed except
// as the integer rule allows; '.' is the decimal separator, an exponent
// ("1.5E3") is accepted.  No locale is consulted.
bool TryStrToFloat(std::string_view text, double& value);
double StrToFloatDef(std::string_view text, double fallback);
// General format: the shortest of up to 15 significant digits, '.' as the
// decimal separator, no trailing zeros ("0.5", "12", "1E20", "1.5E-7").
std::string FloatToStr(double value);
// Fixed format with `decimals` digits after the '.' ("3.14").
std::string FloatToStrF(double value, int decimals);

// Trimming removes every character with a code up to 0x20 (blanks and
// control characters) from the end(s).
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

// ASCII-only case mapping; every other byte is kept.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
char UpCase(char c);
// Case-insensitive (ASCII) comparison: CompareText is <0, 0 or >0 like
// strcmp of the upper-cased texts.
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view text);
bool EndsText(std::string_view suffix, std::string_view text);
// Position (0-based) of `needle` in `text` without regard to ASCII case, or
// std::string_view::npos.
size_t PosText(std::string_view needle, std::string_view text, size_t from = 0);

} // namespace kv::plat
