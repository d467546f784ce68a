/*
 * Scales stored pixel widths to the font in use and works out how wide list columns and titled
 * windows must be. WidthScale is the base of it all: ScaledWidth multiplies by it, DesignedWidth
 * divides by it, and the column and title widths build on ScaledWidth.
 */
#include "platform/qt/designed_widths.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace kv::qtp {
namespace {

// The frame's window icon and its three buttons, with their gaps, in
// pixels of the designed face.
constexpr int kTitleBarFurniture = 110;

int Round(double value) {
    return static_cast<int>(std::lround(value));
}

} // namespace

double WidthScale(const QFont& font) {
    static const QString letters =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const double letter = QFontMetricsF(font).horizontalAdvance(letters) / letters.size();
    // With letters averaging 7.051 pixels the scale is 1.1, so 100 designed pixels are shown as
    // 110 and DesignedWidth(110) gives 100 again.
    return std::max(1.0, letter / kDesignedLetterWidth);
}

int ScaledWidth(int designed, const QFont& font) {
    // Zero and negative widths pass through unscaled, here and in DesignedWidth.
    return designed <= 0 ? designed : Round(designed * WidthScale(font));
}

int DesignedWidth(int shown, const QFont& font) {
    return shown <= 0 ? shown : Round(shown / WidthScale(font));
}

int ColumnWidth(const QHeaderView& header, int section, int designed) {
    const QWidget* list = header.parentWidget() != nullptr ? header.parentWidget() : &header;
    int width = std::max(ScaledWidth(designed, list->font()), header.sectionSizeHint(section));
    if (const QAbstractItemModel* model = header.model()) {
        // The cell's text margins, as the item views draw them.
        const int margin =
            list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        const QFontMetricsF metrics(list->font());
        // A model without this role gives an empty list, and a single QString a list of one.
        for (const QString& widest :
             model->headerData(section, header.orientation(), kWidestTextRole).toStringList()) {
            const double text = metrics.horizontalAdvance(widest);
            // Rounded up before the margins on both sides are added: 40.2 pixels with a margin of
            // 3 need 47.
            width = std::max(width, static_cast<int>(std::ceil(text)) + 2 * margin);
        }
    }
    return width;
}

void SetColumnWidth(QHeaderView& header, int section, int designed) {
    header.resizeSection(section, ColumnWidth(header, section, designed));
}

int TitleBarWidth(const QString& title) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const double text = QFontMetricsF(font).horizontalAdvance(title);
    return static_cast<int>(std::ceil(text)) + ScaledWidth(kTitleBarFurniture, font);
}

} // namespace kv::qtp
