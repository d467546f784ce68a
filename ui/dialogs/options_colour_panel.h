// A colour panel of the options dialog: a small panel whose background is a
// colour (kept as a BGR colour value, system colours included) and whose
// caption is drawn in the inverse of that colour's RGB value.  A click asks
// for a new colour.
#pragma once

#include <QLabel>

#include <cstdint>

namespace kv::dialogs {

class ColourPanel : public QLabel {
    Q_OBJECT
public:
    ColourPanel(const QString& caption, QWidget* parent);

    uint32_t Colour() const { return colour_; }
    void SetColour(uint32_t bgrColour);
    // The caption's colour: the panel colour's RGB value with every bit
    // inverted.
    QColor CaptionColour() const;
    QColor PanelColour() const;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    uint32_t colour_ = 0;
};

} // namespace kv::dialogs
