/*
 * Converts colours between their text form, a 32-bit value and QColor. ColourFromText and
 * ColourToText search the same name table before falling back to numbers, so a named value
 * survives a round trip. ToQColor resolves system indexes through the application palette at the
 * time of the call, while FromQColor yields plain colours only.
 */
#include "platform/qt/colour_text.h"

#include <QGuiApplication>
#include <QPalette>

#include <cstdio>

#include "platform/text.h"

namespace kv::qtp {
namespace {

struct NamedColour {
    const char* name;
    uint32_t colour;
};

// Puts the index under the flag byte: System(5), clWindow, is 0xFF000005.
constexpr uint32_t System(uint32_t index) {
    return kSystemColourFlag | index;
}

// In the order names are looked up; a value with two names gives the first.
constexpr NamedColour kNamedColours[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clScrollBar", System(0)},
    {"clBackground", System(1)},
    {"clActiveCaption", System(2)},
    {"clInactiveCaption", System(3)},
    {"clMenu", System(4)},
    {"clWindow", System(5)},
    {"clWindowFrame", System(6)},
    {"clMenuText", System(7)},
    {"clWindowText", System(8)},
    {"clCaptionText", System(9)},
    {"clActiveBorder", System(10)},
    {"clInactiveBorder", System(11)},
    {"clAppWorkSpace", System(12)},
    {"clHighlight", System(13)},
    {"clHighlightText", System(14)},
    {"clBtnFace", System(15)},
    {"clBtnShadow", System(16)},
    {"clGrayText", System(17)},
    {"clBtnText", System(18)},
    {"clInactiveCaptionText", System(19)},
    {"clBtnHighlight", System(20)},
    {"cl3DDkShadow", System(21)},
    {"cl3DLight", System(22)},
    {"clInfoText", System(23)},
    {"clInfoBk", System(24)},
    {"clHotLight", System(26)},
    {"clGradientActiveCaption", System(27)},
    {"clGradientInactiveCaption", System(28)},
    {"clMenuHighlight", System(29)},
    {"clMenuBar", System(30)},
    {"clNone", kColourNone},
    {"clDefault", kColourDefault},
};

// The palette role standing for a system colour index.
QColor SystemColour(uint32_t index) {
    // Fetched on each call, so a changed palette shows at the next drawing with nothing to refresh
    // here.
    const QPalette palette = QGuiApplication::palette();
    switch (index) {
    case 5:  // window
    case 24: // tool-tip background
        return palette.color(index == 5 ? QPalette::Base : QPalette::ToolTipBase);
    case 7: // menu text
    case 8: // window text
    case 9: // caption text
        // Index 8 takes the text colour that goes with Base, the role used for index 5; menu and
        // caption texts take the one that goes with Window.
        return palette.color(index == 8 ? QPalette::Text : QPalette::WindowText);
    case 13:
    case 29:
        return palette.color(QPalette::Highlight);
    case 14:
        return palette.color(QPalette::HighlightedText);
    case 16:
        return palette.color(QPalette::Dark);
    case 17:
    case 19:
        return palette.color(QPalette::Disabled, QPalette::Text);
    case 18:
        return palette.color(QPalette::ButtonText);
    case 20:
        return palette.color(QPalette::Light);
    case 21:
        return palette.color(QPalette::Shadow);
    case 22:
        return palette.color(QPalette::Midlight);
    case 23:
        return palette.color(QPalette::ToolTipText);
    case 26:
        return palette.color(QPalette::Link);
    case 2:
    case 27:
        return palette.color(QPalette::Active, QPalette::Highlight);
    case 3:
    case 28:
        return palette.color(QPalette::Inactive, QPalette::Highlight);
    case 15: // button face
    case 4:  // menu
    case 30: // menu bar
        return palette.color(QPalette::Button);
    default:
        // Also reached by indexes with no closer role, such as 0 (scroll bar) and 12 (work space),
        // and by ones outside the table, such as 25.
        return palette.color(QPalette::Window);
    }
}

} // namespace

std::optional<uint32_t> ColourFromText(std::string_view text) {
    for (const NamedColour& named : kNamedColours) {
        if (plat::SameText(text, named.name))
            return named.colour;
    }
    int32_t value = 0;
    if (plat::Trim(text).empty() || !plat::TryStrToInt(text, value))
        return std::nullopt;
    // The cast keeps the bits, so a negative decimal can reach the system colours: -16777211
    // becomes 0xFF000005, clWindow.
    return static_cast<uint32_t>(value);
}

std::string ColourToText(uint32_t colour) {
    // The whole value must match: 0x0000FF gives "clRed", while 0x0000FE has no name and becomes
    // "$000000FE".
    for (const NamedColour& named : kNamedColours) {
        if (named.colour == colour)
            return named.name;
    }
    char text[16];
    std::snprintf(text, sizeof text, "$%.8X", colour);
    return text;
}

QColor ToQColor(uint32_t colour) {
    // Tested first because neither value has the full flag byte: clNone would otherwise be drawn
    // as white and clDefault as black.
    if (colour == kColourNone || colour == kColourDefault)
        return QColor();
    if ((colour & kSystemColourFlag) == kSystemColourFlag)
        return SystemColour(colour & 0xFF);
    // Red sits in the lowest byte: 0x000080, clMaroon, gives red 128, green 0, blue 0.
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

uint32_t FromQColor(const QColor& colour) {
    // Alpha is dropped and the top byte stays zero, so the result is never a system colour, clNone
    // or clDefault. An invalid QColor gives 0, black, so callers have to test for it first.
    return static_cast<uint32_t>(colour.red()) | static_cast<uint32_t>(colour.green()) << 8 |
           static_cast<uint32_t>(colour.blue()) << 16;
}

} // namespace kv::qtp
