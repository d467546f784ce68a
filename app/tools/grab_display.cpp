// kv-grab-display <file.png> [timeout-ms]: writes a picture of the whole
// X display named by $DISPLAY, once something other than the bare root
// window shows (exit 0), or what shows when the time is up (exit 1).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>

namespace {

bool ShowsSomething(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kv-grab-display <file.png> [timeout-ms]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    const int timeoutMs = argc > 2 ? std::atoi(argv[2]) : 15000;
    QElapsedTimer waited;
    waited.start();
    QImage image;
    for (;;) {
        image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (!image.isNull() && ShowsSomething(image))
            break;
        if (waited.elapsed() > timeoutMs) {
            image.save(QString::fromLocal8Bit(argv[1]));
            return 1;
        }
        QThread::msleep(200);
    }
    // A moment more for the window's last paint.
    QThread::msleep(500);
    image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
