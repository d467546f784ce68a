// TSelectAdapterWin: lists the capture adapters (at most five) and takes
// the one the user selects as the sniffer's adapter.  On a PPP adapter with
// g_OsKind 2 it refuses and stays open.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class QPushButton;
class QTreeWidget;

namespace kv::i18nqt {
class FormRegistration;
}

namespace kv::dialogs {

class TSelectAdapterWin : public QDialog {
    Q_OBJECT
public:
    // `chosen` runs after an adapter was taken (the current-adapter dialog
    // shows it).
    explicit TSelectAdapterWin(std::function<void()> chosen, QWidget* parent = nullptr);
    ~TSelectAdapterWin() override;

    void FormShow();
    void ButtOKClick();
    void AdapterListDblClick();
    void ButtCancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> chosen_;
    QTreeWidget* adapterList_;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::unique_ptr<i18nqt::FormRegistration> form_;
};

} // namespace kv::dialogs
