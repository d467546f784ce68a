// Conversion between the Windows code pages the program's files use and the
// UTF-8 text inside the program (iconv).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::plat {

enum class CodePage {
    Utf8,
    CP1252, // Western (the fallback)
    CP1250, // Central European
    CP1251, // Cyrillic
    CP1253, // Greek
    CP1254, // Turkish
    GBK,    // simplified Chinese (a superset of GB2312)
    BIG5,   // traditional Chinese
    SHIFT_JIS,
    CP949, // Korean
};

// The iconv name of a code page ("CP936", "CP1252", ...).
const char* CodePageName(CodePage page);

// The code page of a language file's "charset" number: 134 GBK, 136 BIG5,
// 238 CP1250, 204 CP1251, 161 CP1253, 162 CP1254, 128 SHIFT_JIS, 129 CP949;
// 0, 1 and every other number CP1252.
CodePage CodePageFromCharset(int32_t charset);
// Whether CodePageFromCharset names a code page of its own for `charset`:
// 0 and 1 (the Western default) and the numbers listed there.
bool IsKnownCharset(int32_t charset);

// Strict conversions: std::nullopt when the input holds a byte sequence that
// is invalid in its code page or a character the target cannot represent.
std::optional<std::string> TryToUtf8(std::string_view bytes, CodePage from);
std::optional<std::string> TryFromUtf8(std::string_view utf8, CodePage to);

// Lenient conversions: an invalid sequence becomes U+FFFD (to UTF-8) or "?"
// (from UTF-8) and conversion goes on.
std::string ToUtf8(std::string_view bytes, CodePage from);
std::string FromUtf8(std::string_view utf8, CodePage to);

// Whether the bytes are valid UTF-8.
bool IsValidUtf8(std::string_view bytes);

} // namespace kv::plat
