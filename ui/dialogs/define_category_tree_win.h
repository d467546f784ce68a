// TDefineCategoryTreeWin: chooses which of the five fixed roots of the
// category tree are shown.  A toggle rewrites ShowCategoryInTree and shows
// or hides the root at once; Close (also Esc) writes the choice to
// [Display] of kv.ini, the window's close box writes nothing.  Made at
// start-up and kept for the run.
#pragma once

#include <QDialog>

#include "i18n/qt/form_registry.h"

class QListWidget;
class QPushButton;

namespace kv::dialogs {

class TDefineCategoryTreeWin : public QDialog {
    Q_OBJECT
public:
    explicit TDefineCategoryTreeWin(QWidget* parent = nullptr);

    void ButtCloseClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    void CategoryCheckListClickCheck();

    QListWidget* CategoryCheckList = nullptr;
    QPushButton* ButtClose = nullptr;
    bool filling_ = false;
    i18nqt::FormRegistration registration_;
};

// The one instance (made at start-up, or on first use).
TDefineCategoryTreeWin& DefineCategoryTreeWin();

} // namespace kv::dialogs
