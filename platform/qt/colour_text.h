// The system's colour texts, as kept in "kv.ini": a colour name ("clBlue",
// the system colours "clBtnFace", "clWindowText", ...), "$00BBGGRR"
// hexadecimal or a decimal number.  Colours are 0x00BBGGRR; a system colour
// is 0xFF000000 + its index and takes its value from the application's
// palette when it is drawn.
#pragma once

#include <QColor>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::qtp {

inline constexpr uint32_t kSystemColourFlag = 0xFF000000u;
inline constexpr uint32_t kColourNone = 0x1FFFFFFFu;    // clNone
inline constexpr uint32_t kColourDefault = 0x20000000u; // clDefault

// The colour of a text (names without regard to case); nullopt when the text
// is no colour.
std::optional<uint32_t> ColourFromText(std::string_view text);
// The colour's name when it has one, else "$00BBGGRR" (eight hex digits).
std::string ColourToText(uint32_t colour);

// The colour to draw with: system colours from the palette, clNone and
// clDefault as an invalid QColor.
QColor ToQColor(uint32_t colour);
uint32_t FromQColor(const QColor& colour);

} // namespace kv::qtp
