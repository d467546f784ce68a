/*
 * Counts down on a one-second timer and calls ShutdownWindows when the count reaches zero or Close
 * is clicked. showEvent calls FormShow, which sets SecondsLeft back to 30 and starts the timer;
 * from then on Timer1Timer lowers the count and writes the text. The button handlers stop the
 * timer before they act.
 */
#include "ui/dialogs/shutdown_win.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "core/system_helpers.h"
#include "i18n/qt/form_language.h"
#include "i18n/qt/form_registry.h"
#include "i18n/text_table.h"
#include "platform/text.h"

namespace kv::ui {

namespace {

std::vector<i18nqt::Assignment> ShutdownWinTexts() {
    using namespace i18nqt;
    return {
        WindowCaption(Key(TextId::PTitle)),
        Caption("ButtClose", Key(TextId::PBC001)),
        Caption("ButtCancel", Key(TextId::PBC002)),
    };
}

} // namespace

TShutdownWin::TShutdownWin(QWidget* parent)
    : QDialog(parent), waitInfo_(new QLabel(this)),
      close_(new QPushButton(QStringLiteral("Clo&se"), this)),
      cancel_(new QPushButton(QStringLiteral("&Cancel"), this)), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("ShutdownWin"));
    setWindowTitle(QStringLiteral("ShutDown"));
    waitInfo_->setObjectName(QStringLiteral("WaitInfo"));
    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32));
    close_->setObjectName(QStringLiteral("ButtClose"));
    cancel_->setObjectName(QStringLiteral("ButtCancel"));
    // As the default button, Cancel answers Enter on a freshly opened dialog, so a stray key press
    // stops the countdown instead of powering off.
    cancel_->setDefault(true);
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setInterval(1000);
    auto* top = new QHBoxLayout;
    top->addWidget(image);
    top->addWidget(waitInfo_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    resize(360, 120);
    connect(timer_, &QTimer::timeout, this, &TShutdownWin::Timer1Timer);
    connect(close_, &QPushButton::clicked, this, &TShutdownWin::ButtCloseClick);
    connect(cancel_, &QPushButton::clicked, this, &TShutdownWin::ButtCancelClick);
    i18nqt::RegisterFormAssignments("ShutdownWin", ShutdownWinTexts());
    form_ = std::make_unique<i18nqt::FormRegistration>("ShutdownWin", this);
}

// Defined here because form_ needs the complete FormRegistration to delete it, and the header only
// declares that class.
TShutdownWin::~TShutdownWin() = default;

void TShutdownWin::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TShutdownWin::FormShow() {
    i18nqt::ApplyLanguageToForm("ShutdownWin");
    SecondsLeft = 30;
    // Removes the last figure of an earlier showing. The label stays blank for the first second,
    // and the first tick then shows 29.
    waitInfo_->clear();
    timer_->start();
}

void TShutdownWin::Timer1Timer() {
    --SecondsLeft;
    waitInfo_->setText(QString::fromStdString(Text(TextId::g_String11_1) +
                                              plat::IntToStr(SecondsLeft) + " " +
                                              Text(TextId::g_String11_2)));
    if (SecondsLeft <= 0) {
        // QTimer repeats, so without the stop the next tick would call ShutdownWindows again with
        // the count at -1.
        timer_->stop();
        ShutdownWindows();
    }
}

void TShutdownWin::ButtCloseClick() {
    timer_->stop();
    ShutdownWindows();
}

void TShutdownWin::ButtCancelClick() {
    // Closing the dialog does not stop its child timer; left running, it would still power off
    // after a Cancel.
    timer_->stop();
    // Calls done and not reject, because the header's reject() leads back to this method and would
    // recurse without end.
    done(QDialog::Rejected);
}

} // namespace kv::ui
