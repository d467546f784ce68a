#include "platform/qt/wrapping_check_box.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace kv::qtp {
namespace {

// Wide enough, the box lays out as a check box does; narrower, its caption
// takes more lines and the box their height, and a click anywhere on the
// caption still toggles it.
TEST(WrappingCheckBox, WrapsItsCaptionWhenNarrowerThanItsLine) {
    const QString caption = "Use rtsp protocol for media files data delivery";
    QCheckBox plain(caption);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* box = new WrappingCheckBox(caption, &window);
    column->addWidget(box);
    window.resize(plain.sizeHint().width() + 40, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(box->sizeHint(), plain.sizeHint());
    EXPECT_EQ(box->height(), plain.sizeHint().height());

    window.setFixedWidth(plain.sizeHint().width() / 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->height() > plain.sizeHint().height(); }));
    EXPECT_EQ(box->height(), box->heightForWidth(box->width()));
    EXPECT_LT(box->minimumSizeHint().width(), box->width());
    EXPECT_EQ(box->text(), caption);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() - 4));
    EXPECT_TRUE(box->isChecked());
}

} // namespace
} // namespace kv::qtp
