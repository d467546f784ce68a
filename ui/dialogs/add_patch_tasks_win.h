// TAddPatchTasksWin: generates a series of URLs from a first part, a running
// number or letter and a last part; its list becomes the pending-URL list,
// which the main window then shows on the add-task dialog's URL list.
// Generation runs on the user-interface thread and lets the message loop run
// once per URL, so Stop and Cancel act between two URLs.
#pragma once

#include <QDialog>

#include "i18n/qt/form_registry.h"

#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

namespace kv::dialogs {

// The running number as the series writes it: decimal, padded on the left
// with "0" to `digits` characters (a longer number is not cut).
std::string SeriesNumberText(int64_t value, int32_t digits);
// The progress of URL k of n: "k/n (p%)", p truncated.
std::string SeriesProgressText(int64_t k, int64_t n);

class TAddPatchTasksWin : public QDialog {
    Q_OBJECT
public:
    explicit TAddPatchTasksWin(QWidget* parent = nullptr);
    int ShowModal();

    // 1 asks a running generation to stop.
    uint8_t StopRequested = 1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    void ButtGeneUrlClick();
    void GenerateNumbers(const std::string& first, const std::string& last);
    void GenerateLetters(const std::string& first, const std::string& last);
    // Adds URL k of n; false when a stop was asked for.
    bool AddSeriesUrl(int64_t k, int64_t n, const std::string& url);
    void SetIdle(bool idle);
    void ButtDeleteUrlClick();
    void ButtAddTasksClick();
    void RangeRefused(QWidget* focus);

    QLineEdit* FirstUrl = nullptr;
    QLineEdit* EndUrl = nullptr;
    QRadioButton* RButtNumber = nullptr;
    QRadioButton* RButtChar = nullptr;
    QSpinBox* StartNumber = nullptr;
    QSpinBox* EndNumber = nullptr;
    QSpinBox* NumberLong = nullptr;
    QLineEdit* StartChar = nullptr;
    QLineEdit* EndChar = nullptr;
    QTreeWidget* BatchUrlList = nullptr;
    QLabel* LabelRate = nullptr;
    QPushButton* ButtGeneUrl = nullptr;
    QPushButton* ButtStopGene = nullptr;
    QPushButton* ButtDeleteUrl = nullptr;
    QPushButton* ButtAddTasks = nullptr;
    QPushButton* ButtCancel = nullptr;
    i18nqt::FormRegistration registration_;
};

TAddPatchTasksWin& AddPatchTasksWin();

// The main window's batch-task button and "generate URLs" menu item.
void OpenUrlSeriesDialog();

} // namespace kv::dialogs
