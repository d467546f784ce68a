// TSearchProxyWin: finds proxy entries by name, server or port and leads
// to their rows on the Proxy page (SelectPageRow).  Modal, shown by the
// page.  User-interface thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

#include "i18n/qt/form_registry.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace kv::dialogs {

class ProxyListModel;

class TSearchProxyWin : public QDialog {
    Q_OBJECT
public:
    explicit TSearchProxyWin(QWidget* parent = nullptr);
    ~TSearchProxyWin() override;

    // Selects the page's row of the entry alone and scrolls it into view.
    std::function<void(int32_t)> SelectPageRow;

    void FormShow();
    void ButtSearchClick();
    void ProxyVSTDblClick();
    ProxyListModel& Results() const { return *results_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* LableFind = nullptr;
    QLineEdit* SearchProxyString = nullptr;
    QGroupBox* GroupSearchProxyFields = nullptr;
    QCheckBox* SearchProxyByName = nullptr;
    QCheckBox* SearchProxyByServer = nullptr;
    QCheckBox* SearchProxyByPort = nullptr;
    QPushButton* ButtSearch = nullptr;
    QPushButton* ButtCancel = nullptr;
    QLabel* FindLog = nullptr;
    QTreeView* ProxyVST = nullptr;
    ProxyListModel* results_ = nullptr;
    i18nqt::FormRegistration registration_;
};

} // namespace kv::dialogs
