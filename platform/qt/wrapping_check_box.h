// A check box whose caption wraps onto further lines at word boundaries when
// the layout gives it less width than the caption takes on one line; its
// height follows.  The caption stays the button's own text, so languages and
// tests reach it as on any check box, and with room enough it lays out as
// one.
#pragma once

#include <QCheckBox>

namespace kv::qtp {

class WrappingCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit WrappingCheckBox(const QString& text, QWidget* parent = nullptr);

    // The one-line width, and the height the caption takes at the present
    // width.
    QSize sizeHint() const override;
    // As narrow as the longest word lets it be.
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    // The room beside the indicator that the caption takes at `width`.
    int CaptionWidth(int width) const;
};

} // namespace kv::qtp
