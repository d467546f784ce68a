/*
 * Converts numbers to and from text, and trims and compares text without regard to ASCII case.
 * Integer parsing runs through ParseInteger, which takes the allowed range from its caller, and
 * float parsing through TryStrToFloat. On top of these, the Try forms return false on bad input,
 * the Def forms return a fallback, and StrToInt and StrToInt64 throw ConvertError. The case-blind
 * searches rest on SameText and CompareText, which fold through UpCase. No state is kept between
 * calls.
 */
#include "platform/text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kv::plat {

namespace {

// Converts by the common rule into a value within [minValue, maxValue].
bool ParseInteger(std::string_view text, int64_t minValue, int64_t maxValue, int64_t& value) {
    size_t i = 0;
    // Leading spaces and tabs are skipped, but trailing ones are not: " 12" is accepted and "12 "
    // fails at the last character.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The sign comes before the base prefix, so "-$10" gives -16, while "$1F", "x1F" and "0x1F"
    // all give 31.
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Rejects empty text, a lone sign and a prefix without digits, such as "0x".
    if (i == text.size())
        return false;
    // Magnitude limit: |minValue| for negative values, maxValue otherwise.
    const uint64_t limit =
        negative ? static_cast<uint64_t>(-(minValue + 1)) + 1 : static_cast<uint64_t>(maxValue);
    // For negative input the limit is built from minValue + 1, because negating the lowest int64_t
    // directly would overflow.
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = base == 16 ? HexDigitValue(text[i])
                                     : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            return false;
        // Tests for overflow before multiplying. With limit 2147483647 and magnitude 214748364,
        // digit 7 allows up to 214748364 and passes, while digit 8 allows 214748363 and fails. The
        // subtraction is unsigned, so the limit must be at least 15, the largest digit; the ranges
        // passed in here are far above that.
        if (magnitude > (limit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base))
            return false;
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    // A magnitude of 2^63 does not fit int64_t, so one is taken off before the cast and again
    // after the negation. Zero is handled apart, since magnitude - 1 would wrap.
    if (negative)
        value = magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1;
    else
        value = static_cast<int64_t>(magnitude);
    return true;
}

char LowCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsTrimmed(char c) {
    // The cast keeps bytes from 0x80 up, such as parts of UTF-8 characters, from counting as
    // negative and being trimmed where char is signed.
    return static_cast<unsigned char>(c) <= 0x20;
}

} // namespace

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The range applies to hexadecimal too: "$FFFFFFFF" is 4294967295 and is rejected, not read as -1.
// On failure value is left unchanged.
bool TryStrToInt(std::string_view text, int32_t& value) {
    int64_t wide = 0;
    if (!ParseInteger(text, std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max(), wide))
        return false;
    value = static_cast<int32_t>(wide);
    return true;
}

