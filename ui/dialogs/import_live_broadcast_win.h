// TImportLiveBroadcastinfomationWin ("Import Live Broadcast infomation"):
// reads a live-broadcast pack into a new group of the table and fills the
// broadcast tree again.  The dialog has no caption-bar buttons; both of its
// buttons are off while the import runs.
//
// One instance, made on first use, modal to the main window.  User-interface
// thread only.
#pragma once

#include <QDialog>

#include "i18n/qt/form_registry.h"

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kv::dialogs {

class TImportLiveBroadcastinfomationWin : public QDialog {
    Q_OBJECT
public:
    explicit TImportLiveBroadcastinfomationWin(QWidget* parent = nullptr);

    void FormShow();
    void ButtSelectFileClick();
    void CheckNewGroupClick();
    void ButtImportClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetButtonsEnabled(bool on);

    QLineEdit* ImportFileName = nullptr;
    QPushButton* ButtSelectFile = nullptr;
    QCheckBox* CheckNewGroup = nullptr;
    QLineEdit* NewGroup = nullptr;
    QProgressBar* ImportProgressBar = nullptr;
    QPushButton* ButtImport = nullptr;
    QPushButton* ButtCancel = nullptr;
    i18nqt::FormRegistration registration_;
};

TImportLiveBroadcastinfomationWin& ImportLiveBroadcastinfomationWin();

} // namespace kv::dialogs
