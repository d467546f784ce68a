// TDataFileMissWin: the start-up's dialog for a missing or unusable task
// data file.  The user creates a new, empty data file or opens another one;
// the choice goes into g_DataFileName and [General] DataFilename of kv.ini,
// and g_DataFileDialogCancelled tells the start-up whether to go on.
//
// Shown modally before the main window exists (no parent, no border icons).
#pragma once

#include <QDialog>
#include <memory>

class QPushButton;
class QRadioButton;
class QLabel;

namespace kv::i18nqt {
class FormRegistration;
}

namespace kv::ui {

class DataFileNameEdit;

class TDataFileMissWin : public QDialog {
    Q_OBJECT
public:
    TDataFileMissWin();
    ~TDataFileMissWin() override;

    // Shows the dialog modally from FormShow's state; returns when it closes.
    void ShowModal();
    // Whether the last successful OK created the file (rather than opened
    // and loaded it).
    bool Created() const { return created_; }

    void FormShow();
    void ButtOKClick();
    void ButtCancelClick();

protected:
    void reject() override; // Escape and the window's close

private:
    void SelectMode(bool create);
    bool CreateChosenFile();
    bool OpenChosenFile();

    QLabel* missLabel_;
    QRadioButton* mode1_;
    QRadioButton* mode2_;
    DataFileNameEdit* newName_;
    DataFileNameEdit* openName_;
    QPushButton* ok_;
    QPushButton* cancel_;
    bool created_ = false;
    std::unique_ptr<i18nqt::FormRegistration> form_;
};

} // namespace kv::ui