int32_t StrToInt(std::string_view text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

// Accepts what TryStrToInt accepts, so " 5" is true, while "5 " and "3000000000" are false.
bool IsIntegerText(std::string_view text) {
    if (Trim(text).empty())
        return false;
    int32_t value = 0;
    return TryStrToInt(text, value);
}

// The fallback also stands in for numbers that are well formed but out of range.
int32_t StrToIntDef(std::string_view text, int32_t fallback) {
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : fallback;
}

bool TryStrToInt64(std::string_view text, int64_t& value) {
    return ParseInteger(text, std::numeric_limits<int64_t>::min(),
                        std::numeric_limits<int64_t>::max(), value);
}

int64_t StrToInt64(std::string_view text) {
    int64_t value = 0;
    if (!TryStrToInt64(text, value))
        throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

int64_t StrToInt64Def(std::string_view text, int64_t fallback) {
    int64_t value = 0;
    return TryStrToInt64(text, value) ? value : fallback;
}

std::string IntToStr(int64_t value) {
    return std::to_string(value);
}

std::string IntToHex(uint64_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Digits are put in front, lowest first. Running the body once before the test makes zero come
    // out as "0" and not as empty text.
    do {
        text.insert(text.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    // The width is a minimum: 0x1F with 4 digits gives "001F", but 0x12345 keeps all five. A
    // negative width adds nothing.
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
    return text;
}

bool TryStrToFloat(std::string_view text, double& value) {
    // Only plain decimal forms: sign, digits, '.', digits, exponent.
    size_t i = 0;
    // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
    const std::string s(text);
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    // Counts digits on both sides of the point, so "5." and ".5" pass and "." does not.
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    // The whole text must match, which keeps out forms that strtod itself would take, such as
    // "inf", "nan", hexadecimal or leading blanks.
    if (i != s.size())
        return false;
    // strtod on the checked text; "C" formatting rules apply to this shape.
    errno = 0;
    const double parsed = std::strtod(s.c_str(), nullptr);
    // Too large a number, such as "1e999", fails. One too small, such as "1e-999", also sets
    // ERANGE but is accepted with the tiny or zero result.
    if (errno == ERANGE && std::isinf(parsed))
        return false;
    value = parsed;
    return true;
}

double StrToFloatDef(std::string_view text, double fallback) {
    double value = 0;
    return TryStrToFloat(text, value) ? value : fallback;
}

std::string FloatToStr(double value) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    char buffer[64];
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    std::string text(buffer);
    // Split the mantissa and exponent, drop trailing zeros of the fraction.
    std::string exponent;
    // The exponent is set aside first, so that trimming zeros cannot turn "E+20" into "E+2".
    if (const size_t e = text.find('E'); e != std::string::npos) {
        exponent = text.substr(e);
        text.erase(e);
    }
    // Without a point the zeros are part of the number, and 100 would shrink to 1.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
    if (!exponent.empty()) {
        // "E+20" -> "E20", "E-07" -> "E-7".
        const bool negative = exponent[1] == '-';
        size_t first = 2;
        // Stops before the last digit, so at least one digit of the exponent is kept.
        while (first + 1 < exponent.size() && exponent[first] == '0')
            ++first;
        exponent = std::string(negative ? "E-" : "E") + exponent.substr(first);
    }
    // Negative zero is written without its sign.
    if (text == "-0")
        text = "0";
    return text + exponent;
}

std::string FloatToStrF(double value, int decimals) {
    if (decimals < 0)
        decimals = 0;
    if (decimals > 18)
        decimals = 18;
    // The longest finite result has a sign, 309 integer digits, a point and 18 decimals; with the
    // terminator that is 330 characters.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string Trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    // Bounded by begin, so text made up of blanks alone gives an empty string.
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string TrimLeft(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && IsTrimmed(text[begin]))
        ++begin;
    return std::string(text.substr(begin));
}

std::string TrimRight(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && IsTrimmed(text[end - 1]))
        --end;
    return std::string(text.substr(0, end));
}

char UpCase(char c) {
    // Changes ASCII letters alone, whatever the locale, so UTF-8 bytes pass through and the length
    // stays the same.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = UpCase(c);
    return result;
}

std::string LowerCase(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = LowCase(c);
    return result;
}

int CompareText(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Folding to upper case decides where the characters between the cases sort: '_' is 0x5F
        // and follows 'B' at 0x42, though it would precede 'b'. The unsigned cast puts bytes from
        // 0x80 up after ASCII.
        const auto ca = static_cast<unsigned char>(UpCase(a[i]));
        const auto cb = static_cast<unsigned char>(UpCase(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    // When one text begins with the other, the shorter sorts first: "ab" comes before "abc".
    return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareText(a, b) == 0;
}

bool StartsText(std::string_view prefix, std::string_view text) {
    // The size test comes first so that the cut piece has the prefix's full length. An empty
    // prefix matches any text.
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view text) {
    return text.size() >= suffix.size() &&
           SameText(text.substr(text.size() - suffix.size()), suffix);
}

size_t PosText(std::string_view needle, std::string_view text, size_t from) {
    if (needle.size() > text.size())
        return std::string_view::npos;
    // The result counts from the start of text, not from the starting offset: "b" in "abAB" from 2
    // gives 3. An empty needle is found at from itself, as long as that is not past the end.
    for (size_t i = from; i + needle.size() <= text.size(); ++i)
        if (SameText(text.substr(i, needle.size()), needle))
            return i;
    return std::string_view::npos;
}

} // namespace kv::plat
