// TAddMultiURLsWin: URLs pasted or typed one per line become the pending-URL
// list, which the main window then shows on the add-task dialog's URL list.
#pragma once

#include <QDialog>

#include "i18n/qt/form_registry.h"

class QPlainTextEdit;
class QPushButton;

namespace kv::dialogs {

class TAddMultiURLsWin : public QDialog {
    Q_OBJECT
public:
    explicit TAddMultiURLsWin(QWidget* parent = nullptr);
    int ShowModal();

private:
    void ButtOKClick();

    QPlainTextEdit* MultiURLs = nullptr;
    QPushButton* ButtOK = nullptr;
    QPushButton* ButtClose = nullptr;
    i18nqt::FormRegistration registration_;
};

TAddMultiURLsWin& AddMultiURLsWin();

// The main window's "input URLs" menu item.
void OpenInputUrlsDialog();

} // namespace kv::dialogs
