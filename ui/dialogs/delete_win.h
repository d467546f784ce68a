// TDeleteWin: deletes tasks for good, optionally with their files.  Mode 0
// works on the recycle-bin tasks selected in the task list (handed over by
// the caller), mode 1 empties the recycle bin.  Files are removed only as
// RemoveTaskFile allows; every file kept or not deleted gets a line in
// Memo1 and the pass ends with one message naming them.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kv::i18nqt {
class FormRegistration;
}

namespace kv::dialogs {

class TDeleteWin : public QDialog {
    Q_OBJECT
public:
    // `selected`: the tasks mode 0 works on, in list order.
    TDeleteWin(int32_t mode, std::vector<int32_t> selected, QWidget* parent = nullptr);
    ~TDeleteWin() override;

    int32_t Mode = 0;
    int32_t Count = 0;
    std::vector<std::string> Urls; // of the tasks counted

    void FormShow();
    void DeleteSubFolderAndFileClick();
    void ButtOKClick();
    void ButtCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    std::vector<int32_t> Rows() const;

    std::vector<int32_t> selected_;
    bool running_ = false;
    QLabel* deleteFileCount_;
    QCheckBox* chkDeleteFile_;
    QCheckBox* deleteSubFolderAndFile_;
    QLabel* deleteProcess_;
    QPlainTextEdit* memo1_;
    QPushButton* ok_;
    QPushButton* cancel_;
    std::unique_ptr<i18nqt::FormRegistration> form_;
};

// The tasks selected in the task list when Delete opens the dialog in mode
// 0; the caller hands them over just before.
void HandOverSelectedForDelete(std::vector<int32_t> tasks);
// Shows the dialog modally to the active window; mode 0 takes (and clears)
// the handed-over tasks.
void OpenDeleteWin(int32_t mode);

} // namespace kv::dialogs
