// TCurrentAdapterWin ("Network Analysis"): shows the capture adapter chosen
// so far, leads to the adapter selection, and starts the sniffer.  The
// clipboard watch is off while it shows.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class QGroupBox;
class QPlainTextEdit;
class QPushButton;

namespace kv::i18nqt {
class FormRegistration;
}

namespace kv::dialogs {

class TSelectAdapterWin;

class TCurrentAdapterWin : public QDialog {
    Q_OBJECT
public:
    // `startSniffer` starts the sniffer and shows it running; false when it
    // refused (the dialog then stays open).
    explicit TCurrentAdapterWin(std::function<bool()> startSniffer, QWidget* parent = nullptr);
    ~TCurrentAdapterWin() override;

    void FormShow();
    void FormClose();
    void SelectAdapterClick();
    void ButtStartClick();
    void ButtCancelClick();

    // SelAdapterInfo and ButtStart for the chosen adapter (the selection
    // dialog's choice).
    void ShowChosenAdapter();
    // The selection dialog, made on first use.
    TSelectAdapterWin& SelectAdapterWin();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    std::function<bool()> startSniffer_;
    QGroupBox* gBoxAdapter_;
    QPlainTextEdit* selAdapterInfo_;
    QPushButton* selectAdapter_;
    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPointer<TSelectAdapterWin> select_;
    std::unique_ptr<i18nqt::FormRegistration> form_;
};

} // namespace kv::dialogs
