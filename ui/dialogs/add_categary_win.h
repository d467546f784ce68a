// TAddCategaryWin: creates a user category (an entry of the category table
// and a node of the main window's category tree) or edits the name, folder
// and memo of one.  The opener sets CategoryCaller, CategoryEditMode and
// CategoryIndex before each showing; the clipboard watch is off while the
// dialog is open.  One instance, made on first use.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "i18n/qt/form_registry.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace kv::dialogs {

class TAddCategaryWin : public QDialog {
    Q_OBJECT
public:
    explicit TAddCategaryWin(QWidget* parent = nullptr);

    // 0 the main window, 1 and 2 the add-task dialog's two create buttons
    // (those callers record nothing).
    int32_t CategoryCaller = 0;
    // 0 create, 1 edit entry CategoryIndex (1-based).
    uint8_t CategoryEditMode = 0;
    int32_t CategoryIndex = 0;

    void ButtSaveClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void DirOfCategoryBrowse();
    // A refusal of Save: the message, then the focus on `box`.
    void Refuse(const std::string& message, QWidget* box);
    void SaveEdit(const std::string& name, const std::string& folder, const std::string& memo);
    void SaveNew(int32_t maxId, const std::string& name, const std::string& folder,
                 const std::string& memo);

    QLineEdit* CategoryName = nullptr;
    QLineEdit* DirOfCategory = nullptr;
    QToolButton* DirOfCategoryBrowser = nullptr;
    QPlainTextEdit* CategoryMemo = nullptr;
    QPushButton* ButtSave = nullptr;
    QPushButton* ButtCancel = nullptr;
    i18nqt::FormRegistration registration_;
};

// The one instance (made on first use).
TAddCategaryWin& AddCategaryWin();

} // namespace kv::dialogs
