// TImportProxyWin: adds the proxies listed in a text file, one a line, to
// the proxy table (the line rules are ProxyListImport's), then has the Proxy
// page refill its list.  Short (150 pixels) while no line failed; tall (392)
// with the memo of the last failed line otherwise.  User-interface thread
// only.
#pragma once

#include <QDialog>
#include <functional>

#include "i18n/qt/form_registry.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace kv::dialogs {

class TImportProxyWin : public QDialog {
    Q_OBJECT
public:
    static constexpr int kShortHeight = 150;
    static constexpr int kTallHeight = 392;

    explicit TImportProxyWin(QWidget* parent = nullptr);
    ~TImportProxyWin() override;

    // Empties the page's list and fills it again (FillProxyTree).
    std::function<void()> RefillProxyList;

    void FormShow();
    void ButtImportClick();
    // Leaving the type combo: a text that names no type is cleared.
    void ProxyTypeListExit();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Browse();
    void SetTall(bool tall);

    QLabel* LabelImportFile = nullptr;
    QLineEdit* ImportProxyFile = nullptr;
    QToolButton* ImportProxyFileBrowse = nullptr;
    QLabel* LabelPeoxyType = nullptr;
    QComboBox* ProxyTypeList = nullptr;
    QLabel* ImportProxyLog = nullptr;
    QPushButton* ButtImport = nullptr;
    QPushButton* ButtClose = nullptr;
    QPlainTextEdit* ImportMemo = nullptr;
    i18nqt::FormRegistration registration_;
};

} // namespace kv::dialogs
