/*
 * Checks, on a real display only, that a saved window picture holds the window's colour and that a
 * grab of the whole screen has the screen's size.
 */
#include "platform/qt/screenshot.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QScreen>

namespace kv::qtp {
namespace {

// The picture comes from the display: the window's colour is in it.
TEST(Screenshot, WindowScreenshotIsGrabbedFromTheDisplay) {
    if (!OnRealDisplay())
        GTEST_SKIP() << "needs an X display (run by the screenshots test)";
    QLabel window("Kestrovane");
    window.setObjectName("ScreenshotProbe");
    window.setStyleSheet("background: #ff0000; color: #ffffff; font-size: 24px;");
    window.resize(240, 80);
    const std::string path = SaveScreenshot(&window, "platform_qt_probe");
    ASSERT_FALSE(path.empty());
    QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 240);
    // Sampled five pixels in from the top right corner, away from the label's text, which is
    // left-aligned and centred vertically, so only background should be there.
    EXPECT_EQ(image.pixelColor(image.width() - 5, 5), QColor(255, 0, 0));

    const std::string screen = SaveScreenGrab("platform_qt_probe_screen");
    ASSERT_FALSE(screen.empty());
    QImage whole(QString::fromStdString(screen));
    EXPECT_EQ(whole.size(), window.screen()->size());
}

} // namespace
} // namespace kv::qtp
