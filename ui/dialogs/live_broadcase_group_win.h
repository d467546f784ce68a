// TLiveBroadcaseGroupWin ("Live Broadcast Group"): creates and edits the
// groups of the live-broadcast table.  A new group goes under the group the
// broadcast tree's selection names, as a new channel does.
//
// One instance, made on first use, modal to the main window.  User-interface
// thread only.
#pragma once

#include <QDialog>
#include <cstdint>

#include "i18n/qt/form_registry.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kv::dialogs {

class TLiveBroadcaseGroupWin : public QDialog {
    Q_OBJECT
public:
    explicit TLiveBroadcaseGroupWin(QWidget* parent = nullptr);

    // Set by the openers before showing.
    uint8_t EditMode = 0; // 0 new group, 1 edit EditIndex
    uint8_t UpdateCategoryNode = 0;
    int32_t EditIndex = 0;

    void FormShow();
    void ButtOKClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLineEdit* LiveBroadcaseGroup = nullptr;
    QPlainTextEdit* LiveBroadcaseGroupMemo = nullptr;
    QCheckBox* CheckShowInCategoty = nullptr;
    QPushButton* ButtOK = nullptr;
    QPushButton* ButtCancel = nullptr;
    i18nqt::FormRegistration registration_;
};

// The one instance (made on first use).
TLiveBroadcaseGroupWin& LiveBroadcaseGroupWin();

} // namespace kv::dialogs
