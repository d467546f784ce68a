// TLBColumnsVisibleWiin ("Columns..."): which columns of the broadcast tree
// show.  The list holds the nine columns in order; the first ("Name")
// cannot be unticked.  OK keeps the choice in DispLBColumns, writes it to
// kv.ini when the file exists and applies it to the tree.
//
// One instance, made on first use, modal to the main window.  User-interface
// thread only.
#pragma once

#include <QDialog>

#include "i18n/qt/form_registry.h"

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace kv::dialogs {

class TLBColumnsVisibleWiin : public QDialog {
    Q_OBJECT
public:
    explicit TLBColumnsVisibleWiin(QWidget* parent = nullptr);

    void FormShow();
    void ColumnsListChange(QListWidgetItem* item);
    void ButtOKClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QListWidget* ColumnsList = nullptr;
    QPushButton* ButtOK = nullptr;
    QPushButton* ButtCancel = nullptr;
    i18nqt::FormRegistration registration_;
};

TLBColumnsVisibleWiin& LBColumnsVisibleWiin();

} // namespace kv::dialogs
