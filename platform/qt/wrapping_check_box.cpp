/*
 * Measures and paints a check box whose caption may take several lines. At its one-line width or
 * wider, painting is left to QCheckBox; below that, the indicator and the caption are drawn
 * separately. Measuring and painting both use CaptionWidth and kCaptionFlags, and must go on doing
 * so, or the height reserved would not fit the lines drawn.
 */
#include "platform/qt/wrapping_check_box.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace kv::qtp {
namespace {

constexpr int kCaptionFlags = Qt::TextWordWrap | Qt::TextShowMnemonic | Qt::AlignLeft;

} // namespace

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent) {}

int WrappingCheckBox::CaptionWidth(int width) const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this) +
                          style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
    // Kept at 1 or more so that the caption's rectangle is never empty. With a 16 pixel indicator
    // and a spacing of 6, a width of 200 leaves 178.
    return std::max(1, width - indicator);
}

QSize WrappingCheckBox::sizeHint() const {
    QSize hint = QCheckBox::sizeHint();
    // Only the height follows the present width; the hint keeps its one-line width, so the box can
    // grow back.
    if (width() < hint.width())
        hint.setHeight(std::max(hint.height(), heightForWidth(width())));
    return hint;
}

QSize WrappingCheckBox::minimumSizeHint() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    int longestWord = 0;
    const QFontMetrics metrics = fontMetrics();
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        longestWord = std::max(longestWord, metrics.horizontalAdvance(word));
    const QSize caption(longestWord, metrics.height());
    // The style adds the room for the indicator to the longest word.
    return {style()->sizeFromContents(QStyle::CT_CheckBox, &option, caption, this).width(),
            sizeHint().height()};
}

// The one-line height and a line more for each line the caption wraps onto.
int WrappingCheckBox::heightForWidth(int width) const {
    const QRect caption = fontMetrics().boundingRect(QRect(0, 0, CaptionWidth(width), 1 << 16),
                                                     kCaptionFlags, text());
    // One line set the same way: a face with leading sets it taller than
    // the font's height.
    const QRect line = fontMetrics().boundingRect(QRect(0, 0, 1 << 16, 1 << 16), kCaptionFlags,
                                                  QStringLiteral("X"));
    // With lines of 20 and a caption 60 high, 40 is added to the one-line height.
    return QCheckBox::sizeHint().height() + std::max(0, caption.height() - line.height());
}

void WrappingCheckBox::paintEvent(QPaintEvent* event) {
    const QSize oneLine = QCheckBox::sizeHint();
    if (width() >= oneLine.width()) {
        QCheckBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // With no text the style draws the indicator alone; the caption was saved above and is drawn
    // below.
    option.text.clear();
    option.state &= ~QStyle::State_HasFocus; // drawn round the caption below
    // The indicator sits beside the caption's first line.
    option.rect.setHeight(std::min(height(), oneLine.height()));
    painter.drawControl(QStyle::CE_CheckBox, option);

    const int captionWidth = CaptionWidth(width());
    // Centres the first line in the one-line height, level with the indicator: 24 high with a 16
    // pixel font starts at 4.
    const int top = std::max(0, (option.rect.height() - fontMetrics().height()) / 2);
    const QRect area(width() - captionWidth, top, captionWidth, height() - top);
    painter.drawItemText(area, kCaptionFlags, option.palette, isEnabled(), caption,
                         QPalette::WindowText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = fontMetrics().boundingRect(area, kCaptionFlags, caption).adjusted(-1, 0, 1, 0);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

// A new width may need another number of lines.
void WrappingCheckBox::resizeEvent(QResizeEvent* event) {
    QCheckBox::resizeEvent(event);
    // Makes the layout ask for the size hints again. They do not depend on the height, so a change
    // of height alone needs no new pass.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

// The whole widget takes clicks, so the further lines of the caption toggle the box too.
bool WrappingCheckBox::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

} // namespace kv::qtp
