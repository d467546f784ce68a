// TUpdateLBRecordedFilesMemo ("Properties"): the comment, connection count
// and proxy use of one recording task.  A recording that runs or waits keeps
// its connection count (its connection slots are in use); the other values
// are still stored.
//
// One instance, made on first use, modal to the main window.  User-interface
// thread only.
#pragma once

#include <QDialog>
#include <cstdint>

#include "i18n/qt/form_registry.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace kv::dialogs {

class TUpdateLBRecordedFilesMemo : public QDialog {
    Q_OBJECT
public:
    explicit TUpdateLBRecordedFilesMemo(QWidget* parent = nullptr);

    int32_t TaskIndex = 0; // 1-based recording task, set by the opener

    void FormShow();
    void ButtOKClick();
    void LBThreadsExit();
    void LBUseProxyServerClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QSpinBox* LBThreads = nullptr;
    QCheckBox* LBUseProxyServer = nullptr;
    QCheckBox* LBUseMultiProxyServer = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QGroupBox* GBoxProxy = nullptr;
    QLineEdit* LBProxyServer = nullptr;
    QLineEdit* LBProxyPort = nullptr;
    QPushButton* ButtOK = nullptr;
    QPushButton* ButtCancel = nullptr;
    i18nqt::FormRegistration registration_;
};

TUpdateLBRecordedFilesMemo& UpdateLBRecordedFilesMemo();

} // namespace kv::dialogs
