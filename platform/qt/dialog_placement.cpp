#include "platform/qt/dialog_placement.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace kv::qtp {

namespace {

// Places every dialog of the program as it opens; a child of the owner, so
// it ends with it (Qt drops a deleted event filter).
class DialogPlacer : public QObject {
public:
    explicit DialogPlacer(QWidget& owner) : QObject(&owner), owner_(owner) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Resize)
            return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog != nullptr && dialog->isWindow() && Opening(*dialog, *event))
            Place(*dialog);
        return false;
    }

private:
    // A dialog opens from its show event (one the program asked for, not the
    // window system's after a restore) until the window system has put it on
    // the screen; a resize in that time (a message box fitting itself to its
    // text) places it again.
    static bool Opening(const QDialog& dialog, const QEvent& event) {
        if (event.type() == QEvent::Show)
            return !event.spontaneous();
        const QWindow* native = dialog.windowHandle();
        return dialog.isVisible() && (native == nullptr || !native->isExposed());
    }

    void Place(QDialog& dialog) const {
        const QScreen* screen = owner_.screen();
        if (screen == nullptr)
            return;
        const QRect area = screen->availableGeometry();
        const bool onOwner = dialog.parentWidget() != nullptr && owner_.isVisible();
        PlaceCentred(dialog, onOwner ? owner_.frameGeometry() : area, area, &owner_);
    }

    QWidget& owner_;
};

} // namespace

QPoint CentredPlace(const QRect& around, const QSize& frame, const QRect& area) {
    const int x = around.x() + (around.width() - frame.width()) / 2;
    const int y = around.y() + (around.height() - frame.height()) / 2;
    return {std::max(area.x(), std::min(x, area.x() + area.width() - frame.width())),
            std::max(area.y(), std::min(y, area.y() + area.height() - frame.height()))};
}

void PlaceCentred(QWidget& window, const QRect& around, const QRect& area, const QWidget* framed) {
    QMargins margins;
    if (const QWindow* native = window.windowHandle())
        margins = native->frameMargins();
    if (margins.isNull() && framed != nullptr && framed->windowHandle() != nullptr)
        margins = framed->windowHandle()->frameMargins();
    // The client area is placed, not the frame: Qt's idea of the frame of a
    // window whose native window was made anew can be the old one's, which
    // the window manager then adds a second time.
    const QPoint frame = CentredPlace(around, window.size().grownBy(margins), area);
    window.setGeometry(QRect(frame + QPoint(margins.left(), margins.top()), window.size()));
}

void PlaceDialogsOn(QWidget& owner) {
    new DialogPlacer(owner);
}

} // namespace kv::qtp
