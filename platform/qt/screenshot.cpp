/*
 * Brings a window to the screen, waits until it is exposed and painted, and saves what the screen
 * shows there as a PNG. The waits serve Qt's events, so timers and handlers of the code under test
 * run meanwhile. Both kinds of grab end in one helper that makes the folder and turns a failure
 * into an empty path.
 */
#include "platform/qt/screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

namespace kv::qtp {
namespace {

constexpr int kExposeTimeoutMs = 5000;
// Time for the window manager-less server to map and paint the window.
constexpr int kSettleMs = 300;

void ServeEventsFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps the loop from spinning when no events are pending.
        QThread::msleep(5);
    }
}

std::string SavePicture(const QPixmap& shot, const std::string& name) {
    if (shot.isNull())
        return {};
    const QString folder = QString::fromStdString(ScreenshotFolder());
    if (!QDir().mkpath(folder))
        return {};
    const QString path = folder + "/" + QString::fromStdString(name) + ".png";
    if (!shot.save(path, "PNG"))
        return {};
    return path.toStdString();
}

} // namespace

bool OnRealDisplay() {
    return QGuiApplication::platformName() == "xcb";
}

std::string ScreenshotFolder() {
    // A variable that is set but empty counts as unset.
    if (const char* folder = std::getenv("KV_SCREENSHOT_DIR"); folder && *folder)
        return folder;
    return KV_DEFAULT_SCREENSHOT_DIR;
}

std::string SaveScreenshot(QWidget* window, const std::string& name) {
    if (!window || name.empty())
        return {};
    // A child widget is swapped for its top-level window, so the picture takes in the whole frame.
    window = window->window();
    if (!window->isVisible())
        window->show();
    window->raise();
    window->activateWindow();
    QElapsedTimer clock;
    clock.start();
    // The handle is null until the native window exists, and exposure is noticed only while events
    // are served.
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) &&
           clock.elapsed() < kExposeTimeoutMs)
        ServeEventsFor(20);
    if (!window->windowHandle() || !window->windowHandle()->isExposed())
        return {};
    window->repaint();
    ServeEventsFor(kSettleMs);

    QScreen* screen = window->screen();
    if (!screen)
        return {};
    const QRect frame = window->frameGeometry();
    return SavePicture(screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()),
                       name);
}

std::string SaveScreenGrab(const std::string& name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || name.empty())
        return {};
    return SavePicture(screen->grabWindow(0), name);
}

} // namespace kv::qtp
