/*
 * Tests the two ways a window goes to the tray and back, and the conversions between colour texts,
 * 32-bit colour numbers and QColor. The tray tests pass has_tray themselves, so both ways are
 * exercised whatever the desktop offers.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMainWindow>
#include <QPalette>

#include "platform/qt/colour_text.h"
#include "platform/qt/tray.h"

namespace kv::qtp {
namespace {

// Without a system tray (a bare X server, the offscreen platform) the
// window is minimised in place of the tray and stays on the screen.
TEST(TrayFacility, WithoutTrayTheWindowIsMinimised) {
    QMainWindow window;
    window.show();
    TrayFacility tray(&window, QIcon(), false);
    EXPECT_FALSE(tray.HasTray());
    EXPECT_FALSE(tray.InTray());
    tray.SendToTray();
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(tray.InTray());
    tray.Restore();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(tray.InTray());
}

// With a tray the window is hidden rather than minimised, so InTray() here follows its visibility.
TEST(TrayFacility, WithTrayTheWindowIsHidden) {
    QMainWindow window;
    window.show();
    TrayFacility tray(&window, QIcon(), true);
    tray.SendToTray();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(tray.InTray());
    tray.Restore();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(tray.InTray());
}

// Names match in any case, "$" starts a hexadecimal number, and other numbers are decimal and may
// be negative: -16777201 as 32 bits is 0xFF00000F, clBtnFace. Going back, a name wins over a
// number, so "$0000FF00" returns as clLime; a colour without a name returns as "$" and eight
// digits.
TEST(ColourText, TextsToColoursAndBack) {
    struct Case {
        const char* text;
        std::optional<uint32_t> colour;
        const char* back;
    } cases[] = {
        {"clBlue", 0x00FF0000u, "clBlue"},       {"CLRED", 0x000000FFu, "clRed"},
        {"clBtnFace", 0xFF00000Fu, "clBtnFace"}, {"clWindowText", 0xFF000008u, "clWindowText"},
        {"clNone", kColourNone, "clNone"},       {"$00123456", 0x00123456u, "$00123456"},
        {"$0000FF00", 0x0000FF00u, "clLime"},    {"16711680", 0x00FF0000u, "clBlue"},
        {"-16777201", 0xFF00000Fu, "clBtnFace"}, {"", std::nullopt, nullptr},
        {"clNoSuch", std::nullopt, nullptr},     {"12abc", std::nullopt, nullptr},
        {"clSkyBlue", 0x00F0CAA6u, "clSkyBlue"}, {"clmoneygreen", 0x00C0DCC0u, "clMoneyGreen"},
        {"9733484", 0x0094856Cu, "$0094856C"},   {"$0094856C", 0x0094856Cu, "$0094856C"},
        {"clHighlight", 0xFF00000Du, "clHighlight"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ColourFromText(c.text), c.colour);
        // Texts that give no colour have a null back text, so there is nothing to compare.
        if (c.colour) {
            EXPECT_EQ(ColourToText(*c.colour), c.back);
        }
    }
}

TEST(ColourText, DrawingColours) {
    // The lowest byte is red: 0x00123456 gives red 0x56, green 0x34 and blue 0x12.
    EXPECT_EQ(ToQColor(0x00123456u), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(FromQColor(QColor(0x56, 0x34, 0x12)), 0x00123456u);
    // System colours such as clWindow hold no RGB value of their own; they are looked up in the
    // application's palette.
    EXPECT_EQ(ToQColor(*ColourFromText("clWindow")),
              QGuiApplication::palette().color(QPalette::Base));
    EXPECT_EQ(ToQColor(*ColourFromText("clBtnFace")),
              QGuiApplication::palette().color(QPalette::Button));
    EXPECT_FALSE(ToQColor(kColourNone).isValid());
    // Numbers are BGR: 9733484 is red 0x6C, green 0x85, blue 0x94.
    EXPECT_EQ(ToQColor(9733484u), QColor(0x6C, 0x85, 0x94));
    EXPECT_EQ(ToQColor(*ColourFromText("clHighlight")),
              QGuiApplication::palette().color(QPalette::Highlight));
}

} // namespace
} // namespace kv::qtp
