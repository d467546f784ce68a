// TColumnsVisibleWiin: the order, width and visibility of the 14 columns of
// one list (the task list of unfinished-type or of finished-type
// categories, or the recordings list).  The list ColumnsList holds one
// checkable row per display position: the caption of its content id, and
// in two hidden columns the id and the width.  OK stores the list's three
// settings, writes them to kv.ini when it exists and hands the list to
// ColumnsApplied; Cancel stores nothing.
//
// Made on first use, modal to the main window.  User-interface thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "core/column_layouts.h"

class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv::i18nqt {
class FormRegistration;
}

namespace kv::dialogs {

class TColumnsVisibleWiin : public QDialog {
    Q_OBJECT
public:
    explicit TColumnsVisibleWiin(QWidget* parent = nullptr);
    ~TColumnsVisibleWiin() override;

    // The list the dialog edits; set before showing.
    kv::ColumnListKind ColumnListKind = kv::ColumnListKind::Unfinished;
    // Runs after OK stored the settings, before the dialog closes.
    std::function<void(kv::ColumnListKind)> ColumnsApplied;

    void FormShow();
    void ColumnsListSelectItem();
    void ColumnsListChange(QTreeWidgetItem* item);
    void ColumnWidthSpinChange();
    void ColumnWidthSpinExit();
    void ButtMoveUPClick();
    void ButtMoveDownClick();
    void ButtDefaultClick();
    void ButtOKClick();
    void ButtCancelClick();

private:
    void BuildRows(const std::string& order, const std::string& widths,
                   const std::string& visibility);
    void MoveSelected(int step);
    int SelectedPosition() const;

    QLabel* note_;
    QTreeWidget* list_;
    QPushButton* moveUp_;
    QPushButton* moveDown_;
    QPushButton* default_;
    QLabel* widthLabel_;
    QSpinBox* widthSpin_;
    QPushButton* ok_;
    QPushButton* cancel_;
    std::unique_ptr<i18nqt::FormRegistration> form_;
};

} // namespace kv::dialogs
