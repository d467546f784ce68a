/*
 * Paints a label in a chosen colour with an inverted caption and reports left clicks through
 * clicked(). SetColour is the one place that changes the colour, and it updates the palette along
 * with it.
 */
#include "ui/dialogs/options_colour_panel.h"

#include <QMouseEvent>

#include "platform/qt/colour_text.h"

namespace kv::dialogs {

ColourPanel::ColourPanel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setAutoFillBackground(true);
    setMinimumHeight(20);
    setCursor(Qt::PointingHandCursor);
    // In BGR order this is pure blue, so the caption starts out yellow.
    SetColour(0x00FF0000u);
}

QColor ColourPanel::PanelColour() const {
    return qtp::ToQColor(colour_);
}

QColor ColourPanel::CaptionColour() const {
    // The mask spares the alpha byte: 0xFF0000FF becomes 0xFFFFFF00, still opaque.
    return QColor::fromRgb(PanelColour().rgb() ^ 0x00FFFFFFu);
}

void ColourPanel::SetColour(uint32_t bgrColour) {
    // Stored first, since PanelColour and CaptionColour both compute from it.
    colour_ = bgrColour;
    QPalette p = palette();
    p.setColor(QPalette::Window, PanelColour());
    p.setColor(QPalette::WindowText, CaptionColour());
    setPalette(p);
}

void ColourPanel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Releasing outside the panel cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace kv::dialogs
