// TPleaseWaitWin: the one progress box "Please wait".  A long operation on
// the user-interface thread sets Mode, shows it (not modally), moves its
// gauge from 0 to 100 while window messages are processed, and closes it.
// Mode 1 shows a Cancel button that only raises Cancelled for the operation
// to notice.
#pragma once

#include <QDialog>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kv::ui {

class TPleaseWaitWin : public QDialog {
    Q_OBJECT
public:
    explicit TPleaseWaitWin(QWidget* parent = nullptr);

    int32_t Mode = 0;      // 0 no Cancel button, 1 Cancel button shown
    uint8_t Cancelled = 0; // 1 once Cancel was pressed

    // The gauge, held within 0..100.
    void SetProgress(int32_t percent);
    int32_t Progress() const;

    void FormShow();
    void ButtCancelClick() { Cancelled = 1; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override {} // Escape does not end the operation

private:
    QLabel* info_;
    QProgressBar* gauge_;
    QPushButton* cancel_;
};

} // namespace kv::ui
