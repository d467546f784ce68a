// TShutdownWin: the 30-second countdown before the computer is powered off
// when the last download has ended and shut-down-when-done is on.  Close
// powers off at once; Cancel stops the countdown.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace kv::i18nqt {
class FormRegistration;
}

namespace kv::ui {

class TShutdownWin : public QDialog {
    Q_OBJECT
public:
    explicit TShutdownWin(QWidget* parent = nullptr);
    ~TShutdownWin() override;

    int32_t SecondsLeft = 30;

    void FormShow();
    void Timer1Timer();
    void ButtCloseClick();
    void ButtCancelClick();
    QTimer* Timer() const { return timer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override { ButtCancelClick(); }

private:
    QLabel* waitInfo_;
    QPushButton* close_;
    QPushButton* cancel_;
    QTimer* timer_;
    std::unique_ptr<i18nqt::FormRegistration> form_;
};

} // namespace kv::ui
