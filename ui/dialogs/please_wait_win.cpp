/*
 * Builds a small non-modal box with a text, a gauge and a Cancel button that sits centred under
 * them. The caller sets Mode before showing it, since the button's visibility is settled at that
 * moment. Pressing Cancel neither closes nor hides the box; the running operation has to read
 * Cancelled itself.
 */
#include "ui/dialogs/please_wait_win.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace kv::ui {

TPleaseWaitWin::TPleaseWaitWin(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      info_(new QLabel(QStringLiteral("Processing..."), this)), gauge_(new QProgressBar(this)),
      cancel_(new QPushButton(QString::fromUtf8("取消"), this)) {
    setObjectName(QStringLiteral("PleaseWaitWin"));
    setWindowTitle(QStringLiteral("Please wait"));
    setModal(false);
    info_->setObjectName(QStringLiteral("ProcessInfo"));
    gauge_->setObjectName(QStringLiteral("PrecentGauge"));
    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    QPalette palette = gauge_->palette();
    palette.setColor(QPalette::Highlight, QColor(0, 0, 128));
    gauge_->setPalette(palette);
    cancel_->setObjectName(QStringLiteral("ButtCancel"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info_);
    layout->addWidget(gauge_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    resize(320, 110);
    connect(cancel_, &QPushButton::clicked, this, &TPleaseWaitWin::ButtCancelClick);
}

void TPleaseWaitWin::SetProgress(int32_t percent) {
    // QProgressBar ignores a value outside its range, so without the clamp 130 would leave the
    // gauge where it stood instead of at 100.
    gauge_->setValue(std::clamp(percent, 0, 100));
}

int32_t TPleaseWaitWin::Progress() const {
    return gauge_->value();
}

void TPleaseWaitWin::showEvent(QShowEvent* event) {
    // Runs before the base handler, so the button is right before the box appears.
    FormShow();
    QDialog::showEvent(event);
}

// A Mode other than 0 or 1 leaves the button as it was.
void TPleaseWaitWin::FormShow() {
    if (Mode == 0)
        cancel_->setVisible(false);
    else if (Mode == 1)
        cancel_->setVisible(true);
}

} // namespace kv::ui
