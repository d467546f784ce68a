// TProxyWin: adds one proxy entry or edits one.  Modal, shown by the Proxy
// page, which adds the new entry's row (AddedEntry) and repaints its list
// after OK.  The clipboard watch is off while the dialog shows.
// User-interface thread only.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

#include "i18n/qt/form_registry.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kv::dialogs {

class TProxyWin : public QDialog {
    Q_OBJECT
public:
    explicit TProxyWin(QWidget* parent = nullptr);
    ~TProxyWin() override;

    int32_t ProxyWinMode = 0;  // 0 add, 1 edit
    int32_t ProxyWinEntry = 0; // edit mode: the 1-based entry edited

    // The entry OK added in add mode (a reused slot or a new one); 0 none.
    int32_t AddedEntry() const { return added_; }

    void FormShow();
    void ButtOKClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int32_t CheckedType() const;
    void TypeClicked(int32_t type);
    void AuthorizationClicked();
    void SetFieldEnabled(QWidget* field, bool enabled);
    // Shows a refusal and puts the focus on `field`; returns false.
    bool Refuse(const std::string& text, QWidget* field);
    // The checks both modes make of the typed fields; false after a refusal.
    bool FieldsAccepted(const std::string& name, const std::string& server,
                        const std::string& portText, int32_t& port);
    // The length and character checks of every field; false after a refusal.
    bool FieldsFit(const std::string& name, const std::string& server);
    void ClearOtherDefaults(int32_t entry);

    QLabel* LabeName = nullptr;
    QLineEdit* ProxyName = nullptr;
    QGroupBox* GBoxProxyInfo = nullptr;
    std::array<QRadioButton*, 7> ProxyType{}; // ProxyType0 .. ProxyType6
    QLabel* LabeServer = nullptr;
    QLineEdit* ProxyServer = nullptr;
    QLabel* LabePort = nullptr;
    QLineEdit* ProxyPort = nullptr;
    QCheckBox* Authorization = nullptr;
    QLabel* LabeUserName = nullptr;
    QLineEdit* AuthUserName = nullptr;
    QLabel* LabePassword = nullptr;
    QLineEdit* AuthPassword = nullptr;
    QCheckBox* HttpProxy = nullptr;
    QCheckBox* FtpProxy = nullptr;
    QCheckBox* MmsProxy = nullptr;
    QCheckBox* RtspProxy = nullptr;
    QCheckBox* UsedInMultiProxy = nullptr;
    QPushButton* ButtOK = nullptr;
    QPushButton* ButtCancel = nullptr;
    int32_t added_ = 0;
    i18nqt::FormRegistration registration_;
};

} // namespace kv::dialogs
