// TDataFileMaintenance: the two-step wizard that creates a new, empty task
// data file and switches the running program over to it.  Step 1 chooses
// what to do (only "Create empty data file" is offered); step 2 takes the
// new file's name.  Finish refuses while downloads or recordings run,
// saves unsaved changes of the current file first, then resets the tables,
// queues and counters and points kv.ini at the new file.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;

namespace kv::i18nqt {
class FormRegistration;
}

namespace kv::ui {

class DataFileNameEdit;

class TDataFileMaintenance : public QDialog {
    Q_OBJECT
public:
    explicit TDataFileMaintenance(QWidget* parent = nullptr);
    ~TDataFileMaintenance() override;

    // Called after a finish has reset the tables: the main window empties
    // and refills its task list, category tree, proxy and broadcast lists.
    std::function<void()> RefillMainWindow;

    int Step() const { return step_; }

    void FormShow();
    void ButtNextClick();
    void ButtPrevClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowStep2a();
    void ListOlderFile();
    bool Finish();
    void ResetTablesToEmptyFile(const std::string& name);

    QStackedWidget* pages_;
    QWidget* step1_;
    QWidget* step2a_;
    QWidget* step2b_;
    QRadioButton* mode1_;
    QRadioButton* mode2_;
    QRadioButton* mode3_;
    QLabel* labelFileName_;
    DataFileNameEdit* oldName_;
    DataFileNameEdit* newName_;
    QLineEdit* currentName_;
    QTreeWidget* infoTree_;
    QPushButton* prev_;
    QPushButton* next_;
    QPushButton* cancel_;
    int step_ = 1;
    std::unique_ptr<i18nqt::FormRegistration> form_;
};

} // namespace kv::ui
