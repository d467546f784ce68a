#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include "platform/qt/dialog_placement.h"

namespace kv::qtp {
namespace {

TEST(DialogPlacement, CentredOnTheWindowAndWhollyInsideTheArea) {
    const QRect area(0, 0, 1280, 1000);
    struct Case {
        const char* what;
        QRect around;
        QSize frame;
        QPoint placed;
    } cases[] = {
        {"centred", QRect(0, 0, 1280, 1000), QSize(600, 500), QPoint(340, 250)},
        {"off the right and bottom", QRect(900, 700, 600, 500), QSize(600, 500), QPoint(680, 500)},
        {"off the left and top", QRect(-400, -300, 400, 300), QSize(600, 500), QPoint(0, 0)},
        {"larger than the area", QRect(0, 0, 1280, 1000), QSize(1400, 1100), QPoint(0, 0)},
        {"on a second screen", QRect(1280, 0, 800, 600), QSize(200, 100), QPoint(1080, 250)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CentredPlace(c.around, c.frame, area), c.placed);
    }
}

// Dialogs of the main window open centred on it, also when the window
// stands near a corner, and wholly on its screen; each opening is placed the
// same, also after the dialog was moved; a dialog of no window is centred on
// the screen, and a message box is placed at the size it fits itself to.
TEST(DialogPlacement, DialogsOpenCentredOnTheOwnerAndOnItsScreen) {
    QMainWindow owner;
    const QRect area = owner.screen()->availableGeometry();
    owner.setGeometry(area.x() + 100, area.y() + 80, 400, 300);
    owner.show();
    PlaceDialogsOn(owner);
    const auto wholly = [&](const QWidget& w) { return area.contains(w.frameGeometry()); };

    QDialog child(&owner);
    child.resize(200, 100);
    child.show();
    EXPECT_EQ(child.frameGeometry().center(), owner.frameGeometry().center());
    child.hide();
    child.move(area.topLeft());
    child.show();
    EXPECT_EQ(child.frameGeometry().center(), owner.frameGeometry().center());
    child.hide();

    owner.move(area.right() - 150, area.bottom() - 100);
    QApplication::processEvents();
    child.show();
    EXPECT_TRUE(wholly(child)) << child.frameGeometry().x() << "," << child.frameGeometry().y();
    child.hide();

    QDialog alone;
    alone.resize(300, 200);
    alone.show();
    EXPECT_EQ(alone.frameGeometry().center(), area.center());
    alone.hide();

    QMessageBox box(&owner);
    box.setText(QStringLiteral("A long line of words. ").repeated(40));
    QRect placed;
    QTimer::singleShot(0, &box, [&] {
        placed = box.frameGeometry();
        box.reject();
    });
    box.exec();
    EXPECT_TRUE(area.contains(placed))
        << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
}

} // namespace
} // namespace kv::qtp
